#pragma once

#include "EngineParams.h"
#include "EngineTelemetry.h"

#include <atomic>
#include <memory>

namespace qv
{

struct PhraseLooperMemory;

// The whole DSP engine. The processor prepares it, calls process() with slices
// of at most 64 samples and polls its telemetry from the editor.
class SoundEngine
{
public:
    SoundEngine();
    ~SoundEngine();

    void prepare (double sampleRate, int maxBlockSize);
    void process (float* left, float* right, int numSamples, const EngineParams& params);

    // Allocates the phrase looper's 60-second memory; call off the audio thread.
    void allocateLooperMemory();
    bool hasLooperMemory() const { return looperMemory.load (std::memory_order_acquire) != nullptr; }

    float getSampleRate() const { return sampleRateAtomic.load (std::memory_order_relaxed); }

    EngineTelemetry telemetry;

private:
    void reset();

    float sampleRate = 48000.0f;
    int maxBlockSize = 512;
    std::atomic<float> sampleRateAtomic { 48000.0f };

    std::atomic<PhraseLooperMemory*> looperMemory { nullptr };
    std::unique_ptr<PhraseLooperMemory> looperMemoryOwner;
    std::atomic<bool> looperMemoryRequested { false };
};

} // namespace qv
