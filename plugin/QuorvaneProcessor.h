#pragma once

#include "EngineParams.h"
#include "SoundEngine.h"
#include "TransientDetector.h"
#include "plugin/EngineParamFields.h"
#include "plugin/LooperTriggers.h"
#include "plugin/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

// The plug-in's one processor: owns the parameter tree and the engine, and
// turns each host block into slices of at most subBlockSize samples.
class QuorvaneProcessor : public juce::AudioProcessor,
                          public juce::Timer
{
public:
    static constexpr int subBlockSize = 64;

    QuorvaneProcessor();
    ~QuorvaneProcessor() override;

    const juce::String getName() const override { return JucePlugin_Name; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 12.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override;
    int getCurrentProgram() override { return currentProgram.load(); }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Presets and the randomiser; all called on the message thread except the
    // state and program operations, which a host may call from any thread.
    void applyFactoryPreset (int index);
    bool loadPresetFile (const juce::File& file);
    bool saveUserPreset (const juce::String& name);
    static juce::File getUserPresetFolder();
    // Why saveUserPreset refuses name, in words for the player; empty when it takes it.
    static juce::String whyPresetNameIsRefused (const juce::String& name);
    void randomizeParameters();
    void undoRandomize();
    bool canUndoRandomize() const { return ! randomUndoHistory.empty(); }

    juce::String getCurrentPresetName() const;
    void setCurrentPresetName (const juce::String& name);

    // The LFO value for one slice; advances the LFO state.
    float advanceLfo (int numSamples, bool retrigger, const EngineParams& params, double ppqAtStart);

    float getModulatedValue (int target) const { return modulatedValues[(size_t) target].load (std::memory_order_relaxed); }
    float getLfoValue() const { return lfoValue.load (std::memory_order_relaxed); }
    double getHostBpm() const { return hostBpm.load (std::memory_order_relaxed); }

    // The record of the last host block, before slicing; read it only while no block runs.
    const EngineParams& getBlockParams() const { return engineParams; }

    juce::AudioProcessorValueTreeState parameters;
    qv::SoundEngine engine;

private:
    struct ModulationSlot
    {
        std::atomic<float>* depthRawValue = nullptr;
        juce::RangedAudioParameter* targetParameter = nullptr;
        float EngineParams::*field = nullptr;
        // The target's last value and where it lies in its range: most
        // blocks repeat the value, which lies where it did.
        bool valueKnown = false;
        float value = 0.0f;
        float normalised = 0.0f;
    };

    void timerCallback() override;
    void cacheRawValues();
    void fillEngineParams();
    void updateLooperTriggers();
    void readHostPosition();
    void modulateTargets (EngineParams& slice, float lfo, bool anyDepth, bool envelopeMode);
    std::atomic<float>* raw (const char* id) const;
    // Replaces the whole tree with triggers held off, so a loaded state never
    // starts, stops, undoes or clears the phrase looper by itself.
    void replaceWholeState (const juce::ValueTree& newState);

    mutable juce::SpinLock presetNameLock; // never taken on the audio thread
    juce::String currentPresetName { "Init" };
    std::array<std::atomic<float>, qv::numModulationTargets> modulatedValues {};
    std::atomic<float> lfoValue { 0.0f };

    template <typename Field>
    struct RawBinding
    {
        std::atomic<float>* raw = nullptr;
        Field EngineParams::*field = nullptr;
    };

    // The raw values that fill EngineParams, looked up once by ID.
    std::array<RawBinding<float>, qv::engineFloatFields.size()> floatFields;
    std::array<RawBinding<int>, qv::engineChoiceFields.size()> choiceFields;
    std::array<RawBinding<bool>, qv::engineSwitchFields.size()> switchFields;
    std::array<std::atomic<float>*, 4> looperButtons {}; // lpRec, lpStop, lpUndo, lpClear
    std::atomic<float>* lpOnRaw = nullptr;
    std::atomic<float>* lfoModeRaw = nullptr;
    std::atomic<float>* lfoRateRaw = nullptr;
    std::atomic<float>* lfoShapeRaw = nullptr;
    std::atomic<float>* lfoSyncRaw = nullptr;
    std::atomic<float>* lfoRetrigRaw = nullptr;
    qv::LooperTriggers looperTriggers;
    std::atomic<bool> stateResetFlag { true };
    // Nests while whole-tree replacements are under way; blocks fire no trigger meanwhile.
    std::atomic<int> stateLoadsInProgress { 0 };
    std::atomic<int> currentProgram { 0 };
    std::array<ModulationSlot, qv::numModulationTargets> modulationSlots {};

    double lfoPhase = 0.0;
    float lfoRandomPrevious = 0.5f;
    float lfoRandomNext = 0.5f;
    float lfoSampleAndHold = 0.5f;
    float envelopeLevel = 0.0f;
    int envelopeStage = 0;
    uint32_t lfoRandomState = 2024;

    TransientDetector detector;

    std::vector<juce::ValueTree> randomUndoHistory;
    std::vector<juce::String> randomUndoNames; // the preset name when each snapshot was taken, for the name after an undo
    int randomCounter = 0;
    std::atomic<double> hostBpm { 120.0 };
    EngineParams engineParams;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneProcessor)
};
