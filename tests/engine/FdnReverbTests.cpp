#include "EngineTestSupport.h"
#include "FdnReverb.h"
#include "ReverbTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace qv;
using namespace qv::reverbtest;

namespace
{
struct Run
{
    std::vector<float> left, right;
};

Run process (FdnReverb& reverb, const std::vector<float>& input)
{
    Run out { std::vector<float> (input.size()), std::vector<float> (input.size()) };
    for (size_t i = 0; i < input.size(); ++i)
        reverb.process (input[i], input[i], out.left[i], out.right[i]);
    return out;
}

std::vector<float> impulse (int numSamples)
{
    std::vector<float> x ((size_t) numSamples, 0.0f);
    x[0] = 1.0f;
    return x;
}

int firstAudible (const std::vector<float>& x, float threshold = 1e-6f)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs (x[i]) > threshold)
            return (int) i;
    return -1;
}

std::unique_ptr<FdnReverb> makeReverb (float sampleRate, const FdnReverbParams& params)
{
    auto reverb = std::make_unique<FdnReverb>();
    reverb->prepare (sampleRate);
    reverb->setParams (params);
    return reverb;
}
} // namespace

TEST (FdnReverb, PredelayShiftsTheOnsetAndIsClampedToItsRing)
{
    ScopedFlushDenormals flush;
    // Smear with echo taps has no line modulation, so the onset is exact.
    FdnReverbParams params;
    params.variation = 0;
    params.echoTaps = true;
    params.predelayMs = 0.0f;
    auto dry = makeReverb (48000.0f, params);
    const int onsetWithout = firstAudible (process (*dry, impulse (24000)).left);
    ASSERT_GE (onsetWithout, 0);

    // 16384-sample ring at 48 kHz: the longest predelay is 16382 samples.
    const std::pair<float, int> cases[] = { { 50.0f, 2400 }, { 100000.0f, 16382 } };
    for (auto [ms, samples] : cases)
    {
        params.predelayMs = ms;
        auto delayed = makeReverb (48000.0f, params);
        const int onset = firstAudible (process (*delayed, impulse (24000 + samples)).left);
        EXPECT_EQ (onset - onsetWithout, samples) << ms << " ms";
    }
}

// Without smear the lines form one ring of discrete echoes; full smear mixes
// and diffuses them into a dense tail.
TEST (FdnReverb, SmearTurnsEchoesIntoADenseTail)
{
    ScopedFlushDenormals flush;
    auto crestFactor = [] (float smear) {
        FdnReverbParams params;
        params.smear = smear;
        params.tone = 0.0f;
        auto reverb = makeReverb (48000.0f, params);
        const auto out = process (*reverb, impulse (14400)).left;
        const float* tail = out.data() + 4800; // past the first echoes
        double peak = 0.0;
        for (int i = 0; i < 9600; ++i)
            peak = std::max (peak, (double) std::fabs (tail[i]));
        return peak / rms (tail, 9600);
    };
    const double sparse = crestFactor (0.0f);
    const double dense = crestFactor (1.0f);
    EXPECT_GT (sparse, 8.0);
    EXPECT_LT (dense, 5.0);
}

// clear leaves the big line rings unwritten; what it leaves behind must
// never be heard. The reference ran silence, so its rings hold zeros while
// its modulation (which does not depend on the signal) moved identically.
// Cloud reads the most of the line rings; Shimmer's ring stays in use across
// the clear.
TEST (FdnReverb, ClearSoundsExactlyLikeZeroedRings)
{
    ScopedFlushDenormals flush;
    for (const int variation : { 2, 3 })
    {
        SCOPED_TRACE (variation);
        FdnReverbParams params;
        params.variation = variation;
        params.size = 1.0f;
        params.shimmer = variation == 3 ? 0.62f : 0.0f;
        const int history = 48000;
        const int after = 2 * 65536;

        auto used = makeReverb (48000.0f, params);
        process (*used, whiteNoise (history, 0.5f));
        used->clear();
        auto reference = makeReverb (48000.0f, params);
        process (*reference, std::vector<float> ((size_t) history, 0.0f));
        reference->clear();

        auto input = std::vector<float> ((size_t) after, 0.0f);
        const auto silentTail = process (*used, std::vector<float> (4800, 0.0f));
        EXPECT_EQ (rms (silentTail.left.data(), 4800), 0.0);
        process (*reference, std::vector<float> (4800, 0.0f));

        input[100] = 1.0f;
        const auto a = process (*used, input);
        const auto b = process (*reference, input);
        EXPECT_EQ (a.left, b.left);
        EXPECT_EQ (a.right, b.right);
    }
}

TEST (FdnReverb, ShimmerRingHoldsTheLongestHeadAtEveryRate)
{
    for (float sr : { 44100.0f, 48000.0f, 96000.0f, 192000.0f })
    {
        FdnReverb reverb;
        reverb.prepare (sr);
        const int size = reverb.getShimmerBufferSize();
        EXPECT_EQ (size & (size - 1), 0) << sr;
        EXPECT_GT (size, (int) (0.09f * sr) + 18) << sr;
    }
}

// At high rates the shimmer still adds the octave above a tone and little
// else (its ring is sized for the rate).
TEST (FdnReverb, ShimmerAddsACleanOctaveAt96Kilohertz)
{
    ScopedFlushDenormals flush;
    const float sr = 96000.0f;
    const double f = 500.0;
    FdnReverbParams params;
    params.variation = 3;
    params.smear = 0.3f;
    params.modulation = 0.0f;
    params.shimmer = 0.6f;
    params.decaySeconds = 1.0f;
    auto reverb = makeReverb (sr, params);

    std::vector<float> tone ((size_t) sr);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * (float) std::sin (2.0 * 3.141592653589793 * f * (double) i / sr);
    const auto out = process (*reverb, tone).left;

    const int n = 48000;
    const float* steady = out.data() + out.size() - n;
    const double octave = tonePower (steady, n, 2.0 * f, sr);
    const double between = tonePower (steady, n, 1.5 * f, sr) + tonePower (steady, n, 2.5 * f, sr);
    EXPECT_GT (10.0 * std::log10 (octave / between), 20.0);

    params.variation = 1;
    auto hall = makeReverb (sr, params);
    const auto plain = process (*hall, tone).left;
    const double plainOctave = tonePower (plain.data() + plain.size() - n, n, 2.0 * f, sr);
    EXPECT_GT (octave, 100.0 * plainOctave);
}

TEST (FdnReverb, NonFiniteInputIsDroppedAndTheReverbKeepsWorking)
{
    ScopedFlushDenormals flush;
    FdnReverbParams params;
    auto reverb = makeReverb (48000.0f, params);
    std::vector<float> input = whiteNoise (4800, 0.3f);
    input[10] = std::numeric_limits<float>::quiet_NaN();
    input[20] = std::numeric_limits<float>::infinity();
    input[30] = -3.0e30f;
    const auto out = process (*reverb, input);
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
    EXPECT_GT (rms (out.left.data() + 2400, 2400), 1e-3);
}

TEST (FdnReverb, NonFiniteSettingsStaySafe)
{
    ScopedFlushDenormals flush;
    FdnReverbParams params;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    params.size = nan;
    params.modulation = nan;
    params.decaySeconds = nan;
    params.smear = nan;
    params.predelayMs = std::numeric_limits<float>::infinity();
    auto reverb = makeReverb (48000.0f, params);
    const auto out = process (*reverb, whiteNoise (9600, 0.3f));
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
}

TEST (FdnReverb, WidthZeroIsMono)
{
    ScopedFlushDenormals flush;
    FdnReverbParams params;
    params.width = 0.0f;
    auto reverb = makeReverb (48000.0f, params);
    const auto out = process (*reverb, whiteNoise (4800, 0.3f));
    EXPECT_EQ (out.left, out.right);
    EXPECT_GT (rms (out.left.data(), 4800), 1e-3);
}

// The rings are sized to the longest line rather than a fixed time: Cloud's
// longest line (405 ms at full size, scaled by 1.55) must keep its length at
// every rate instead of being clamped to the ring.
TEST (FdnReverb, LongestCloudLineFitsItsRingAtEveryRate)
{
    FdnReverbParams params;
    params.variation = 2;
    params.size = 1.0f;
    for (const float rate : { 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f })
    {
        auto reverb = makeReverb (rate, params);
        float longest = 0.0f;
        for (int i = 0; i < FdnReverb::numLines; ++i)
            longest = std::max (longest, reverb->getLineLengthTarget (i));
        EXPECT_NEAR (longest, 0.405f * 1.55f * rate, 0.001f * rate) << rate;
        EXPECT_LT (longest + 0.0046f * rate + 4.0f, (float) reverb->getLineSize()) << rate;
    }
}

// Four, eight or sixteen lines to a register: every path the processor has
// must give the plain path's bits, through the first pass over the rings,
// a glide of the line lengths and the steady state, in every variation.
TEST (FdnReverb, EveryVectorPathGivesThePlainBits)
{
    ScopedFlushDenormals flush;
    const auto input = whiteNoise (90000, 0.5f);
    for (int variation = 0; variation < 4; ++variation)
    {
        FdnReverbParams params;
        params.variation = variation;
        params.modulation = 1.0f;
        params.shimmer = variation == 3 ? 0.8f : 0.0f;
        params.echoTaps = variation == 0;

        auto render = [&] (FdnReverb::VectorPath path, bool& available) {
            auto reverb = makeReverb (48000.0f, params);
            available = reverb->setVectorPath (path);
            ::Run out { std::vector<float> (input.size()), std::vector<float> (input.size()) };
            for (size_t i = 0; i < input.size(); ++i)
            {
                if (i == 40000)
                {
                    FdnReverbParams larger = params;
                    larger.size = 0.9f;
                    reverb->setParams (larger);
                }
                reverb->process (input[i], -input[i], out.left[i], out.right[i]);
            }
            return out;
        };

        bool available = false;
        const ::Run plain = render (FdnReverb::VectorPath::sse, available);
        for (const auto path : { FdnReverb::VectorPath::avx, FdnReverb::VectorPath::avx512 })
        {
            const ::Run wide = render (path, available);
            if (! available)
                continue;
            EXPECT_EQ (wide.left, plain.left) << "variation " << variation << ", path " << (int) path;
            EXPECT_EQ (wide.right, plain.right) << "variation " << variation << ", path " << (int) path;
        }
    }
}

// processBlock runs the lines in runs of samples; whatever the call sizes,
// on every path it must give the bits of one process call per sample: across
// the first pass over the rings after a clear, a glide of the line lengths,
// a freeze, and in place.
TEST (FdnReverb, BlocksGiveTheBitsOfSingleSamples)
{
    ScopedFlushDenormals flush;
    const auto input = whiteNoise (80000, 0.5f, 3);
    const int callSizes[] = { 1, 7, 8, 13, 64, 3, 200, 16, 5 };
    for (int variation = 0; variation < 4; ++variation)
        for (const auto path : { FdnReverb::VectorPath::sse, FdnReverb::VectorPath::avx, FdnReverb::VectorPath::avx512 })
        {
            FdnReverbParams params;
            params.variation = variation;
            params.modulation = 1.0f;
            params.shimmer = variation == 3 ? 0.8f : 0.0f;
            params.echoTaps = variation == 0;

            auto render = [&] (bool inBlocks, bool& available) {
                auto reverb = makeReverb (48000.0f, params);
                available = reverb->setVectorPath (path);
                ::Run out { input, input };
                std::transform (input.begin(), input.end(), out.right.begin(), [] (float x) { return -0.5f * x; });
                size_t done = 0;
                for (int call = 0; done < input.size(); ++call)
                {
                    const size_t n = std::min ((size_t) callSizes[call % std::size (callSizes)], input.size() - done);
                    if (done <= 30000 && done + n > 30000)
                    {
                        FdnReverbParams changed = params;
                        changed.size = 0.9f;
                        reverb->setParams (changed);
                    }
                    if (done <= 45000 && done + n > 45000)
                        reverb->clear();
                    if (done <= 60000 && done + n > 60000)
                    {
                        FdnReverbParams frozen = params;
                        frozen.size = 0.9f;
                        frozen.freeze = true;
                        reverb->setParams (frozen);
                    }
                    float* l = out.left.data() + done;
                    float* r = out.right.data() + done;
                    if (inBlocks)
                        reverb->processBlock (l, r, l, r, (int) n);
                    else
                        for (size_t i = 0; i < n; ++i)
                            reverb->process (l[i], r[i], l[i], r[i]);
                    done += n;
                }
                return out;
            };

            bool available = false;
            const ::Run single = render (false, available);
            if (! available)
                continue;
            const ::Run blocks = render (true, available);
            EXPECT_EQ (blocks.left, single.left) << "variation " << variation << ", path " << (int) path;
            EXPECT_EQ (blocks.right, single.right) << "variation " << variation << ", path " << (int) path;
        }
}

// Loud sound in a setting, then other settings for a while, then that setting
// again on silence: nothing of the old sound may come back. Cloud's second
// loop stage and the shimmer ring run only in their own settings; the modes'
// lines are not swept when a mode comes back, so the loud phases fill them
// all the way round first.
namespace
{
struct Phase
{
    std::function<void (EngineParams&)> set;
    double seconds;
    float noiseLevel;
};

struct ReentryCase
{
    std::string name;
    std::vector<Phase> phases; // the last one plays silence and is measured
    float quietBelow;
};

std::ostream& operator<< (std::ostream& os, const ReentryCase& c)
{
    return os << c.name;
}

class Reentry : public ::testing::TestWithParam<ReentryCase>
{
};

std::vector<ReentryCase> reentryCases()
{
    const auto wetMode = [] (int mode, int variation) {
        return [=] (EngineParams& p) {
            p.wetMode = mode;
            p.variation = variation;
        };
    };
    const auto spaceMode = [] (int mode) {
        return [=] (EngineParams& p) {
            p.spaceMode = mode;
        };
    };
    const auto longTimes = [] (int mode, int variation) {
        return [=] (EngineParams& p) {
            p.wetMode = mode;
            p.variation = variation;
            p.sync = false;
            p.wetTime = 1.0f;
            p.wetModify = 0.0f;
            p.activity = 1.0f;
        };
    };
    // The quiet noise in Hall keeps the engine awake until the setting returns.
    return {
        { "HallAfterAnotherMode", { { wetMode (0, 1), 1.0, 0.5f }, { wetMode (1, 0), 0.3, 0.001f }, { wetMode (0, 1), 1.0, 0.0f } }, 0.02f },
        { "DelayAfterAnotherMode", { { longTimes (1, 0), 6.0, 0.5f }, { wetMode (0, 1), 0.3, 0.001f }, { wetMode (1, 0), 2.5, 0.0f } }, 0.02f },
        { "PatternAfterAnotherMode", { { longTimes (12, 0), 6.0, 0.5f }, { wetMode (0, 1), 0.3, 0.001f }, { wetMode (12, 0), 5.0, 0.0f } }, 0.02f },
        { "WarpCAfterAnotherMode", { { longTimes (13, 2), 6.0, 0.5f }, { wetMode (0, 1), 0.3, 0.001f }, { wetMode (13, 2), 5.0, 0.0f } }, 0.02f },
        { "WarpDAfterAnotherMode", { { longTimes (13, 3), 6.0, 0.5f }, { wetMode (0, 1), 0.3, 0.001f }, { wetMode (13, 3), 5.0, 0.0f } }, 0.02f },
        { "CloudAfterAnotherMode", { { wetMode (0, 2), 1.0, 0.5f }, { wetMode (1, 0), 0.3, 0.0f }, { wetMode (0, 1), 2.0, 0.001f }, { wetMode (0, 2), 1.0, 0.0f } }, 0.02f },
        { "ShimmerAfterHall", { { [] (auto& p) { p.variation = 3; p.activity = 1.0f; }, 1.0, 0.5f }, { wetMode (0, 1), 2.0, 0.001f }, { wetMode (0, 3), 1.0, 0.0f } }, 0.01f },
        { "EndlessSpaceAfterShort", { { [] (auto& p) { p.wetOn = false; p.mix = 0.0f; p.dryKill = false; p.space = 1.0f; p.spaceMode = 3; }, 1.0, 0.5f }, { spaceMode (0), 3.0, 0.0f }, { spaceMode (3), 1.0, 0.0f } }, 0.005f },
    };
}
} // namespace

TEST_P (Reentry, OldSoundDoesNotComeBack)
{
    const auto& c = GetParam();
    ScopedFlushDenormals flush;
    SoundEngine engine;
    engine.prepare (48000.0, 64);
    EngineParams params;
    params.mix = 1.0f;
    params.dryKill = true;

    constexpr int crossfadeSamples = 4800; // the 60 ms mode crossfade, with room
    float lastPeak = 0.0f;
    uint32_t seed = 7;
    for (const auto& phase : c.phases)
    {
        phase.set (params);
        const auto length = (int) (phase.seconds * 48000.0);
        auto left = whiteNoise (length, phase.noiseLevel, seed++);
        auto right = left;
        for (int done = 0; done < length; done += 64)
            engine.process (left.data() + done, right.data() + done, std::min (64, length - done), params);
        // The mode left behind fades out over its own tail first.
        lastPeak = 0.0f;
        for (int i = crossfadeSamples; i < length; ++i)
            lastPeak = std::max ({ lastPeak, std::fabs (left[(size_t) i]), std::fabs (right[(size_t) i]) });
    }
    EXPECT_LT (lastPeak, c.quietBelow);
}

INSTANTIATE_TEST_SUITE_P (ThroughTheEngine, Reentry, ::testing::ValuesIn (reentryCases()), [] (const auto& info) { return info.param.name; });
