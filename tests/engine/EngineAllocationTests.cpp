// Replaces the global allocation functions for this test binary to count the
// allocations made while the counter is switched on.
#include "SoundEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace
{
thread_local bool countingAllocations = false;
thread_local bool failingLargeAllocations = false;
std::atomic<int> allocationCount { 0 };

void* allocate (std::size_t size)
{
    if (countingAllocations)
        allocationCount.fetch_add (1);
    if (failingLargeAllocations && size > (8u << 20))
        throw std::bad_alloc();
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}

namespace
{
struct CountScope
{
    CountScope()
    {
        allocationCount = 0;
        countingAllocations = true;
    }
    ~CountScope() { countingAllocations = false; }
};

// Every allocation above 8 MB fails while one is alive: the phrase looper's
// buffers do, the engine's others do not.
struct FailLargeAllocations
{
    FailLargeAllocations() { failingLargeAllocations = true; }
    ~FailLargeAllocations() { failingLargeAllocations = false; }
};
} // namespace

TEST (EngineAllocation, ProcessAllocatesNothingOnAnyPath)
{
    qv::SoundEngine engine;
    engine.prepare (48000.0, 64);
    engine.allocateLooperMemory();

    std::vector<float> left (200), right (200);
    uint32_t noise = 1;
    auto fill = [&] (int n, float amplitude) {
        for (int i = 0; i < n; ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            left[(size_t) i] = right[(size_t) i] = amplitude * ((float) (noise >> 8) / 16777216.0f - 0.5f);
        }
    };

    EngineParams params;
    params.space = 0.6f;
    params.filter = 0.4f;
    params.pitchDepth = 0.7f;
    params.tone = 0.3f;
    params.lpOn = true;
    params.lpQuant = false;

    {
        CountScope probe;
        auto check = std::make_unique<int> (1);
        ASSERT_EQ (allocationCount.load(), 1); // the counter sees allocations
    }

    CountScope scope;
    for (int call = 0; call < 4000; ++call)
    {
        params.wetMode = (call / 40) % 14;
        params.variation = (call / 7) % 4;
        params.freeze = (call / 90) % 3 == 1;
        params.hold = (call / 130) % 4 == 2;
        params.classic = (call / 200) % 2 == 1;
        params.smoothClock = (call / 300) % 2 == 1;
        params.clock = (float) ((call / 25) % 10) / 9.0f;
        params.loopOn = (call / 170) % 3 == 1;
        // The phrase looper records, plays, overdubs, undoes, stops and clears
        // at every speed, before and after the wet path, with its fade.
        params.lpRecTrigger = call % 500 == 0 ? 1 : 0;
        params.lpUndoTrigger = call == 1200 ? 1 : 0;
        params.lpStopTrigger = call == 1700 ? 1 : 0;
        params.lpClearTrigger = call == 3300 ? 1 : 0;
        params.lpSpeed = (call / 150) % 3;
        params.lpReverse = (call / 400) % 2 == 1;
        params.lpPre = (call / 600) % 2 == 1;
        params.lpFade = call > 1800 ? 0.5f : 0.0f;
        params.engage = call > 2500 || (call / 700) % 4 != 3;
        if (call > 2500)
            params.freeze = params.hold = params.loopOn = false;
        const int n = call % 50 == 0 ? 193 : 64;
        fill (n, call > 2500 ? 0.0f : 0.5f); // the last calls let the engine fall asleep
        engine.process (left.data(), right.data(), n, params);
    }
    EXPECT_EQ (allocationCount.load(), 0);
}

TEST (EngineAllocation, AFailedLooperAllocationPublishesNothing)
{
    qv::SoundEngine engine;
    engine.prepare (48000.0, 64);
    {
        FailLargeAllocations failing;
        engine.allocateLooperMemory();
    }
    EXPECT_FALSE (engine.hasLooperMemory());

    // Without its memory the looper stays off and ignores its presses.
    EngineParams params;
    params.lpOn = true;
    params.lpQuant = false;
    params.lpRecTrigger = 1;
    std::vector<float> left (64, 0.5f), right (64, 0.5f);
    engine.process (left.data(), right.data(), 64, params);
    EXPECT_EQ (engine.telemetry.phraseLooperState.load(), 0);
    for (float v : left)
        ASSERT_TRUE (std::isfinite (v));

    // The request stands: a prepare tries again, and fails quietly too.
    {
        FailLargeAllocations failing;
        engine.prepare (44100.0, 64);
    }
    EXPECT_FALSE (engine.hasLooperMemory());
    engine.allocateLooperMemory();
    EXPECT_TRUE (engine.hasLooperMemory());
}
