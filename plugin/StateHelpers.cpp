#include "plugin/StateHelpers.h"

#include <cmath>
#include <set>

namespace qv
{
namespace
{
const juce::Identifier paramType ("PARAM");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");
} // namespace

juce::ValueTree prepareLoadedState (juce::ValueTree loaded, juce::AudioProcessorValueTreeState& parameters)
{
    std::set<juce::String> present;

    for (auto child : loaded)
    {
        if (! child.hasType (paramType))
            continue;

        const auto id = child.getProperty (idProperty).toString();
        auto* parameter = parameters.getParameter (id);
        if (parameter == nullptr)
            continue;

        present.insert (id);

        // Read the way the parameter tree reads it, as a float.
        if (const auto* value = child.getPropertyPointer (valueProperty); value != nullptr && ! std::isfinite ((float) *value))
            child.setProperty (valueProperty, parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
    }

    for (auto* p : parameters.processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p); parameter != nullptr && present.count (parameter->getParameterID()) == 0)
            setParamChildValue (loaded, parameter->getParameterID(), parameters.getRawParameterValue (parameter->getParameterID())->load());

    return loaded;
}

void setParamChildValue (juce::ValueTree& state, const juce::String& id, float plainValue)
{
    bool found = false;
    for (auto child : state)
    {
        if (child.hasType (paramType) && child.getProperty (idProperty).toString() == id)
        {
            child.setProperty (valueProperty, plainValue, nullptr);
            found = true;
        }
    }

    if (! found)
    {
        juce::ValueTree child (paramType);
        child.setProperty (idProperty, id, nullptr);
        child.setProperty (valueProperty, plainValue, nullptr);
        state.appendChild (child, nullptr);
    }
}

float snappedNormalisedValue (const juce::RangedAudioParameter& parameter, float plainValue)
{
    const auto& range = parameter.getNormalisableRange();
    return range.convertTo0to1 (range.snapToLegalValue (plainValue));
}

void setParameterFromValue (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float plainValue)
{
    if (auto* parameter = parameters.getParameter (id))
        parameter->setValueNotifyingHost (snappedNormalisedValue (*parameter, plainValue));
}

} // namespace qv
