#pragma once

#include "ClockResampler.h"
#include "EngineParams.h"
#include "EngineTelemetry.h"
#include "MicroLooper.h"
#include "ModeParams.h"
#include "MotionLfo.h"
#include "OutputStages.h"
#include "PhraseLooper.h"
#include "WetContext.h"
#include "dsp/CachedPow.h"
#include "dsp/OnePoleSmoother.h"
#include "dsp/Svf.h"
#include "dsp/SwitchFade.h"
#include "modes/WetMode.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace qv
{

// The whole DSP engine. The processor prepares it, calls process() with slices
// of at most 64 samples and polls its telemetry from the editor.
class SoundEngine
{
public:
    static constexpr int numModes = 14;

    SoundEngine();
    ~SoundEngine();

    void prepare (double sampleRate, int maxBlockSize);

    // Processes both channel buffers in place; longer calls than the prepared
    // block size are split into chunks.
    void process (float* left, float* right, int numSamples, const EngineParams& params);

    // Allocates the phrase looper's 60-second memory; call off the audio thread.
    // On failure nothing is published and the looper stays off.
    void allocateLooperMemory();
    bool hasLooperMemory() const { return looperMemory.load (std::memory_order_acquire) != nullptr; }

    float getSampleRate() const { return sampleRateAtomic.load (std::memory_order_relaxed); }

    // The wet mode in use (after a change, the one fading in).
    int getCurrentMode() const { return currentMode; }

    EngineTelemetry telemetry;

private:
    friend struct SoundEngineTestAccess;

    void reset();
    void allocateLooperMemoryLocked();
    void processChunk (float* left, float* right, int n, const EngineParams& params);
    // Adds the phrase looper's playback to the channel buffers.
    void runPhraseLooper (PhraseLooperMemory& memory, float* left, float* right, int n, const EngineParams& params, bool beforeWetPath);
    void computeClockRatios (const EngineParams& moved, int n);
    void copyDryAndMeter (float* left, float* right, int n, float& blockPeak);
    ModeParams buildModeParams (const EngineParams& moved, float lastRatio) const;
    void processWet (int k, const EngineParams& params, const ModeParams& modeParams, float lastRatio);
    void changeMode (int wanted);
    // In host samples, how long the wet path's held sound may still take to
    // come out after input and output fell silent.
    int heldSoundSamples (float lastRatio) const;
    // Clears what the wet path holds as the engine falls asleep, so that no
    // sound from before comes back on waking; with forgetHistory, also the
    // history (when not held), which then holds only what was played before
    // the effect went off.
    void silenceWetPath (bool forgetHistory);
    void publishTelemetry (const EngineParams& params, float clockRatio);

    float sampleRate = 48000.0f;
    int maxBlockSize = 512;
    std::atomic<float> sampleRateAtomic { 48000.0f };

    ClockResampler clockResampler;
    float clockLog2 = 0.0f;
    float clockSmoothing = 0.0f;

    std::vector<float> ratioBuffer;
    std::vector<float> downLeft, downRight;
    std::vector<float> wetInLeft, wetInRight;
    std::vector<float> dryLeft, dryRight;
    std::vector<float> wetLeft, wetRight;
    std::vector<float> phraseLeft, phraseRight;
    std::vector<float> historyInLeft, historyInRight; // a chunk's history input, written after the loop
    std::vector<float> modeLeft, modeRight;           // a chunk through a mode in one call
    std::vector<float> inputLevels;                   // the onset detector's level after each sample of a chunk
    std::vector<int> onsetSamples;                    // where in a chunk the detector found onsets, ended by the chunk's length
    std::vector<float> recordLeft, recordRight;       // what an idle micro-looper records of a chunk
    std::vector<GrainBank::LaneSums> grainLaneSums;   // a chunk's grain renders, added up after the loop
    std::vector<int> grainSamples;                    // the samples they belong to

    MicroLooper microLooper;
    WetContext context;

    std::array<std::unique_ptr<WetMode>, numModes> modes;
    int currentMode = 0;
    int previousMode = -1;
    float crossfadePosition = 1.0f;
    float crossfadeStep = 0.0f;
    float lastWetLeft = 0.0f;
    float lastWetRight = 0.0f;
    OnePoleSmoother wetOnGain, wetOnInputGain;
    Svf toneLeft, toneRight;
    SwitchFade toneFade;
    float vibratoPhase = 0.0f;
    CachedPow vibratoRatePow;

    // Sized in prepare to keep their time at every rate: the freeze ring holds
    // two of the longest loops (2.73 s, 131072 samples at 48 kHz), the vibrato
    // ring its longest delay (85 ms, 4088 samples at 48 kHz) and room.
    int freezeRingSize = 262144;
    int freezeLongestLoop = 131072;
    std::vector<float> freezeLeft, freezeRight;
    int freezeWriteIndex = 0;
    int freezeLength = 0;
    int freezeLoopStart = 0; // ring index of the loop's first sample, fixed when the freeze begins
    float freezePosition = 0.0f;
    bool freezeActive = false;
    OnePoleSmoother freezeMix;

    int vibratoRingSize = 4096; // a power of two
    float vibratoLongestDelay = 4088.0f;
    std::vector<float> vibratoLeft, vibratoRight; // the wet output, always written
    int vibratoWriteIndex = 0;
    float vibratoDepth = 0.0f; // samples; kept while the vibrato fades out
    SwitchFade vibratoFade;
    bool switchFadesSet = false; // the fades start where the first chunk after a reset wants them

    OnePoleSmoother wetGate, inputFade;

    OutputStages outputStages;

    PhraseLooper phraseLooper;
    std::atomic<PhraseLooperMemory*> looperMemory { nullptr };
    std::unique_ptr<PhraseLooperMemory> looperMemoryOwner;
    std::atomic<bool> looperMemoryRequested { false };
    // The processor's timer and a prepare on a host thread may both replace the
    // memory; never the audio thread, which only loads the pointer.
    std::mutex looperMemoryMutex;

    MotionLfo motionLfo;

    bool lastEngage = true;
    bool lastPlaying = false;
    bool lastAnyRoute = false;

    int silenceSamples = 0;
    bool sleeping = false; // the last chunk skipped the wet path
    int meterCount = 0;
    float meterMax = 0.0f;
    float inputPeak = 0.0f;
    float wetPeak = 0.0f;
};

} // namespace qv
