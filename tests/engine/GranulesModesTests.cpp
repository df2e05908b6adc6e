#include "GrainModeTestSupport.h"
#include "dsp/Random.h"
#include "modes/TunnelMode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

using namespace qv;
using namespace qv::graintest;

namespace
{
constexpr int haze = 6, tunnel = 7, strum = 8, blocks = 9, interrupt = 10, arp = 11;

struct HazeCloudCase
{
    int variation;
    float activity, time;
    double grainsPerSecond, grainSeconds;
};

class HazeCloud : public GrainModeFixture, public ::testing::WithParamInterface<HazeCloudCase>
{
};

// On a constant input every grain is one run of its window, so the runs give
// the grain rate and length. Settings whose grains do not overlap.
TEST_P (HazeCloud, StartsGrainsAtTheRateAndLengthTheKnobsSet)
{
    const auto c = GetParam();
    params.wetMode = haze;
    params.variation = c.variation;
    params.activity = c.activity;
    params.wetTime = c.time;
    params.wetModify = 0.0f;

    const auto out = run (seconds (6.0), 0.5f);
    const auto runs = nonZeroRuns (out, seconds (1.0));
    ASSERT_GT (runs.size(), 10u);

    EXPECT_NEAR ((double) runs.size() / 5.0, c.grainsPerSecond, c.grainsPerSecond * 0.03 + 0.21);
    for (int length : runs)
        EXPECT_NEAR ((double) (length + 1) / sampleRate, c.grainSeconds, c.grainSeconds * 0.01);
}

INSTANTIATE_TEST_SUITE_P (Variations, HazeCloud,
                          ::testing::Values (HazeCloudCase { 0, 0.0f, 0.0f, 5.0, 0.0288 }, // 29 ms five times a second
                                             HazeCloudCase { 0, 0.3f, 0.2f, 5.0 * std::pow (17.0, 0.3), 0.0288 * std::pow (25.0, 0.2) },
                                             HazeCloudCase { 1, 0.0f, 0.0f, 9.0, 0.009 },
                                             HazeCloudCase { 2, 0.5f, 0.0f, 5.0 * std::sqrt (17.0), 0.018 },
                                             HazeCloudCase { 3, 0.2f, 0.4f, 5.0 * std::pow (17.0, 0.2), 0.018 * std::pow (25.0, 0.4) }));

struct HazeReachCase
{
    float modify;
    double fromSeconds, toSeconds; // after the input changes
    bool hearsOldMaterial;
};

class HazeReach : public GrainModeFixture, public ::testing::WithParamInterface<HazeReachCase>
{
};

// Eight seconds of one tone, then another: the first tone stays in the cloud
// for as long as the grains reach back, 0.15 s at modify 0 and 7 s at 1.
TEST_P (HazeReach, GrainsReachBackAsFarAsModifySets)
{
    const auto c = GetParam();
    params.wetMode = haze;
    params.variation = 1; // speed 1
    params.activity = 1.0f;
    params.wetTime = 0.0f;
    params.wetModify = c.modify;

    std::vector<float> input;
    appendSine (input, seconds (8.0), 700.0, 0.4f);
    appendSine (input, seconds (8.0), 1900.0, 0.4f);
    const auto out = render (input);

    const int from = seconds (8.0 + c.fromSeconds);
    const int count = seconds (c.toSeconds - c.fromSeconds);
    const double oldPower = powerAt (out, from, count, 700.0);
    const double newPower = powerAt (out, from, count, 1900.0);
    ASSERT_GT (newPower, 1e-6);
    if (c.hearsOldMaterial)
        EXPECT_GT (oldPower, 0.1 * newPower);
    else
        EXPECT_LT (oldPower, 1e-3 * newPower);
}

INSTANTIATE_TEST_SUITE_P (Modify, HazeReach,
                          ::testing::Values (HazeReachCase { 0.0f, 0.25, 1.25, false },
                                             HazeReachCase { 1.0f, 2.0, 5.0, true },
                                             HazeReachCase { 1.0f, 7.3, 7.9, false }));

struct TunnelBandCase
{
    double loopMs; // drone 0's loop, 6 ms at the shortest
    double bandHz;
};

class TunnelBand : public GrainModeFixture, public ::testing::WithParamInterface<TunnelBandCase>
{
};

// C's band-pass sits on the second harmonic of drone 0's loop (and the third
// of drone 1's, 1.5 times longer): the spectrum peaks there.
TEST_P (TunnelBand, BandPassFollowsTheLoopLength)
{
    const auto c = GetParam();
    params.wetMode = tunnel;
    params.variation = 2;
    params.activity = 1.0f;
    params.wetModify = 0.0f;
    params.wetTime = (float) (std::log (c.loopMs / 6.0) / std::log (41.666668));

    const auto out = render (reverbtest::whiteNoise (seconds (4.0), 0.3f));
    double bestHz = 0.0, bestPower = 0.0;
    for (double f = 0.6 * c.bandHz; f <= 1.8 * c.bandHz; f += 1.0)
    {
        const double p = powerAt (out, seconds (1.0), seconds (3.0), f);
        if (p > bestPower)
        {
            bestPower = p;
            bestHz = f;
        }
    }
    EXPECT_NEAR (bestHz, c.bandHz, 0.04 * c.bandHz);
}

INSTANTIATE_TEST_SUITE_P (LoopLengths, TunnelBand,
                          ::testing::Values (TunnelBandCase { 6.0, 333.33 }, TunnelBandCase { 10.0, 200.0 }, TunnelBandCase { 20.0, 100.0 }));

enum class Attack
{
    spike,      // one sample
    noiseBurst, // 200 ms of noise decaying over 40 ms
    pluck,      // a sine decaying over 40 ms
};

struct TunnelAttackCase
{
    int variation;
    Attack attack;
    float peak;
    bool movesOnAttack;
};

class TunnelAttack : public GrainModeFixture, public ::testing::WithParamInterface<TunnelAttackCase>
{
};

// The drones start on the silence before the input and hold it for twelve
// seconds. A tone too quiet to be an onset follows; only D moves its drones
// to fresh audio, the tone, on the attack that comes after it.
TEST_P (TunnelAttack, OnlyDJumpsToFreshAudioOnAnAttack)
{
    const auto c = GetParam();
    params.wetMode = tunnel;
    params.variation = c.variation;
    params.activity = 1.0f;
    params.wetModify = 1.0f;

    // The silence is longer than the drones' first slices reach.
    const float bedLevel = 0.0003f;
    std::vector<float> input;
    appendSilence (input, seconds (0.5));
    appendSine (input, seconds (1.0), 500.0, bedLevel);
    std::vector<float> attack;
    if (c.attack == Attack::spike)
        attack.push_back (c.peak);
    else if (c.attack == Attack::noiseBurst)
        attack = reverbtest::whiteNoise (seconds (0.2), c.peak);
    else
        appendSine (attack, seconds (0.2), 700.0, c.peak, 0.25);
    if (c.attack != Attack::spike)
        for (size_t i = 0; i < attack.size(); ++i)
            attack[i] *= (float) std::exp (-(double) i / (0.04 * sampleRate));
    std::vector<float> bed;
    appendSine (bed, seconds (1.5), 500.0, bedLevel);
    for (size_t i = 0; i < bed.size(); ++i)
        input.push_back (bed[i] + (i < attack.size() ? attack[i] : 0.0f));
    const auto out = render (input);

    EXPECT_LT (rmsOf (out, 0, seconds (1.5)), 1e-7);
    const double after = rmsOf (out, seconds (1.8), seconds (1.0));
    if (c.movesOnAttack)
        EXPECT_GT (after, 0.1 * bedLevel / std::sqrt (2.0));
    else
        EXPECT_LT (after, 1e-7);
}

INSTANTIATE_TEST_SUITE_P (Attacks, TunnelAttack,
                          ::testing::Values (TunnelAttackCase { 0, Attack::spike, 1.5f, false },
                                             TunnelAttackCase { 0, Attack::noiseBurst, 1.0f, false },
                                             TunnelAttackCase { 3, Attack::spike, 1.5f, true },
                                             TunnelAttackCase { 3, Attack::noiseBurst, 0.25f, true },
                                             TunnelAttackCase { 3, Attack::noiseBurst, 0.6f, true },
                                             TunnelAttackCase { 3, Attack::pluck, 0.5f, true }));

// The drones hold the silence before a tone for twelve seconds; turning
// modify down to its 0.3 s hold moves them to the tone within that, not when
// the twelve seconds are up.
TEST_F (GrainModeFixture, TunnelShorterHoldTakesEffectNow)
{
    params.wetMode = tunnel;
    params.variation = 0;
    params.activity = 1.0f;
    params.wetModify = 1.0f;

    std::vector<float> input;
    appendSilence (input, seconds (0.5));
    appendSine (input, seconds (0.5), 500.0, 0.3f);
    EXPECT_LT (rmsOf (render (input), 0, seconds (1.0)), 1e-7);

    params.wetModify = 0.0f;
    std::vector<float> tone;
    appendSine (tone, seconds (1.0), 500.0, 0.3f);
    EXPECT_GT (rmsOf (render (tone), seconds (0.5), seconds (0.5)), 0.01);
}

// At 96 kHz the history keeps 5.5 s, less than half of a twelve-second hold:
// a drone whose slice is about to leave it moves on to the newest audio
// instead of playing what the ring holds there by then, or falling silent.
TEST_F (GrainModeFixture, TunnelDronesMoveOnBeforeTheHistoryLosesTheirSlice)
{
    const float rate = 96000.0f;
    engine = std::make_unique<SoundEngine>();
    engine->prepare (rate, 64);
    auto at = [rate] (double s) {
        return (int) (s * rate);
    };
    auto tone = [rate] (std::vector<float>& signal, int count, double frequency) {
        for (int i = 0; i < count; ++i)
            signal.push_back (0.3f * (float) std::sin (twoPi * frequency * (double) i / rate));
    };
    // A looped slice turns a tone into lines one loop rate apart: sum the band.
    auto power = [rate] (const std::vector<float>& x, int from, int count, double frequency) {
        double sum = 0.0;
        for (double f = frequency - 40.0; f <= frequency + 40.0; f += 1.0)
            sum += reverbtest::tonePower (x.data() + from, count, f, rate);
        return sum;
    };

    params.wetMode = 0;
    std::vector<float> before;
    tone (before, at (1.0), 300.0);
    runSignal (before);

    params.wetMode = tunnel;
    params.wetModify = 1.0f; // twelve seconds
    std::vector<float> input;
    tone (input, at (0.2), 300.0);
    tone (input, at (4.3), 1100.0);
    tone (input, at (3.5), 1700.0);
    const auto out = runSignal (input);

    // First the drones loop the first tone. The ring wraps 5.46 s after
    // their slices: by then they play the newest tone, long before their holds end.
    const double held = power (out, at (1.0), at (3.0), 300.0);
    ASSERT_GT (held, 1e-4);
    const double newest = power (out, at (6.2), at (1.5), 1700.0);
    EXPECT_GT (newest, 0.1 * held);
    EXPECT_LT (power (out, at (6.2), at (1.5), 300.0), 1e-3 * newest);
}

// Tunnel driven directly, one clocked sample at a time, on a history that
// only counts; the grains each sample starts go to onStart, then end at once.
struct DirectTunnel
{
    WetContext context;
    TunnelMode mode;

    DirectTunnel (float rate, int variation, float time, float modify)
    {
        context.history.prepare();
        ModeParams modeParams;
        modeParams.sampleRate = rate;
        modeParams.variation = variation;
        modeParams.time = time;
        modeParams.modify = modify;
        mode.setParams (modeParams, context);
        mode.reset();
    }

    template <typename OnStart>
    void run (int count, OnStart&& onStart)
    {
        for (int i = 0; i < count; ++i)
        {
            ++context.history.playClock;
            ++context.history.writeIndex;
            mode.scheduleGrains (context);
            for (const auto& voice : context.grains.voices)
                if (voice.active)
                    onStart (i, voice);
            context.grains.deactivateAll();
            ++mode.sampleCount;
        }
    }
};

class TunnelSlices : public ::testing::TestWithParam<int>
{
};

// Driven directly for thirteen seconds of clock at 96 kHz, where the history
// keeps 5.5 s and a hold lasts twelve: no drone grain starts on a slice the
// ring has overwritten by the end of the grain.
TEST_P (TunnelSlices, NoDroneGrainReadsPastTheHistory)
{
    DirectTunnel tunnel (96000.0f, GetParam(), 0.5f, 1.0f);
    int started = 0, worstAt = -1;
    double worst = 0.0;
    tunnel.run (13 * 96000, [&] (int i, const GrainVoice& voice) {
        ++started;
        // The oldest point read lies at the start, or at the end for a slow
        // read (the vibrato slows it by up to 70 cents more).
        const double age = (double) tunnel.context.history.playClock - voice.position;
        const double oldest = age + std::max (0.0, 1.0 - std::abs (voice.speed) / 1.0413) * voice.length;
        if (oldest > worst)
        {
            worst = oldest;
            worstAt = i;
        }
    });
    EXPECT_LE (worst, (double) HistoryBuffer::level0Size) << "sample " << worstAt;
    EXPECT_GT (started, 100);
}

INSTANTIATE_TEST_SUITE_P (Variations, TunnelSlices, ::testing::Values (0, 1, 2, 3));

class TunnelDrones : public ::testing::TestWithParam<int>
{
};

// Driven directly at the shortest loops (6 ms) and a short hold that no loop
// divides: each drone starts a grain of two loop lengths once every loop
// length and moves to a new slice exactly when its hold ends, starting a grain
// on it at once. The three drones' loops differ, so a grain's length tells
// its drone.
TEST_P (TunnelDrones, RepeatEveryLoopLengthAndMoveOnWhenTheHoldEnds)
{
    DirectTunnel tunnel (sampleRate, GetParam(), 0.0f, 0.1f);
    struct Start
    {
        int sample;
        double position;
    };
    std::map<int, std::vector<Start>> startsByLength;
    // 0.3 s times 40 ^ modify: 20814 samples.
    const int hold = (int) (0.3 * sampleRate * std::pow (40.0, 0.1)), count = 3 * hold + hold / 2;
    tunnel.run (count, [&] (int i, const GrainVoice& voice) { startsByLength[voice.length].push_back ({ i, voice.position }); });

    // 6 ms times the drones' ratios.
    std::vector<int> loops;
    for (const auto& entry : startsByLength)
        loops.push_back (entry.first / 2);
    ASSERT_EQ (loops, (std::vector<int> { 216, 288, 432 }));

    for (const auto& [length, starts] : startsByLength)
    {
        const int loop = length / 2;
        std::vector<int> expected;
        for (int sliceStart = 0; sliceStart < count; sliceStart += hold)
            for (int t = sliceStart; t < std::min (sliceStart + hold, count); t += loop)
                expected.push_back (t);
        std::vector<int> got;
        for (const auto& start : starts)
            got.push_back (start.sample);
        EXPECT_EQ (got, expected) << "loop " << loop;

        // One position for each slice.
        for (size_t k = 1; k < starts.size(); ++k)
        {
            const bool newSlice = starts[k].sample % hold == 0;
            if (newSlice)
                EXPECT_NE (starts[k].position, starts[k - 1].position) << "sample " << starts[k].sample;
            else
                EXPECT_EQ (starts[k].position, starts[k - 1].position) << "sample " << starts[k].sample;
        }
    }
}

// A breathes its loop lengths, so it has no fixed period to check.
INSTANTIATE_TEST_SUITE_P (Variations, TunnelDrones, ::testing::Values (1, 2, 3));

class TunnelQuiet : public ::testing::TestWithParam<int>
{
};

// Tunnel driven directly in 64-sample chunks, once making every call and once
// skipping those it tells are quiet, as the wet path does, on a level with
// jumps now and then for D to attack on: at every chunk's end the drones, their
// LFOs and the level D compares with are the same, so a switch to D there
// finds them as the calls would have left them.
TEST_P (TunnelQuiet, SkippedCallsLeaveTheDronesAsTheCallsWould)
{
    DirectTunnel calling (sampleRate, GetParam(), 0.2f, 0.0f), skipping (sampleRate, GetParam(), 0.2f, 0.0f);
    ASSERT_TRUE (skipping.mode.tellsQuietCalls());
    constexpr int chunk = 64;
    int skippedInAll = 0;
    for (int start = 0; start < seconds (2.0); start += chunk)
    {
        // A jump, a fall and a smaller jump from there.
        float levels[chunk];
        for (int i = 0; i < chunk; ++i)
        {
            const int sinceJump = (start + i) % 997;
            levels[i] = sinceJump == 0 ? 0.6f : (sinceJump < 20 ? 0.005f : 0.05f + 0.04f * (float) std::sin (0.001 * (start + i)));
        }
        int quietLeft = 0, skipped = 0;
        for (int i = 0; i < chunk; ++i)
        {
            float outL, outR;
            for (DirectTunnel* tunnel : { &calling, &skipping })
            {
                ++tunnel->context.history.playClock;
                ++tunnel->context.history.writeIndex;
            }
            calling.context.inputLevel = levels[i];
            calling.mode.process (0.0f, 0.0f, calling.context, outL, outR);
            if (quietLeft > 0)
            {
                --quietLeft;
                ++skipped;
                ++skippedInAll;
                skipping.context.inputLevel = levels[i];
            }
            else
            {
                if (skipped > 0)
                    skipping.mode.skipQuiet (std::exchange (skipped, 0), skipping.context);
                skipping.context.inputLevel = levels[i];
                skipping.mode.process (0.0f, 0.0f, skipping.context, outL, outR);
                quietLeft = skipping.mode.quietCalls (chunk - 1 - i, levels + i + 1);
            }
            calling.context.grains.deactivateAll();
            skipping.context.grains.deactivateAll();
        }
        if (skipped > 0)
            skipping.mode.skipQuiet (skipped, skipping.context);

        ASSERT_EQ (skipping.mode.sampleCount, calling.mode.sampleCount);
        ASSERT_EQ (skipping.mode.lastLevel, calling.mode.lastLevel) << "chunk at " << start;
        for (int d = 0; d < 3; ++d)
        {
            const auto &a = calling.mode.drones[d], &b = skipping.mode.drones[d];
            ASSERT_EQ (b.holdLeft, a.holdLeft) << "drone " << d << ", chunk at " << start;
            ASSERT_EQ (b.lfoPhase, a.lfoPhase) << "drone " << d << ", chunk at " << start;
            ASSERT_EQ (b.nextTime, a.nextTime) << "drone " << d << ", chunk at " << start;
            ASSERT_EQ (b.position, a.position) << "drone " << d << ", chunk at " << start;
        }
    }
    EXPECT_GT (skippedInAll, seconds (1.0));
}

INSTANTIATE_TEST_SUITE_P (Variations, TunnelQuiet, ::testing::Values (0, 1, 2, 3));

class StrumOnset : public GrainModeFixture, public ::testing::WithParamInterface<int>
{
};

// A swelling tone gives the detector no onset: Strum stays silent until the
// first attack, then repeats it.
TEST_P (StrumOnset, StartsNothingBeforeTheFirstOnset)
{
    params.wetMode = strum;
    params.variation = GetParam();
    params.activity = 1.0f;

    std::vector<float> input;
    appendSwell (input, seconds (6.0), 300.0, 0.3f);
    appendSine (input, seconds (1.0), 300.0, 0.3f);
    const auto before = render (input);
    ASSERT_EQ (onsetsSeen(), 0);
    // From the end of the fade from the engine's first mode on.
    EXPECT_EQ (peakFrom (before, seconds (0.1)), 0.0f);

    std::vector<float> hit;
    appendSine (hit, seconds (0.05), 1000.0, 0.9f, 0.25);
    appendSilence (hit, seconds (1.5));
    const auto after = render (hit);
    EXPECT_GT (onsetsSeen(), 0);
    EXPECT_GT (rmsOf (after, 0, (int) after.size()), 1e-3);
}

INSTANTIATE_TEST_SUITE_P (Variations, StrumOnset, ::testing::Values (0, 1, 2, 3));

struct StrumDecayCase
{
    float modify;
    int repeats; // lroundf (23 modify) + 1
};

class StrumDecay : public GrainModeFixture, public ::testing::WithParamInterface<StrumDecayCase>
{
};

// One short note; each repeat plays it again one step later at 0.86 of the
// level of the one before.
TEST_P (StrumDecay, EachRepeatIsQuieterByTheSameFactor)
{
    const auto c = GetParam();
    const int step = 9600;
    params.wetMode = strum;
    params.activity = 1.0f; // every tick fires
    params.wetModify = c.modify;
    params.wetTime = timeForStep (step);

    const int onset = seconds (0.5);
    std::vector<float> input;
    appendSilence (input, onset);
    appendSine (input, seconds (0.03), 1000.0, 0.5f, 0.25);
    appendSilence (input, seconds (3.0));
    const auto out = render (input);
    ASSERT_EQ (onsetsSeen(), 1);

    // Repeat k plays the grain from 5 ms before the note, from step / 2 + k step
    // after the onset; the note lies in its first 2000 samples.
    std::vector<double> levels;
    for (int k = 0; k < 10; ++k)
        levels.push_back (rmsOf (out, onset + step / 2 + k * step, 2400));

    for (int k = 0; k < 10; ++k)
    {
        if (k < c.repeats)
        {
            ASSERT_GT (levels[(size_t) k], 1e-4) << "repeat " << k;
            if (k > 0)
                EXPECT_NEAR (levels[(size_t) k] / levels[(size_t) k - 1], 0.86, 0.01) << "repeat " << k;
        }
        else
        {
            EXPECT_EQ (levels[(size_t) k], 0.0) << "repeat " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Modify, StrumDecay, ::testing::Values (StrumDecayCase { 0.0f, 1 }, StrumDecayCase { 0.2f, 6 }));

// A note played while hold freezes the history: its onset and Strum's copy
// of it move back together on release, so the release starts no new chain.
TEST_F (GrainModeFixture, StrumReleaseOfHoldIsNoNewOnset)
{
    const int step = 9600;
    params.wetMode = strum;
    params.activity = 1.0f;
    params.wetModify = 0.0f; // one repeat per onset
    params.wetTime = timeForStep (step);

    // A steady tone (whole cycles per part, so it runs on without a seam),
    // with one short loud note half a second into the hold.
    std::vector<float> swell, held, released;
    appendSwell (swell, seconds (6.0), 300.0, 0.3f);
    appendSine (held, seconds (1.5), 300.0, 0.3f);
    for (int i = 0; i < seconds (0.01); ++i)
        held[(size_t) (seconds (0.5) + i)] += 0.9f * (float) std::cos (twoPi * 1000.0 * i / sampleRate);
    appendSine (released, seconds (1.0), 300.0, 0.3f);

    render (swell);
    ASSERT_EQ (onsetsSeen(), 0);
    params.hold = true;
    const auto whileHeld = render (held);
    ASSERT_EQ (onsetsSeen(), 1);
    ASSERT_GT (rmsOf (whileHeld, seconds (0.5), seconds (0.5)), 1e-4); // the one repeat
    params.hold = false;
    const auto afterRelease = render (released);
    ASSERT_EQ (onsetsSeen(), 1);
    EXPECT_EQ (peakFrom (afterRelease, 0), 0.0f);
}

// Records the shared random state it finds at each clocked sample, then
// draws once.
class DrawRecorder : public WetMode
{
public:
    void reset() override {}
    void process (float, float, WetContext& context, float& outL, float& outR) override
    {
        seen[context.history.playClock] = context.randomState;
        xorshift32 (context.randomState);
        outL = outR = 0.0f;
    }
    std::map<int64_t, uint32_t> seen;
};

// During a crossfade the current mode draws first and the fading mode after
// it, in every sample.
TEST_F (GrainModeFixture, CurrentModeDrawsBeforeTheFadingMode)
{
    auto fadingOwner = std::make_unique<DrawRecorder>();
    auto currentOwner = std::make_unique<DrawRecorder>();
    auto* fading = fadingOwner.get();
    auto* current = currentOwner.get();
    SoundEngineTestAccess::replaceMode (*engine, haze, std::move (fadingOwner));
    SoundEngineTestAccess::replaceMode (*engine, strum, std::move (currentOwner));

    params.wetMode = haze;
    run (640, 0.1f);
    params.wetMode = strum;
    run (seconds (0.1), 0.1f);

    int shared = 0;
    for (const auto& [clock, state] : current->seen)
    {
        const auto other = fading->seen.find (clock);
        if (other == fading->seen.end())
            continue;
        uint32_t next = state;
        xorshift32 (next);
        EXPECT_EQ (other->second, next) << "sample " << clock;
        ++shared;
    }
    EXPECT_NEAR (shared, seconds (0.06), 2); // the 60 ms fade
}

// The six modes switching among each other on notes and noise sound the same
// whatever the host's block size: every draw comes from the per-sample
// scheduling, in the same order.
TEST_F (GrainModeFixture, GrainModesSoundTheSameAtAnyBlockSize)
{
    // Every switch lands on a call boundary for both block sizes.
    const int switchEvery = 64 * 37 * 8;
    const int modesInTurn[] = { haze, blocks, tunnel, arp, strum, interrupt, haze, arp, blocks };
    std::vector<float> input = reverbtest::whiteNoise (switchEvery * 9, 0.05f);
    for (size_t i = 0; i < input.size(); i += 9000)
        for (size_t j = 0; j < 480 && i + j < input.size(); ++j)
            input[i + j] += 0.8f * (float) std::cos (twoPi * 700.0 * (double) j / sampleRate);

    auto renderIn = [&] (int callSize) {
        freshEngine();
        useGrainDefaults();
        params.width = 0.7f;
        params.variation = 2;
        params.activity = 0.8f;
        params.wetModify = 0.6f;
        params.wetTime = 0.2f;
        std::vector<float> out (input.size());
        float l[64], r[64];
        for (int done = 0; done < (int) input.size();)
        {
            params.wetMode = modesInTurn[done / switchEvery];
            const int n = std::min (callSize, std::min ((int) input.size() - done, switchEvery - done % switchEvery));
            std::copy (input.begin() + done, input.begin() + done + n, l);
            std::copy (l, l + n, r);
            engine->process (l, r, n, params);
            std::copy (l, l + n, out.begin() + done);
            done += n;
        }
        return out;
    };

    const auto inSixtyFours = renderIn (64);
    const auto inThirtySevens = renderIn (37);
    ASSERT_GT (rmsOf (inSixtyFours, 0, (int) inSixtyFours.size()), 1e-3);
    double largestDifference = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
        largestDifference = std::max (largestDifference, (double) std::abs (inSixtyFours[i] - inThirtySevens[i]));
    EXPECT_LT (largestDifference, 1e-6);
}

} // namespace
