#include "editor/Face.h"

#include "editor/HelpKey.h"
#include "editor/InfoPanel.h"
#include "editor/InsidePanel.h"
#include "editor/LoopScreen.h"
#include "editor/LooperStatus.h"
#include "editor/VaneDisplay.h"
#include "plugin/QuorvaneProcessor.h"

namespace qv::ui
{

void Face::parameterChanged (const juce::String&, float)
{
    needsRefresh.exchange (true);
}

void Face::timerCallback()
{
    for (auto* led : leds)
        led->refresh();

    // The knob repaints while an arc is live and once more as it goes idle.
    for (auto* knob : modulatedKnobs)
        knob->refreshOverlay();

    display->repaint();
    loopScreen->repaint();
    looperStatus->repaint();

    if (needsRefresh.exchange (false))
    {
        repaint();
        updateVariationDimming();
    }

    juce::String key;
    if (const auto mouse = hoverPosition())
        key = findHelpKeyAt (*mouse);

    const auto readout = key.isNotEmpty() ? formatReadout (key) : juce::String();
    if (key != infoPanel->hoverKey || readout != infoPanel->readout)
    {
        infoPanel->hoverKey = key;
        infoPanel->readout = readout;
        infoPanel->repaint();
        if (insidePanel->isVisible())
            insidePanel->repaint();
    }
}

std::optional<juce::Point<int>> Face::hoverPosition()
{
    if (mousePositionForHelp)
        return mousePositionForHelp();
    if (isMouseOver (true))
        return getMouseXYRelative();
    return std::nullopt;
}

juce::String Face::findHelpKeyAt (juce::Point<int> pos)
{
    for (auto* c = getComponentAt (pos.toFloat()); c != nullptr && c != this; c = c->getParentComponent())
    {
        const auto& props = c->getProperties();
        if (props.contains (helpProperty))
            return props[helpProperty].toString();
    }

    if (pos.x >= 24 && pos.x < 214 && pos.y >= 30 && pos.y < 70)
        return "logo";
    return {};
}

} // namespace qv::ui
