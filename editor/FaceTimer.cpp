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
    // What lies wholly under the open inside panel is not repainted: its
    // repaints would repaint the panel and all its children every tick.
    for (auto* led : leds)
        if (! isUnderInsidePanel (*led))
            led->refresh();

    // The knob repaints while an arc is live and once more as it goes idle.
    for (auto* knob : modulatedKnobs)
        if (! isUnderInsidePanel (*knob))
            knob->refreshOverlay();

    if (! isUnderInsidePanel (*display))
        display->repaint();
    loopScreen->repaint();
    looperStatus->repaint();

    if (needsRefresh.exchange (false))
    {
        repaint();
        updateVariationDimming();
    }

    // State that no listened parameter reports: the routing badges, a preset
    // name set by the host, and the inside panel's values under automation.
    // The badges' routing is kept here, not by paint: a paint clipped to a
    // child, such as the routing switch, reads a routing it never draws.
    if (const int routing = juce::roundToInt (rawValue ("routing")); routing != badgeRouting)
    {
        badgeRouting = routing;
        repaint (layout::routingBadgeArea.toRectangle());
    }
    if (processor.getCurrentPresetName() != shownPresetName)
        presetChip.repaint();
    if (insidePanel->isVisible())
        insidePanel->refreshValues();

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

bool Face::isUnderInsidePanel (const juce::Component& component) const
{
    return component.getParentComponent() == this && insidePanel->isVisible() && insidePanel->getBounds().contains (component.getBounds());
}

std::optional<juce::Point<int>> Face::hoverPosition()
{
    if (mousePositionForHelp)
        return mousePositionForHelp();
    if (isMouseOver (true))
        return getMouseXYRelative();
    return std::nullopt;
}

void Face::restPointerForHelpAt (juce::Point<int> facePosition)
{
    mousePositionForHelp = [facePosition] {
        return std::optional<juce::Point<int>> (facePosition);
    };
    timerCallback();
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
