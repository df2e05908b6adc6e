#include "DelayModesTestSupport.h"
#include "modes/DelayMode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace qv;
using namespace qv::delaytest;

namespace
{
constexpr int impulseAt = 4800; // after the 60 ms fade from the start-up mode

class DelayModeTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        params.wetMode = 1;
        // The fixture's exact clock also turns classic on: at a steady
        // delay the glide reads where the heads would.
        params.activity = 0.0f; // no wow or flutter
        params.shape = 1.0f;    // damping fully open
    }
};

struct EchoCase
{
    bool sync;
    float time;
    double bpm;
    double expectedSamples;
};

class DelayEchoTime : public DelayModeTest, public ::testing::WithParamInterface<EchoCase>
{
};
} // namespace

// The first echo comes one delay after the input, the second one more delay
// later: 12 ms × 166.67^time free, the note length synced.
TEST_P (DelayEchoTime, EchoesArriveOneDelayApart)
{
    const auto c = GetParam();
    params.sync = c.sync;
    params.wetTime = c.time;
    params.bpm = c.bpm;
    params.wetModify = 0.5f;
    const long d = std::lround (c.expectedSamples);
    const auto out = renderStereo (*engine, params, impulse (impulseAt + 2 * (int) d + 4800, impulseAt)).mid();

    const double first = centroidAround (out, peakIndex (out, impulseAt + 16, impulseAt + d + d / 2), 4);
    const double second = centroidAround (out, peakIndex (out, (long) first + d / 2, (long) first + d + d / 2), 4);
    EXPECT_NEAR (first - impulseAt - engineLatency, c.expectedSamples, 0.25);
    EXPECT_NEAR (second - first, c.expectedSamples, 0.25);
}

INSTANTIATE_TEST_SUITE_P (FreeAndSynced,
                          DelayEchoTime,
                          ::testing::Values (EchoCase { false, 0.2f, 120.0, 576.0 * std::pow (166.66667, 0.2) },
                                             EchoCase { false, 0.5f, 120.0, 576.0 * std::pow (166.66667, 0.5) },
                                             EchoCase { true, 8.0f / 14.0f, 120.0, 24000.0 },  // 1/4
                                             EchoCase { true, 2.0f / 14.0f, 100.0, 7200.0 })); // 1/16

// Each repeat keeps modify^0.85 of the one before; modify 0 leaves one.
TEST_F (DelayModeTest, RepeatsFallByTheFeedbackAndModifyZeroGivesOne)
{
    params.sync = false;
    params.wetTime = 0.2f;
    const long d = std::lround (576.0 * std::pow (166.66667, 0.2));
    for (float modify : { 0.0f, 0.5f, 0.9f })
    {
        freshEngine();
        SetUp();
        params.sync = false;
        params.wetTime = 0.2f;
        params.wetModify = modify;
        const auto out = renderStereo (*engine, params, impulse (impulseAt + 4 * (int) d, impulseAt)).mid();
        const long first = impulseAt + engineLatency + d;
        const double a1 = areaAround (out, first, 8);
        const double a2 = areaAround (out, first + d, 8);
        const double a3 = areaAround (out, first + 2 * d, 8);
        ASSERT_GT (a1, 0.3) << modify;
        const double expected = std::pow (modify, 0.85);
        EXPECT_NEAR (a2 / a1, expected, 0.02) << modify;
        if (modify > 0.0f)
            EXPECT_NEAR (a3 / a2, expected, 0.02) << modify;
        if (modify == 0.0f)
        {
            // Nothing at all after the single repeat but the DC blocker's tiny undershoot.
            for (long i = first + 16; i < (long) out.size(); ++i)
                ASSERT_LT (std::abs (out[(size_t) i]), 1e-3f) << i;
        }
    }
}

// Spread sends the mono input into the left line and each repeat to the
// other side; width blends the two sides towards the middle.
TEST_F (DelayModeTest, PingPongAlternatesSidesAndWidthNarrowsIt)
{
    for (float width : { 0.0f, 0.5f, 1.0f })
    {
        freshEngine();
        SetUp();
        params.sync = false;
        params.wetTime = 0.2f;
        params.wetModify = 0.5f;
        params.spread = true;
        params.width = width;
        const long d = std::lround (576.0 * std::pow (166.66667, 0.2));
        const auto out = renderStereo (*engine, params, impulse (impulseAt + 4 * (int) d, impulseAt));
        for (int repeat = 0; repeat < 3; ++repeat)
        {
            const long at = impulseAt + engineLatency + (repeat + 1) * d;
            const double l = areaAround (out.left, at, 8), r = areaAround (out.right, at, 8);
            const double total = l + r;
            ASSERT_GT (total, 0.05) << repeat;
            const double loud = 0.5 + 0.5 * width;
            // Left first, then right, then left again.
            EXPECT_NEAR (l / total, repeat % 2 == 0 ? loud : 1.0 - loud, 0.01) << "width " << width << " repeat " << repeat;
        }
    }
}

// Freeze keeps the circulating repeats at their level and lets no new input
// in. The level is taken below 1 kHz, where the opened damping and the soft
// clip of a quiet signal lose next to nothing per pass.
TEST_F (DelayModeTest, FreezeHoldsTheRepeatsAndIgnoresNewInput)
{
    params.sync = false;
    params.wetTime = 0.4f;
    params.wetModify = 0.4f;
    params.shape = 0.5f;
    const auto burst = reverbtest::whiteNoise (9600, 0.05f);
    std::vector<float> lead (16000, 0.0f);
    std::copy (burst.begin(), burst.end(), lead.begin() + impulseAt);
    renderStereo (*engine, params, lead);

    params.freeze = true;
    const auto quiet = renderStereo (*engine, params, std::vector<float> (6 * 48000, 0.0f)).mid();
    const auto low = reverbtest::lowPass (quiet, 1000.0f, sampleRate);
    std::vector<double> levels;
    for (int second = 0; second < 6; ++second)
        levels.push_back (20.0 * std::log10 (reverbtest::rms (low.data() + second * 48000, 48000)));
    for (double level : levels)
        EXPECT_NEAR (level, levels.front(), 0.5);
    EXPECT_GT (levels.front(), -50.0);

    // The same again, frozen under loud noise: not one sample differs.
    freshEngine();
    SetUp();
    params.sync = false;
    params.wetTime = 0.4f;
    params.wetModify = 0.4f;
    params.shape = 0.5f;
    renderStereo (*engine, params, lead);
    params.freeze = true;
    const auto loud = renderStereo (*engine, params, reverbtest::whiteNoise (6 * 48000, 0.8f, 77)).mid();
    EXPECT_EQ (loud, quiet);

    // Released, the repeats die away again.
    params.freeze = false;
    const auto released = renderStereo (*engine, params, std::vector<float> (4 * 48000, 0.0f)).mid();
    const auto releasedLow = reverbtest::lowPass (released, 1000.0f, sampleRate);
    EXPECT_LT (20.0 * std::log10 (reverbtest::rms (releasedLow.data() + 3 * 48000, 48000)), levels.front() - 20.0);
}

// A short delay with deep wow reads right up to the write position; no read
// may pass it and fetch the audio of a full ring ago.
TEST (DelayModeDirect, ShortDelaysNeverReadAheadOfTheWriting)
{
    ModeDriver driver (std::make_unique<DelayMode>());
    driver.params.delayLength = 32.0f;
    driver.params.activity = 1.0f; // about 190 samples of wow and flutter at 48 kHz
    driver.params.modify = 0.0f;
    auto input = reverbtest::whiteNoise (48000, 0.5f);
    input.resize (7 * 48000, 0.0f);
    const auto out = driver.run (input);

    // The line wraps after 5.46 s: then the slots just ahead of the writing
    // hold the noise of the first second.
    float late = 0.0f;
    for (size_t i = 2 * 48000; i < out.left.size(); ++i)
        late = std::max (late, std::max (std::abs (out.left[i]), std::abs (out.right[i])));
    EXPECT_LT (late, 1e-6f);
}

// The loop at feedback 1 stays bounded under a full-scale square wave whose
// period divides the delay, so every pass adds in phase; the DC blocker in
// the loop lets a held offset die away once the input stops.
TEST (DelayModeDirect, FeedbackOneStaysBoundedAndSheds)
{
    for (bool spread : { false, true })
    {
        ModeDriver driver (std::make_unique<DelayMode>());
        driver.params.delayLength = 4800.0f;
        driver.params.modify = 1.0f;
        driver.params.activity = 0.0f;
        driver.params.shape = 1.0f;
        driver.params.spread = spread;
        EXPECT_LT (loudest (driver.run (square (20 * 48000, 480))), 2.0f) << spread;
        EXPECT_LT (std::abs (offsetLeftInTheLoop (driver)), 0.01) << spread;
    }
}

// A new delay crossfades between the heads without touching the pitch; with
// classic on the delay glides there and bends the pitch on the way.
TEST (DelayModeDirect, DelayChangeCrossfadesOrGlides)
{
    for (bool classic : { false, true })
    {
        ModeDriver driver (std::make_unique<DelayMode>());
        driver.params.delayLength = 4800.0f;
        driver.params.modify = 0.0f;
        driver.params.activity = 0.0f;
        driver.params.classic = classic;
        driver.run (sine (1000.0, 24000, 0.1f));
        driver.params.delayLength = 9600.0f;
        const auto out = driver.run (sine (1000.0, 9600, 0.1f)).mid();

        const double pitch = dominantFrequency (out, 0, 4800, 400.0, 1400.0);
        if (classic)
            EXPECT_LT (pitch, 800.0); // the delay grows by about 0.38 samples per sample at first
        else
            EXPECT_NEAR (pitch, 1000.0, 3.0);

        // The heads have finished their 45 ms crossfade: the 1 kHz sine comes
        // through at full level again.
        if (! classic)
            EXPECT_NEAR (reverbtest::rms (out.data() + 2400, 4800), 0.1 / std::sqrt (2.0), 0.001);
    }
}

// A delay moved in one form, then classic switched: the form taking over
// starts where the sounding one reads, so the echo neither jumps nor swoops
// from a delay gone stale, and a head crossfade still running fades out under
// the glide.
TEST (DelayModeDirect, ClassicSwitchTakesOverWhereTheDelayReads)
{
    struct Case
    {
        const char* name;
        bool classicBefore;
        float delay, movedTo; // samples
        int flipAfterMove;
    };
    // 2 s and 157 ms: 405.5 cycles of the 220 Hz tone apart, so that the two
    // reads are in opposite phase and no jump between them can hide.
    const float longDelay = 96000.0f, shortDelay = longDelay - 405.5f * 48000.0f / 220.0f;
    const Case cases[] = {
        { "on, the glide stale at 2 s", false, longDelay, shortDelay, 3 * 48000 },
        { "off, the heads stale at 2 s", true, longDelay, shortDelay, 3 * 48000 },
        { "on, during the heads' crossfade", false, shortDelay, longDelay, 480 },
    };
    auto largestStep = [] (const std::vector<float>& x, size_t from, size_t to) {
        float step = 0.0f;
        for (size_t i = from + 1; i < to; ++i)
            step = std::max (step, std::abs (x[i] - x[i - 1]));
        return step;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModeDriver driver (std::make_unique<DelayMode>());
        driver.params.delayLength = c.delay;
        driver.params.modify = 0.0f; // one repeat: the same level at either delay
        driver.params.activity = 0.0f;
        driver.params.classic = c.classicBefore;
        const int moveAt = 3 * 48000, flipAt = moveAt + c.flipAfterMove, end = flipAt + 1920;
        const auto input = sine (220.0, end);
        std::vector<float> out;
        auto play = [&] (int from, int to) {
            const auto part = driver.run (std::vector<float> (input.begin() + from, input.begin() + to)).mid();
            out.insert (out.end(), part.begin(), part.end());
        };

        play (0, moveAt);
        driver.params.delayLength = c.movedTo;
        play (moveAt, flipAt);
        driver.params.classic = ! c.classicBefore;
        play (flipAt, end);

        const float steady = largestStep (out, (size_t) (moveAt - 48000), (size_t) moveAt);
        EXPECT_LE (largestStep (out, (size_t) flipAt - 1, out.size()), 1.5f * steady);
    }
}

// The delay is held between 32 and 258048 samples (the line less 4096).
TEST (DelayModeDirect, DelayIsHeldWithinItsRange)
{
    for (auto [asked, held] : { std::pair { 10, 32 }, std::pair { 40, 40 }, std::pair { 300000, 258048 } })
    {
        ModeDriver driver (std::make_unique<DelayMode>());
        driver.params.delayLength = (float) asked;
        driver.params.modify = 0.0f;
        driver.params.activity = 0.0f;
        driver.params.shape = 1.0f;
        const int at = 100;
        const auto mid = driver.run (impulse (at + 260000, at)).mid();
        EXPECT_EQ (peakIndex (mid, at + 1, (long) mid.size()) - at, held) << asked;
    }
}

// A new delay moves the sounding head after an equal-power crossfade of
// 45 ms; a change of half a sample or less leaves it. Played from two tones,
// the old head's 1 kHz and the new head's 3 kHz each sound at cos (π/4)
// half way through.
TEST (DelayModeDirect, NewDelaysCrossfadeWithEqualPowerOverFortyFiveMilliseconds)
{
    ModeDriver driver (std::make_unique<DelayMode>());
    driver.params.delayLength = 4800.0f;
    driver.params.modify = 0.0f;
    driver.params.activity = 0.0f;
    driver.params.shape = 1.0f;
    auto input = sine (3000.0, 18000, 0.1f);
    const auto later = sine (1000.0, 6000, 0.1f);
    input.insert (input.end(), later.begin(), later.end());
    driver.run (input);
    driver.params.delayLength = 9600.0f;
    const auto out = driver.run (std::vector<float> (4800, 0.0f)).mid();

    auto amplitude = [&] (double hz) {
        return std::sqrt (reverbtest::tonePower (out.data() + 1080 - 120, 240, hz, sampleRate) * 4.0);
    };
    EXPECT_NEAR (amplitude (1000.0), 0.1 * std::cos (pi / 4.0), 0.003);
    EXPECT_NEAR (amplitude (3000.0), 0.1 * std::sin (pi / 4.0), 0.003);
}

TEST (DelayModeDirect, EveryChangeOfMoreThanHalfASampleMovesTheEcho)
{
    for (auto [change, moves] : { std::pair { 100.0f, true }, std::pair { 0.4f, false } })
    {
        ModeDriver driver (std::make_unique<DelayMode>());
        driver.params.delayLength = 4800.0f;
        driver.params.modify = 0.0f;
        driver.params.activity = 0.0f;
        driver.params.shape = 1.0f;
        driver.run (std::vector<float> (9600, 0.0f));
        driver.params.delayLength = 4800.0f + change;
        const auto mid = driver.run (impulse (9600, 3200)).mid(); // sent once the 45 ms crossfade is over
        const long peak = peakIndex (mid, 3200 + 16, (long) mid.size());
        EXPECT_NEAR (centroidAround (mid, peak, 3) - 3200, moves ? 4800.0 + change : 4800.0, 0.05) << change;
    }
}

namespace
{
// The largest relative deviation of a sine's local frequency from
// frequencyHz, each estimate spanning ten cycles between interpolated rising
// zero crossings.
double largestFrequencyDeviation (const std::vector<float>& x, size_t from, double frequencyHz)
{
    std::vector<double> crossings;
    for (size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back ((double) (i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    double largest = 0.0;
    for (size_t c = 10; c < crossings.size(); ++c)
    {
        const double local = 10.0 * sampleRate / (crossings[c] - crossings[c - 10]);
        largest = std::max (largest, std::abs (local / frequencyHz - 1.0));
    }
    return largest;
}
} // namespace

// Wow (0.55 Hz) and flutter (6.3 Hz, 0.12 of the wow) swing the read by up to
// activity² × 3.5 ms; the pitch swings with the rate of change of the delay,
// at most 0.0035 × 2π × (0.55 + 0.12 × 6.3) = 2.87 % at activity 1.
TEST (DelayModeDirect, WowAndFlutterDeepenWithActivity)
{
    for (auto [activity, expected] : { std::pair { 0.0, 0.0 }, std::pair { 0.5, 0.25 * 0.02872 }, std::pair { 1.0, 0.02872 } })
    {
        ModeDriver driver (std::make_unique<DelayMode>());
        driver.params.delayLength = 4800.0f;
        driver.params.modify = 0.0f;
        driver.params.activity = (float) activity;
        const auto out = driver.run (sine (1000.0, 5 * 48000, 0.1f)).mid();
        const double deviation = largestFrequencyDeviation (out, 9600, 1000.0);
        EXPECT_NEAR (deviation, expected, 0.1 * expected + 2e-4) << "activity " << activity;
    }
}

// The feedback passes a one-pole low-pass from 1.4 kHz (shape 0) to 20 kHz
// (shape 1): each later repeat of a 5 kHz burst loses its gain once more, the
// first not at all.
TEST (DelayModeDirect, DampingLowPassesEachLaterRepeat)
{
    for (float shape : { 0.0f, 0.5f, 1.0f })
    {
        ModeDriver driver (std::make_unique<DelayMode>());
        driver.params.delayLength = 9600.0f;
        driver.params.modify = 0.5f;
        driver.params.activity = 0.0f;
        driver.params.shape = shape;
        auto input = sine (5000.0, 2400, 0.1f);
        input.resize (4 * 9600, 0.0f);
        const auto out = driver.run (input).mid();

        const double cutoffHz = 1400.0 * std::pow (20000.0 / 1400.0, (double) shape);
        const double a = 1.0 - std::exp (-2.0 * pi * cutoffHz / sampleRate), w = 2.0 * pi * 5000.0 / sampleRate;
        const double onePole = a / std::abs (std::complex<double> (1.0, 0.0) - (1.0 - a) * std::polar (1.0, -w));
        auto level = [&] (int repeat) {
            return std::sqrt (reverbtest::tonePower (out.data() + repeat * 9600 + 600, 1200, 5000.0, sampleRate));
        };
        EXPECT_NEAR (level (1) / 0.05, 1.0, 0.02) << shape; // a tonePower of 0.25 is a unit sine
        EXPECT_NEAR (level (2) / level (1), std::pow (0.5, 0.85) * onePole, 0.02) << shape;
    }
}

// A chunk gives the bits of one process call per sample, in every form and
// through the lines' first lap after a reset, which reads them as cleared:
// the same as after a reset that followed silence.
TEST (DelayModeDirect, ChunksGiveTheBitsOfOneCallPerSample)
{
    ModeParams base;
    base.delayLength = 4800.0f;
    base.modify = 0.7f;
    base.activity = 0.4f;
    base.shape = 0.3f;
    auto with = [&] (auto change) {
        ModeParams p = base;
        change (p);
        return p;
    };
    const auto moved = with ([] (ModeParams& p) { p.delayLength = 9000.0f; });
    const auto classic = with ([] (ModeParams& p) { p.classic = true; });
    const auto classicMoved = with ([] (ModeParams& p) { p.classic = true; p.delayLength = 9000.0f; });
    const auto shortest = with ([] (ModeParams& p) { p.delayLength = 32.0f; p.activity = 1.0f; });
    struct Case
    {
        const char* name;
        std::vector<ParamsFrom> schedule;
    };
    // The line wraps at 262144 samples; the schedules move on either side.
    const Case cases[] = {
        { "heads crossfading", { { 0, base }, { 40000, moved }, { 270000, base } } },
        { "classic glide", { { 0, classic }, { 40000, classicMoved }, { 270000, classic } } },
        { "classic on during a crossfade", { { 0, base }, { 40000, moved }, { 41000, classicMoved }, { 270000, moved } } },
        { "freeze", { { 0, base }, { 50000, with ([] (ModeParams& p) { p.freeze = true; }) }, { 280000, base } } },
        { "spread", { { 0, with ([] (ModeParams& p) { p.spread = true; p.width = 0.3f; }) } } },
        { "no wow", { { 0, with ([] (ModeParams& p) { p.activity = 0.0f; }) }, { 40000, with ([] (ModeParams& p) { p.activity = 0.0f; p.delayLength = 700.0f; }) } } },
        { "shortest delay, deepest wow", { { 0, shortest } } },
        { "longest delay, from early in the first lap", { { 0, base }, { 20000, with ([] (ModeParams& p) { p.delayLength = 250000.0f; }) } } },
    };
    for (const auto& c : cases)
        for (const bool quietReference : { false, true })
            EXPECT_EQ (firstSampleWhereChunksDiffer ([] { return std::make_unique<DelayMode>(); }, c.schedule, 300000, quietReference), -1) << c.name << ", quiet reference " << quietReference;
}
