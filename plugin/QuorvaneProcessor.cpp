/*
 * Runs the audio path. Each host block copies the cached raw parameter values into engineParams,
 * derives the looper triggers and the host position, then splits into slices of at most
 * subBlockSize samples. In each slice the transient detector scans the mono mix for onsets, which
 * retrigger the LFO. The LFO offsets every target whose depth is non-zero, and the engine
 * processes the slice in place. Raw pointers and modulation slots are looked up once in the
 * constructor, so processBlock does no ID lookups. A 250 ms timer allocates looper memory once the
 * looper is switched on.
 */
#include "plugin/QuorvaneProcessor.h"

#include "ParamSlices.h"
#include "editor/QuorvaneEditor.h"

#include <cmath>
#include <cstring>

QuorvaneProcessor::QuorvaneProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "QUORVANE", qv::createParameterLayout())
{
    cacheRawValues();

    for (size_t k = 0; k < modulationSlots.size(); ++k)
    {
        const juce::String targetId (qv::modulationTargetIds[k]);
        // Slot k pairs target k's depth parameter "d_" + id with the target parameter, used for
        // its range, and the EngineParams field the engine reads.
        modulationSlots[k].depthRawValue = parameters.getRawParameterValue ("d_" + targetId);
        modulationSlots[k].targetParameter = parameters.getParameter (targetId);
        modulationSlots[k].field = qv::floatFieldFor (qv::modulationTargetIds[k]);
        jassert (modulationSlots[k].depthRawValue != nullptr && modulationSlots[k].targetParameter != nullptr && modulationSlots[k].field != nullptr);
    }

    // A fixed seed, so the random waves run through the same sequence in each new processor.
    lfoRandomState = 2024;
    startTimer (250);
}

QuorvaneProcessor::~QuorvaneProcessor()
{
    // Stopped first so that the callback cannot reach the engine while the processor is being torn
    // down.
    stopTimer();
}

std::atomic<float>* QuorvaneProcessor::raw (const char* id) const
{
    auto* value = parameters.getRawParameterValue (id);
    // An unknown ID returns null; only debug builds stop here.
    jassert (value != nullptr);
    return value;
}

void QuorvaneProcessor::cacheRawValues()
{
    for (size_t i = 0; i < floatFields.size(); ++i)
        floatFields[i] = { raw (qv::engineFloatFields[i].id), qv::engineFloatFields[i].field };
    for (size_t i = 0; i < choiceFields.size(); ++i)
        choiceFields[i] = { raw (qv::engineChoiceFields[i].id), qv::engineChoiceFields[i].field };
    for (size_t i = 0; i < switchFields.size(); ++i)
        switchFields[i] = { raw (qv::engineSwitchFields[i].id), qv::engineSwitchFields[i].field };

    // This order fixes the trigger indices: 0 record, 1 stop, 2 undo, 3 clear.
    looperButtons = { raw ("lpRec"), raw ("lpStop"), raw ("lpUndo"), raw ("lpClear") };
    lpOnRaw = raw ("lpOn");
    lfoModeRaw = raw ("lfoMode");
    lfoRateRaw = raw ("lfoRate");
    lfoShapeRaw = raw ("lfoShape");
    lfoSyncRaw = raw ("lfoSync");
    lfoRetrigRaw = raw ("lfoRetrig");
}

bool QuorvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    // Mono input is accepted because processBlock copies channel 0 into channel 1.
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo() && (input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono());
}

void QuorvaneProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // The engine is prepared for at least one full slice, even when the host's largest block is
    // smaller.
    engine.prepare (sampleRate, std::max (maximumExpectedSamplesPerBlock, subBlockSize));
    detector.prepare ((float) sampleRate);
    detector.sensitivity = 0.6f;
    // The first block after prepare treats the looper buttons as reset, so stale button values
    // fire no trigger.
    stateResetFlag.store (true);
}

void QuorvaneProcessor::timerCallback()
{
    // Allocation runs on the timer rather than in processBlock, and is retried every 250 ms until
    // the memory exists.
    if (lpOnRaw->load() > 0.5f && ! engine.hasLooperMemory())
        engine.allocateLooperMemory();
}

juce::AudioProcessorEditor* QuorvaneProcessor::createEditor()
{
    return new QuorvaneEditor (*this);
}

juce::String QuorvaneProcessor::getCurrentPresetName() const
{
    // Guards the String copy between the message thread and host threads that call the state
    // functions.
    const juce::SpinLock::ScopedLockType lock (presetNameLock);
    return currentPresetName;
}

void QuorvaneProcessor::setCurrentPresetName (const juce::String& name)
{
    const juce::SpinLock::ScopedLockType lock (presetNameLock);
    currentPresetName = name;
}

void QuorvaneProcessor::fillEngineParams()
{
    for (const auto& binding : floatFields)
        engineParams.*binding.field = binding.raw->load();
    for (const auto& binding : choiceFields)
        engineParams.*binding.field = (int) std::lroundf (binding.raw->load());
    for (const auto& binding : switchFields)
        engineParams.*binding.field = binding.raw->load() > 0.5f;
}

void QuorvaneProcessor::updateLooperTriggers()
{
    float current[4];
    for (size_t k = 0; k < looperButtons.size(); ++k)
        current[k] = looperButtons[k]->load();

    // A load still replacing the tree counts as a reset: its switches may be half old, half new.
    const bool reset = stateResetFlag.exchange (false) || stateLoadsInProgress.load() > 0;

    int triggers[4];
    looperTriggers.update (current, reset, triggers);
    engineParams.lpRecTrigger = triggers[0];
    engineParams.lpStopTrigger = triggers[1];
    engineParams.lpUndoTrigger = triggers[2];
    engineParams.lpClearTrigger = triggers[3];
}

void QuorvaneProcessor::readHostPosition()
{
    // Cleared first, so a block without a play head or position counts as stopped; the other
    // fields keep their last values.
    engineParams.isPlaying = false;

    auto* hostPlayHead = getPlayHead();
    if (hostPlayHead == nullptr)
        return;

    const auto position = hostPlayHead->getPosition();
    if (! position.hasValue())
        return;

    // Fields a host leaves out, or gives as nonsense, keep their last value.
    if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
        engineParams.bpm = *bpm;
    if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
        engineParams.ppqPosition = *ppq;
    if (const auto barStart = position->getPpqPositionOfLastBarStart(); barStart.hasValue() && std::isfinite (*barStart))
        engineParams.ppqPositionOfLastBarStart = *barStart;
    if (const auto signature = position->getTimeSignature(); signature.hasValue() && signature->numerator > 0 && signature->denominator > 0)
    {
        engineParams.timeSigNumerator = signature->numerator;
        engineParams.timeSigDenominator = signature->denominator;
    }
    engineParams.isPlaying = position->getIsPlaying();
}

void QuorvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    // An empty block, or one with fewer than two channels, passes through untouched.
    if (numSamples == 0 || buffer.getNumChannels() < 2)
        return;

    if (getTotalNumInputChannels() == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
    for (int channel = 2; channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    fillEngineParams();
    updateLooperTriggers();
    readHostPosition();
    hostBpm.store (engineParams.bpm, std::memory_order_relaxed);

    bool anyDepth = false;
    for (const auto& slot : modulationSlots)
        anyDepth = anyDepth || std::abs (slot.depthRawValue->load()) > 0.001f;
    const bool envelopeMode = std::lroundf (lfoModeRaw->load()) == 1;
    // Example: 120 bpm at 48 kHz gives 2 / 48000, about 0.0000417 beats per sample.
    const double beatsPerSample = engineParams.bpm / 60.0 / std::max (getSampleRate(), 1.0);

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    qv::forEachSlice (numSamples, subBlockSize, engineParams, beatsPerSample, [&] (int offset, int length, EngineParams& slice) {
        // A local copy keeps the detector's state in registers over the loop.
        TransientDetector onsets = detector;
        const TransientDetector::Thresholds thresholds = onsets.thresholds();
        bool retrigger = false;
        for (int i = offset; i < offset + length; ++i)
            retrigger = onsets.detect (0.5f * (left[i] + right[i]), thresholds) || retrigger;
        detector = onsets;

        // Tempo and play state come from the block, but the phase position comes from the slice's
        // own ppq.
        const float lfo = advanceLfo (length, retrigger, engineParams, slice.ppqPosition);
        lfoValue.store (lfo, std::memory_order_relaxed);

        // Unmodulated, the slices share the targets' values and only the
        // last one's reach the editor.
        if (anyDepth || offset + length == numSamples)
            modulateTargets (slice, lfo, anyDepth, envelopeMode);
        engine.process (left + offset, right + offset, length, slice);
    });
}

void QuorvaneProcessor::modulateTargets (EngineParams& slice, float lfo, bool anyDepth, bool envelopeMode)
{
    // The LFO wave spans -1 to 1 and is halved, while the envelope's 0 to 1 is used whole. At
    // depth 1 and a peak value, an LFO moves a target half its range and an envelope moves it the
    // full range.
    const float amount = envelopeMode ? lfo : 0.5f * lfo;

    for (size_t k = 0; k < modulationSlots.size(); ++k)
    {
        auto& slot = modulationSlots[k];
        const auto& range = slot.targetParameter->getNormalisableRange();
        float& value = slice.*slot.field;
        // A bit-for-bit compare; the range conversion is redone only when the slice's value
        // changed.
        if (! slot.valueKnown || std::memcmp (&value, &slot.value, sizeof (float)) != 0)
        {
            slot.valueKnown = true;
            slot.value = value;
            slot.normalised = range.convertTo0to1 (range.snapToLegalValue (value));
        }
        float normalised = slot.normalised;

        if (anyDepth)
        {
            const float depth = slot.depthRawValue->load();
            if (std::abs (depth) > 0.001f)
            {
                // Example: normalised 0.4, depth 0.5 and amount 0.5 give 0.65. The clamp keeps the
                // result in range, and snapping puts stepped targets back on a step.
                normalised = juce::jlimit (0.0f, 1.0f, normalised + depth * amount);
                value = range.snapToLegalValue (range.convertFrom0to1 (normalised));
            }
        }

        // The editor reads this via getModulatedValue; with the depth off it is the target's own
        // position.
        modulatedValues[k].store (normalised, std::memory_order_relaxed);
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The host wrapper calls this and owns the returned processor.
    return new QuorvaneProcessor();
}
