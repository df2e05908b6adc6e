#include "plugin/FactoryPresets.h"
#include "plugin/QuorvaneProcessor.h"
#include "plugin/StateHelpers.h"

#include <algorithm>

int QuorvaneProcessor::getNumPrograms()
{
    return (int) qv::getFactoryPresets().size();
}

void QuorvaneProcessor::setCurrentProgram (int index)
{
    if ((size_t) (unsigned int) index < qv::getFactoryPresets().size())
        applyFactoryPreset (index);
}

const juce::String QuorvaneProcessor::getProgramName (int index)
{
    const auto& presets = qv::getFactoryPresets();
    if ((size_t) (unsigned int) index < presets.size())
        return presets[(size_t) index].name;
    return {};
}

void QuorvaneProcessor::applyFactoryPreset (int index)
{
    const auto& presets = qv::getFactoryPresets();
    if (index < 0 || (size_t) index >= presets.size())
        return;

    const auto& preset = presets[(size_t) index];
    const auto& keep = qv::performanceParameterIds;

    // Each parameter's final value is worked out first and set once, so the audio
    // thread never hears a block of defaults on the way to the preset.
    for (auto* p : getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr)
            continue;

        const auto id = parameter->getParameterID();
        const auto pair = std::find_if (preset.values.begin(), preset.values.end(), [&] (const auto& v) { return id == v.first; });

        if (pair != preset.values.end())
            qv::setNormalisedValueIfChanged (*parameter, qv::snappedNormalisedValue (*parameter, pair->second));
        else if (std::none_of (keep.begin(), keep.end(), [&] (const char* kept) { return id == kept; }))
            qv::setNormalisedValueIfChanged (*parameter, parameter->getDefaultValue());
    }

    currentProgram.store (index);
    setCurrentPresetName (preset.name);

    // Shows the new program in the host. Off the message thread the wrapper
    // would restart the component before its controller holds the new values,
    // and a host could then undo the preset; a host that calls from there has
    // chosen the program itself.
    if (juce::MessageManager::existsAndIsCurrentThread())
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
}
