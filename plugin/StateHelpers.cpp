#include "plugin/StateHelpers.h"
#include "plugin/SafeXml.h"

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace qv
{
namespace
{
const juce::Identifier paramType ("PARAM");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");

// The stored number of a value property: text is read by the standard library
// and never reaches JUCE's own parser; nothing when it is no finite float.
std::optional<float> storedPlainValue (const juce::var& value)
{
    std::optional<double> number;
    if (value.isString())
        number = parseStoredNumber (value.toString());
    else if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        number = (double) value;

    if (! number.has_value() || ! (std::abs (*number) <= std::numeric_limits<float>::max()))
        return std::nullopt;
    return (float) *number;
}
} // namespace

juce::ValueTree prepareLoadedState (juce::ValueTree loaded, juce::AudioProcessorValueTreeState& parameters)
{
    std::set<juce::String> present;

    // The parameter tree reads the value of every child whose id names a
    // parameter, whatever the child's type, so each one is turned into a number.
    for (auto child : loaded)
    {
        const auto id = child.getProperty (idProperty).toString();
        auto* parameter = parameters.getParameter (id);
        if (parameter == nullptr)
            continue;

        if (child.hasType (paramType))
            present.insert (id);

        if (const auto* value = child.getPropertyPointer (valueProperty))
        {
            const auto plain = storedPlainValue (*value);
            child.setProperty (valueProperty, plain.has_value() ? *plain : parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
        }
    }

    for (auto* p : parameters.processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p); parameter != nullptr && present.count (parameter->getParameterID()) == 0)
            setParamChildValue (loaded, parameter->getParameterID(), parameters.getRawParameterValue (parameter->getParameterID())->load());

    return loaded;
}

void alignNormalisedValues (juce::AudioProcessorValueTreeState& parameters, const juce::ValueTree& state)
{
    // The tree takes each value from the last child that carries the parameter's
    // id, of any type, and the default when that child has no value.
    std::map<juce::String, juce::var> storedValues;
    for (const auto& child : state)
        storedValues[child.getProperty (idProperty).toString()] = child.getProperty (valueProperty);

    for (const auto& [id, value] : storedValues)
    {
        if (auto* parameter = parameters.getParameter (id))
        {
            const auto plain = value.isVoid() ? parameter->convertFrom0to1 (parameter->getDefaultValue()) : (float) value;
            setNormalisedValueIfChanged (*parameter, snappedNormalisedValue (*parameter, plain));
        }
    }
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

void setNormalisedValueIfChanged (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    if (parameter.getValue() != normalisedValue)
        parameter.setValueNotifyingHost (normalisedValue);
}

void setParameterFromValue (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float plainValue)
{
    if (auto* parameter = parameters.getParameter (id))
        setNormalisedValueIfChanged (*parameter, snappedNormalisedValue (*parameter, plainValue));
}

} // namespace qv
