#include "GrainModeTestSupport.h"
#include "modes/InterruptMode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

using namespace qv;
using namespace qv::graintest;

namespace
{
constexpr int blocks = 9, interrupt = 10, arp = 11;

// Blocks from one attack: they start 10 ms after it, one every half step.
constexpr int blocksStep = 3200;
constexpr int blockLength = blocksStep / 2;
constexpr int blocksDelay = 480;

// Notes of 10 ms, short enough to have faded from the detector when its
// 70 ms hold ends, so each gives one onset; every 0.6 s, long enough apart
// for a whole burst of sixteen blocks.
constexpr int notePeriod = 28800;
constexpr int noteLength = 480;

std::vector<float> noteTrain (int notes, const std::vector<double>& frequencies)
{
    std::vector<float> input;
    for (int j = 0; j < notes; ++j)
    {
        appendSine (input, noteLength, frequencies[(size_t) j % frequencies.size()], 0.5f, 0.25);
        appendSilence (input, notePeriod - noteLength);
    }
    return input;
}

class BlocksTest : public GrainModeFixture
{
protected:
    void SetUp() override
    {
        GrainModeFixture::SetUp();
        params.wetMode = blocks;
        params.variation = 0;
        params.wetModify = 1.0f; // sixteen blocks per attack
        params.wetTime = timeForStep (blocksStep);
    }

    // Where block k after note j starts; the replayed note lies in its first third.
    static int blockStart (int note, int k) { return note * notePeriod + blocksDelay + k * blockLength; }
};

class BlocksFill : public BlocksTest, public ::testing::WithParamInterface<std::pair<float, double>>
{
};

// A block stays empty with probability 0.5 - activity / 2. From the second
// note on, A's blocks replay notes, so every filled block sounds.
TEST_P (BlocksFill, ActivitySetsHowFullEachBurstIs)
{
    params.activity = GetParam().first;
    const int notes = 14;
    const auto out = render (noteTrain (notes, { 600.0 }));
    ASSERT_EQ (onsetsSeen(), notes);

    int filled = 0, total = 0;
    for (int j = 1; j < notes; ++j)
        for (int k = 0; k < 16; ++k)
        {
            filled += rmsOf (out, blockStart (j, k), blockLength) > 1e-4 ? 1 : 0;
            ++total;
        }
    EXPECT_NEAR ((double) filled / total, GetParam().second, 0.1);
}

INSTANTIATE_TEST_SUITE_P (Activity, BlocksFill, ::testing::Values (std::make_pair (0.0f, 0.5), std::make_pair (0.5f, 0.75), std::make_pair (1.0f, 1.0)));

// Each note has its own pitch: every block of A replays one of the six
// newest notes, never an older one, and over the run it draws on all six.
TEST_F (BlocksTest, ARearrangesTheSixNewestNotes)
{
    params.activity = 1.0f;
    std::vector<double> pitches;
    for (int j = 0; j < 10; ++j)
        pitches.push_back (400.0 + 400.0 * j);
    const int notes = 10;
    const auto out = render (noteTrain (notes, pitches));
    ASSERT_EQ (onsetsSeen(), notes);

    std::set<int> agesHeard;
    for (int j = 2; j < notes; ++j)
        for (int k = 0; k < 16; ++k)
        {
            const int from = blockStart (j, k);
            int loudest = 0;
            for (int n = 1; n < notes; ++n)
                if (powerAt (out, from, blockLength, pitches[(size_t) n]) > powerAt (out, from, blockLength, pitches[(size_t) loudest]))
                    loudest = n;
            const int age = j - loudest;
            EXPECT_GE (age, 0) << "note " << j << " block " << k;
            EXPECT_LT (age, 6) << "note " << j << " block " << k;
            agesHeard.insert (age);
        }
    EXPECT_EQ (agesHeard.size(), 6u);
}

// A note more than the history holds ago is not replayed: with two onsets
// eleven and a half seconds apart, the blocks after the second take only it,
// never what the ring now holds where the first was.
TEST_F (BlocksTest, KeptNotesOlderThanTheHistoryAreNotReplayed)
{
    params.activity = 1.0f;
    std::vector<float> input;
    appendSilence (input, seconds (0.5));
    appendSine (input, noteLength, 500.0, 0.5f, 0.25);
    appendSilence (input, seconds (1.5) - noteLength);
    // A bed tone that swells in without an onset and fills the ring.
    appendSwell (input, seconds (6.0), 1300.0, 0.1f);
    appendSine (input, seconds (4.0), 1300.0, 0.1f);
    const int secondNote = (int) input.size();
    for (int i = 0; i < seconds (1.0); ++i)
        input.push_back ((float) (0.1 * std::sin (twoPi * 1300.0 * (double) (secondNote + i) / sampleRate) + (i < noteLength ? 0.8 * std::cos (twoPi * 900.0 * i / sampleRate) : 0.0)));
    const auto out = render (input);
    ASSERT_EQ (onsetsSeen(), 2);

    int replayed = 0;
    for (int k = 0; k < 16; ++k)
    {
        const int from = secondNote + blocksDelay + k * blockLength;
        const double note = powerAt (out, from, blockLength, 900.0);
        const double bed = powerAt (out, from, blockLength, 1300.0);
        EXPECT_LT (bed, note + 1e-9) << "block " << k;
        replayed += note > 1e-4 ? 1 : 0;
    }
    EXPECT_GT (replayed, 0);
}

struct InterruptQuietCase
{
    float modify;
    float inputAmplitude;
    bool interrupts;
};

class InterruptQuiet : public GrainModeFixture, public ::testing::WithParamInterface<InterruptQuietCase>
{
};

// At mix 0.5 dry and wet both pass at full gain: without an interruption the
// output is exactly the dry input, neither ducked nor added to.
TEST_P (InterruptQuiet, NeverInterruptsAtModifyZeroOrInSilence)
{
    const auto c = GetParam();
    params.wetMode = interrupt;
    params.wetModify = c.modify;
    params.mix = 0.5f;
    params.dryKill = false;
    params.wetTime = timeForStep (4800);

    std::vector<float> input;
    appendSine (input, seconds (4.0), 440.0, c.inputAmplitude);
    const auto out = render (input);

    double largestChange = 0.0;
    for (size_t i = (size_t) seconds (0.1); i < input.size(); ++i)
        largestChange = std::max (largestChange, (double) std::abs (out[i] - input[i]));
    if (c.interrupts)
        EXPECT_GT (largestChange, 0.1 * c.inputAmplitude);
    else
        EXPECT_LT (largestChange, 1e-7);
}

INSTANTIATE_TEST_SUITE_P (Cases, InterruptQuiet,
                          ::testing::Values (InterruptQuietCase { 0.0f, 0.3f, false },
                                             InterruptQuietCase { 1.0f, 0.0015f, false }, // level below 0.002
                                             InterruptQuietCase { 1.0f, 0.01f, true }));

struct InterruptSplitCase
{
    float activity;
    int fragments;
};

class InterruptSplit : public GrainModeFixture, public ::testing::WithParamInterface<InterruptSplitCase>
{
};

// On a constant input each fragment is one run of its window: a burst of one
// or two steps splits into activity-many fragments of equal length.
TEST_P (InterruptSplit, BurstSplitsIntoFragmentsByActivity)
{
    const auto c = GetParam();
    const int step = 4800;
    params.wetMode = interrupt;
    params.activity = c.activity;
    params.wetModify = 0.5f;
    params.wetTime = timeForStep (step);

    const auto out = run (seconds (20.0), 0.5f);
    const auto runs = nonZeroRuns (out, seconds (1.0));
    ASSERT_GT (runs.size(), 40u);

    // Where bursts overlap, their runs merge; those are few.
    int matching = 0;
    for (int length : runs)
        for (int burst : { step, 2 * step })
            matching += std::abs (length + 1 - burst / c.fragments) <= 1 ? 1 : 0;
    EXPECT_GT ((double) matching / (double) runs.size(), 0.8);
}

INSTANTIATE_TEST_SUITE_P (Activity, InterruptSplit, ::testing::Values (InterruptSplitCase { 1.0f, 4 }, InterruptSplitCase { 0.5f, 3 }, InterruptSplitCase { 0.0f, 1 }));

enum class DuckEnd
{
    freezeHolds,
    burstPasses
};

class InterruptDuck : public GrainModeFixture, public ::testing::WithParamInterface<DuckEnd>
{
};

// At mix 0 the output is the dry input times (1 - duck). Once a burst ducks
// it, the dry signal must come back when the engine's freeze stops the mode
// and when the burst is over.
TEST_P (InterruptDuck, DuckFallsBackWhenTheBurstCannotPlay)
{
    params.wetMode = interrupt;
    params.mix = 0.0f;
    params.dryKill = false;
    params.wetModify = 1.0f;
    params.wetTime = timeForStep (48000); // bursts of one or two seconds

    int ducked = -1;
    for (int block = 0; block < 100 && ducked < 0; ++block)
    {
        const auto out = run (4800, 0.5f);
        if (out.back() < 0.5f * 0.3f)
            ducked = block;
    }
    ASSERT_GE (ducked, 0) << "no burst ducked the dry signal";

    if (GetParam() == DuckEnd::freezeHolds)
        params.freeze = true;
    else
        params.wetModify = 0.0f;

    // A burst lasts at most two seconds; the freeze hold begins after 0.1 s.
    const double settle = GetParam() == DuckEnd::freezeHolds ? 0.3 : 2.2;
    run (seconds (settle), 0.5f);
    const auto later = run (seconds (2.0), 0.5f);
    EXPECT_GT (*std::min_element (later.begin(), later.end()), 0.5f * 0.99f);
}

INSTANTIATE_TEST_SUITE_P (Cases, InterruptDuck, ::testing::Values (DuckEnd::freezeHolds, DuckEnd::burstPasses));

// A fragment waits g i samples before it sounds, and the history moves on
// meanwhile: over many bursts of long steps, no fragment starts sounding on
// audio the ring has overwritten by then.
TEST (InterruptFragments, DelayedFragmentsStillFindTheirAudioWhenTheySound)
{
    WetContext context;
    context.history.prepare();
    context.history.playClock = context.history.writeIndex = 3000000;
    context.inputLevel = 0.5f;
    InterruptMode mode;
    ModeParams modeParams;
    modeParams.stepLength = 150000.0f; // sources up to 25 s back, fragments of 0.8 or 1.6 s
    modeParams.activity = 1.0f;
    modeParams.modify = 1.0f;
    mode.setParams (modeParams, context);

    int started = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed)
    {
        context.randomState = seed;
        context.grains.deactivateAll();
        mode.reset();
        mode.scheduleGrains (context);
        for (const auto& voice : context.grains.voices)
        {
            if (! voice.active)
                continue;
            ++started;
            // Read from the start of its sounding to its end, at speed 1 and up
            // to 5 % slower under the vibrato.
            const double ageWhenSounding = (double) (context.history.playClock + voice.startDelay) - voice.position;
            EXPECT_LE (ageWhenSounding + 0.05 * voice.length, (double) HistoryBuffer::level0Size) << "seed " << seed;
        }
    }
    EXPECT_GT (started, 100);
}

// A silent mode that always asks for the full Interrupt duck.
class AlwaysDucking : public WetMode
{
public:
    void reset() override {}
    void process (float, float, WetContext&, float& outL, float& outR) override { outL = outR = 0.0f; }
    float getDryDuck() const override { return 0.85f; }
};

// A sleeping engine runs no mode, so no duck applies: a near-silent input
// (below the sleep threshold) passes at full gain once the engine sleeps.
TEST_F (GrainModeFixture, SleepingEngineDucksNothing)
{
    SoundEngineTestAccess::replaceMode (*engine, interrupt, std::make_unique<AlwaysDucking>());
    params.wetMode = interrupt;
    params.mix = 0.0f;
    params.dryKill = false;
    const float quiet = 5.0e-6f;

    const auto awake = run (seconds (1.0), quiet);
    EXPECT_NEAR (awake.back(), 0.15f * quiet, 0.01f * quiet);
    run (seconds (1.0), quiet);
    ASSERT_GT (SoundEngineTestAccess::silenceSamples (*engine), seconds (1.5));
    const auto asleep = run (seconds (0.5), quiet);
    EXPECT_NEAR (asleep.back(), quiet, 0.01f * quiet);
}

struct CrushCase
{
    int mode, variation;
    bool crushed;
};

class GlitchCrush : public GrainModeFixture, public ::testing::WithParamInterface<CrushCase>
{
};

// D's bit-crush turns a pure 500 Hz tone into steps whose error spreads far
// above it; the plain variation adds next to nothing there.
TEST_P (GlitchCrush, DCrushesItsGrains)
{
    const auto c = GetParam();
    params.wetMode = c.mode;
    params.variation = c.variation;
    params.activity = 0.0f;
    params.wetModify = 1.0f;
    params.wetTime = timeForStep (4800);

    std::vector<float> input;
    for (int note = 0; note < 8; ++note)
    {
        // Whole cycles from a zero crossing: no click at either end.
        appendSine (input, seconds (0.3), 500.0, 0.5f);
        appendSilence (input, seconds (0.3));
    }
    const auto out = render (input);
    const int from = seconds (0.5);
    const double total = rmsOf (out, from, (int) out.size() - from);
    ASSERT_GT (total, 1e-3);
    // Three band-passes around 8 kHz, so that the tone itself hardly leaks.
    auto band = out;
    for (int pass = 0; pass < 3; ++pass)
        band = reverbtest::bandPass (band, 8000.0f, sampleRate);
    const double high = rmsOf (band, from, (int) out.size() - from);
    if (c.crushed)
        EXPECT_GT (high, 1e-2 * total);
    else
        EXPECT_LT (high, 5e-3 * total); // Arp's fast steps leak a little
}

INSTANTIATE_TEST_SUITE_P (Modes, GlitchCrush,
                          ::testing::Values (CrushCase { blocks, 0, false }, CrushCase { blocks, 3, true },
                                             CrushCase { interrupt, 0, false }, CrushCase { interrupt, 3, true },
                                             CrushCase { arp, 0, false }, CrushCase { arp, 3, true }));

struct ArpCase
{
    int variation;
    float activity, modify;
    std::vector<double> semitones; // expected, step by step
};

class ArpPitch : public GrainModeFixture, public ::testing::WithParamInterface<ArpCase>
{
};

constexpr int arpStep = 9600;
constexpr int arpGrain = (int) (1.2 * arpStep);
constexpr double notePitch = 220.0;

// The steps are found from where the first grain starts sounding.
int firstSound (const std::vector<float>& out, int from)
{
    while (from < (int) out.size() && out[(size_t) from] == 0.0f)
        ++from;
    return from;
}

// The pitch of step k from the middle of its grain, where only it sounds.
double stepPitch (const std::vector<float>& out, int firstStep, int k)
{
    return zeroCrossingFrequency (out, firstStep + k * arpStep + arpGrain / 4, arpGrain / 2);
}

// One long note: A plays its octaves and fifths, cycle after cycle, then stops.
TEST_P (ArpPitch, PlaysTheStepsOfTheTable)
{
    const auto c = GetParam();
    params.wetMode = arp;
    params.variation = c.variation;
    params.activity = c.activity;
    params.wetModify = c.modify;
    params.wetTime = timeForStep (arpStep);

    const int onset = seconds (0.1);
    std::vector<float> input;
    appendSilence (input, onset);
    appendSine (input, seconds (3.0), notePitch, 0.4f, 0.25);
    const auto out = render (input);
    const int firstStep = firstSound (out, onset);
    ASSERT_LT (firstStep, onset + seconds (0.4));

    const int steps = (int) c.semitones.size();
    for (int k = 0; k < steps; ++k)
    {
        const double expected = notePitch * std::exp2 (c.semitones[(size_t) k] / 12.0);
        EXPECT_NEAR (stepPitch (out, firstStep, k), expected, expected * 0.01) << "step " << k;
    }
    EXPECT_EQ (rmsOf (out, firstStep + (steps - 1) * arpStep + arpGrain, seconds (0.5)), 0.0);
}

INSTANTIATE_TEST_SUITE_P (Steps, ArpPitch,
                          ::testing::Values (ArpCase { 0, 1.0f, 0.0f, { 0, 12, 7, 19, 24, 12, 19, 7 } },
                                             ArpCase { 0, 0.0f, 0.1f, { 0, 12, 0, 12 } }, // two steps, two cycles
                                             ArpCase { 3, 0.0f, 0.0f, { 0, 12 } }));

// B picks a direction per note and drops some steps an octave: each run is the
// table forwards or backwards, step by step as given or an octave lower.
TEST_F (GrainModeFixture, ArpBRunsEitherWayWithOctaveDrops)
{
    params.wetMode = arp;
    params.variation = 1;
    params.activity = 1.0f;
    params.wetModify = 0.0f;
    params.wetTime = timeForStep (arpStep);

    const double table[8] = { 0, 12, 7, 19, 24, 12, 19, 7 };
    const int notes = 8;
    const int period = seconds (2.3);
    std::vector<float> input;
    for (int j = 0; j < notes; ++j)
    {
        appendSine (input, seconds (1.8), notePitch, 0.4f, 0.25);
        appendSilence (input, period - seconds (1.8));
    }
    const auto out = render (input);

    std::set<int> directions;
    int drops = 0;
    for (int j = 0; j < notes; ++j)
    {
        const int firstStep = firstSound (out, j * period);
        std::vector<double> heard;
        for (int k = 0; k < 8; ++k)
            heard.push_back (12.0 * std::log2 (stepPitch (out, firstStep, k) / notePitch));

        for (int direction : { 1, -1 })
        {
            bool fits = true;
            int runDrops = 0;
            for (int k = 0; k < 8 && fits; ++k)
            {
                const double t = table[direction > 0 ? k : 7 - k];
                const bool asGiven = std::abs (heard[(size_t) k] - t) < 0.2;
                const bool dropped = std::abs (heard[(size_t) k] - (t - 12.0)) < 0.2;
                fits = asGiven || dropped;
                runDrops += dropped ? 1 : 0;
            }
            if (fits)
            {
                directions.insert (direction);
                drops += runDrops;
                break;
            }
            EXPECT_EQ (direction, 1) << "note " << j << " fits neither direction";
        }
    }
    EXPECT_EQ (directions.size(), 2u);
    EXPECT_GT (drops, 0);
}

} // namespace
