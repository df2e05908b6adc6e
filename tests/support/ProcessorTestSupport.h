#pragma once

#include "plugin/QuorvaneProcessor.h"

namespace qvtest
{
// A parameter's plain value, as the engine reads it.
inline float plain (QuorvaneProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

// Sets a parameter from its plain value the way a host does.
inline void setPlain (QuorvaneProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace qvtest
