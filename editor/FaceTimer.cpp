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
    if (isMouseOver (true))
        key = findHelpKeyAt (getMouseXYRelative());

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

juce::String Face::formatReadout (const juce::String& key) const
{
    // A radio pill's key carries its choice after a colon; it reads like its parameter.
    const auto id = key.upToFirstOccurrenceOf (":", false, false);
    if (id == "clock")
    {
        const double kHz = (double) engine.telemetry.clockRatio.load() * (double) engine.getSampleRate() / 1000.0;
        return juce::String (kHz, 1) + " kHz";
    }
    if (auto* parameter = parameters.getParameter (id))
        return parameter->getCurrentValueAsText();
    return {};
}

} // namespace qv::ui
