/*
 * Tests a resampler that takes host-rate stereo down to a clock rate set per sample by a ratio,
 * then back up to the host rate. Runner calls down and then up on each block, as the engine does,
 * and keeps the clocked left samples. A fractional phase carries over from one call to the next.
 * The cubic form filters both ways, with its cutoff at 0.46 of the clocked Nyquist, while classic
 * picks input samples and holds them. The tests cover sample counts, delays, response, retuning,
 * reset, bad ratios, switching between the forms and splitting blocks in the engine.
 */
#include "ClockResampler.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using qv::ClockResampler;

namespace
{
// All tests run at 48 kHz; cutoffs and sample counts below are worked out from it.
constexpr float sampleRate = 48000.0f;
constexpr double twoPi = 6.283185307179586;

struct Stereo
{
    std::vector<float> left, right;
};

// Runs down then up over the whole input in calls of blockSize samples (or of
// the given sizes, cycled), with a constant or per-sample ratio.
struct Runner
{
    // maxBlock is passed to prepare; each block size used with this Runner must not exceed it.
    explicit Runner (int maxBlock = 512) { resampler.prepare (sampleRate, maxBlock); }

    // Block sizes cycle through sizes, and the last call is cut to the samples that remain; the
    // same input feeds both channels, so only left is checked.
    Stereo run (const std::vector<float>& in, const std::vector<float>& ratios, const std::vector<int>& sizes, bool cubic)
    {
        Stereo out { std::vector<float> (in.size()), std::vector<float> (in.size()) };
        // Clocked buffers hold 1024 samples, more than any block size passed in.
        std::vector<float> clockedL (1024), clockedR (1024);
        size_t at = 0, call = 0;
        while (at < in.size())
        {
            const int n = (int) std::min<size_t> ((size_t) sizes[call++ % sizes.size()], in.size() - at);
            // down returns the number of clocked samples it made; up must be given that same count
            // to fill its n host samples.
            const int k = resampler.down (in.data() + at, in.data() + at, ratios.data() + at, n, clockedL.data(), clockedR.data(), cubic);
            clockedCount += k;
            clocked.insert (clocked.end(), clockedL.begin(), clockedL.begin() + k);
            resampler.up (clockedL.data(), clockedR.data(), out.left.data() + at, out.right.data() + at, n, k, cubic);
            at += (size_t) n;
        }
        return out;
    }

    ClockResampler resampler;
    int clockedCount = 0;
    std::vector<float> clocked;
};

// Amplitude 0.5 by default; i/sampleRate is the time of sample i in seconds.
std::vector<float> sine (double hz, int length, float amplitude = 0.5f)
{
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (twoPi * hz * i / sampleRate);
    return x;
}

// A linear congruential generator with a fixed seed, so every run gets the same noise; the top 24
// bits scaled by 2^-24 give values in [-0.5, 0.5).
std::vector<float> noise (int length)
{
    std::vector<float> x ((size_t) length);
    uint32_t s = 0x1234567u;
    for (auto& v : x)
    {
        s = s * 1664525u + 1013904223u;
        v = (float) (s >> 8) / 16777216.0f - 0.5f;
    }
    return x;
}

// Starts at from, so the time the filters take to settle is left out of the measurement.
double rms (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (x.size() - from));
}
} // namespace

TEST (ClockResampler, ClockedSampleCountFollowsTheRatio)
{
    struct Case
    {
        float ratio;
        int expected; // clocked samples in 480 host samples from phase 0
    };
    // The count is 480 x ratio; for 1/16 that gives 30; the cutoff is set to the same ratio in
    // each case.
    const Case cases[] = { { 1.0f, 480 }, { 0.75f, 360 }, { 2.0f / 3.0f, 320 }, { 0.5f, 240 }, { 0.375f, 180 }, { 1.0f / 3.0f, 160 }, { 0.25f, 120 }, { 1.0f / 6.0f, 80 }, { 0.0625f, 30 } };
    std::vector<float> in (480, 0.1f), outL (480), outR (480);
    for (const auto& c : cases)
        for (bool cubic : { true, false })
        {
            SCOPED_TRACE (testing::Message() << "ratio " << c.ratio << " cubic " << cubic);
            ClockResampler r;
            r.prepare (sampleRate, 512);
            r.setCutoff (c.ratio);
            const std::vector<float> ratios (480, c.ratio);
            EXPECT_EQ (r.down (in.data(), in.data(), ratios.data(), 480, outL.data(), outR.data(), cubic), c.expected);
        }
}

TEST (ClockResampler, KeepsTheRemainderOfAClockedSampleAcrossCalls)
{
    ClockResampler r;
    r.prepare (sampleRate, 512);
    const std::vector<float> in (40, 0.0f), ratios (40, 0.0625f);
    std::vector<float> outL (40), outR (40);
    // 40 samples at 1/16 are 2.5 clocked samples: two now, the half carried over.
    EXPECT_EQ (r.down (in.data(), in.data(), ratios.data(), 40, outL.data(), outR.data(), false), 2);
    EXPECT_NEAR (r.phase, 0.5, 1e-9);
    EXPECT_EQ (r.down (in.data(), in.data(), ratios.data(), 40, outL.data(), outR.data(), false), 3);
    EXPECT_NEAR (r.phase, 0.0, 1e-9);
}

TEST (ClockResampler, UnityRatioWithoutCubicDelaysTwoSamplesEachWay)
{
    // The cutoff is tuned far down: with cubic off neither filter may touch the signal.
    Runner runner;
    // With cubic off, the low cutoff must have no effect: the output is only the input, delayed.
    runner.resampler.setCutoff (0.0625f);
    std::vector<float> in (192, 0.0f);
    // An impulse at 10 appears clocked at 12 and on the host side at 14.
    in[10] = 1.0f;
    in[63] = -0.5f; // the last input of the first call reappears early in the second
    // Blocks of 64 put input 63 at the end of the first call, so its arrival at 65 and 67 shows
    // the delay carrying across the boundary between calls.
    const auto out = runner.run (in, std::vector<float> (192, 1.0f), { 64 }, false);

    ASSERT_EQ (runner.clockedCount, 192);
    for (size_t i = 0; i < 192; ++i)
    {
        EXPECT_EQ (runner.clocked[i], i == 12 ? 1.0f : i == 65 ? -0.5f
                                                               : 0.0f)
            << "clocked " << i;
        EXPECT_EQ (out.left[i], i == 14 ? 1.0f : i == 67 ? -0.5f
                                                         : 0.0f)
            << "host " << i;
    }
}

TEST (ClockResampler, UnityRoundTripIsBothLowPassesFourSamplesLate)
{
    // Independent reference: the two filters run sample by sample.
    Runner runner;
    // Ratio 1 gives a cutoff of 0.46 x 48000 = 22080 Hz, which is the value the reference filters
    // are set to.
    runner.resampler.setCutoff (1.0f);
    qv::Butterworth8 antiAlias, reconstruct;
    antiAlias.setCutoff (0.46f * sampleRate, sampleRate);
    reconstruct.setCutoff (0.46f * sampleRate, sampleRate);

    const auto in = noise (1024);
    // The uneven block sizes 64, 17 and 128 show that the result does not depend on how the input
    // is split.
    const auto out = runner.run (in, std::vector<float> (in.size(), 1.0f), { 64, 17, 128 }, true);
    std::vector<float> expected (in.size() + 4, 0.0f);
    // The reference runs both filters sample by sample and shifts the result 4 samples later;
    // those 4 samples are the two-each-way delay.
    for (size_t i = 0; i < in.size(); ++i)
        expected[i + 4] = reconstruct.process (antiAlias.process (in[i]));
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR (out.left[i], expected[i], 1e-5) << i;
}

TEST (ClockResampler, SplittingACallChangesNothing)
{
    // Ratio 1 blocks from phase 0 take a shortcut; one call over the same
    // mixed ratios cannot, so both must agree.
    const int length = 448;
    std::vector<float> ratios ((size_t) length, 1.0f);
    // Ratio 1 for the first 64 samples, a ramp down to about 0.3 by sample 319, 0.5 up to 383,
    // then 1 again for the rest.
    for (int i = 64; i < 320; ++i)
        ratios[(size_t) i] = 1.0f - 0.7f * (float) (i - 64) / 256.0f;
    for (int i = 320; i < 384; ++i)
        ratios[(size_t) i] = 0.5f;
    const auto in = noise (length);

    for (bool cubic : { true, false })
    {
        SCOPED_TRACE (cubic ? "cubic" : "classic");
        // Both runners are prepared for 512, which covers the single 448-sample call.
        Runner whole (512), split (512);
        whole.resampler.setCutoff (0.3f);
        split.resampler.setCutoff (0.3f);
        const auto a = whole.run (in, ratios, { length }, cubic);
        // These sizes add up to 448, so both runs process the same samples.
        const auto b = split.run (in, ratios, { 64, 100, 37, 119, 64, 64 }, cubic);
        ASSERT_EQ (whole.clockedCount, split.clockedCount);
        for (int i = 0; i < length; ++i)
            ASSERT_NEAR (a.left[(size_t) i], b.left[(size_t) i], 1e-5) << i;
    }
}

TEST (ClockResampler, HalfRateKeepsThePassBandAndRemovesWhatWouldAlias)
{
    struct Case
    {
        double hz;
        bool cubic;
        double minGain, maxGain;
    };
    // Cutoff at ratio 1/2: 0.46 × 24 kHz = 11.04 kHz.
    const Case cases[] = {
        { 1000.0, true, 0.89, 1.12 },
        { 4000.0, true, 0.89, 1.12 },
        { 17000.0, true, 0.0, 0.1 },
        { 20000.0, true, 0.0, 0.05 },
        { 17000.0, false, 0.7, 1.5 }, // classic lets the alias through
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz cubic " << c.cubic);
        Runner runner;
        runner.resampler.setCutoff (0.5f);
        const auto in = sine (c.hz, 9600);
        const auto out = runner.run (in, std::vector<float> (in.size(), 0.5f), { 64 }, c.cubic);
        // 9600 host samples at ratio 0.5 give 4800 clocked samples.
        EXPECT_EQ (runner.clockedCount, 4800);
        // Gain is measured over the second half only, so the filters have settled by then.
        const double gain = rms (out.left, 2400) / rms (in, 2400);
        EXPECT_GE (gain, c.minGain);
        EXPECT_LE (gain, c.maxGain);
    }
}

TEST (ClockResampler, ClassicPicksInputSamplesAndHoldsThem)
{
    Runner runner;
    std::vector<float> in (512);
    // Input i+1 makes each sample unique and non-zero, so each clocked value shows which input it
    // came from.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (float) i + 1.0f;
    const auto out = runner.run (in, std::vector<float> (in.size(), 0.25f), { 64 }, false);

    // 512 samples at ratio 0.25 give 128 clocked samples, one every fourth input, with consecutive
    // values 4 apart.
    ASSERT_EQ (runner.clockedCount, 128);
    for (size_t i = 1; i < runner.clocked.size(); ++i)
        EXPECT_EQ (runner.clocked[i] - runner.clocked[i - 1], 4.0f) << "every fourth input, untouched";

    // Past the start every output value is a clocked sample held for four host samples.
    std::vector<int> runs { 1 };
    for (size_t i = 1; i < out.left.size(); ++i)
    {
        if (out.left[i] == out.left[i - 1])
            ++runs.back();
        else
            runs.push_back (1);
        // The first 16 samples are skipped because they still hold the zero state from before the
        // first input arrived.
        if (i > 16)
            EXPECT_NE (std::find (runner.clocked.begin(), runner.clocked.end(), out.left[i]), runner.clocked.end()) << i;
    }
    // The first two runs and the last one are cut by the start-up delay and by the end of the
    // input, so only the runs in between must be 4 long.
    for (size_t r = 2; r + 1 < runs.size(); ++r)
        EXPECT_EQ (runs[r], 4) << "run " << r;
}

TEST (ClockResampler, RetunesOnlyWhenTheCutoffMovesHalfAHertz)
{
    ClockResampler r;
    r.prepare (sampleRate, 64);
    // -1 after prepare means no cutoff is set yet, so the first setCutoff always tunes.
    EXPECT_EQ (r.lastCutoff, -1.0f);

    r.setCutoff (0.5f);
    // 0.46 x 0.5 x 48000 = 11040 Hz.
    const float fc = 0.46f * 0.5f * sampleRate;
    EXPECT_NEAR (r.lastCutoff, fc, 1e-3f);
    // The first stage's g matches tan(pi x fc / fs), the prewarped gain of a bilinear design.
    EXPECT_NEAR (r.antiAliasLeft.stages[0].g, std::tan (3.141592653589793 * fc / sampleRate), 1e-5);
    const float tuned = r.reconstructRight.stages[3].g;

    // A move of 0.4 Hz is below the half-hertz threshold: lastCutoff and the coefficients stay as
    // they were.
    r.setCutoff ((fc + 0.4f) / (0.46f * sampleRate));
    EXPECT_NEAR (r.lastCutoff, fc, 1e-3f);
    EXPECT_EQ (r.reconstructRight.stages[3].g, tuned);

    // A move of 0.6 Hz retunes, and the higher cutoff gives a larger g.
    r.setCutoff ((fc + 0.6f) / (0.46f * sampleRate));
    EXPECT_NEAR (r.lastCutoff, fc + 0.6f, 1e-2f);
    EXPECT_GT (r.reconstructRight.stages[3].g, tuned);

    // After reset the same ratio tunes again.
    r.antiAliasLeft.stages[0].g = 0.0f;
    r.reset();
    r.setCutoff ((fc + 0.6f) / (0.46f * sampleRate));
    EXPECT_GT (r.antiAliasLeft.stages[0].g, 0.0f);
}

TEST (ClockResampler, ResetSilencesEverything)
{
    Runner runner;
    runner.resampler.setCutoff (0.3f);
    const auto in = noise (256);
    runner.run (in, std::vector<float> (in.size(), 0.3f), { 64 }, true);
    runner.resampler.reset();
    runner.resampler.setCutoff (0.3f);
    const auto out = runner.run (std::vector<float> (256, 0.0f), std::vector<float> (256, 0.3f), { 64 }, true);
    // 256 x 0.3 = 76.8 gives a phase of 0.8 after reset; continuing from the first run's 0.8 would
    // give 1.6, a phase of 0.6.
    EXPECT_NEAR (runner.resampler.phase, 256 * (double) 0.3f - std::floor (256 * (double) 0.3f), 1e-9) << "phase restarted from 0";
    for (float v : out.left)
        ASSERT_EQ (v, 0.0f);
}

TEST (ClockResampler, BadRatiosStayQuietAndRecover)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Runner runner;
    runner.resampler.setCutoff (0.5f);
    // NaN and infinite cutoffs must leave the filter coefficients finite.
    runner.resampler.setCutoff (nan);
    runner.resampler.setCutoff (inf);
    EXPECT_TRUE (std::isfinite (runner.resampler.antiAliasLeft.stages[0].a1));

    std::vector<float> ratios (256, 0.5f);
    // NaN, infinite, negative, zero and above-one ratios are placed in the middle of a valid run.
    ratios[10] = nan;
    ratios[20] = inf;
    ratios[30] = -1.0f;
    ratios[40] = 0.0f;
    ratios[50] = 3.0f;
    const auto out = runner.run (sine (1000.0, 256), ratios, { 64 }, true);
    EXPECT_TRUE (std::isfinite (runner.resampler.phase));
    EXPECT_GE (runner.resampler.phase, 0.0);
    EXPECT_LT (runner.resampler.phase, 1.0);
    for (float v : out.left)
        ASSERT_TRUE (std::isfinite (v));

    // Back on good ratios the 1 kHz sine comes through again.
    const auto later = runner.run (sine (1000.0, 4800), std::vector<float> (4800, 0.5f), { 64 }, true);
    // A 0.5 amplitude sine has an RMS of about 0.354; past 1200 samples the output must reach more
    // than 0.3 of that.
    EXPECT_GT (rms (later.left, 1200), 0.3);
}

TEST (ClockResampler, FiltersDoNotRingOutInputFromBeforeClassic)
{
    // Loud input leaves the filters charged; classic then holds samples of
    // silence. Back on the filters, the silence must stay silent.
    Runner runner;
    runner.resampler.setCutoff (0.5f);
    const std::vector<float> ratios (4800, 0.5f), silence (4800, 0.0f);
    // 10 kHz at full scale lies just under the 11.04 kHz cutoff, so the filters are left heavily
    // charged.
    auto loud = sine (10000.0, 4800, 1.0f);
    runner.run (loud, ratios, { 64 }, true);
    // The classic pass in between feeds only silence, and the following cubic pass must not
    // release the charge left over from before it.
    runner.run (silence, ratios, { 64 }, false);
    const auto out = runner.run (silence, ratios, { 64 }, true);
    float peak = 0.0f;
    for (float v : out.left)
        peak = std::max (peak, std::abs (v));
    EXPECT_LT (peak, 1e-6f);
}

// Classic switched and switched back before the crossfade between the forms
// has finished: the fade turns round where it stands, so a tone goes on
// without a jump, at the full and at a reduced clock, wherever it turns.
TEST (ClockResampler, SwitchingBackDuringTheCrossfadeDoesNotJump)
{
    // The form switches at sample 4800 and switches back after 64 to 320 samples, one to five
    // blocks, while the crossfade may still be running.
    const int length = 9600, flip = 4800;
    const auto in = sine (220.0, length);
    for (const float ratio : { 1.0f, 0.5f })
        for (const bool startCubic : { true, false })
            for (const int backAfter : { 64, 128, 192, 256, 320 })
            {
                SCOPED_TRACE (::testing::Message() << "ratio " << ratio << (startCubic ? ", cubic" : ", classic") << " first, back after " << backAfter);
                Runner runner;
                runner.resampler.setCutoff (ratio);
                const std::vector<float> ratios ((size_t) length, ratio);
                Stereo out { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
                // 64 clocked samples are enough because no ratio here is above 1.
                std::vector<float> clockedL (64), clockedR (64);
                for (int at = 0; at < length; at += 64)
                {
                    const bool cubic = (at >= flip && at < flip + backAfter) ? ! startCubic : startCubic;
                    const int k = runner.resampler.down (in.data() + at, in.data() + at, ratios.data() + at, 64, clockedL.data(), clockedR.data(), cubic);
                    runner.resampler.up (clockedL.data(), clockedR.data(), out.left.data() + at, out.right.data() + at, 64, k, cubic);
                }

                auto largestStep = [&] (int from, int to) {
                    float step = 0.0f;
                    for (int i = from + 1; i < to; ++i)
                        step = std::max (step, std::abs (out.left[(size_t) i] - out.left[(size_t) i - 1]));
                    return step;
                };
                // The largest step between samples before the switch is the reference; after the
                // switch the largest step must stay within three times that.
                const float steady = largestStep (flip - 2400, flip);
                EXPECT_LE (largestStep (flip, flip + 1440), 3.0f * steady) << "steady step " << steady;
            }
}

TEST (ClockResampler, EngineSplitsABlockLongerThanTheRingHolds)
{
    // One 20000-sample call: at the full clock the wet path is the input four
    // samples late, across the whole block.
    qv::SoundEngine engine;
    // A single call of 20000 samples, the size the engine was prepared for, must be split inside
    // the engine; the output is compared from sample 2000 onwards, after the start-up delay.
    engine.prepare (sampleRate, 20000);
    qv::installMode (engine, 0, qv::ScriptedMode::passThrough);
    EngineParams params;
    params.classic = true;
    // Full mix with dryKill leaves only the wet path, so the output is the pass-through signal
    // delayed 4 samples by the resampler at ratio 1.
    params.mix = 1.0f;
    params.dryKill = true;
    const auto in = noise (20000);
    auto left = in, right = in;
    engine.process (left.data(), right.data(), 20000, params);
    for (size_t i = 2000; i < in.size(); ++i)
        ASSERT_NEAR (left[i], in[i - 4], 1e-6f) << i;
}
