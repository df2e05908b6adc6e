#pragma once

#include "../RealTime.h"
#include "SoundEngine.h"
#include "support/ScopedFlushDenormals.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qvbench
{
constexpr double sampleRate = 48000.0;
constexpr int callSize = 64;

// Stereo noise, one call at a time; with accentEvery set, a short loud burst
// every accentEvery samples, so that the modes that follow onsets have
// attacks to follow.
struct NoiseBlock
{
    std::vector<float> left = std::vector<float> (callSize), right = std::vector<float> (callSize);
    int accentEvery = 0;
    int64_t position = 0;

    void fill (uint32_t& seed, float level)
    {
        constexpr int accentLength = 480;
        for (int i = 0; i < callSize; ++i, ++position)
        {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            float gain = level;
            if (accentEvery > 0)
            {
                const int intoAccent = (int) (position % accentEvery);
                if (intoAccent < accentLength)
                    gain *= 1.0f + 3.0f * (1.0f - (float) intoAccent / (float) accentLength);
            }
            left[(size_t) i] = gain * ((float) (seed >> 8) * (2.0f / 16777216.0f) - 1.0f);
            // Its own noise: with right = -left the mono sum the onset
            // detector hears would be silence.
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            right[(size_t) i] = gain * ((float) (seed >> 8) * (2.0f / 16777216.0f) - 1.0f);
        }
    }
};

// Runs the engine awake on noise in 64-sample calls with the given record,
// after setUp (engine, block, seed) has brought it into the state to measure.
template <typename SetUp>
void runAwake (benchmark::State& state, const EngineParams& params, SetUp&& setUp)
{
    qvsupport::ScopedFlushDenormals flush;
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
