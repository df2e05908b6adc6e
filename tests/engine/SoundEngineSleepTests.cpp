#include "EngineTestSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

using namespace qv;

// The engine sleeps through silence to save work. Asleep or awake, what the
// player hears must be the same: nothing it still holds is lost, and nothing
// from before a sleep comes back.
namespace
{
constexpr int sampleRate = 48000;

int seconds (double s)
{
    return (int) std::lround (s * sampleRate);
}

float peakIn (const std::vector<float>& x, double fromSeconds, double toSeconds)
{
    const auto from = (size_t) seconds (fromSeconds);
    const auto to = std::min (x.size(), (size_t) seconds (toSeconds));
    float peak = 0.0f;
    for (size_t i = from; i < to; ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

// A plucked 1 kHz note: it starts at its peak, an attack the onset detector
// reports, and dies away over about 50 ms.
void addNote (std::vector<float>& x, double atSeconds)
{
    const int at = seconds (atSeconds);
    for (int i = 0; i < seconds (0.1); ++i)
        x[(size_t) (at + i)] += 0.8f * (float) (std::exp (-i / 480.0) * std::cos (6.283185307179586 * 1000.0 * i / sampleRate));
}

void pressRecord (EngineParams& p)
{
    p.lpRecTrigger = 1;
}

// The synced time knob for a division row.
float syncedTime (int row)
{
    return (float) row / 14.0f;
}

} // namespace

using SoundEngineSleepTest = EngineFixture;

// A 2 s echo comes 2 s after its note, past the usual 1.5 s of silence; the
// old echo must not wait in the line for the next note either.
TEST_F (SoundEngineSleepTest, LongDelayEchoSoundsAndLeavesNoGhost)
{
    params.wetMode = 1;
    params.sync = false;
    params.wetTime = 1.0f;   // 2 s
    params.wetModify = 0.0f; // one repeat
    params.activity = 0.0f;  // no wow

    std::vector<float> input ((size_t) seconds (8.5), 0.0f);
    input[(size_t) seconds (0.2)] = 0.8f;
    input[(size_t) seconds (4.0)] = 0.8f;
    const auto out = runSignal (input);

    EXPECT_GT (peakIn (out, 2.19, 2.21), 0.5f) << "the echo of the first click";
    EXPECT_LT (peakIn (out, 4.01, 5.99), 1e-3f) << "nothing but the new click's echo may follow it";
    EXPECT_GT (peakIn (out, 5.99, 6.01), 0.5f) << "the echo of the second click";
    EXPECT_TRUE (SoundEngineTestAccess::asleep (*engine)) << "the engine still sleeps once the line is empty";
}

// An engine that may sleep must sound the same as one kept awake: what a mode
// or looper holds comes out long after the last sound went in, and what was
// there before a sleep does not come back after it.
struct HeldSoundCase
{
    std::string name;
    double seconds;
    std::function<void (EngineParams&, SoundEngine&)> setUp;
    std::function<void (std::vector<float>&)> addInput;
    // Changes to the params at a sample, before the call that starts there.
    std::function<void (EngineParams&, int)> at = [] (EngineParams&, int) {
    };
};

std::ostream& operator<< (std::ostream& os, const HeldSoundCase& c)
{
    return os << c.name;
}

std::vector<HeldSoundCase> heldSoundCases()
{
    return {
        { "DelaySyncedFiveSeconds", 7.0, [] (auto& p, auto&) {
             p.wetMode = 1;
             p.bpm = 60.0;
             p.wetTime = 1.0f; // 2 bars, capped at 5.4 s
             p.wetModify = 0.0f;
             p.activity = 0.0f; }, [] (auto& x) {
             x[(size_t) seconds (0.1)] = 0.8f;
         } },
        // Three taps at the longest step, on a clock at a quarter speed: they
        // sound 2.4 s apart.
        { "PatternTapsOnASlowClock", 8.0, [] (auto& p, auto&) {
             p.wetMode = 12;
             p.sync = false;
             p.wetTime = 1.0f;
             p.wetModify = 0.0f;
             p.activity = 2.0f / 7.0f;
             p.smoothClock = true;
             p.clock = 0.5f; }, [] (auto& x) {
             addNote (x, 0.1);
         } },
        // Repeats one bar apart, each a grain of the note and then silence;
        // the window peaks early, on the note.
        { "StrumRepeatsOneBarApart", 8.0, [] (auto& p, auto&) {
             p.wetMode = 8;
             p.wetTime = syncedTime (13);
             p.wetModify = 0.1f;
             p.activity = 1.0f;
             p.shape = 0.0f; }, [] (auto& x) {
             addNote (x, 0.1);
         } },
        { "ArpStepsOneBarApart", 6.0, [] (auto& p, auto&) {
             p.wetMode = 11;
             p.wetTime = syncedTime (13);
             p.wetModify = 0.0f;
             p.activity = 0.0f;
             p.shape = 0.0f; }, [] (auto& x) {
             addNote (x, 0.1);
         } },
        // A phrase loop before the wet path brings its note back every 3 s;
        // the delay must answer each pass.
        { "PhraseLoopFeedsTheWetPath", 10.0, [] (auto& p, auto& engine) {
             engine.allocateLooperMemory();
             p.wetMode = 1;
             p.sync = false;
             p.wetTime = 0.5f;
             p.wetModify = 0.0f;
             p.activity = 0.0f; // no wow, whose phase stands still in a sleep
             p.lpOn = true;
             p.lpPre = true;
             p.lpLevel = 1.0f;
             pressRecord (p); }, [] (auto& x) { addNote (x, 0.1); }, [] (auto& p, int sample) {
             if (sample == seconds (3.0))
                 pressRecord (p);
         } },
        // A micro-loop switched on after a sleep loops what was heard last:
        // silence, not the note from before the sleep.
        { "MicroLoopAfterSleepHoldsNoOldNote", 6.0, [] (auto& p, auto&) {
             p.wetTime = 0.0f; // a short reverb
             p.wetModify = 0.0f; }, [] (auto& x) { addNote (x, 0.1); }, [] (auto& p, int sample) {
             if (sample == seconds (4.0))
                 p.loopOn = true;
         } },
    };
}

class HeldSound : public EngineFixture, public ::testing::WithParamInterface<HeldSoundCase>
{
protected:
    // Renders the case; kept awake, the engine counts no silence, so it never
    // sleeps.
    std::vector<float> render (bool keepAwake)
    {
        const auto& c = GetParam();
        freshEngine();
        c.setUp (params, *engine);
        std::vector<float> input ((size_t) seconds (c.seconds), 0.0f);
        c.addInput (input);

        std::vector<float> out (input.size());
        float l[64], r[64];
        for (size_t done = 0; done < input.size(); done += 64)
        {
            c.at (params, (int) done);
            const int n = (int) std::min<size_t> (64, input.size() - done);
            std::copy_n (input.begin() + (long) done, n, l);
            std::copy_n (l, n, r);
            if (keepAwake)
                SoundEngineTestAccess::keepAwake (*engine);
            engine->process (l, r, n, params);
            releaseLooperPresses();
            std::copy_n (l, n, out.begin() + (long) done);
        }
        return out;
    }
};

TEST_P (HeldSound, SleepingChangesNothingHeard)
{
    const auto awake = render (true);
    const auto sleeping = render (false);
    ASSERT_GT (peakIn (awake, 0.0, GetParam().seconds), 0.02f) << "the case plays nothing";

    size_t worst = 0;
    for (size_t i = 0; i < awake.size(); ++i)
        if (std::abs (sleeping[i] - awake[i]) > std::abs (sleeping[worst] - awake[worst]))
            worst = i;
    EXPECT_LT (std::abs (sleeping[worst] - awake[worst]), 1e-3f) << "at " << (double) worst / sampleRate << " s: " << sleeping[worst] << " asleep, " << awake[worst] << " awake";
}

INSTANTIATE_TEST_SUITE_P (Holders, HeldSound, ::testing::ValuesIn (heldSoundCases()), [] (const auto& info) { return info.param.name; });

// With trails off, switching the effect off closes the wet gate and the
// engine sleeps. Whatever wakes it, the wet path starts from what is played
// now: on silence, nothing from before the switch-off sounds.
struct WakeCase
{
    std::string name;
    int wetMode;
    bool trailsOn; // wake by turning trails on while the effect stays off
};

std::ostream& operator<< (std::ostream& os, const WakeCase& c)
{
    return os << c.name;
}

class WakeAfterEffectOff : public EngineFixture, public ::testing::WithParamInterface<WakeCase>
{
};

TEST_P (WakeAfterEffectOff, StartsFromSilence)
{
    const auto& c = GetParam();
    params.wetMode = c.wetMode;
    params.trails = false;
    params.sync = false;

    // Loud noise for two seconds, then the effect goes off and the input stops.
    std::vector<float> noise ((size_t) seconds (2.0));
    uint32_t state = 1;
    for (auto& x : noise)
    {
        state = state * 1664525u + 1013904223u;
        x = 0.5f * ((float) (state >> 8) / 8388608.0f - 1.0f);
    }
    const auto playing = runSignal (noise);
    ASSERT_GT (peakIn (playing, 1.5, 2.0), 0.05f) << "the mode plays nothing";

    params.engage = false;
    run (seconds (0.5));
    ASSERT_TRUE (SoundEngineTestAccess::asleep (*engine));

    if (c.trailsOn)
        params.trails = true;
    else
        params.engage = true;
    const auto woken = run (seconds (0.1));
    EXPECT_LT (peakIn (woken, 0.0, 0.1), 1e-3f);
}

INSTANTIATE_TEST_SUITE_P (Modes, WakeAfterEffectOff,
                          ::testing::Values (WakeCase { "ReverbEngaged", 0, false }, WakeCase { "ReverbTrailsOn", 0, true },
                                             WakeCase { "DelayEngaged", 1, false }, WakeCase { "DelayTrailsOn", 1, true },
                                             WakeCase { "MosaicEngaged", 3, false }, WakeCase { "MosaicTrailsOn", 3, true }),
                          [] (const auto& info) { return info.param.name; });

// A frozen reverb behind the closed gate is still held. Switched back on, the
// effect plays the pad again; trails turned on while it stays off let the pad
// out too. Either way it fades in as the gate opens, with no step.
TEST_F (SoundEngineSleepTest, FrozenPadOutlastsTheEffectOffAndFadesBackIn)
{
    for (const bool byTrails : { false, true })
    {
        freshEngine();
        params.trails = false;
        std::vector<float> tone ((size_t) seconds (1.0));
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5f * (float) std::sin (6.283185307179586 * 330.0 * (double) i / sampleRate);
        runSignal (tone);
        params.freeze = true;
        const float padLevel = peakIn (run (seconds (1.0)), 0.5, 1.0);
        ASSERT_GT (padLevel, 0.05f);

        params.engage = false;
        run (seconds (0.5));
        (byTrails ? params.trails : params.engage) = true;
        const auto back = run (seconds (0.2));
        EXPECT_LT (peakIn (back, 0.0, 0.001), 0.25f * padLevel) << (byTrails ? "trails on" : "effect on");
        EXPECT_GT (peakIn (back, 0.1, 0.2), 0.5f * padLevel) << (byTrails ? "trails on" : "effect on");
    }
}
