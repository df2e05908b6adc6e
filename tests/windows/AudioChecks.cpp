/*
 * Drives one instance through real-time processing in every wet mode, then round-trips its saved
 * state into a fresh instance. checkAudioAndState finds the mode parameter through the controller.
 * processEveryWetMode prepares the processor, feeds synthetic blocks while stepping the parameter
 * through ParameterChanges, and scans the output for non-finite samples and silence. The played
 * instance's state is then read from its component, written into a second instance and read back
 * for byte equality.
 */
#include "Check.h"
#include "PluginInstance.h"
#include "SmokeHost.h"

#include <public.sdk/source/common/memorystream.h>

#include <cmath>
#include <cstdint>
#include <cwchar>
#include <vector>

namespace qvsmoke
{
namespace
{
namespace Vst = Steinberg::Vst;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
// 30 blocks of 512 samples make 15360 samples per mode, 0.32 s at 48 kHz.
constexpr int blocksPerMode = 30; // about a third of a second

bool findParameter (Vst::IEditController& controller, const wchar_t* title, Vst::ParameterInfo& info)
{
    // The parameter is matched by title rather than ID. When true is returned, info holds the
    // matching parameter's description, because it was the last one read.
    for (int i = 0; i < controller.getParameterCount(); ++i)
        if (controller.getParameterInfo (i, info) == Steinberg::kResultOk && std::wcscmp (info.title, title) == 0)
            return true;
    return false;
}

// A plucked 220 Hz tone with a little noise, struck four times a second.
void fillInput (std::vector<float>& left, std::vector<float>& right, int64_t firstSample, uint32_t& noise)
{
    for (size_t i = 0; i < left.size(); ++i)
    {
        const double t = (double) (firstSample + (int64_t) i) / sampleRate;
        // The time since the last strike restarts every 0.25 s, so the exponential envelope starts
        // again from 0.5 each quarter second.
        const double sinceStrike = std::fmod (t, 0.25);
        noise = noise * 1664525u + 1013904223u;
        // The generator's top 24 bits, 0 to 16777215, divided by 8388608 give 0 to just under 2.
        // Subtracting 1 and scaling by 0.02 keeps the hiss within ±0.02.
        const double hiss = ((double) (noise >> 8) / 8388608.0 - 1.0) * 0.02;
        const float s = (float) (0.5 * std::exp (-6.0 * sinceStrike) * std::sin (2.0 * 3.14159265358979 * 220.0 * t) + hiss);
        left[i] = s;
        right[i] = 0.8f * s;
    }
}

std::vector<char> readState (Vst::IComponent& component)
{
    Steinberg::MemoryStream stream;
    if (component.getState (&stream) != Steinberg::kResultOk)
        return {};
    const char* data = stream.getData();
    return std::vector<char> (data, data + stream.getSize());
}

// Hands the state to the audio module and then, as hosts do, to its controller
// (whose answer JUCE's wrapper leaves at the SDK's "not implemented").
bool writeState (PluginInstance& plugin, const std::vector<char>& state)
{
    // These are two separate streams over the same bytes, so the controller reads from the start
    // rather than from wherever the component left the position.
    Steinberg::MemoryStream forComponent (const_cast<char*> (state.data()), (Steinberg::TSize) state.size());
    Steinberg::MemoryStream forController (const_cast<char*> (state.data()), (Steinberg::TSize) state.size());
    const bool accepted = plugin.component->setState (&forComponent) == Steinberg::kResultOk;
    plugin.controller->setComponentState (&forController);
    return accepted;
}

void processEveryWetMode (PluginInstance& plugin, const Vst::ParameterInfo& wetMode)
{
    // Setup, bus arrangement, bus activation, setActive and setProcessing come in the order a host
    // uses before it may call process. The end of this function undoes them in reverse.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
    check (plugin.processor->setupProcessing (setup) == Steinberg::kResultOk, "setupProcessing at 48 kHz");
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    check (plugin.processor->setBusArrangements (&stereo, 1, &stereo, 1) == Steinberg::kResultOk, "stereo in and out are accepted");
    plugin.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    plugin.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    check (plugin.component->setActive (true) == Steinberg::kResultOk, "the audio module activates");
    plugin.processor->setProcessing (true);

    std::vector<float> inL (blockSize), inR (blockSize), outL (blockSize), outR (blockSize);
    float* inputs[] { inL.data(), inR.data() };
    float* outputs[] { outL.data(), outR.data() };
    Vst::AudioBusBuffers inBus, outBus;
    inBus.numChannels = outBus.numChannels = 2;
    inBus.channelBuffers32 = inputs;
    outBus.channelBuffers32 = outputs;

    ParameterChanges changes;
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = blockSize;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = &changes;

    int64_t position = 0;
    uint32_t noise = 1;
    for (int mode = 0; mode <= wetMode.stepCount; ++mode)
    {
        // A stepped parameter's normalised value is the mode divided by the step count. With 13
        // steps, mode 0 is 0.0, mode 1 about 0.077 and mode 13 exactly 1.0.
        changes.set (wetMode.id, (double) mode / wetMode.stepCount);
        int nonFinite = 0;
        float peak = 0.0f;
        for (int block = 0; block < blocksPerMode; ++block, position += blockSize)
        {
            fillInput (inL, inR, position, noise);
            if (! check (plugin.processor->process (data) == Steinberg::kResultOk, "process in wet mode " + std::to_string (mode)))
                break;
            // The change is delivered only in the first block of each mode; later blocks carry no
            // parameter changes.
            changes.clear();
            for (const auto& channel : { outL, outR })
                for (float s : channel)
                {
                    nonFinite += std::isfinite (s) ? 0 : 1;
                    peak = std::isfinite (s) ? std::max (peak, std::abs (s)) : peak;
                }
        }
        check (nonFinite == 0, "wet mode " + std::to_string (mode) + ": " + std::to_string (nonFinite) + " non-finite output samples");
        // The input peaks near 0.5, so a peak at or below 0.01 means the mode let almost nothing
        // through.
        check (peak > 0.01f, "wet mode " + std::to_string (mode) + ": the output is silent");
    }

    plugin.processor->setProcessing (false);
    plugin.component->setActive (false);
}
} // namespace

void checkAudioAndState (Steinberg::IPluginFactory& factory)
{
    PluginInstance played (factory);
    if (! check (played.isValid(), "an instance to play"))
        return;
    Vst::ParameterInfo wetMode {};
    if (! check (findParameter (*played.controller, L"Wet Mode", wetMode), "the controller lists Wet Mode"))
        return;
    // stepCount counts the gaps between values, so 13 steps mean 14 modes.
    check (wetMode.stepCount == 13, "Wet Mode offers 14 modes, not " + std::to_string (wetMode.stepCount + 1));
    processEveryWetMode (played, wetMode);

    // The played instance ends in the last wet mode, which a new one does not start in.
    const auto saved = readState (*played.component);
    PluginInstance restored (factory);
    if (! check (! saved.empty() && restored.isValid(), "a saved state and a new instance"))
        return;
    // The states must differ before restoring; otherwise the equality check below would pass even
    // if setState did nothing.
    check (readState (*restored.component) != saved, "a new instance's state differs from the played one's");
    check (writeState (restored, saved), "the new instance accepts the saved state");
    check (readState (*restored.component) == saved, "the restored state reads back identically");
    // The played instance ended in mode 13, whose normalised value is 1.0, so the controller must
    // show exactly that after setComponentState.
    check (restored.controller->getParamNormalized (wetMode.id) == 1.0, "the controller shows the restored wet mode");
}
} // namespace qvsmoke
