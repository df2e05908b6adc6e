/*
 * Hosts one Face in a resizable editor window, with a fixed aspect ratio and size limits taken
 * from the layout constants. The face keeps its own layout size and is scaled as a whole to the
 * window's width.
 */
#include "editor/QuorvaneEditor.h"

#include "editor/Face.h"
#include "editor/FaceLayout.h"
#include "editor/Palette.h"
#include "plugin/QuorvaneProcessor.h"

namespace
{
// The primary display's usable height, or nothing when there is no primary display.
std::optional<int> primaryUserAreaHeight()
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea.getHeight();
    return std::nullopt;
}
} // namespace

QuorvaneEditor::QuorvaneEditor (QuorvaneProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse)
    , processor (processorToUse)
{
    using namespace qv::ui;

    face = std::make_unique<Face> (processor);
    addAndMakeVisible (*face);

    setResizable (true, true);
    if (auto* boundsConstrainer = getConstrainer())
        boundsConstrainer->setFixedAspectRatio (layout::aspectRatio);
    setResizeLimits (layout::minimumWidth, layout::minimumHeight, layout::maximumWidth, layout::maximumHeight);

    const auto size = layout::firstEditorSize (primaryUserAreaHeight());
    // The first size comes from layout::firstEditorSize, given the screen height when one is
    // known.
    setSize (size.x, size.y);
}

QuorvaneEditor::~QuorvaneEditor()
{
    // Destroys the face first, while the processor reference and the editor are still whole.
    face.reset();
}

void QuorvaneEditor::paint (juce::Graphics& g)
{
    g.fillAll (qv::ui::palette::paper);
}

void QuorvaneEditor::resized()
{
    // Guards calls made while the face is null, such as after the destructor's reset.
    if (face == nullptr)
        return;
    // Only the width sets the scale; the fixed aspect ratio keeps the height in step. A window
    // half as wide as faceWidth scales the face by 0.5.
    const float scale = (float) getWidth() / (float) qv::ui::layout::faceWidth;
    face->setTransform (juce::AffineTransform::scale (scale, scale));
}
