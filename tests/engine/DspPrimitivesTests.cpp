#include "dsp/Butterworth8.h"
#include "dsp/GrainWindow.h"
#include "dsp/Interpolation.h"
#include "dsp/Lanes.h"
#include "dsp/OnePoleSmoother.h"
#include "dsp/Pan.h"
#include "dsp/PhaseRun.h"
#include "dsp/Random.h"
#include "dsp/SinePolynomial.h"
#include "dsp/SineRun.h"
#include "dsp/SoftClip.h"
#include "dsp/StereoDelayRead.h"
#include "dsp/Svf.h"
#include "dsp/ValueMaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Steady-state gain of a filter at a frequency, measured on a sine.
template <typename Filter>
double measureGain (Filter& filter, double frequency, double sampleRate)
{
    const int settle = 20000, measure = 20000;
    double inPower = 0.0, outPower = 0.0;
    for (int i = 0; i < settle + measure; ++i)
    {
        const float x = (float) std::sin (2.0 * pi * frequency * i / sampleRate);
        const float y = filter.process (x);
        if (i >= settle)
        {
            inPower += (double) x * x;
            outPower += (double) y * y;
        }
    }
    return std::sqrt (outPower / inPower);
}

// Every stride-th float below the one with the given bits in magnitude, each
// with both signs.
std::vector<float> everyFloatBelow (uint32_t limitBits, uint32_t stride)
{
    std::vector<float> x;
    for (uint32_t bits = 0; bits < limitBits; bits += stride)
        for (const uint32_t sign : { 0u, 0x80000000u })
        {
            float v;
            const uint32_t b = bits | sign;
            std::memcpy (&v, &b, sizeof v);
            x.push_back (v);
        }
    return x;
}
} // namespace

TEST (SoftClip, MatchesRationalCurveAndSaturates)
{
    struct Case
    {
        float x, expected;
    };
    const Case cases[] = {
        { 0.0f, 0.0f },
        { 3.75f, 1.25f },
        { 100.0f, 1.25f },
        { -3.75f, -1.25f },
        { -1e9f, -1.25f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (qv::softClip (c.x), c.expected) << c.x;

    // Unity slope at zero, odd symmetry, monotonic up to the knee.
    EXPECT_NEAR (qv::softClip (1e-3f) / 1e-3f, 1.0f, 1e-4f);
    float previous = -2.0f;
    for (float x = -3.75f; x <= 3.75f; x += 0.01f)
    {
        const float y = qv::softClip (x);
        EXPECT_FLOAT_EQ (y, -qv::softClip (-x));
        EXPECT_GE (y, previous);
        previous = y;
    }
}

TEST (CubicInterpolate, PassesThroughInnerPointsAndIsExactOnLines)
{
    EXPECT_FLOAT_EQ (qv::cubicInterpolate (5.0f, 1.0f, 2.0f, -7.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (qv::cubicInterpolate (5.0f, 1.0f, 2.0f, -7.0f, 1.0f), 2.0f);
    for (float t = 0.0f; t <= 1.0f; t += 0.125f)
        EXPECT_NEAR (qv::cubicInterpolate (0.0f, 1.0f, 2.0f, 3.0f, t), 1.0f + t, 1e-6f);
}

TEST (ReadDelayCubic, ReadsIntegerAndFractionalDelaysFromTheRing)
{
    constexpr int64_t size = 1 << 12, mask = size - 1;
    std::vector<float> ring ((size_t) size, 0.0f);
    const int64_t writeCount = size + 1000; // wrapped once
    for (int64_t i = writeCount - 100; i < writeCount; ++i)
        ring[(size_t) (i & mask)] = (float) (i % 1000);
    EXPECT_FLOAT_EQ (qv::readDelayCubic (writeCount, ring.data(), mask, 10.0f), (float) ((writeCount - 10) % 1000));
    EXPECT_NEAR (qv::readDelayCubic (writeCount, ring.data(), mask, 10.5f), (float) ((writeCount - 10) % 1000) - 0.5f, 1e-4f);
}

// Rings left full of old sound at a clear, read as cleared, give the bits of
// rings swept to zero at every write count before the first wrap, also for
// short delays whose cubic reaches past the newest slot.
TEST (ReadDelayCubic, ReadsSinceAClearAsIfTheRingsWereSwept)
{
    constexpr int64_t size = 64, mask = size - 1;
    std::vector<float> sweptL ((size_t) size, 0.0f), sweptR = sweptL;
    std::vector<float> oldL ((size_t) size, 0.9f), oldR ((size_t) size, -0.7f);
    for (int64_t writeCount = 0; writeCount < size; ++writeCount)
    {
        for (const float delay : { 1.0f, 1.5f, 2.0f, 3.25f, 4.0f, 17.5f, 63.0f })
        {
            float expectL, expectR, gotL, gotR;
            qv::readDelayCubicStereo (writeCount, sweptL.data(), sweptR.data(), mask, delay, expectL, expectR);
            qv::readDelayCubicStereoSinceClear (writeCount, oldL.data(), oldR.data(), mask, delay, gotL, gotR);
            EXPECT_EQ (gotL, expectL) << "write count " << writeCount << ", delay " << delay;
            EXPECT_EQ (gotR, expectR) << "write count " << writeCount << ", delay " << delay;
        }
        const float x = std::sin (0.3f * (float) writeCount + 0.5f);
        sweptL[(size_t) writeCount] = oldL[(size_t) writeCount] = x;
        sweptR[(size_t) writeCount] = oldR[(size_t) writeCount] = -x;
    }
}

TEST (Svf, CutoffAndQAreClamped)
{
    struct Case
    {
        float cutoffHz, q, expectedFc, expectedK;
    };
    const Case cases[] = {
        { 5.0f, 0.707f, 10.0f, 1.0f / 0.707f },
        { 30000.0f, 1.0f, 0.497f * 48000.0f, 1.0f },
        { 1000.0f, 0.0f, 1000.0f, 20.0f },
    };
    for (const auto& c : cases)
    {
        qv::Svf svf;
        svf.setCutoff (c.cutoffHz, c.q, 48000.0f);
        EXPECT_NEAR (svf.g, std::tan (pi * c.expectedFc / 48000.0), 1e-4 * svf.g) << c.cutoffHz;
        EXPECT_NEAR (svf.k, c.expectedK, 1e-4f);
    }
    EXPECT_FLOAT_EQ (qv::Svf().k, 1.414f);
}

TEST (Svf, LowPassFollowsTheAnalogResponse)
{
    const double fc = 1000.0, q = 0.707, sr = 48000.0;
    for (double f : { 100.0, 1000.0, 4000.0 })
    {
        qv::Svf svf;
        svf.setCutoff ((float) fc, (float) q, (float) sr);
        const double w = f / fc;
        const double analog = 1.0 / std::sqrt ((1.0 - w * w) * (1.0 - w * w) + (w / q) * (w / q));
        EXPECT_NEAR (measureGain (svf, f, sr), analog, 0.03 * analog + 1e-3) << f;
    }
}

TEST (Butterworth8, IsFlatInThePassbandAndFallsFortyEightDbPerOctave)
{
    const double fc = 4000.0, sr = 48000.0;
    for (double f : { 200.0, 2000.0, 4000.0 })
    {
        qv::Butterworth8 filter;
        filter.setCutoff ((float) fc, (float) sr);
        const double analog = 1.0 / std::sqrt (1.0 + std::pow (f / fc, 16.0));
        EXPECT_NEAR (measureGain (filter, f, sr), analog, 0.02 * analog + 1e-3) << f;
    }
    // An octave above the cutoff: at least the analog 48 dB (the bilinear
    // mapping only steepens it).
    qv::Butterworth8 filter;
    filter.setCutoff ((float) fc, (float) sr);
    const double gain = measureGain (filter, 2.0 * fc, sr);
    EXPECT_GT (gain, 0.0);
    EXPECT_LT (20.0 * std::log10 (gain), -48.0);
}

TEST (EqualPowerPan, CentreIsUnityEdgesArePowerPreserving)
{
    struct Case
    {
        float pan, left, right;
    };
    const Case cases[] = {
        { 0.0f, 1.0f, 1.0f },
        { -1.0f, std::sqrt (2.0f), 0.0f },
        { 1.0f, 0.0f, std::sqrt (2.0f) },
        { -5.0f, std::sqrt (2.0f), 0.0f },
    };
    for (const auto& c : cases)
    {
        float l, r;
        qv::equalPowerPan (c.pan, l, r);
        EXPECT_NEAR (l, c.left, 1e-6f) << c.pan;
        EXPECT_NEAR (r, c.right, 1e-6f) << c.pan;
    }
    float l, r;
    qv::equalPowerPan (0.3f, l, r);
    EXPECT_NEAR (l * l + r * r, 2.0f, 1e-5f);
}

TEST (GrainWindow, ZeroAtEdgesOneAtTheSkewedPeak)
{
    for (float skew : { 0.0f, 0.5f, 1.0f })
    {
        EXPECT_EQ (qv::grainWindow (0.0f, skew), 0.0f);
        EXPECT_EQ (qv::grainWindow (1.0f, skew), 0.0f);
        const float peak = 0.015f + 0.915f * skew;
        EXPECT_NEAR (qv::grainWindow (peak, skew), 1.0f, 1e-6f);
        EXPECT_LT (qv::grainWindow (peak - 0.01f, skew), 1.0f);
    }
    EXPECT_NEAR (qv::grainWindow (0.4725f, 0.5f), 1.0f, 1e-6f);
    EXPECT_EQ (qv::grainWindow (-0.1f, 0.5f), 0.0f);
}

TEST (Random, XorshiftSequenceAndBoundedDraws)
{
    uint32_t state = 1;
    EXPECT_EQ (qv::xorshift32 (state), 270369u); // 1 ^ 1<<13 = 8193; ^>>17 = 8193; ^<<5
    EXPECT_EQ (state, 270369u);

    uint32_t s = 12345;
    EXPECT_EQ (qv::randomBelow (s, 1), 0);
    EXPECT_EQ (qv::randomBelow (s, 0), 0);
    EXPECT_EQ (s, 12345u);

    int histogram[7] = {};
    for (int i = 0; i < 70000; ++i)
    {
        const int v = qv::randomBelow (s, 7);
        ASSERT_GE (v, 0);
        ASSERT_LT (v, 7);
        ++histogram[v];
    }
    for (int count : histogram)
        EXPECT_NEAR (count, 10000, 500);

    for (int i = 0; i < 1000; ++i)
    {
        const float u = qv::nextUnitRandom (s);
        ASSERT_GE (u, 0.0f);
        ASSERT_LT (u, 1.0f);
    }
}

TEST (MapExponential, ClampsAndIsGeometric)
{
    EXPECT_FLOAT_EQ (qv::mapExponential (-1.0f, 60.0f, 20000.0f), 60.0f);
    EXPECT_FLOAT_EQ (qv::mapExponential (2.0f, 60.0f, 20000.0f), 20000.0f);
    EXPECT_NEAR (qv::mapExponential (0.5f, 100.0f, 10000.0f), 1000.0f, 0.01f);
}

TEST (OnePoleSmoother, ReachesOneMinusOneOverEAfterItsTimeConstant)
{
    qv::OnePoleSmoother smoother;
    smoother.setTimeConstant (0.01f, 48000.0f);
    smoother.target = 1.0f;
    for (int i = 0; i < 480; ++i)
        smoother.step();
    EXPECT_NEAR (smoother.current, 1.0f - std::exp (-1.0f), 1e-3f);

    qv::OnePoleSmoother instant;
    instant.setTimeConstant (0.0f, 48000.0f);
    EXPECT_NEAR (instant.coefficient, std::exp (-1.0f), 1e-6f);
}

TEST (Butterworth8, BlockProcessingMatchesSampleBySample)
{
    for (int n : { 1, 2, 3, 4, 7, 64, 193 })
    {
        qv::Butterworth8 reference, block;
        reference.setCutoff (3000.0f, 48000.0f);
        block.setCutoff (3000.0f, 48000.0f);
        std::vector<float> x ((size_t) n * 3);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (float) std::sin (0.37 * (double) i) + (i % 11 == 0 ? 1.0f : 0.0f);
        std::vector<float> y = x;
        // Three successive blocks, the last one in place.
        block.processBlock (x.data(), y.data(), n);
        block.processBlock (x.data() + n, y.data() + n, n);
        block.processBlock (y.data() + 2 * n, y.data() + 2 * n, n);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR (y[i], reference.process (x[i]), 1e-6f) << n << " " << i;
    }
}

// The delay's wow takes its sines a run at a time; each must be the C
// library's own, or the delay would not sound as it does sample by sample.
TEST (RoundHalfAway, GivesTheLibraryRoundBitForBit)
{
    using qv::Float4;
    using qv::Float8;
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Every 8191st float up to 2^24 in magnitude; then halves both ways, the
    // float just below a half, what rounds to -0, the last floats with a
    // fraction and the first without, the reach of a whole-number
    // conversion, and the extremes.
    std::vector<float> x = everyFloatBelow (0x4b800000u, 8191);
    x.insert (x.end(), { 0.0f, -0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f, 0.49999997f, -0.49999997f, 0.3f, -0.3f, -0.7f, 8388607.5f, -8388607.5f, 8388608.0f, -8388609.0f, 16777218.0f, 3.0e9f, -3.0e9f, inf, -inf, std::numeric_limits<float>::max(), -std::numeric_limits<float>::denorm_min() });
    while (x.size() % 8 != 0)
        x.push_back (0.5f);

    const auto expectRound = [] (float v, float rounded) {
        const float expected = std::round (v);
        EXPECT_EQ (std::memcmp (&expected, &rounded, sizeof (float)), 0) << v << " gave " << rounded;
    };
    for (size_t i = 0; i < x.size(); i += 8)
    {
        Float8 v8;
        Float4 v4;
        std::memcpy (&v8, x.data() + i, sizeof (v8));
        std::memcpy (&v4, x.data() + i, sizeof (v4));
        const Float8 r8 = qv::lanes::roundHalfAway (v8);
        const Float4 r4 = qv::lanes::roundHalfAway (v4);
        for (int k = 0; k < 8; ++k)
            expectRound (v8[k], r8[k]);
        for (int k = 0; k < 4; ++k)
            expectRound (v4[k], r4[k]);
    }
    EXPECT_TRUE (std::isnan (qv::lanes::roundHalfAway (Float4 { std::nanf ("") })[0]));
}

TEST (SineSquaredWindow, StaysWithinAFewTenMillionthsOfTheSineSquaredInEveryLane)
{
    // Every 1/4096 of the window, both ends included; each of eight lanes
    // gives the float's bits.
    using qv::Float8;
    double worst = 0.0;
    for (int i = 0; i <= 4096; i += 8)
    {
        Float8 u;
        for (int k = 0; k < 8; ++k)
            u[k] = std::min (1.0f, (float) (i + k) / 4096.0f);
        const Float8 lanes = qv::sineSquaredWindow (u);
        for (int k = 0; k < 8; ++k)
        {
            const float w = qv::sineSquaredWindow (u[k]);
            ASSERT_EQ (std::memcmp (&w, &lanes[k], sizeof (float)), 0) << u[k];
            const double exact = std::pow (std::sin (3.14159265358979323846 * (double) u[k]), 2.0);
            worst = std::max (worst, std::abs ((double) w - exact));
        }
    }
    EXPECT_LT (worst, 2e-7);
}

TEST (SineRun, GivesTheLibrarySineBitForBit)
{
    // Every 241st float up to 128 in magnitude: every quadrant, the values
    // near zero and the ones past 120 that sinf reduces otherwise.
    std::vector<float> x = everyFloatBelow (0x43000000u, 241);
    for (const float v : { 1e6f, -3e38f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(), 0.7853982f, 6.2831855f })
        x.push_back (v);
    x.push_back (0.5f); // an odd count leaves a tail for the scalar steps

    std::vector<float> sines = x;
    qv::sineOfRun (sines.data(), (int) sines.size());
    int mismatches = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const float expected = std::sin (x[i]);
        if (std::memcmp (&sines[i], &expected, sizeof (float)) != 0 && ++mismatches <= 5)
            ADD_FAILURE() << "sin (" << x[i] << "): " << sines[i] << " against " << expected;
    }
    EXPECT_EQ (mismatches, 0) << (qv::sineOfRunUsesLanes() ? "lanes" : "sinf");
#if defined(__GLIBC__) && defined(__x86_64__)
    // Here the lanes must have matched the library at load, or the delay
    // pays for a call per sine again.
    if (qv::processorHasAvx2Fma())
        EXPECT_TRUE (qv::sineOfRunUsesLanes());
#endif
}

namespace
{
// The sample loop the phase runs stand for, each phase after its step into steps.
float stepPhaseSerially (float phase, float step, int n, float* steps)
{
    for (int i = 0; i < n; ++i)
    {
        phase += step;
        if (phase >= 1.0f)
            phase -= 1.0f;
        steps[i] = phase;
    }
    return phase;
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0 || (std::isnan (a) && std::isnan (b));
}

// The ulp of a positive normal float.
float ulpOf (float x)
{
    int exponent;
    std::frexp (x, &exponent);
    return std::ldexp (1.0f, exponent - 24);
}
} // namespace

// The vibrato and the wow move their phases a chunk at a time; any bit off
// and the modulation drifts from the one heard sample by sample.
TEST (PhaseRun, StepsAsTheSampleLoopDoesBitForBit)
{
    struct Case
    {
        float phase, step;
        int n;
    };
    std::vector<Case> cases {
        { 0.0f, 1.0f / 48000.0f, 5000 },            // from zero, up through every binade
        { 0.99f, 0.003f, 40 },                      // wrapping
        { 0.5f, 1.5f * ulpOf (0.5f), 300 },         // half-way: rounds to even, so alternates
        { 0.25f, 2.5f * ulpOf (0.25f), 300 },       // half-way in a lower binade, crossing into the next
        { 0.3f, 0.4f * ulpOf (0.3f), 100 },         // lost in the rounding
        { 0.5f - ulpOf (0.25f), ulpOf (0.25f), 4 }, // onto a binade's edge
        { 1.0f - ulpOf (0.5f), ulpOf (0.5f), 3 },   // onto 1, which wraps to 0
        { 1.0e-40f, 1.0e-3f, 20 },                  // a denormal phase
        { 0.2f, 1.0e-41f, 20 },                     // a denormal step
        { 1.5f, 0.01f, 20 },                        // a phase past 1
        { -0.25f, 0.01f, 40 },                      // a negative phase
        { 0.2f, -0.01f, 40 },                       // a negative step
        { 0.2f, 0.75f, 40 },                        // a step past a binade
        { 0.2f, 3.0f, 5 },                          // a step past 1
        { 0.2f, std::numeric_limits<float>::infinity(), 3 },
        { std::numeric_limits<float>::quiet_NaN(), 0.01f, 3 },
        { 0.2f, 0.01f, 0 },
    };
    // Phases and steps over many binades, the steps of every rate a
    // modulation runs at and some that round half-way.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (int i = 0; i < 20000; ++i)
    {
        const float phase = std::ldexp (unit (random), -(int) (random() % 24));
        const float step = i % 4 == 3 ? ((float) (random() % 64) + 0.5f) * ulpOf (std::max (phase, 1.0e-30f))
                                      : std::exp2 (-1.0f - 24.0f * unit (random));
        cases.push_back ({ phase, step, (int) (random() % 700) });
    }

    std::vector<float> expected, run;
    int mismatches = 0;
    for (const Case& c : cases)
    {
        expected.assign ((size_t) c.n + 1, 0.0f);
        run.assign ((size_t) c.n + 1, 0.0f);
        const float last = stepPhaseSerially (c.phase, c.step, c.n, expected.data());
        float phase = c.phase;
        qv::phaseRun (phase, c.step, c.n, run.data());
        bool same = sameBits (qv::advancePhase (c.phase, c.step, c.n), last) && sameBits (phase, last);
        for (int i = 0; i < c.n; ++i)
            same = same && sameBits (run[(size_t) i], expected[(size_t) i]);
        if (! same && ++mismatches <= 5)
            ADD_FAILURE() << "phase " << c.phase << " step " << c.step << " over " << c.n << " steps";
    }
    EXPECT_EQ (mismatches, 0);
}
