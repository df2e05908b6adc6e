#include "OutputStages.h"
#include "ReverbTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace qv;
using namespace qv::reverbtest;

namespace
{
constexpr double pi = 3.141592653589793;

class OutputStagesTest : public ::testing::Test
{
protected:
    void SetUp() override { prepare (48000.0f); }

    void prepare (float rate)
    {
        sampleRate = rate;
        stages = std::make_unique<OutputStages>();
        stages->prepare (rate);
        stages->reset();
    }

    // Filter and level on a mono signal in 64-sample calls; returns the left.
    std::vector<float> filterAndLevel (const std::vector<float>& input, float& wetPeak)
    {
        std::vector<float> left (input), right (input);
        for (size_t done = 0; done < input.size(); done += 64)
        {
            const int n = (int) std::min<size_t> (64, input.size() - done);
            stages->processFilterAndLevel (left.data() + done, right.data() + done, n, params, wetPeak);
        }
        return left;
    }

    // Mix of constant wet and dry signals; returns the left output.
    std::vector<float> mix (int numSamples, float wet, float dry, float duckTarget = 0.0f)
    {
        std::vector<float> out;
        const std::vector<float> wetBuffer (64, wet), dryBuffer (64, dry);
        float l[64], r[64];
        for (int done = 0; done < numSamples; done += 64)
        {
            const int n = std::min (64, numSamples - done);
            stages->processMix (l, r, wetBuffer.data(), wetBuffer.data(), dryBuffer.data(), dryBuffer.data(), n, params, duckTarget);
            out.insert (out.end(), l, l + n);
        }
        return out;
    }

    // Space stage on a stereo signal in calls of callSize samples.
    void space (std::vector<float>& left, std::vector<float>& right, size_t callSize = 64)
    {
        for (size_t done = 0; done < left.size(); done += callSize)
        {
            const int n = (int) std::min<size_t> (callSize, left.size() - done);
            stages->processSpace (left.data() + done, right.data() + done, n, params);
        }
    }

    std::vector<float> sine (double frequency, int numSamples, float amplitude = 0.5f) const
    {
        std::vector<float> x ((size_t) numSamples);
        for (int i = 0; i < numSamples; ++i)
            x[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * frequency * i / sampleRate);
        return x;
    }

    // Steady-state gain of the wet filter at one frequency, in dB.
    double filterGainDb (double frequency)
    {
        const int n = (int) sampleRate;
        float peak = 0.0f;
        const auto out = filterAndLevel (sine (frequency, n), peak);
        const int half = n / 2;
        return 20.0 * std::log10 (rms (out.data() + half, half) / (0.5 / std::sqrt (2.0)));
    }

    ScopedFlushDenormals flush;
    float sampleRate = 48000.0f;
    std::unique_ptr<OutputStages> stages;
    EngineParams params;
};
} // namespace

TEST_F (OutputStagesTest, MixLawWithDryKill)
{
    struct Case
    {
        float mix;
        bool dryKill;
        float expected; // wet 0.5, dry 0.25
    };
    const Case cases[] = {
        { 0.0f, false, 0.25f },
        { 0.5f, false, 0.75f },
        { 1.0f, false, 0.5f },
        { 0.25f, false, 0.25f + 0.25f },
        { 0.0f, true, 0.0f },
        { 0.5f, true, 0.5f },
    };
    for (const auto& c : cases)
    {
        params.mix = c.mix;
        params.dryKill = c.dryKill;
        const auto out = mix (24000, 0.5f, 0.25f);
        EXPECT_NEAR (out.back(), c.expected, 1e-4f) << "mix " << c.mix << " dry kill " << c.dryKill;
    }
}

TEST_F (OutputStagesTest, MixGlidesInsteadOfJumping)
{
    params.mix = 0.0f;
    mix (9600, 1.0f, 0.0f);
    params.mix = 0.5f;
    const auto out = mix (2400, 1.0f, 0.0f);
    // Wet gain is 2 * mix: one sample after the move it has barely left 0,
    // after each 25 ms time constant 63 % closer.
    EXPECT_LT (out[0], 0.01f);
    EXPECT_NEAR (out[1199], 1.0f - std::exp (-1.0f), 0.01f);
    EXPECT_NEAR (out[2399], 1.0f - std::exp (-2.0f), 0.01f);
}

TEST_F (OutputStagesTest, DryDuckFollowsItsTarget)
{
    params.mix = 0.0f;
    mix (4800, 0.0f, 1.0f);
    const auto ducked = mix (4800, 0.0f, 1.0f, 1.0f);
    EXPECT_NEAR (ducked[0], 0.996f, 1e-4f);
    EXPECT_LT (ducked.back(), 1e-3f);
}

TEST_F (OutputStagesTest, WetLevelScalesButThePeakIgnoresIt)
{
    const std::pair<float, float> cases[] = { { -24.0f, 0.0631f }, { 6.0f, 1.9953f }, { 0.0f, 1.0f } };
    for (auto [db, gain] : cases)
    {
        prepare (48000.0f);
        params.wetLevel = db;
        float peak = 0.0f;
        const auto out = filterAndLevel (std::vector<float> (24000, 0.4f), peak);
        EXPECT_NEAR (out.back(), 0.4f * gain, 0.4f * gain * 0.002f) << db << " dB";
        EXPECT_NEAR (peak, 0.4f, 1e-6f) << db << " dB";
    }
}

TEST_F (OutputStagesTest, FilterCutoffFollowsTheKnob)
{
    // filter 0.5: 60 * 333.33^0.5 = 1095 Hz; filter 0: 60 Hz. A 4th-order
    // Butterworth is 3 dB down at its cutoff and 24 dB down an octave above.
    struct Case
    {
        float filter;
        double cutoffHz;
    };
    for (const auto& c : { Case { 0.5f, 1095.45 }, Case { 0.0f, 60.0 } })
    {
        params.filter = c.filter;
        prepare (48000.0f);
        EXPECT_NEAR (filterGainDb (c.cutoffHz), -3.01, 0.3) << c.filter;
        prepare (48000.0f);
        EXPECT_NEAR (filterGainDb (2.0 * c.cutoffHz), -24.1, 0.6) << c.filter;
        prepare (48000.0f);
        EXPECT_NEAR (filterGainDb (0.25 * c.cutoffHz), 0.0, 0.1) << c.filter;
    }
}

TEST_F (OutputStagesTest, FullResonanceRingsAtTheCutoff)
{
    params.filter = 0.5f;
    params.resonance = 1.0f;
    // At the cutoff each stage's gain is its Q: 0.541 for the first, 14 for the resonant one.
    EXPECT_NEAR (filterGainDb (1095.45), 20.0 * std::log10 (0.541 * 14.0), 0.5);
}

TEST_F (OutputStagesTest, FilterAtTheTopPassesUnfilteredButLevelled)
{
    params.filter = 1.0f;
    params.wetLevel = -6.0f;
    const auto input = whiteNoise (48000, 0.5f);
    float peak = 0.0f;
    const auto out = filterAndLevel (input, peak);
    const float gain = std::pow (10.0f, -6.0f * 0.05f);
    for (size_t i = 24000; i < input.size(); i += 7)
        ASSERT_NEAR (out[i], input[i] * gain, 1e-4f * std::fabs (input[i])) << i;
}

namespace
{
// How far the largest sample near `at` stands above the signal around it.
double spikiness (const std::vector<float>& x, int at)
{
    double peak = 0.0;
    for (int i = at - 2; i <= at + 2; ++i)
        peak = std::max (peak, (double) std::fabs (x[(size_t) i]));
    return peak / rms (x.data() + at - 2000, 4000);
}

struct EchoCase
{
    double bpm;
    int delaySamples;
};
} // namespace

// The space echo sits three quarters of a beat behind, alternating sides;
// below 40 BPM the tempo counts as 40.
TEST_F (OutputStagesTest, SpaceEchoSitsThreeQuartersOfABeatBehind)
{
    for (const auto& c : { EchoCase { 120.0, 18000 }, EchoCase { 20.0, 54000 }, EchoCase { 300.0, 7200 } })
    {
        prepare (48000.0f);
        params.space = 0.5f;
        params.spaceMode = 1;
        params.bpm = c.bpm;
        EXPECT_EQ (stages->getEchoDelaySamples (c.bpm), c.delaySamples);

        const int n = c.delaySamples + 4000;
        std::vector<float> left ((size_t) n, 0.0f), right ((size_t) n, 0.0f);
        space (left, right); // let the amount settle on silence
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        left[0] = 1.0f;
        space (left, right);
        EXPECT_GT (spikiness (left, c.delaySamples), 6.0) << c.bpm << " BPM";
    }
}

// The space reverb takes runs of samples after the echo; the output must not
// depend on how the host cuts the audio into calls.
TEST_F (OutputStagesTest, SpaceGivesTheSameBitsAtEveryCallSize)
{
    const auto noise = whiteNoise (40000, 0.5f, 7);
    for (int spaceMode = 0; spaceMode < 4; ++spaceMode)
    {
        std::vector<float> outputs[3][2];
        const size_t callSizes[3] = { 1, 64, 200 };
        for (int c = 0; c < 3; ++c)
        {
            prepare (48000.0f);
            params.space = 0.7f;
            params.spaceMode = spaceMode;
            params.bpm = 300.0;
            auto& [left, right] = outputs[c];
            left = noise;
            right.assign (noise.rbegin(), noise.rend());
            space (left, right, callSizes[c]);
        }
        for (int c = 1; c < 3; ++c)
        {
            EXPECT_EQ (outputs[c][0], outputs[0][0]) << "space mode " << spaceMode << ", calls of " << callSizes[c];
            EXPECT_EQ (outputs[c][1], outputs[0][1]) << "space mode " << spaceMode << ", calls of " << callSizes[c];
        }
    }
}

TEST_F (OutputStagesTest, ShortSpaceAddsNoEcho)
{
    params.space = 0.5f;
    params.spaceMode = 0;
    const int n = 22000;
    std::vector<float> left ((size_t) n, 0.0f), right ((size_t) n, 0.0f);
    space (left, right);
    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
    left[0] = 1.0f;
    space (left, right);
    EXPECT_LT (spikiness (left, 18000), 4.0);
    EXPECT_GT (rms (left.data() + 1000, 4000), 1e-4); // the reverb does sound
}

TEST_F (OutputStagesTest, SpaceBlendIsEqualPower)
{
    const std::pair<float, double> cases[] = { { 1.0f, 0.0 }, { 0.5f, std::cos (pi / 4.0) } };
    for (auto [amount, dryGain] : cases)
    {
        prepare (48000.0f);
        params.space = amount;
        std::vector<float> left (24000, 0.0f), right (24000, 0.0f);
        space (left, right);
        std::vector<float> l (64, 0.0f), r (64, 0.0f);
        l[0] = r[0] = 1.0f;
        stages->processSpace (l.data(), r.data(), 64, params);
        // The reverb answers only after its predelay, so sample 0 is the dry part.
        EXPECT_NEAR (l[0], dryGain, 1e-4) << amount;
    }
}

TEST_F (OutputStagesTest, SpaceStageStopsOnceSilentAndPassesAudioUntouched)
{
    auto input = whiteNoise (24000, 0.3f);
    {
        std::vector<float> l (input), r (input);
        space (l, r);
        EXPECT_EQ (l, input); // never switched on
    }

    params.space = 0.6f;
    params.spaceMode = 0;
    std::vector<float> l (input), r (input);
    space (l, r);
    EXPECT_NE (l, input);

    // Space off, silence until the tail has gone: the stage stops itself.
    params.space = 0.0f;
    for (int block = 0; block < 30 && stages->getSpaceTail() > 1e-5f; ++block)
    {
        std::vector<float> sl (48000, 0.0f), sr (48000, 0.0f);
        space (sl, sr);
    }
    ASSERT_LE (stages->getSpaceTail(), 1e-5f);
    std::vector<float> l2 (input), r2 (input);
    space (l2, r2);
    EXPECT_EQ (l2, input);
}

// A prepare at a lower rate shrinks the echo rings under the surviving write
// index; the index must come back into the ring.
TEST_F (OutputStagesTest, EchoIndexStaysInTheRingAcrossRateChanges)
{
    prepare (96000.0f);
    params.space = 1.0f;
    std::vector<float> l (200000), r (200000);
    l = whiteNoise (200000, 0.2f);
    r = l;
    space (l, r);
    ASSERT_GT (stages->getEchoWriteIndex(), (int) (44100 * 2.5));

    stages->prepare (44100.0f);
    stages->reset();
    EXPECT_EQ (stages->getEchoRingLength(), (int) (44100 * 2.5f));
    EXPECT_LT (stages->getEchoWriteIndex(), stages->getEchoRingLength());

    sampleRate = 44100.0f;
    std::vector<float> l2 (300000), r2 (300000);
    l2 = whiteNoise (300000, 0.2f);
    r2 = l2;
    space (l2, r2);
    EXPECT_LT (stages->getEchoWriteIndex(), stages->getEchoRingLength());
    for (size_t i = 0; i < l2.size(); i += 101)
        ASSERT_TRUE (std::isfinite (l2[i])) << i;
}

TEST_F (OutputStagesTest, NonFiniteInputDoesNotPoisonTheStages)
{
    params.space = 0.5f;
    params.filter = 0.5f;
    std::vector<float> l = whiteNoise (4800, 0.2f), r = l;
    l[100] = std::nanf ("");
    r[200] = INFINITY;
    float peak = 0.0f;
    stages->processFilterAndLevel (l.data(), r.data(), 64 * 4, params, peak);
    space (l, r);

    auto clean = whiteNoise (4800, 0.2f);
    std::vector<float> cl (clean), cr (clean);
    filterAndLevel (cl, peak);
    for (size_t done = 0; done < cl.size(); done += 64)
        stages->processFilterAndLevel (cl.data() + done, cr.data() + done, 64, params, peak);
    space (cl, cr);
    for (size_t i = 0; i < cl.size(); ++i)
        ASSERT_TRUE (std::isfinite (cl[i]) && std::isfinite (cr[i])) << i;
}
