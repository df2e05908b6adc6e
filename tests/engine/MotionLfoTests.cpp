/*
 * Tests of MotionLfo, driven the way the engine drives it: prepare once at a sample rate, then
 * call advance with a set of EngineParams and a sample count, reading the returned value or the
 * public fields phase, output, rampPosition and the random* state. With mBounce set it cycles
 * through a blend of shapes at a free or tempo-synced rate. With mBounce clear it plays a single
 * half-cosine ramp that only restart starts again. Each test builds a fresh prepared LFO, so state
 * never carries over between tests.
 */
#include "MotionLfo.h"

#include "dsp/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using qv::MotionLfo;

namespace
{
constexpr float sampleRate = 48000.0f;
constexpr int blockSize = 64;
constexpr double pi = 3.141592653589793;

// Every test starts from this prepared state at 48 kHz, which sets the phase to 0 and the ramp
// position to 1.
MotionLfo makeLfo()
{
    MotionLfo lfo;
    lfo.prepare (sampleRate);
    return lfo;
}

// Fields not set here keep their EngineParams defaults; only the cycling (bounce) mode, rate,
// shape, sync and tempo are chosen.
EngineParams bounce (float rate, float shape, bool sync = false, double bpm = 120.0)
{
    EngineParams p;
    p.mBounce = true;
    p.mRate = rate;
    p.mShape = shape;
    p.mSync = sync;
    p.bpm = bpm;
    return p;
}

// Cycles completed in the given time, counted as upward crossings of 0.5 by
// the sine shape.
int countCycles (const EngineParams& sineParams, double seconds)
{
    auto lfo = makeLfo();
    int crossings = 0;
    // A count of 0 returns the value at the current phase without moving it, which gives the
    // starting point for the first comparison.
    float previous = lfo.advance (sineParams, 0);
    // 10 s gives 7500 calls of 64 samples. Crossings are sampled once per block, which at the
    // fastest 8 Hz case still leaves about 94 blocks per cycle.
    for (long i = 0, calls = std::lround (seconds * sampleRate / blockSize); i < calls; ++i)
    {
        const float value = lfo.advance (sineParams, blockSize);
        if (previous < 0.5f && value >= 0.5f)
            ++crossings;
        previous = value;
    }
    return crossings;
}
} // namespace

TEST (MotionLfo, FreeRateRunsFromFiftySecondsToSixHertz)
{
    struct Case
    {
        float rate;
        double seconds;
        int cycles;
    };
    // The ±1 tolerance absorbs the starting phase. A rate above 1 is expected to clamp to the 6 Hz
    // top.
    const Case cases[] = {
        { 0.0f, 200.0, 4 },  // 0.02 Hz
        { 1.0f, 10.0, 60 },  // 6 Hz
        { 0.5f, 100.0, 35 }, // 0.02 × √300 = 0.346 Hz
        { 1.7f, 10.0, 60 },  // held at the top
    };
    for (const auto& c : cases)
        EXPECT_NEAR (countCycles (bounce (c.rate, 0.5f), c.seconds), c.cycles, 1) << "rate " << c.rate;
}

TEST (MotionLfo, SyncedRateCountsBeats)
{
    struct Case
    {
        float rate;
        double bpm;
        double seconds;
        int cycles;
    };
    // Four beats at 120 BPM last 2 s, so 20 s holds 10 cycles. The rate knob picks a beat count by
    // rounding, so 4.48 beats stays at four while 4.5 moves to the next step.
    const Case cases[] = {
        { 0.5f, 120.0, 20.0, 10 },    // four beats: 0.5 Hz
        { 0.56f, 120.0, 20.0, 10 },   // 4.48 rounds to the same step
        { 0.5625f, 120.0, 20.0, 20 }, // 4.5 rounds up to two beats
        { 0.0f, 120.0, 96.0, 3 },     // 64 beats: 32 s
        { 1.0f, 120.0, 5.0, 40 },     // a quarter beat: 8 Hz
        { 0.5f, 90.0, 40.0, 15 },     // four beats at 90 BPM: 0.375 Hz
    };
    for (const auto& c : cases)
        EXPECT_NEAR (countCycles (bounce (c.rate, 0.5f, true, c.bpm), c.seconds), c.cycles, 1) << "rate " << c.rate << " at " << c.bpm;
}

TEST (MotionLfo, ShapesAndTheirBlends)
{
    struct Case
    {
        float shape, phase, expected;
    };
    // Shapes sit at 0 triangle, 0.25 square, 0.5 sine, 0.75 stepped random and 1 smooth random,
    // with linear blends between them. For example, at shape 0.125 and phase 0.25 the triangle's
    // 0.5 and the square's 1 average to 0.75.
    const Case cases[] = {
        { 0.0f, 0.25f, 0.5f }, // triangle
        { 0.0f, 0.5f, 1.0f },
        { 0.0f, 0.9f, 0.2f },
        { 0.25f, 0.1f, 1.0f }, // square
        { 0.25f, 0.6f, 0.0f },
        { 0.5f, 0.25f, 0.5f }, // sine
        { 0.5f, 0.5f, 1.0f },
        { 0.5f, 0.125f, (float) (0.5 - 0.5 * std::cos (pi / 4.0)) },
        { 0.125f, 0.25f, 0.75f }, // half triangle, half square
        { 0.125f, 0.75f, 0.25f },
        { 0.375f, 0.75f, 0.25f }, // half square, half sine
        { -1.0f, 0.5f, 1.0f },    // held to triangle
    };
    for (const auto& c : cases)
    {
        auto lfo = makeLfo();
        lfo.phase = c.phase;
        EXPECT_NEAR (lfo.advance (bounce (0.5f, c.shape), 0), c.expected, 1e-5f) << "shape " << c.shape << " phase " << c.phase;
        EXPECT_NEAR (lfo.output, c.expected, 1e-5f);
    }
}

TEST (MotionLfo, RandomShapesStepOrGlidePerCycle)
{
    auto steps = makeLfo(), smooth = makeLfo();
    const auto stepParams = bounce (1.0f, 0.75f), smoothParams = bounce (1.0f, 1.0f);
    float previousStep = steps.advance (stepParams, 0), previousSmooth = smooth.advance (smoothParams, 0);
    int changes = 0;
    float largestGlide = 0.0f, lowest = 1.0f, highest = 0.0f;
    // 7500 blocks of 64 samples at 6 Hz is 480000 samples, 60 cycles, so about 60 step changes are
    // expected.
    for (int i = 0; i < 7500; ++i) // 10 s at 6 Hz
    {
        const float s = steps.advance (stepParams, blockSize);
        const float g = smooth.advance (smoothParams, blockSize);
        if (s != previousStep)
            ++changes;
        largestGlide = std::max (largestGlide, std::abs (g - previousSmooth));
        lowest = std::min ({ lowest, s, g });
        highest = std::max ({ highest, s, g });
        previousStep = s;
        previousSmooth = g;
    }
    EXPECT_NEAR (changes, 60, 1) << "one new step per cycle";
    EXPECT_LT (largestGlide, 0.03f) << "no jumps, not even at the wrap";
    EXPECT_GE (lowest, 0.0f);
    EXPECT_LT (highest, 1.0f);
    EXPECT_LT (lowest, 0.2f);
    EXPECT_GT (highest, 0.8f);
}

TEST (MotionLfo, ALongStepDrawsNewRandomValuesOnce)
{
    auto lfo = makeLfo();
    lfo.phase = 0.9f;
    const float oldNext = lfo.randomNext;
    // 6 Hz over 20000 samples is 2.5 cycles.
    lfo.advance (bounce (1.0f, 1.0f), 20000);
    EXPECT_NEAR (lfo.phase, 0.4f, 1e-4f);

    uint32_t state = 77;
    const float next = qv::unitFromState (qv::xorshift32 (state));
    const float step = qv::unitFromState (qv::xorshift32 (state));
    EXPECT_EQ (lfo.randomState, state);
    EXPECT_EQ (lfo.randomPrevious, oldNext);
    EXPECT_EQ (lfo.randomNext, next);
    EXPECT_EQ (lfo.randomStep, step);
}

TEST (MotionLfo, RampRisesAsAHalfCosineOnceAfterRestart)
{
    auto lfo = makeLfo();
    EngineParams p;
    p.mBounce = false;
    p.mRate = 1.0f; // 6 Hz: one ramp is 8000 samples
    // Right after prepare the ramp position is already 1, so the ramp reads as finished until
    // restart.
    EXPECT_EQ (lfo.advance (p, blockSize), 1.0f) << "finished until restarted";

    for (float shape : { 0.0f, 0.6f, 1.0f })
    {
        SCOPED_TRACE (shape);
        p.mShape = shape;
        lfo.restart();
        for (int call = 1; call <= 200; ++call)
        {
            const float value = lfo.advance (p, blockSize);
            // At 6 Hz the ramp lasts 8000 samples and completes on call 125, then holds at 1. The
            // shape knob must not change it.
            const double done = std::min (call * blockSize / 8000.0, 1.0);
            ASSERT_NEAR (value, 0.5 - 0.5 * std::cos (pi * done), 1e-4) << call;
        }
        EXPECT_EQ (lfo.advance (p, blockSize), 1.0f);
    }
}

TEST (MotionLfo, PrepareStartsOverWithTheSameRandomSequence)
{
    auto fresh = makeLfo(), used = makeLfo();
    for (int i = 0; i < 5000; ++i)
        used.advance (bounce (1.0f, 0.9f), blockSize);
    // prepare after use must also reset the random sequence, so the smooth random output matches a
    // fresh LFO sample for sample.
    used.restart();
    used.prepare (sampleRate);
    EXPECT_EQ (used.rampPosition, 1.0f);
    EXPECT_EQ (used.phase, 0.0f);
    // The smooth random shape, through many cycles.
    for (int i = 0; i < 3000; ++i)
        ASSERT_NEAR (used.advance (bounce (0.8f, 1.0f), blockSize), fresh.advance (bounce (0.8f, 1.0f), blockSize), 1e-6f) << i;
}

TEST (MotionLfo, FollowsTheSampleRate)
{
    MotionLfo lfo;
    lfo.prepare (96000.0f);
    // 4000 of 96000 samples at 6 Hz is 0.25 of a cycle; at 48 kHz the same count would give 0.5.
    lfo.advance (bounce (1.0f, 0.0f), 4000); // 6 Hz over 4000 of 96000 samples
    EXPECT_NEAR (lfo.phase, 0.25f, 1e-5f);
}

TEST (MotionLfo, BadValuesStayInRangeAndRecover)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto lfo = makeLfo();
    // Bad inputs are a NaN rate, a NaN shape, and a NaN, infinite or negative tempo under sync.
    // Each one is tried in both cycling and ramp mode.
    const EngineParams bad[] = {
        bounce (nan, 0.5f),
        bounce (0.5f, nan),
        bounce (nan, nan, true),
        bounce (0.5f, 0.5f, true, (double) nan),
        bounce (0.5f, 0.5f, true, inf),
        bounce (0.5f, 0.5f, true, -120.0),
    };
    for (const auto& p : bad)
        for (bool cycling : { true, false })
        {
            auto q = p;
            q.mBounce = cycling;
            lfo.restart();
            for (int i = 0; i < 10; ++i)
            {
                const float value = lfo.advance (q, blockSize);
                ASSERT_TRUE (value >= 0.0f && value <= 1.0f);
            }
            ASSERT_TRUE (lfo.phase >= 0.0f && lfo.phase < 1.0f);
            ASSERT_TRUE (lfo.rampPosition >= 0.0f && lfo.rampPosition <= 1.0f);
        }
    // 800 samples at 6 Hz is 0.1 of a cycle, so a sane rate afterwards moves the phase normally
    // again.
    const float before = lfo.phase;
    lfo.advance (bounce (1.0f, 0.5f), 800);
    EXPECT_NEAR (lfo.phase, before + 0.1f, 1e-5f) << "keeps cycling";
}
