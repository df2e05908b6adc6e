#include "editor/widgets/FineDragSlider.h"

namespace qv::ui
{
void FineDragSlider::mouseDown (const juce::MouseEvent& e)
{
    lastDragPosition = e.position;
    fineDragOffset = {};
    juce::Slider::mouseDown (e);
}

void FineDragSlider::mouseDrag (const juce::MouseEvent& e)
{
    // The slider measures a drag from where it began, so it is shown a pointer
    // that travelled only a tenth as far while shift was down.
    if (e.mods.isShiftDown())
        fineDragOffset -= (e.position - lastDragPosition) * (1.0f - fineDragSpeed);
    lastDragPosition = e.position;
    juce::Slider::mouseDrag (e.withNewPosition (e.position + fineDragOffset));
}
} // namespace qv::ui
