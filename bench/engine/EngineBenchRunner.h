#pragma once

#include "../RealTime.h"
#include "SoundEngine.h"

#include <cstdint>
#include <memory>
#include <vector>
#include <xmmintrin.h>

namespace qvbench
{
constexpr double sampleRate = 48000.0;
constexpr int callSize = 64;

struct NoiseBlock
{
    std::vector<float> left = std::vector<float> (callSize), right = std::vector<float> (callSize);

    void fill (uint32_t& seed, float level)
    {
        for (int i = 0; i < callSize; ++i)
        {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            left[(size_t) i] = level * ((float) (seed >> 8) * (2.0f / 16777216.0f) - 1.0f);
            right[(size_t) i] = -left[(size_t) i];
        }
    }
};

// Flushes denormals for the scope, as the processor does around the engine:
// without it a decaying filter tail costs many times its real price.
struct ScopedFlushDenormals
{
    ScopedFlushDenormals()
        : saved (_mm_getcsr())
    {
        _mm_setcsr (saved | 0x8040);
    }
    ~ScopedFlushDenormals() { _mm_setcsr (saved); }
    unsigned int saved;
};

// Runs the engine awake on noise in 64-sample calls with the given record,
// after setUp (engine, block, seed) has brought it into the state to measure.
template <typename SetUp>
void runAwake (benchmark::State& state, const EngineParams& params, SetUp&& setUp)
{
    ScopedFlushDenormals flush;
    auto engine = std::make_unique<qv::SoundEngine>();
    engine->prepare (sampleRate, callSize);
    uint32_t seed = 1;
    NoiseBlock block;
    setUp (*engine, block, seed);

    for (auto _ : state)
    {
        block.fill (seed, 0.25f);
        engine->process (block.left.data(), block.right.data(), callSize, params);
        benchmark::DoNotOptimize (block.left.data());
    }
    reportRealTimeRatio (state, sampleRate, callSize);
}

inline void runAwake (benchmark::State& state, const EngineParams& params)
{
    runAwake (state, params, [] (qv::SoundEngine&, NoiseBlock&, uint32_t&) {});
}
} // namespace qvbench
