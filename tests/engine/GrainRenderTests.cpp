/*
 * Checks the grain bank's fast render against a plain scalar render, one voice at a time, in
 * `referenceRender`. Each test case keeps a random set of voices alive on a history filled with
 * xorshift noise, live or frozen. Every sample, both renders run on the same history before it
 * advances. Their sums must agree within a tolerance scaled by the window's error bound, and every
 * voice's state must match bit for bit. A second test bounds the polynomial window against the
 * exact one and checks that its eight-lane form gives each lane the scalar's bits.
 */
#include "GrainBank.h"

#include "HistoryBuffer.h"
#include "dsp/GrainWindow.h"
#include "dsp/GrainWindowPolynomial.h"
#include "dsp/Pan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>

using qv::GrainBank;
using qv::GrainVoice;
using qv::HistoryBuffer;

namespace
{
constexpr float sampleRate = 48000.0f;

// The bank's render one voice at a time, with the exact window and the
// history's own reads, summed in voice order. bound collects the magnitude
// the window's error scales with.
void referenceRender (GrainVoice (&voices)[GrainBank::numVoices], const HistoryBuffer& history, float rate, float& left, float& right, float& bound, int& count)
{
    // The release gain falls by this much each sample, so a full gain of 1 fades out in 0.003 *
    // 48000 = 144 samples.
    const float releaseStep = 1.0f / (0.003f * sampleRate);
    left = right = bound = 0.0f;
    count = 0;
    for (auto& v : voices)
    {
        if (! v.active)
            continue;
        ++count;
        // A delayed voice counts as active but gives no output and does not age; startDelay 3
        // stays silent for three samples.
        if (v.startDelay >= 1)
        {
            --v.startDelay;
            continue;
        }
        // x is the grain's progress; a zero length is taken as finished, x = 1.
        const float x = v.length > 0 ? (float) v.age / (float) v.length : 1.0f;
        float w = qv::grainWindow (x, v.windowSkew) * v.amplitude;
        float fade = 1.0f;
        if (v.releasing)
        {
            // The gain drops before it is used, so a voice whose gain reaches zero ends without
            // sounding this sample.
            v.releaseGain -= releaseStep;
            if (v.releaseGain <= 0.0f)
            {
                v.active = false;
                continue;
            }
            fade = v.releaseGain;
            w *= fade;
        }

        float sL, sR;
        // The read sample counts as the first of the hold, hence holdLength - 1: with holdLength 3
        // there is one read and then two held samples.
        if (v.crushAmount > 0.0f && v.holdCountdown > 0)
        {
            sL = v.heldLeft;
            sR = v.heldRight;
            --v.holdCountdown;
        }
        else
        {
            sL = history.read (0, v.level, v.position);
            sR = history.read (1, v.level, v.position);
            if (v.crushAmount > 0.0f)
            {
                // Crush 0 rounds to 64 steps per unit and crush 1 to 6; crush 0.5 gives q = 35, so
                // 0.1 becomes 4/35, about 0.114.
                const float q = 64.0f - 58.0f * v.crushAmount;
                sL = std::round (q * sL) / q;
                sR = std::round (q * sR) / q;
                v.heldLeft = sL;
                v.heldRight = sR;
                v.holdCountdown = v.holdLength - 1;
            }
        }
        if (v.filterMode != 0)
        {
            // The cutoff glides exponentially from start to end over x and is set only every 16
            // samples of age. Ends of 0 or infinity give a NaN ratio, which falls back to a cutoff
            // of 0.
            if ((v.age & 15) == 0)
            {
                float fc = v.filterStartHz * std::pow (v.filterEndHz / v.filterStartHz, x);
                if (! std::isfinite (fc))
                    fc = 0.0f;
                v.filterLeft.setCutoff (fc, v.filterQ, sampleRate);
                v.filterRight.setCutoff (fc, v.filterQ, sampleRate);
            }
            v.filterLeft.process (sL);
            v.filterRight.process (sR);
            // Mode 1 takes the low-pass output; any other non-zero mode takes the band output
            // scaled by 2.2 k.
            sL = v.filterMode == 1 ? v.filterLeft.low : 2.2f * v.filterLeft.k * v.filterLeft.band;
            sR = v.filterMode == 1 ? v.filterRight.low : 2.2f * v.filterRight.k * v.filterRight.band;
        }
        // Age, position and speed advance only after the read. Rate scales each step, and
        // speedDelta bends the speed into a glide.
        ++v.age;
        v.position += (double) (v.speed * rate);
        v.speed += v.speedDelta;
        left += sL * w * v.gainLeft;
        right += sR * w * v.gainRight;
        // The unwindowed magnitudes the window multiplies; the window's approximation error grows
        // with their sum.
        bound += (std::abs (sL * v.gainLeft) + std::abs (sR * v.gainRight)) * std::abs (v.amplitude * fade);
        if (v.age >= v.length)
            v.active = false;
    }
}

// Compares bit patterns, so a NaN matches itself and -0 differs from +0.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

void expectSameState (const GrainVoice& fast, const GrainVoice& plain, int index, int sample)
{
    SCOPED_TRACE (testing::Message() << "voice " << index << ", sample " << sample);
    ASSERT_EQ (fast.active, plain.active);
    if (! fast.active)
        return;
    EXPECT_EQ (fast.age, plain.age);
    EXPECT_EQ (fast.startDelay, plain.startDelay);
    // EXPECT_EQ fails on two NaNs, which far-out positions can produce, so matching NaNs are let
    // through.
    if (! (std::isnan (fast.position) && std::isnan (plain.position)))
        EXPECT_EQ (fast.position, plain.position);
    EXPECT_EQ (fast.speed, plain.speed);
    EXPECT_EQ (fast.holdCountdown, plain.holdCountdown);
    EXPECT_TRUE (sameBits (fast.heldLeft, plain.heldLeft) && sameBits (fast.heldRight, plain.heldRight));
    EXPECT_TRUE (sameBits (fast.releaseGain, plain.releaseGain));
    const auto sameFilter = [] (const qv::Svf& a, const qv::Svf& b) {
        return sameBits (a.a1, b.a1) && sameBits (a.a2, b.a2) && sameBits (a.a3, b.a3) && sameBits (a.k, b.k) && sameBits (a.ic1eq, b.ic1eq) && sameBits (a.ic2eq, b.ic2eq);
    };
    EXPECT_TRUE (sameFilter (fast.filterLeft, plain.filterLeft));
    EXPECT_TRUE (sameFilter (fast.filterRight, plain.filterRight));
}

// A voice with every feature drawn at random: levels, reverse and glide,
// filters with and without a sweep (and broken sweep ends), crush, start
// delays, releases, skews beyond 0..1, and positions that straddle the ring's
// end or lie far out.
void randomise (GrainVoice& v, std::mt19937& random, const HistoryBuffer& history)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto chance = [&] (float p) {
        return unit (random) < p;
    };
    const float speed = 0.25f + 3.0f * unit (random);
    v.speed = chance (0.3f) ? -speed : speed;
    v.speedDelta = chance (0.3f) ? (unit (random) - 0.5f) * 0.004f : 0.0f;
    v.length = 32 + (int) (3000.0f * unit (random));
    v.age = chance (0.5f) ? 0 : (int) (unit (random) * (float) (v.length - 1));
    v.level = (int) (3.0f * unit (random));
    const double back = 200.0 + 100000.0 * unit (random);
    // 15% of voices land anywhere within 1.5 level2Size either side of zero; the rest sit 200 to
    // 100200 samples behind the play clock.
    v.position = chance (0.15f) ? 3.0 * (unit (random) - 0.5f) * (double) HistoryBuffer::level2Size : (double) history.playClock - back;
    if (chance (0.1f))
        v.position = (double) (unit (random) < 0.5f ? HistoryBuffer::level0Size : 2 * HistoryBuffer::level0Size) - 2.0 + 4.0 * unit (random);
    // Far beyond any grain's reach, still indexable, and past indexing.
    if (chance (0.03f))
    {
        const double farOut[] = { 3.0e15, -7.5e16, 4.0e17 + 0.5, 2.0e18, NAN, -INFINITY };
        // The % 6 keeps the index in range should the draw round up to 6.
        v.position = farOut[(size_t) (6.0f * unit (random)) % 6] + (double) (int) (1000.0f * unit (random));
    }
    v.startDelay = chance (0.2f) ? (int) (4.0f * unit (random)) : 0;
    v.amplitude = 0.2f + unit (random);
    qv::equalPowerPan (2.0f * unit (random) - 1.0f, v.gainLeft, v.gainRight);
    v.windowSkew = -0.2f + 1.4f * unit (random);
    v.filterMode = (int) (3.0f * unit (random));
    v.filterStartHz = 30.0f + 15000.0f * unit (random);
    v.filterEndHz = chance (0.5f) ? v.filterStartHz : 30.0f + 15000.0f * unit (random);
    if (chance (0.05f))
        v.filterStartHz = v.filterEndHz = chance (0.5f) ? 0.0f : INFINITY;
    else if (chance (0.05f))
        v.filterEndHz = 0.0f;
    v.filterQ = 0.3f + 15.0f * unit (random);
    v.crushAmount = chance (0.3f) ? unit (random) : 0.0f;
    v.holdLength = 1 + (int) (8.0f * unit (random));
    if (chance (0.15f))
    {
        v.releasing = true;
        // A gain below 1 starts the voice partway through its fade.
        v.releaseGain = unit (random);
    }
}

struct RenderCase
{
    bool avx;
    bool frozen;
    float rate;
    // Kept sounding at once: a few render one by one (or in lanes where they
    // share a group), more in lanes.
    int voices;
};

class GrainRenderTest : public testing::TestWithParam<RenderCase>
{
};

TEST_P (GrainRenderTest, MatchesThePlainPerVoiceRender)
{
    const RenderCase c = GetParam();
    if (c.avx && ! qv::processorHasAvx())
        GTEST_SKIP() << "no AVX on this processor";

    auto history = std::make_unique<HistoryBuffer>();
    history->prepare();
    uint32_t noise = 77;
    // Xorshift noise in -0.5..0.5 from its top 24 bits; the right channel mixes in a slow sine so
    // the channels differ.
    for (int i = 0; i < 3 * HistoryBuffer::level0Size / 2; ++i)
    {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const float u = (float) (noise >> 8) * (1.0f / 16777216.0f) - 0.5f;
        history->write (u, 0.5f * u + 0.3f * std::sin ((float) i * 0.01f));
    }
    if (c.frozen)
        history->setFrozen (true, sampleRate);

    // A fixed seed gives every run the same voices.
    std::mt19937 random (2024);
    auto bank = std::make_unique<GrainBank>();
    bank->useAvx = c.avx;
    GrainVoice plain[GrainBank::numVoices];
    float worst = 0.0f;
    for (int sample = 0; sample < 4000; ++sample)
    {
        // Keep the case's voices going, refilling freed voices (with the
        // retuning cache started afresh) as grains end.
        for (int spawn = 0; spawn < 3; ++spawn)
        {
            // At most three new voices per sample, and only while fewer than the case's count are
            // active.
            if (__builtin_popcountll (bank->activeVoices()) >= c.voices)
                break;
            auto* v = bank->startVoice();
            randomise (*v, random, *history);
            // The fresh voice is copied into the same slot of the plain array, so both renders
            // start from the same state.
            plain[v - &bank->voices[0]] = *v;
        }

        float fastL, fastR, plainL, plainR, bound;
        int count;
        bank->render (*history, sampleRate, c.rate, fastL, fastR);
        referenceRender (plain, *history, c.rate, plainL, plainR, bound, count);
        // Written after both renders so they read the same history, which then moves on by one
        // sample.
        history->write (0.1f, -0.1f);

        ASSERT_EQ (bank->activeCount, count);
        // For example, a bound of 2 allows 5e-6.
        const float tolerance = 2e-6f * bound + 1e-6f;
        ASSERT_NEAR (fastL, plainL, tolerance) << "sample " << sample;
        ASSERT_NEAR (fastR, plainR, tolerance) << "sample " << sample;
        worst = std::max (worst, std::abs (fastL - plainL));
        for (int i = 0; i < GrainBank::numVoices; ++i)
            expectSameState (bank->voices[i], plain[i], i, sample);
        if (HasFailure())
            return;
    }
    EXPECT_GT (worst, 0.0f) << "the sums should differ at least by rounding";
}

INSTANTIATE_TEST_SUITE_P (Widths, GrainRenderTest,
                          testing::Values (RenderCase { false, false, 1.0f, 40 }, RenderCase { true, false, 1.0f, 40 }, RenderCase { false, true, 1.0f, 40 }, RenderCase { true, true, 0.97f, 40 },
                                           RenderCase { true, false, 1.0f, 3 }, RenderCase { true, true, 1.0f, 4 }, RenderCase { true, false, 1.03f, 7 }, RenderCase { false, false, 1.0f, 7 }),
                          [] (const testing::TestParamInfo<RenderCase>& info) {
    // Named by lane width, history state and voice count; the eight cases give eight distinct
    // names.
    return std::string (info.param.avx ? "EightLanes" : "FourLanes") + (info.param.frozen ? "Frozen" : "Live") + std::to_string (info.param.voices) + "Voices";
});

TEST (GrainWindowPolynomial, StaysWithinTwoMillionthsOfTheExactWindow)
{
    float worst = 0.0f;
    // 141 skews from -0.2 to 1.2, the range `randomise` draws. Each x runs from -0.00004 to
    // 1.00004, so a few points lie outside 0..1, where the polynomial must be exactly zero.
    for (int s = 0; s <= 140; ++s)
    {
        const float skew = -0.2f + 0.01f * (float) s;
        for (int i = -4; i <= 100004; ++i)
        {
            const float x = (float) i / 100000.0f;
            const float exact = qv::grainWindow (x, skew);
            const float fast = qv::grainWindowPolynomial (x, skew);
            worst = std::max (worst, std::abs (fast - exact));
            if (x <= 0.0f || x >= 1.0f)
                ASSERT_EQ (fast, 0.0f) << "x " << x;
        }
    }
    EXPECT_LT (worst, 2e-6f);

    // Lanes give the scalar's bits.
    const qv::Float8 x { 0.0f, 0.01f, 0.3f, 0.4725f, 0.6f, 0.99f, 1.0f, 0.5f };
    const qv::Float8 skew { 0.5f, 0.0f, 1.0f, 0.5f, 0.25f, 0.9f, 0.5f, 2.0f };
    const qv::Float8 lanes = qv::grainWindowPolynomial (x, skew);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (sameBits (lanes[i], qv::grainWindowPolynomial (x[i], skew[i]))) << "lane " << i;
}

} // namespace
