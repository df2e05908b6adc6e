#include "DelayModesTestSupport.h"
#include "modes/SlipMode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace qv;
using namespace qv::delaytest;

namespace
{
class SlipModeTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        setUpSlip();
    }

    void setUpSlip()
    {
        params.wetMode = 2;
        params.activity = 0.0f; // no feedback into the history
        params.shape = 0.0f;    // plain sine-squared windows, which add up to 1
        params.wetTime = 0.46f; // a window of about 5770 samples
    }

    void restart()
    {
        freshEngine();
        setUpSlip();
    }
};

struct PitchCase
{
    float modify;
    double ratio;
};

class SlipPitch : public SlipModeTest, public ::testing::WithParamInterface<PitchCase>
{
};

// Fraction of the steps between successive samples that go down.
double fallingShare (const std::vector<float>& x, size_t from, size_t to)
{
    int falling = 0;
    for (size_t i = from + 1; i < to; ++i)
        falling += x[i] < x[i - 1] ? 1 : 0;
    return (double) falling / (double) (to - from - 1);
}

// A rising sawtooth with the given period in samples.
std::vector<float> risingRamp (int numSamples, int periodSamples)
{
    std::vector<float> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = 0.5f * ((float) (i % periodSamples) / (float) periodSamples - 0.5f);
    return x;
}
} // namespace

// The right half of modify plays forward from 0.5x to 2x in semitone steps,
// the left half backward; a sine played backward keeps its pitch. The
// longest window (1.8 s) puts the heads' crossfades a hertz or less apart,
// below what the measurement resolves.
TEST_P (SlipPitch, PlaysTheHistoryAtTheSpeedModifySets)
{
    const auto c = GetParam();
    params.wetModify = c.modify;
    params.wetTime = 1.0f;
    const auto out = renderStereo (*engine, params, sine (440.0, 4 * 48000)).mid();
    const double measured = dominantFrequency (out, 2 * 48000, 2 * 48000, 150.0, 1000.0);
    EXPECT_NEAR (measured, 440.0 * c.ratio, 0.005 * 440.0 * c.ratio) << "modify " << c.modify;
}

INSTANTIATE_TEST_SUITE_P (SpeedMap,
                          SlipPitch,
                          ::testing::Values (PitchCase { 1.0f, 2.0 },
                                             PitchCase { 0.875f, std::pow (2.0, 0.5) },         // six semitones up
                                             PitchCase { 0.8875f, std::pow (2.0, 7.0 / 12.0) }, // 6.6 semitones, to the nearest step
                                             PitchCase { 0.75f, 1.0 },
                                             PitchCase { 0.5f, 0.5 },
                                             PitchCase { 0.25f, 1.0 }));

// A rising sawtooth read backward falls: the left half of modify and the
// reverse switch each turn the direction round, and both together restore it.
TEST_F (SlipModeTest, ReverseAndTheLeftHalfPlayBackward)
{
    struct Case
    {
        float modify;
        bool reverse;
        bool backward;
    };
    for (const Case c : { Case { 0.75f, false, false }, Case { 0.25f, false, true }, Case { 0.75f, true, true }, Case { 0.25f, true, false } })
    {
        restart();
        params.wetModify = c.modify;
        params.reverse = c.reverse;
        const auto out = renderStereo (*engine, params, risingRamp (48000, 480)).mid();
        const double share = fallingShare (out, 24000, 48000);
        if (c.backward)
            EXPECT_GT (share, 0.9) << c.modify << " " << c.reverse;
        else
            EXPECT_LT (share, 0.1) << c.modify << " " << c.reverse;
    }
}

// At normal speed the phase stands still: one head plays half a window plus
// 112 samples late at full weight, 1 - 0.25 × shape of it with a harder
// window, and activity feeds 0.88 × activity of it back into the history,
// so each echo is that much of the one before. The window is
// 12 ms × 150^time, 12 ms to 1.8 s.
TEST_F (SlipModeTest, FeedbackByActivityAtNormalSpeed)
{
    struct Case
    {
        float time, activity, shape;
    };
    const Case cases[] = { { 0.46f, 0.0f, 0.0f }, { 0.46f, 0.5f, 0.0f }, { 0.46f, 1.0f, 0.0f }, { 0.46f, 0.0f, 1.0f }, { 0.0f, 0.5f, 0.0f }, { 1.0f, 0.5f, 0.0f } };
    for (const auto& c : cases)
    {
        restart();
        params.wetTime = c.time;
        params.wetModify = 0.75f;
        params.activity = c.activity;
        params.shape = c.shape;
        const double windowLength = 0.012 * 48000.0 * std::pow (150.0, (double) c.time);
        const long delay = std::lround (0.5 * windowLength + 112.0);
        const int at = 4800;
        const auto out = renderStereo (*engine, params, impulse (at + 2 * (int) delay + 4800, at, 0.1f)).mid();
        SCOPED_TRACE (testing::Message() << "time " << c.time << " activity " << c.activity << " shape " << c.shape);
        const long first = peakIndex (out, at, at + delay + 200);
        EXPECT_NEAR ((double) (first - at - engineLatency), 0.5 * windowLength + 112.0, 1.0);
        const double a1 = areaAround (out, first, 4), a2 = areaAround (out, first + delay, 4);
        EXPECT_NEAR (a1, 0.1 * (1.0 - 0.25 * c.shape), 0.002);
        EXPECT_NEAR (a2 / a1, 0.88 * c.activity, 0.01);
    }
}

// Above 1.02x the heads read the half-rate history, which holds nothing above
// 12 kHz: an 18 kHz tone read at twice the speed would fold back to 12 kHz.
TEST (SlipModeDirect, FastReadsTakeTheDecimatedHistory)
{
    ModeDriver driver (std::make_unique<SlipMode>());
    driver.params.modify = 1.0f; // twice the speed
    driver.params.activity = 0.0f;
    driver.params.shape = 0.0f;
    driver.params.time = 0.46f;
    const auto out = driver.run (sine (18000.0, 48000, 0.5f)).mid();
    EXPECT_LT (reverbtest::rms (out.data() + 24000, 24000), 0.005);
}

// With spread the heads' mono sum turns from side to side, once every two
// windows at full width: the louder side swaps every window.
TEST (SlipModeDirect, SpreadPansOnceEveryTwoWindows)
{
    ModeDriver driver (std::make_unique<SlipMode>());
    driver.params.modify = 0.75f; // normal speed
    driver.params.activity = 0.0f;
    driver.params.shape = 0.0f;
    driver.params.time = 0.46f;
    driver.params.spread = true;
    driver.params.width = 1.0f;
    const auto out = driver.run (std::vector<float> (3 * 48000, 0.25f));

    std::vector<size_t> swaps;
    for (size_t i = 9600; i < out.left.size(); ++i)
        if ((out.left[i] > out.right[i]) != (out.left[i - 1] > out.right[i - 1]))
            swaps.push_back (i);
    ASSERT_GE (swaps.size(), 10u);
    const double windowLength = 0.012 * 48000.0 * std::pow (150.0, 0.46);
    EXPECT_NEAR ((double) (swaps.back() - swaps.front()) / (double) (swaps.size() - 1), windowLength, 2.0);
}

// A sweep of modify through 0.75 crosses speed 1 (0.94x, then 1.06x); the
// heads must carry on from where they read, not jump to a mirrored place.
TEST_F (SlipModeTest, CrossingNormalSpeedKeepsTheReadContinuous)
{
    const auto input = sine (100.0, 3 * 48000);
    std::vector<float> out;
    params.wetModify = 0.72f;
    for (int call = 0; call < 3 * 48000 / 64; ++call)
    {
        // The phase has moved about a quarter of a window by the switch.
        if (call == 375)
            params.wetModify = 0.77f;
        if (call == 1500)
            params.wetModify = 0.72f;
        const std::vector<float> slice (input.begin() + call * 64, input.begin() + (call + 1) * 64);
        const auto part = renderStereo (*engine, params, slice).mid();
        out.insert (out.end(), part.begin(), part.end());
    }

    // A 0.5 sine at 100 Hz read at up to 1.06x bends by at most 1e-4 from one
    // sample to the next, and the change of speed itself turns its slope
    // (at most 0.007) by an eighth. A jump in the read position shows up as a
    // jump in the level or the slope, far more than that.
    float largestBend = 0.0f;
    for (size_t i = 4800; i < out.size(); ++i)
        largestBend = std::max (largestBend, std::abs (out[i] - 2.0f * out[i - 1] + out[i - 2]));
    EXPECT_LT (largestBend, 2e-3f);
}

// Freeze in Slip freezes the history: the heads keep reading the captured
// stretch, a steady sound that new input does not reach once the loop's seam,
// the first 1024 samples of the freeze, has faded into its repeat.
TEST_F (SlipModeTest, FrozenHistoryGivesASteadyRead)
{
    auto frozenRead = [this] (float laterLevel) {
        restart();
        params.wetModify = 1.0f;
        params.activity = 0.5f;
        renderStereo (*engine, params, reverbtest::whiteNoise (3 * 48000, 0.3f));
        params.freeze = true;
        auto out = renderStereo (*engine, params, reverbtest::whiteNoise (1024, 0.3f, 7)).mid();
        const auto later = renderStereo (*engine, params, reverbtest::whiteNoise (5 * 48000, laterLevel, 99)).mid();
        out.insert (out.end(), later.begin(), later.end());
        return out;
    };
    const auto quiet = frozenRead (0.0f);
    std::vector<double> levels;
    for (int half = 0; half < 10; ++half)
        levels.push_back (20.0 * std::log10 (reverbtest::rms (quiet.data() + half * 24000, 24000)));
    for (double level : levels)
        EXPECT_NEAR (level, levels.front(), 1.0);
    EXPECT_GT (levels.front(), -30.0);

    EXPECT_EQ (frozenRead (0.8f), quiet);
}

// The vibrato at full depth carries the speed across 1.02 and 2.02, where the
// heads move to a more decimated level of the history, which holds no top
// end. A tone only that level lacks (15 kHz read at about 1x, 7 kHz at about
// 2x) must then fade out and back in, never vanish within a sample.
TEST_F (SlipModeTest, TheTopEndFadesWhereTheSpeedChangesLevel)
{
    struct Case
    {
        float modify;
        double toneHz;
    };
    for (const Case c : { Case { 0.75f, 15000.0 }, Case { 1.0f, 7000.0 } })
    {
        restart();
        params.wetModify = c.modify;
        params.pitchDepth = 1.0f; // 70 cents either way
        params.pitchRate = 0.73f; // 2 Hz: eight crossings in the two seconds checked
        const auto out = renderStereo (*engine, params, sine (c.toneHz, 3 * 48000)).mid();

        // The level in 4 ms windows. Between two it moves by up to a fifth of
        // the loudest even without a change of level (the cubic read's loss
        // this near the top varies with the read's fraction); vanishing at
        // once it moves by more than half.
        const int window = 192;
        std::vector<double> levels;
        for (size_t from = 48000; from + window <= out.size(); from += window)
            levels.push_back (reverbtest::rms (out.data() + from, window));
        const double loudest = *std::max_element (levels.begin(), levels.end());
        double largestChange = 0.0, quietest = loudest;
        for (size_t k = 1; k < levels.size(); ++k)
        {
            largestChange = std::max (largestChange, std::abs (levels[k] - levels[k - 1]));
            quietest = std::min (quietest, levels[k]);
        }
        ASSERT_LT (quietest, 0.1 * loudest) << "the speed never reached the next level";
        EXPECT_LT (largestChange, 0.35 * loudest) << c.modify;
    }
}

// At activity 1 with the hardest window the two heads weigh up to 1.5
// together, so the loop gain passes 1; the soft clip in the feedback keeps it
// bounded under a full-scale square wave.
TEST (SlipModeDirect, FullFeedbackStaysBounded)
{
    for (float shape : { 0.0f, 1.0f })
    {
        ModeDriver driver (std::make_unique<SlipMode>());
        driver.params.activity = 1.0f;
        driver.params.shape = shape;
        driver.params.modify = 1.0f; // twice the speed: both heads move
        driver.params.time = 0.2f;
        EXPECT_LT (loudest (driver.run (square (20 * 48000, 480))), 5.0f) << shape;
    }
}

// The rings hold 2^19 clocked samples at every level; past that many writes
// the heads' reads straddle each ring's end, where their slots wrap. A slot
// taken from the wrong place there shows as a jump in an otherwise smooth
// read of a slow sine, at each level the speed picks.
TEST (SlipModeDirect, ReadsStayContinuousWhereTheRingsWrap)
{
    struct Case
    {
        float modify;
        float vibratoRatio;
    };
    // 1x on the full-rate level, 1.41x on the half-rate one, 2.1x on the
    // quarter-rate one.
    for (const Case c : { Case { 0.75f, 1.0f }, Case { 0.875f, 1.0f }, Case { 1.0f, 1.05f } })
    {
        ModeDriver driver (std::make_unique<SlipMode>());
        driver.params.modify = c.modify;
        driver.params.activity = 0.0f;
        driver.params.shape = 0.0f;
        driver.params.time = 0.46f;
        driver.context->vibratoRatio = c.vibratoRatio;
        const int pastTheWrap = (1 << 19) + 24000;
        const auto out = driver.run (sine (50.0, pastTheWrap)).left;

        // A 0.5 sine at 50 Hz read at up to 2.1x bends by under 1e-4 from
        // one sample to the next, the windows' crossfade adding little; a
        // slot from elsewhere in the ring bends it by far more.
        float largestBend = 0.0f;
        for (size_t i = 48000; i < out.size(); ++i)
            largestBend = std::max (largestBend, std::abs (out[i] - 2.0f * out[i - 1] + out[i - 2]));
        EXPECT_LT (largestBend, 1e-3f) << c.modify;
    }
}
