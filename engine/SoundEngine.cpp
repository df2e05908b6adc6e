#include "SoundEngine.h"

#include <vector>

namespace qv
{

// Placeholder until the phrase looper exists: four channels of 60 s + 1024.
struct PhraseLooperMemory
{
    explicit PhraseLooperMemory (int samples)
        : recordLeft ((size_t) samples), recordRight ((size_t) samples), undoLeft ((size_t) samples), undoRight ((size_t) samples)
    {
    }

    std::vector<float> recordLeft, recordRight, undoLeft, undoRight;
};

SoundEngine::SoundEngine() = default;

SoundEngine::~SoundEngine()
{
    looperMemory.store (nullptr);
    looperMemoryOwner.reset();
}

void SoundEngine::prepare (double newSampleRate, int newMaxBlockSize)
{
    sampleRate = (float) newSampleRate;
    sampleRateAtomic.store (sampleRate, std::memory_order_relaxed);
    maxBlockSize = newMaxBlockSize;

    if (looperMemoryRequested.load())
    {
        looperMemory.store (nullptr, std::memory_order_release);
        looperMemoryOwner = std::make_unique<PhraseLooperMemory> ((int) (sampleRate * 60.0f) + 1024);
        looperMemory.store (looperMemoryOwner.get(), std::memory_order_release);
    }

    reset();
}

void SoundEngine::reset()
{
}

void SoundEngine::process (float*, float*, int, const EngineParams&)
{
}

void SoundEngine::allocateLooperMemory()
{
    looperMemoryRequested.store (true);
    if (looperMemory.load (std::memory_order_acquire) != nullptr)
        return;

    looperMemoryOwner = std::make_unique<PhraseLooperMemory> ((int) (sampleRate * 60.0f) + 1024);
    looperMemory.store (looperMemoryOwner.get(), std::memory_order_release);
}

} // namespace qv
