#include "EngineTestSupport.h"
#include "modes/ReverbMode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace qv;

namespace
{
constexpr double pi = 3.14159265358979323846;
// Clocked samples at full rate with picked samples: the mode's output reaches
// the engine's output two samples later.
constexpr int modeToOutput = 2;

double rmsGain (const std::vector<float>& in, const std::vector<float>& out, size_t from, int delay)
{
    double inPower = 0.0, outPower = 0.0;
    for (size_t i = from; i < out.size(); ++i)
    {
        inPower += (double) in[i - (size_t) delay] * in[i - (size_t) delay];
        outPower += (double) out[i] * out[i];
    }
    return std::sqrt (outPower / inPower);
}

std::vector<float> sine (double frequency, int numSamples, float amplitude = 0.5f)
{
    std::vector<float> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * frequency * i / 48000.0);
    return x;
}
// Quiet noise with a loud burst every 9000 samples.
std::vector<float> noiseWithClicks (size_t numSamples, uint32_t seed)
{
    std::vector<float> x (numSamples);
    for (size_t i = 0; i < numSamples; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float click = i % 9000 < 40 ? 0.9f : 0.05f;
        x[i] = click * ((float) (seed >> 8) / 8388608.0f - 1.0f);
    }
    return x;
}
// Both channels of numSamples of a mono input, in 64-sample calls.
struct StereoOut
{
    std::vector<float> left, right;
};

StereoOut renderBoth (SoundEngine& engine, const EngineParams& params, const std::vector<float>& input)
{
    StereoOut out { std::vector<float> (input.size()), std::vector<float> (input.size()) };
    for (size_t done = 0; done < input.size(); done += 64)
    {
        const size_t n = std::min<size_t> (64, input.size() - done);
        std::copy (input.begin() + (long) done, input.begin() + (long) (done + n), out.left.begin() + (long) done);
        std::copy (input.begin() + (long) done, input.begin() + (long) (done + n), out.right.begin() + (long) done);
        engine.process (out.left.data() + done, out.right.data() + done, (int) n, params);
    }
    return out;
}

// The local frequency of a sine at each rising zero crossing, over the ten
// cycles before it.
std::vector<double> localFrequencies (const std::vector<float>& x, size_t from)
{
    std::vector<double> crossings, frequencies;
    for (size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back ((double) (i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    for (size_t c = 10; c < crossings.size(); ++c)
        frequencies.push_back (10.0 * 48000.0 / (crossings[c] - crossings[c - 10]));
    return frequencies;
}
} // namespace

using WetPathTest = EngineFixture;

// Classic at a reduced clock adds noise to the clocked input: a uniform draw
// times (1 - ratio) × 0.0012, to the left and then the right of each clocked
// sample, from the wet path's random state, which prepare seeds with 12345
// and which carries on from call to call. Held at the lower clock, each
// clocked sample shows as a new pair of values.
TEST_F (WetPathTest, ClassicNoiseIsTheWetPathsRandomStreamScaledByTheClockDrop)
{
    installMode (*engine, 0, ScriptedMode::passThrough);
    params.clock = 0.75f; // half clock, reached on a 35 ms glide
    const auto out = renderBoth (*engine, params, std::vector<float> (72000, 0.0f));

    uint32_t state = 12345;
    auto draw = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return 2.0 * (double) (state >> 8) / 16777216.0 - 1.0;
    };
    int clocked = 0, offTheStream = 0, offTheAmount = 0;
    for (size_t i = 0; i < out.left.size(); ++i)
    {
        // A held sample repeats, scaled alike on both sides while the mix
        // glides in.
        const double l = out.left[i], r = out.right[i];
        const bool held = i > 0 && std::abs (l * out.right[i - 1] - r * out.left[i - 1]) <= 1e-6 * std::abs (l * r);
        if ((clocked == 0 && l == 0.0 && r == 0.0) || (clocked > 0 && held))
            continue;
        ++clocked;
        const double expectedLeft = draw(), expectedRight = draw();
        // Whatever the amount of its call, a sample's two sides come from two
        // successive draws.
        if (std::abs (l * expectedRight - r * expectedLeft) > 1e-6 * (std::abs (l) + std::abs (r)))
            ++offTheStream;
        // Settled at half clock, the amount is 0.0006 (the glide of the
        // clock stalls a few parts in 100000 short of its step).
        if (i > 48000 && std::abs (l - 0.0006 * expectedLeft) > 1e-4 * 0.0006)
            ++offTheAmount;
    }
    EXPECT_GT (clocked, 36000);
    EXPECT_EQ (offTheStream, 0);
    EXPECT_EQ (offTheAmount, 0);
}

// The delay vibrato of "Reverb", "Delay", "Pattern" and "Warp" swings a short
// delay at 0.05 × 160^pitchRate Hz, deep enough that the pitch moves up to
// 70 × pitchDepth² cents either way: the local frequency of a tone crosses
// its own twice a vibrato cycle.
TEST_F (WetPathTest, DelayVibratoBendsThePitchByItsDepthAtItsRate)
{
    struct Case
    {
        int wetMode;
        float depth;
    };
    for (const auto& c : { Case { 1, 1.0f }, Case { 13, 0.5f } })
    {
        freshEngine();
        installMode (*engine, c.wetMode, ScriptedMode::passThrough);
        params.wetMode = c.wetMode;
        params.pitchDepth = c.depth;
        params.pitchRate = 1.0f; // 8 Hz
        const auto frequencies = localFrequencies (runSignal (sine (1000.0, 48000 + 9600)), 9600);

        double largest = 0.0;
        int crossings = 0;
        for (size_t k = 0; k < frequencies.size(); ++k)
        {
            largest = std::max (largest, std::abs (frequencies[k] / 1000.0 - 1.0));
            crossings += k > 0 && (frequencies[k - 1] < 1000.0) != (frequencies[k] < 1000.0) ? 1 : 0;
        }
        // Ten cycles of 1 kHz smooth an 8 Hz swing by about 1 %.
        const double cents = 70.0 * c.depth * c.depth;
        EXPECT_NEAR (largest, (std::pow (2.0, cents / 1200.0) - 1.0) * 0.99, 0.02 * largest) << c.wetMode;
        EXPECT_NEAR (crossings, 16, 1) << c.wetMode;
    }
}

// The vibrato's cycle runs on while it is off: brought back, it swings as if
// it had never stopped. Off for 0.53 s, 4.24 cycles at 8 Hz, a cycle that had
// stood still would come back a quarter of one late.
TEST_F (WetPathTest, DelayVibratoKeepsItsCycleWhileOff)
{
    const int offFrom = 24000, offUntil = offFrom + 25472, numSamples = 2 * 48000;
    // Where the local frequency of a tone crosses its own, counted in tone
    // cycles from 0.1 s after the vibrato came back.
    auto crossingsAfterReturn = [this, offFrom, offUntil, numSamples] (bool pauses) {
        freshEngine();
        installMode (*engine, 1, ScriptedMode::passThrough);
        params.wetMode = 1;
        params.pitchRate = 1.0f; // 8 Hz
        const auto input = sine (1000.0, numSamples);
        std::vector<float> out (input);
        for (int done = 0; done < numSamples; done += 64)
        {
            params.pitchDepth = pauses && done >= offFrom && done < offUntil ? 0.0f : 1.0f;
            std::vector<float> right (out.begin() + done, out.begin() + done + 64);
            engine->process (out.data() + done, right.data(), 64, params);
        }
        const auto frequencies = localFrequencies (out, (size_t) offUntil + 4800);
        std::vector<int> crossings;
        for (size_t k = 1; k < frequencies.size(); ++k)
            if ((frequencies[k - 1] < 1000.0) != (frequencies[k] < 1000.0))
                crossings.push_back ((int) k);
        return crossings;
    };
    const auto steady = crossingsAfterReturn (false);
    const auto resumed = crossingsAfterReturn (true);
    ASSERT_EQ (resumed.size(), steady.size());
    ASSERT_GE (steady.size(), 8u);
    // A quarter cycle of the vibrato is 31 tone cycles.
    for (size_t c = 0; c < steady.size(); ++c)
        EXPECT_NEAR (resumed[c], steady[c], 2) << "crossing " << c;
}

// The lengths the modes are given: free times count host samples, so at half
// clock they last twice as long; synced times keep to the tempo; with "Wet
// follows Loop" both divide the micro-loop (2.6 s at a time of 0.5 into
// sixths). Heard as the spacing of the Delay's echoes (the delay length) and
// of the repeats of a click in the freeze ring of a granular mode (the step).
TEST_F (WetPathTest, ModeLengthsFollowTheTimeTheTempoTheClockAndTheLoop)
{
    struct Case
    {
        const char* name;
        bool sync;
        float time, clock;
        int chSync;
        double delay, step; // host samples
    };
    const Case cases[] = {
        { "free at half clock", false, 0.5f, 0.75f, 0, 2.0 * 576.0 * std::sqrt (166.66667), 2.0 * 10182.0 }, // 12 ms × 166.67^t, 30 ms × 50^t
        { "a quarter note at half clock", true, 8.0f / 14.0f, 0.75f, 0, 24000.0, 24000.0 },
        { "wet follows the loop", false, 0.5f, 1.0f, 2, 20800.0, 20800.0 },
    };
    // Where each burst above 0.05 stands: the centre of its energy.
    auto peaksAfter = [] (const std::vector<float>& x, size_t from) {
        std::vector<double> at;
        for (size_t i = from; i + 64 < x.size(); ++i)
            if (std::abs (x[i]) > 0.05f)
            {
                double sum = 0.0, moment = 0.0;
                for (size_t j = i - 16; j < i + 48; ++j)
                {
                    sum += (double) x[j] * x[j];
                    moment += (double) j * x[j] * x[j];
                }
                at.push_back (moment / sum);
                i += 48;
            }
        return at;
    };
    const std::vector<float> click (2, 0.5f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto setUp = [&] (int wetMode) {
            freshEngine();
            params.wetMode = wetMode;
            params.sync = c.sync;
            params.wetTime = c.time;
            params.clock = c.clock;
            params.chSync = c.chSync;
            params.loopOn = c.chSync == 2; // on from the start: a silent loop
            params.wetModify = 0.5f;
            params.activity = 0.0f;
            params.shape = 1.0f;
            params.classic = false; // which would glide the delay instead of crossfading it
        };
        setUp (1);
        run (24000);
        auto input = click;
        input.resize ((size_t) (2.5 * c.delay), 0.0f);
        const auto echoes = peaksAfter (runSignal (input), 100);
        ASSERT_GE (echoes.size(), 2u);
        EXPECT_NEAR (echoes[1] - echoes[0], c.delay, 1.0);

        setUp (5);
        installMode (*engine, 5, ScriptedMode::passThrough);
        run (24000);
        runSignal (click);
        run (2000);
        params.freeze = true;
        const auto repeats = peaksAfter (run ((int) (4.5 * c.step)), 2000);
        ASSERT_GE (repeats.size(), 3u);
        EXPECT_NEAR (repeats[2] - repeats[1], c.step, 1.0);
    }
}

TEST_F (WetPathTest, ModeChangeCrossfadesWithEqualPowerOverSixtyMilliseconds)
{
    installMode (*engine, 0, ScriptedMode::constant, 1.0f);
    auto* incoming = installMode (*engine, 1, ScriptedMode::constant, -1.0f);
    ASSERT_NEAR (run (4800).back(), 1.0f, 1e-6f);

    const int resetsBefore = incoming->resets;
    params.wetMode = 1;
    const auto out = run (4800);
    EXPECT_EQ (incoming->resets, resetsBefore + 1);

    const int fadeLength = 2880; // 0.06 × 48000 clocked samples at full clock
    for (int m : { 0, 360, 1440, 2520 })
    {
        const double a = (double) m / fadeLength * pi / 2.0;
        EXPECT_NEAR (out[(size_t) (m + modeToOutput)], std::cos (a) - std::sin (a), 1e-3) << m;
    }
    EXPECT_FLOAT_EQ (out[fadeLength + modeToOutput + 2], -1.0f);
}

TEST_F (WetPathTest, SecondChangeWithinTheFadeDropsTheFirstOutgoingMode)
{
    installMode (*engine, 0, ScriptedMode::constant, 1.0f);
    installMode (*engine, 1, ScriptedMode::constant, -1.0f);
    installMode (*engine, 2, ScriptedMode::constant, 0.5f);
    run (4800);
    params.wetMode = 1;
    run (960);
    params.wetMode = 2;
    const auto out = run (4800);
    EXPECT_NEAR (out[modeToOutput], -1.0f, 1e-6f); // mode 0's +1 is gone at once
    const double a = pi / 4.0;
    EXPECT_NEAR (out[1440 + modeToOutput], std::cos (a) * -1.0 + std::sin (a) * 0.5, 1e-3);
    EXPECT_EQ (engine->getCurrentMode(), 2);
}

TEST_F (WetPathTest, OutOfRangeModeSettlesOnTheLastMode)
{
    auto* last = installMode (*engine, 13, ScriptedMode::constant, 0.5f);
    params.wetMode = 20;
    run (4800);
    const int resets = last->resets;
    EXPECT_NEAR (run (64).back(), 0.5f, 1e-6f);
    EXPECT_EQ (last->resets, resets); // no restart of the change on every call
}

TEST_F (WetPathTest, FreezeLoopsTheLastStretchOfWetOutputWithASeamlessWrap)
{
    auto* mode = installMode (*engine, 5, ScriptedMode::sine, 0.5f, 1000.0f);
    params.wetMode = 5;
    params.sync = false;
    params.wetTime = 0.0f; // 30 ms step: the loop is the 60 ms minimum
    const auto before = run (4800);

    params.freeze = true;
    const auto frozen = run (4800 * 4);
    const int loop = 2880, fade = 480;

    // Fully blended in: the mode no longer runs.
    const long calls = mode->calls;
    run (640);
    EXPECT_EQ (mode->calls, calls);

    // The loop replays the 2880 wet samples before the freeze...
    for (int m = 4 * loop; m < 5 * loop - fade; m += 7)
    {
        const int source = 4800 - loop + (m % loop);
        ASSERT_NEAR (frozen[(size_t) (m + modeToOutput)], before[(size_t) (source + modeToOutput)], 1e-4f) << m;
    }
    // ...and its end blends into what led into its start: no step at the wrap.
    float largestStep = 0.0f;
    for (size_t i = 3 * loop; i < 5 * loop; ++i)
        largestStep = std::max (largestStep, std::abs (frozen[i + 1] - frozen[i]));
    EXPECT_LT (largestStep, 0.01f);
}

TEST_F (WetPathTest, FreezeReleaseKeepsTheHeldLoopAtItsPitch)
{
    // 500 Hz at the mode; a faulty release reads the ring twice as fast.
    auto* mode = installMode (*engine, 5, ScriptedMode::sine, 0.5f, 96.0f);
    params.wetMode = 5;
    params.sync = false;
    params.wetTime = 0.0f;
    run (4800);
    params.freeze = true;
    run (9600);

    mode->value = 0.0f; // the live signal is silent during the release
    params.freeze = false;
    const auto release = run (480);
    int crossings = 0;
    for (size_t i = modeToOutput + 1; i < release.size(); ++i)
        if ((release[i - 1] < 0.0f) != (release[i] < 0.0f))
            ++crossings;
    EXPECT_NEAR (crossings, 10, 1);
    float early = 0.0f;
    for (size_t i = 0; i < 96; ++i)
        early = std::max (early, std::abs (release[i]));
    EXPECT_GT (early, 0.4f); // still the held loop, not silence
}

TEST_F (WetPathTest, ModesWithTheirOwnFreezeBypassTheFreezeRing)
{
    for (int index : { 0, 1, 2 })
    {
        freshEngine();
        auto* mode = installMode (*engine, index, ScriptedMode::constant, 0.5f);
        params.wetMode = index;
        run (4800);
        params.freeze = true;
        EXPECT_NEAR (run (9600).back(), 0.5f, 1e-6f) << index;
        EXPECT_GT (mode->calls, 14000);
        // "Slip" freezes the history instead.
        EXPECT_EQ (SoundEngineTestAccess::history (*engine).frozen, index == 2);
    }
}

TEST_F (WetPathTest, HoldFreezesTheHistoryInEveryModeAndReleaseRejoinsTheWriter)
{
    for (int index : { 0, 2, 5 })
    {
        freshEngine();
        params.wetMode = index;
        params.activity = 0.0f; // no feedback from "Slip"
        run (4800, 0.1f);
        params.hold = true;
        run (640, 0.1f);
        const auto& history = SoundEngineTestAccess::history (*engine);
        EXPECT_TRUE (history.frozen);
        // Past the fade into the loop the history keeps the held input.
        run (1920, 0.9f);
        const double now = (double) history.writeIndex;
        EXPECT_NEAR (history.read (0, 0, now - 200.0), 0.1f, 1e-6f) << index;
        EXPECT_EQ (history.playClock, history.writeIndex);

        params.hold = false;
        run (1920, 0.9f);
        EXPECT_FALSE (history.frozen);
        EXPECT_NEAR (history.read (0, 0, (double) history.writeIndex - 200.0), 0.9f, 1e-6f) << index;
    }
}

TEST_F (WetPathTest, ToneIsASecondOrderLowPassFromOnePointFiveKilohertz)
{
    struct Case
    {
        double frequency, analogGain;
    };
    // Q 0.6 at 1.5 kHz: |H| = 1 / sqrt((1 - w²)² + (w / 0.6)²), w = f / 1500.
    const Case cases[] = { { 500.0, 0.9544 }, { 3000.0, 0.2230 } };
    for (const auto& c : cases)
    {
        freshEngine();
        installMode (*engine, 0, ScriptedMode::passThrough);
        params.tone = 0.0f;
        const auto in = sine (c.frequency, 24000);
        const auto out = runSignal (in);
        EXPECT_NEAR (rmsGain (in, out, 9600, 2 * modeToOutput), c.analogGain, 0.03 * c.analogGain) << c.frequency;
    }

    // At 0.995 and above the filter is bypassed entirely.
    freshEngine();
    installMode (*engine, 0, ScriptedMode::passThrough);
    params.tone = 0.995f;
    const auto in = sine (9000.0, 4800);
    const auto out = runSignal (in);
    for (size_t i = 1000; i < in.size(); ++i) // after the mix has glided to full wet
        ASSERT_NEAR (out[i], in[i - 2 * modeToOutput], 1e-6f);
}

TEST_F (WetPathTest, BalanceScalesTheWetPart)
{
    struct Case
    {
        float balance, gain;
    };
    const Case cases[] = { { -1.0f, 0.0f }, { -0.5f, 0.5f }, { 0.0f, 1.0f }, { 1.0f, 1.0f } };
    for (const auto& c : cases)
    {
        freshEngine();
        installMode (*engine, 0, ScriptedMode::constant, 0.5f);
        params.levelBal = c.balance;
        EXPECT_NEAR (run (4800).back(), 0.5f * c.gain, 1e-6f) << c.balance;
    }
}

TEST_F (WetPathTest, WetOffFadesTheOutputUnlessTrailsAreOn)
{
    for (bool trails : { false, true })
    {
        freshEngine();
        installMode (*engine, 0, ScriptedMode::constant, 0.5f);
        params.trails = trails;
        run (4800);
        params.wetOn = false;
        const auto out = run (9600);
        EXPECT_NEAR (out.back(), trails ? 0.5f : 0.0f, 1e-5f) << trails;
    }
}

TEST_F (WetPathTest, OnsetsOfTheWetInputAreCountedInTelemetry)
{
    std::vector<float> clicks (48000, 0.0f);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 48; ++i)
            clicks[(size_t) (c * 12000 + 100 + i)] = (i % 2 == 0 ? 0.8f : -0.8f) * std::exp (-(float) i / 12.0f);
    runSignal (clicks);
    EXPECT_EQ (engine->telemetry.onsetCount.load(), 4);
}

TEST_F (WetPathTest, HistoryAndOnsetsDoNotDependOnWhetherTheModeReadsThem)
{
    // A mode that reads nothing back lets the wet path write the history a
    // chunk at a time; one that reads has it written sample by sample. Both
    // must leave the same history and onset positions, held or not.
    struct ReadingMode : ScriptedMode
    {
        ReadingMode()
            : ScriptedMode (passThrough)
        {
        }
        bool readsHistory() const override { return true; }
    };
    installMode (*engine, 0, ScriptedMode::passThrough);
    auto reading = std::make_unique<SoundEngine>();
    reading->prepare (48000.0, 64);
    SoundEngineTestAccess::replaceMode (*reading, 0, std::make_unique<ReadingMode>());

    const auto input = noiseWithClicks (64 * 940, 5);
    float l[2][64], r[2][64];
    for (size_t done = 0; done < input.size(); done += 64)
    {
        params.hold = done > 30000 && done < 40000;
        SoundEngine* engines[2] = { engine.get(), reading.get() };
        for (int e = 0; e < 2; ++e)
        {
            std::copy (input.begin() + (long) done, input.begin() + (long) done + 64, l[e]);
            std::copy (input.begin() + (long) done, input.begin() + (long) done + 64, r[e]);
            engines[e]->process (l[e], r[e], 64, params);
        }
        ASSERT_EQ (std::memcmp (l[0], l[1], sizeof (l[0])), 0) << done;
    }

    // The chunks that read nothing leave their decimated levels to the next
    // write, which forms them before any reader could look.
    HistoryBuffer a = SoundEngineTestAccess::history (*engine);
    a.formDeferredLevels();
    const auto& b = SoundEngineTestAccess::history (*reading);
    EXPECT_EQ (a.playClock, b.playClock);
    EXPECT_EQ (a.writeIndex, b.writeIndex);
    EXPECT_TRUE (a.level0Left == b.level0Left && a.level1Right == b.level1Right && a.level2Left == b.level2Left);
    const auto& ca = SoundEngineTestAccess::context (*engine);
    const auto& cb = SoundEngineTestAccess::context (*reading);
    EXPECT_GE (ca.onsetCount, 5);
    EXPECT_EQ (ca.onsetCount, cb.onsetCount);
    EXPECT_EQ (ca.lastOnsetPosition, cb.lastOnsetPosition);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (ca.onsetPositions[i], cb.onsetPositions[i]) << i;
}

TEST_F (WetPathTest, ChunkedModeGivesTheBitsOfSampleBySample)
{
    // A mode that takes chunks gets the plain chunk in one call, between the
    // passes before and after it; the same mode taken sample by sample must
    // give the same output, and record the same micro-loop.
    struct SampleBySampleReverb : ReverbMode
    {
        bool takesChunks() const override { return false; }
    };
    auto single = std::make_unique<SoundEngine>();
    single->prepare (48000.0, 64);
    SoundEngineTestAccess::replaceMode (*single, 0, std::make_unique<SampleBySampleReverb>());

    const auto input = noiseWithClicks (64 * 2600, 11);
    params.tone = 0.6f;
    params.levelBal = 0.3f;
    float l[2][64], r[2][64];
    for (size_t done = 0; done < input.size(); done += 64)
    {
        params.wetOn = done < 20000 || done > 24000;
        params.loopOn = done > 140000; // loops the last 2.6 s recorded
        params.variation = done > 30000 ? 2 : 1;
        SoundEngine* engines[2] = { engine.get(), single.get() };
        for (int e = 0; e < 2; ++e)
        {
            std::copy (input.begin() + (long) done, input.begin() + (long) done + 64, l[e]);
            std::transform (input.begin() + (long) done, input.begin() + (long) done + 64, r[e], [] (float x) { return 0.7f * x; });
            engines[e]->process (l[e], r[e], 64, params);
        }
        ASSERT_EQ (std::memcmp (l[0], l[1], sizeof (l[0])), 0) << done;
        ASSERT_EQ (std::memcmp (r[0], r[1], sizeof (r[0])), 0) << done;
    }
}
