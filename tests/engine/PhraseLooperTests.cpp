#include "EngineTestSupport.h"
#include "dsp/Random.h"
#include "dsp/SoftClip.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace qv;

namespace
{
constexpr int sampleRate = 48000;
constexpr double quarterNotesPerSample = 120.0 / 60.0 / sampleRate;

// The looper on its own over a memory of the given capacity, driven in
// 64-sample calls like the engine drives it, with a host clock that moves on.
struct LooperRig
{
    explicit LooperRig (int capacity = sampleRate * 60)
    {
        looper.prepare ((float) sampleRate);
        memory.capacity = capacity;
        for (auto* buffer : { &memory.firstLeft, &memory.firstRight, &memory.layerLeft, &memory.layerRight })
            buffer->assign ((size_t) capacity + 1024, 0.0f);
        params.lpOn = true;
        params.lpQuant = false;
        params.lpLevel = 1.0f;
    }

    void hostPlaysFrom (double ppq, double barStart = 0.0, int numerator = 4, int denominator = 4)
    {
        params.lpQuant = true;
        params.isPlaying = true;
        params.bpm = 120.0;
        params.ppqPosition = ppq;
        params.ppqPositionOfLastBarStart = barStart;
        params.timeSigNumerator = numerator;
        params.timeSigDenominator = denominator;
    }

    // Sets the triggers named by the letters R(ec), S(top), U(ndo), C(lear)
    // for the next call.
    void press (const std::string& buttons)
    {
        params.lpRecTrigger = buttons.find ('R') != std::string::npos;
        params.lpStopTrigger = buttons.find ('S') != std::string::npos;
        params.lpUndoTrigger = buttons.find ('U') != std::string::npos;
        params.lpClearTrigger = buttons.find ('C') != std::string::npos;
    }

    std::vector<float> run (int numSamples, float input = 0.0f) { return runSignal (std::vector<float> ((size_t) numSamples, input)); }

    // Returns the left output.
    std::vector<float> runSignal (const std::vector<float>& input)
    {
        std::vector<float> out (input.size());
        float outR[64];
        for (size_t done = 0; done < input.size(); done += 64)
        {
            const int n = (int) std::min<size_t> (64, input.size() - done);
            looper.process (memory, input.data() + done, input.data() + done, out.data() + done, outR, n, params);
            press ("");
            if (params.isPlaying)
                params.ppqPosition += n * quarterNotesPerSample;
        }
        return out;
    }

    PhraseLooper looper;
    PhraseLooperMemory memory;
    EngineParams params;
};

// A Hann-shaped pulse, wide enough to stay a clean peak at any read speed.
void addPulse (std::vector<float>& x, int centre, float amplitude, int width = 64)
{
    for (int i = -width / 2; i < width / 2; ++i)
        x[(size_t) (centre + i)] += amplitude * (float) (0.5 + 0.5 * std::cos (6.283185307179586 * i / width));
}

struct Peak
{
    int at;
    float level;
};

// The largest absolute value of each run of samples above the threshold.
std::vector<Peak> findPeaks (const std::vector<float>& x, float threshold)
{
    std::vector<Peak> peaks;
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (std::abs (x[i]) < threshold)
            continue;
        Peak peak { (int) i, std::abs (x[i]) };
        for (; i < x.size() && std::abs (x[i]) >= threshold; ++i)
            if (std::abs (x[i]) > peak.level)
                peak = { (int) i, std::abs (x[i]) };
        peaks.push_back (peak);
    }
    return peaks;
}

float meanAbs (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += std::abs (x[i]);
    return (float) (sum / (double) (to - from));
}

float peakAbs (const std::vector<float>& x, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = from; i < to; ++i)
        m = std::max (m, std::abs (x[i]));
    return m;
}
} // namespace

TEST (PhraseLooper, PressSequencesReachTheirStates)
{
    struct Step
    {
        const char* buttons;
        int samples;
    };
    struct Case
    {
        const char* name;
        bool quantised;
        int capacity;
        std::vector<Step> steps;
        int state;
        int length; // -1: not checked
    };
    const int minute = sampleRate * 60;
    const Case cases[] = {
        { "rec records", false, minute, { { "R", 1000 } }, phraseRecording, 0 },
        { "second rec closes the loop", false, minute, { { "R", 2000 }, { "R", 64 } }, phrasePlaying, 2000 },
        { "a short take closes at 1024", false, minute, { { "R", 200 }, { "R", 64 } }, phrasePlaying, 1024 },
        { "stop while recording", false, minute, { { "R", 3000 }, { "S", 64 } }, phraseStopped, 3000 - 512 },
        { "third rec overdubs", false, minute, { { "R", 2000 }, { "R", 64 }, { "R", 64 } }, phraseOverdubbing, 2000 },
        { "fourth rec plays", false, minute, { { "R", 2000 }, { "R", 64 }, { "R", 64 }, { "R", 64 } }, phrasePlaying, 2000 },
        { "stop from overdub", false, minute, { { "R", 2000 }, { "R", 64 }, { "R", 64 }, { "S", 64 } }, phraseStopped, 2000 },
        { "rec after stop plays", false, minute, { { "R", 2000 }, { "R", 64 }, { "S", 64 }, { "R", 64 } }, phrasePlaying, 2000 },
        { "undo ends the overdub", false, minute, { { "R", 2000 }, { "R", 64 }, { "R", 64 }, { "U", 64 } }, phrasePlaying, 2000 },
        { "undo keeps a stopped loop stopped", false, minute, { { "R", 2000 }, { "S", 64 }, { "U", 64 } }, phraseStopped, 2000 - 512 },
        { "rec is ignored while the erase runs", false, minute, { { "R", 40000 }, { "R", 64 }, { "U", 64 }, { "R", 64 } }, phrasePlaying, 40000 },
        { "clear empties", false, minute, { { "R", 2000 }, { "R", 64 }, { "C", 64 } }, phraseEmpty, 0 },
        { "rec and clear in one block", false, minute, { { "RC", 64 } }, phraseEmpty, 0 },
        { "rec then stop in one block", false, minute, { { "RS", 64 } }, phraseStopped, 1024 },
        { "stop on empty", false, minute, { { "S", 64 } }, phraseEmpty, 0 },
        { "undo on empty", false, minute, { { "U", 64 } }, phraseEmpty, 0 },
        { "capacity closes the loop", false, 8192, { { "R", 9000 } }, phrasePlaying, 8192 - 512 },
        { "quantised rec mid-bar arms", true, minute, { { "R", 64 } }, phraseArmed, 0 },
        { "rec at armed disarms", true, minute, { { "R", 64 }, { "R", 64 } }, phraseEmpty, 0 },
        { "stop at armed disarms", true, minute, { { "R", 64 }, { "S", 64 } }, phraseEmpty, 0 },
        { "the bar line starts the take", true, minute, { { "R", 72064 } }, phraseRecording, 0 },
        { "quantised rec while recording waits", true, minute, { { "R", 72064 }, { "R", 64 } }, phraseRecording, 0 },
    };
    for (const auto& c : cases)
    {
        LooperRig rig (c.capacity);
        if (c.quantised)
            rig.hostPlaysFrom (1.0); // three beats before the next bar line
        for (const auto& step : c.steps)
        {
            rig.press (step.buttons);
            rig.run (step.samples, 0.1f);
        }
        EXPECT_EQ (rig.looper.state, c.state) << c.name;
        if (c.length >= 0)
            EXPECT_EQ (rig.looper.length, c.length) << c.name;
    }
}

TEST (PhraseLooper, PressesActAtOnceWithoutAUsableBar)
{
    struct Case
    {
        const char* name;
        bool playing;
        double bpm;
        int numerator;
    };
    // A time signature of 0 has no bar line to wait for.
    const Case cases[] = {
        { "host stopped", false, 120.0, 4 },
        { "tempo of 1 BPM", true, 1.0, 4 },
        { "infinite tempo", true, HUGE_VAL, 4 },
        { "time signature of 0", true, 120.0, 0 },
    };
    for (const auto& c : cases)
    {
        LooperRig rig;
        rig.hostPlaysFrom (1.0, 0.0, c.numerator);
        rig.params.isPlaying = c.playing;
        rig.params.bpm = c.bpm;
        rig.press ("R");
        rig.run (64);
        EXPECT_EQ (rig.looper.state, (int) phraseRecording) << c.name;
        rig.press ("R");
        rig.run (64);
        EXPECT_EQ (rig.looper.state, (int) phrasePlaying) << c.name;
    }
}

TEST (PhraseLooper, BarLinesStartAndCloseTheTakeWithinASample)
{
    struct Case
    {
        const char* name;
        double ppq, barStart;
        int numerator, denominator;
        double beatsToBar; // from the press to the next bar line
    };
    const Case cases[] = {
        { "mid-bar", 1.0, 0.0, 4, 4, 3.0 },
        { "pre-roll before the last bar start", -1.5, 0.0, 4, 4, 1.5 },
        { "two-bar count-in", -6.0, 0.0, 4, 4, 2.0 },
        { "3/4", 0.5, 0.0, 3, 4, 2.5 },
        { "6/8", 1.0, 0.0, 6, 8, 2.0 },
        { "bar start behind the position", 5.3, 4.0, 4, 4, 2.7 },
    };
    for (const auto& c : cases)
    {
        LooperRig rig;
        rig.hostPlaysFrom (c.ppq, c.barStart, c.numerator, c.denominator);
        const double barSamples = c.numerator * 4.0 / c.denominator / quarterNotesPerSample;
        const double startSample = c.beatsToBar / quarterNotesPerSample;

        rig.press ("R");
        const int firstRun = (int) startSample + 3000;
        rig.run (firstRun);
        ASSERT_EQ (rig.looper.state, (int) phraseRecording) << c.name;
        EXPECT_NEAR (firstRun - rig.looper.recordCount, startSample, 1.0) << c.name;

        // A press half a bar into the take closes it at the next bar line.
        rig.press ("R");
        rig.run ((int) (barSamples * 1.25));
        EXPECT_EQ (rig.looper.state, (int) phrasePlaying) << c.name;
        EXPECT_NEAR (rig.looper.length, barSamples, 1.0) << c.name;
    }
}

// At 120 BPM in 4/4 a bar is 96000 samples at 48 kHz: a bar-quantised take
// is exactly one bar long, or two, wherever the host's clock stands when it
// starts, so that it keeps in step with the host pass after pass.
TEST (PhraseLooper, BarQuantisedLoopsAreWholeBarsExactly)
{
    struct Case
    {
        int samplesToBar; // from the first block to the bar line that starts the take
        int pressAfter;   // samples into the take when the close is pressed
        int bars;
    };
    const Case cases[] = { { 1, 48000, 1 }, { 37, 48000, 1 }, { 1000, 48000, 1 }, { 12345, 48000, 1 }, { 47999, 48000, 1 }, { 95999, 48000, 1 }, { 300, 144000, 2 }, { 77777, 144000, 2 } };
    for (const auto& c : cases)
    {
        LooperRig rig;
        rig.hostPlaysFrom (4.0 - c.samplesToBar * quarterNotesPerSample);
        rig.press ("R");
        rig.run (c.samplesToBar + c.pressAfter);
        ASSERT_EQ (rig.looper.state, (int) phraseRecording) << c.samplesToBar;
        rig.press ("R");
        rig.run (96000 * c.bars);
        EXPECT_EQ (rig.looper.state, (int) phrasePlaying) << c.samplesToBar;
        EXPECT_EQ (rig.looper.length, 96000 * c.bars) << c.samplesToBar << " samples to the bar";
    }
}

TEST (PhraseLooper, CapacityCloseLeavesNoCloseWaitingForTheBar)
{
    LooperRig rig (8192);
    rig.hostPlaysFrom (0.0); // on a bar line: the take starts at once
    rig.press ("R");
    rig.run (64);
    rig.press ("R"); // waits for the next bar, two seconds away
    rig.run (8192);
    ASSERT_EQ (rig.looper.state, (int) phrasePlaying);
    ASSERT_EQ (rig.looper.length, 8192 - 512);

    rig.run (2 * sampleRate);
    EXPECT_EQ (rig.looper.state, (int) phrasePlaying);
    EXPECT_EQ (rig.looper.length, 8192 - 512);
    EXPECT_FALSE (rig.looper.closePending);
}

TEST (PhraseLooper, PassFadeHalvesEveryPassAtEverySpeed)
{
    struct Case
    {
        int speed;
        bool reverse;
    };
    const Case cases[] = { { 0, false }, { 1, false }, { 2, false }, { 2, true }, { 0, true } };
    const int take = sampleRate; // the speed glide settles during the take
    for (const auto& c : cases)
    {
        LooperRig rig;
        rig.params.lpFade = 1.0f; // half the level per pass
        rig.params.lpSpeed = c.speed;
        rig.params.lpReverse = c.reverse;
        rig.press ("R");
        rig.run (take, 0.2f);
        rig.press ("R");
        rig.run (512, 0.2f); // the seam's tail continues the take
        const float speed = c.speed == 0 ? 0.5f : (float) c.speed;
        const int pass = (int) std::lround (take / speed);
        const auto out = rig.run (4 * pass - 512);
        // Pass p (from 0) started at p * pass - 512; the whole pass, seam
        // included, plays at 0.2 * 0.5^p.
        for (int p = 1; p < 4; ++p)
        {
            const size_t from = (size_t) (p * pass - 512 + 100), to = (size_t) ((p + 1) * pass - 512 - 100);
            const float expected = 0.2f * std::pow (0.5f, (float) p);
            EXPECT_NEAR (meanAbs (out, from, to), expected, 0.005f * expected) << "speed " << c.speed << " reverse " << c.reverse << " pass " << p;
            EXPECT_LT (peakAbs (out, from, to), 1.005f * expected) << "speed " << c.speed << " reverse " << c.reverse << " pass " << p;
        }
    }
}

TEST (PhraseLooper, ANewTakeNeverReplaysAClearedOne)
{
    struct Case
    {
        const char* name;
        int takeLength;
        const char* closeWith;
    };
    const Case cases[] = {
        { "take shorter than 1024 samples", 300, "R" },
        { "stop-close", 2000, "S" },
    };
    for (const auto& c : cases)
    {
        LooperRig rig;
        rig.press ("R");
        rig.run (5000, 0.5f);
        rig.press ("R");
        rig.run (6000, 0.5f); // a loud first loop, its seam recorded too
        rig.press ("C");
        rig.run (64);

        rig.press ("R");
        rig.run (c.takeLength); // a silent take
        rig.press (c.closeWith);
        rig.run (64);
        if (rig.looper.state == phraseStopped)
        {
            rig.press ("R");
            rig.run (64);
        }
        EXPECT_LT (peakAbs (rig.run (3 * 1024), 0, 3 * 1024), 1e-6f) << c.name;
    }
}

// A ramp take ends high and starts low: played plainly every wrap would jump
// by half the scale. Closed with a record press, the looper records the 512
// samples that follow the take and fades from them into the loop's start.
TEST (PhraseLooper, EveryWrapFadesFromTheRecordedTailIntoTheStart)
{
    const int take = 24000;
    std::vector<float> ramp (4 * take);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.5f * (float) i / (float) take; // carries on past the take into its tail

    LooperRig rig;
    rig.press ("R");
    rig.runSignal (std::vector<float> (ramp.begin(), ramp.begin() + take));
    rig.press ("R");
    const auto out = rig.runSignal (std::vector<float> (ramp.begin() + take, ramp.end()));

    // The fade turns half the scale over 512 samples: steps of at most
    // 0.5 × π / 1024 besides the ramp's own.
    float largestStep = 0.0f;
    for (size_t i = 1000; i < out.size(); ++i)
        largestStep = std::max (largestStep, std::abs (out[i] - out[i - 1]));
    EXPECT_LT (largestStep, 0.002f);
    EXPECT_NEAR (out[2 * take - 1], 0.5f, 1e-3f); // the passes still play the ramp
    EXPECT_NEAR (out[2 * take + 600], 0.5f * 600.0f / take, 1e-3f);
}

// An overdub goes where it is played: a pulse laid in mid-loop comes back
// one loop length later.
TEST (PhraseLooper, OverdubLandsAtThePlayPosition)
{
    const int take = sampleRate;
    LooperRig rig;
    rig.press ("R");
    rig.run (take);
    rig.press ("R");
    rig.run (20000);

    rig.press ("R"); // overdub from loop position 20000
    std::vector<float> dub (6000, 0.0f);
    addPulse (dub, 3000, 0.5f);
    rig.runSignal (dub);
    rig.press ("R");
    const auto out = rig.run (2 * take);

    const auto peaks = findPeaks (out, 0.25f);
    ASSERT_EQ (peaks.size(), 2u);
    // The pulse was played at loop position 23000, 6000 samples before this run.
    EXPECT_NEAR (peaks[0].at, take - 6000 + 3000, 1.0);
    EXPECT_NEAR (peaks[1].at - peaks[0].at, take, 1.0);
}

// While overdubbing the take is not faded, but the layer keeps
// 1 - 0.5 × lpFade² of itself on every pass it is dubbed over.
TEST (PhraseLooper, OverdubPassesFadeTheLayer)
{
    const int take = sampleRate / 2;
    for (float fade : { 0.0f, 0.5f, 1.0f })
    {
        LooperRig rig;
        rig.press ("R");
        rig.run (take, 0.2f);
        rig.press ("R");
        rig.run (take, 0.2f); // to the end of the first pass; the tail continues the take
        rig.params.lpFade = fade;
        rig.press ("R");
        rig.run (2 * take, 0.1f); // two passes dubbed
        rig.press ("R");
        const auto out = rig.run (take);

        const float keep = 1.0f - 0.5f * fade * fade;
        const float layer = softClip (keep * softClip (0.1f) + 0.1f);
        EXPECT_NEAR (meanAbs (out, 1000, (size_t) take - 1000), 0.2f + layer, 1e-4f) << "fade " << fade;
    }
}

// Undo erases the layer 32768 samples a call, from the loop's start: a layer
// still ahead of the erase must not be heard once undo is pressed.
TEST (PhraseLooper, UndoSilencesTheLayerBeforeTheEraseReachesIt)
{
    const int take = 40 * sampleRate;
    LooperRig rig;
    rig.press ("R");
    rig.run (take, 0.1f);
    rig.press ("R");
    rig.run (35 * sampleRate, 0.1f);
    rig.press ("R"); // dub seconds 35 to 39
    rig.run (4 * sampleRate, 0.2f);
    rig.press ("R");
    rig.run (take - 3 * sampleRate / 2); // to 37.5 s of the next pass, inside the layer
    ASSERT_NEAR (meanAbs (rig.run (64), 0, 64), 0.1f + softClip (0.2f), 1e-4f);

    rig.press ("U");
    // The erase reaches 37.5 s after 55 calls (73 ms); a short fade of the
    // layer may come first.
    const auto out = rig.run (sampleRate * 70 / 1000);
    EXPECT_NEAR (meanAbs (out, (size_t) sampleRate * 30 / 1000, out.size()), 0.1f, 1e-4f);
}

// The engine with the phrase looper on and its memory, nothing in the wet
// path, and the dry signal passing whole: output = input + playback.
class PhraseLooperEngineTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        freshLooperEngine();
    }

    void freshLooperEngine()
    {
        freshEngine();
        engine->allocateLooperMemory();
        installMode (*engine, 0, ScriptedMode::constant, 0.0f);
        params.mix = 0.0f;
        params.dryKill = false;
        params.lpOn = true;
        params.lpQuant = false;
        params.lpLevel = 1.0f;
    }

    void press (int EngineParams::*trigger) { params.*trigger = 1; }

    const EngineTelemetry& telemetry() const { return engine->telemetry; }
    double position() const { return (double) telemetry().phraseLooperProgress.load() * telemetry().phraseLooperSeconds.load() * sampleRate; }
};

TEST_F (PhraseLooperEngineTest, OneSecondTakeReplaysSampleExactlyEverySecond)
{
    // With "Only" the default reverb is bypassed and the looper still works.
    params.mix = 0.5f;
    params.trails = false;
    params.lpOnly = true;
    installMode (*engine, 0, ScriptedMode::constant, 0.25f); // would be heard if the wet path ran
    run (9600);

    std::vector<float> take (sampleRate);
    uint32_t seed = 99;
    for (auto& v : take)
        v = 0.3f * nextBipolarRandom (seed);
    press (&EngineParams::lpRecTrigger);
    runSignal (take);
    press (&EngineParams::lpRecTrigger);
    const auto out = run (3 * sampleRate);

    EXPECT_FLOAT_EQ (telemetry().phraseLooperSeconds.load(), 1.0f);
    // Once the 8 ms fade-in has ended, and away from each pass's seam, the
    // playback is the take itself.
    for (int pass = 0; pass < 3; ++pass)
        for (int i = pass == 0 ? 6000 : 512; i < sampleRate; ++i)
            ASSERT_NEAR (out[(size_t) (pass * sampleRate + i)], take[(size_t) i], 1e-6f) << "pass " << pass << " sample " << i;
}

TEST_F (PhraseLooperEngineTest, SpeedAndDirectionSetThePeriodAndTheOrder)
{
    struct Case
    {
        int lpSpeed;
        bool reverse;
        double speed;
    };
    const Case cases[] = { { 0, false, 0.5 }, { 1, false, 1.0 }, { 2, false, 2.0 }, { 1, true, -1.0 }, { 2, true, -2.0 } };
    for (const auto& c : cases)
    {
        freshLooperEngine();
        params.lpSpeed = c.lpSpeed;
        params.lpReverse = c.reverse;

        std::vector<float> take (sampleRate, 0.0f);
        addPulse (take, 10000, 0.5f);
        addPulse (take, 30000, 0.25f);
        press (&EngineParams::lpRecTrigger);
        runSignal (take);
        press (&EngineParams::lpRecTrigger);
        const auto out = run (5 * sampleRate);

        // The louder pulse marks each pass; the softer one follows it 20000
        // take samples later going forwards, 28000 going backwards.
        std::vector<int> loud, soft;
        for (const auto& peak : findPeaks (out, 0.1f))
            (peak.level > 0.37f ? loud : soft).push_back (peak.at);
        const double period = sampleRate / std::abs (c.speed);
        ASSERT_GE (loud.size(), 2u) << c.speed;
        for (size_t k = 1; k < loud.size(); ++k)
            EXPECT_NEAR (loud[k] - loud[k - 1], period, 2.0) << c.speed;
        const auto next = std::upper_bound (soft.begin(), soft.end(), loud[0]);
        ASSERT_NE (next, soft.end()) << c.speed;
        EXPECT_NEAR (*next - loud[0], (c.speed > 0 ? 20000.0 : 28000.0) / std::abs (c.speed), 2.0) << c.speed;
    }
}

TEST_F (PhraseLooperEngineTest, SpeedGlidesOverNinetyMilliseconds)
{
    press (&EngineParams::lpRecTrigger);
    run (2 * sampleRate, 0.1f);
    press (&EngineParams::lpRecTrigger);
    run (64);

    // From 1 to -2: the position follows the integral of -2 + 3 e^(-t / 90 ms).
    params.lpSpeed = 2;
    params.lpReverse = true;
    const double before = position();
    const int span = 4352;
    run (span);
    const double tau = 0.09 * sampleRate;
    const double expected = -2.0 * span + 3.0 * tau * (1.0 - std::exp (-span / tau));
    double moved = position() - before;
    if (moved > sampleRate)
        moved -= 2 * sampleRate;
    EXPECT_NEAR (moved, expected, 2.0);

    run (sampleRate);
    const double settled = position();
    run (640);
    double step = position() - settled;
    if (step > 0.0)
        step -= 2 * sampleRate;
    EXPECT_NEAR (step / 640.0, -2.0, 1e-3);
}

TEST_F (PhraseLooperEngineTest, OverdubUndoClearAndStop)
{
    const int take = sampleRate / 2;
    auto midLoopLevel = [&] {
        const auto out = run (take);
        return meanAbs (out, 1000, (size_t) take - 1000);
    };

    press (&EngineParams::lpRecTrigger);
    run (take, 0.2f);
    press (&EngineParams::lpRecTrigger);
    run (take - 64, 0.2f); // the tail continues the take; ends where the next pass begins
    run (64);
    EXPECT_NEAR (midLoopLevel(), 0.2f, 1e-4f);

    press (&EngineParams::lpRecTrigger); // overdub one pass of 0.1
    run (take, 0.1f);
    press (&EngineParams::lpRecTrigger);
    EXPECT_NEAR (midLoopLevel(), 0.2f + softClip (0.1f), 1e-4f);
    // The layer's start is copied behind the loop's end, where the seam
    // reads: the pass is level from its first sample.
    const auto dubbed = run (take);
    const auto [low, high] = std::minmax_element (dubbed.begin(), dubbed.end());
    EXPECT_NEAR (*low, 0.2f + softClip (0.1f), 1e-4f);
    EXPECT_NEAR (*high, 0.2f + softClip (0.1f), 1e-4f);

    press (&EngineParams::lpUndoTrigger);
    EXPECT_NEAR (midLoopLevel(), 0.2f, 1e-4f);
    EXPECT_EQ (telemetry().phraseLooperState.load(), (int) phrasePlaying);

    // Stop: an 8 ms fade while the position stands still.
    run (take / 2);
    const float progress = telemetry().phraseLooperProgress.load();
    press (&EngineParams::lpStopTrigger);
    const auto stopped = run (sampleRate / 10);
    EXPECT_NEAR (stopped[384] / 0.2f, std::exp (-1.0f), 0.01f);
    EXPECT_EQ (stopped.back(), 0.0f);
    EXPECT_EQ (telemetry().phraseLooperState.load(), (int) phraseStopped);
    EXPECT_EQ (telemetry().phraseLooperProgress.load(), progress);

    // Rec plays again from the start; clear empties the looper at once and
    // fades the playback out as stop does.
    press (&EngineParams::lpRecTrigger);
    run (take);
    EXPECT_NEAR (midLoopLevel(), 0.2f, 1e-4f);
    run (take / 2);
    press (&EngineParams::lpClearTrigger);
    const auto cleared = run (sampleRate / 10);
    EXPECT_EQ (telemetry().phraseLooperState.load(), (int) phraseEmpty);
    EXPECT_EQ (telemetry().phraseLooperSeconds.load(), 0.0f);
    EXPECT_NEAR (cleared[384] / 0.2f, std::exp (-1.0f), 0.01f);
    EXPECT_EQ (cleared.back(), 0.0f);
}

TEST_F (PhraseLooperEngineTest, BeforeTheEffectThePlaybackGoesThroughTheWetPath)
{
    for (bool pre : { false, true })
    {
        freshLooperEngine();
        installMode (*engine, 0, ScriptedMode::passThrough);
        params.mix = 1.0f;
        params.dryKill = true; // only the wet path and what follows it are heard
        params.lpPre = pre;

        std::vector<float> take (sampleRate / 2, 0.0f);
        addPulse (take, 12000, 0.5f, 512);
        press (&EngineParams::lpRecTrigger);
        runSignal (take);
        press (&EngineParams::lpRecTrigger);
        const float heard = peakAbs (run (sampleRate / 2), 0, (size_t) sampleRate / 2);
        EXPECT_NEAR (heard, 0.5f, 0.01f) << "pre " << pre;

        // With the wet path muted only a looper after it is still heard.
        params.wetOn = false;
        run (sampleRate / 10);
        const float muted = peakAbs (run (sampleRate / 2), 0, (size_t) sampleRate / 2);
        EXPECT_NEAR (muted, pre ? 0.0f : 0.5f, 0.01f) << "pre " << pre;
    }
}

TEST_F (PhraseLooperEngineTest, CapacityIsSixtySecondsLessTheSeam)
{
    press (&EngineParams::lpRecTrigger);
    for (int second = 0; second < 61; ++second)
        run (sampleRate);
    EXPECT_EQ (telemetry().phraseLooperState.load(), (int) phrasePlaying);
    EXPECT_FLOAT_EQ (telemetry().phraseLooperSeconds.load(), (float) (60 * sampleRate - 512) / (float) sampleRate);
}

TEST_F (PhraseLooperEngineTest, PrepareAndTheTimerNeverReplaceTheMemoryTogether)
{
    // The timer keeps asking for the memory, which allocates whenever there is
    // none, while a host thread prepares at alternating rates: each prepare
    // must leave exactly its own memory behind, owned and published. A stress
    // test: with the two unserialised it fails in about two runs of five.
    SoundEngine shared;
    shared.prepare (16000.0, 64);
    shared.allocateLooperMemory();
    std::atomic<bool> done { false };
    std::thread timer ([&] {
        while (! done.load())
            shared.allocateLooperMemory();
    });
    int wrongMemories = 0;
    for (int round = 0; round < 40; ++round)
    {
        const double rate = round % 2 == 0 ? 24000.0 : 16000.0;
        shared.prepare (rate, 64);
        const auto* memory = SoundEngineTestAccess::looperMemory (shared);
        if (memory == nullptr || ! SoundEngineTestAccess::ownsPublishedMemory (shared) || memory->capacity != (int) (rate * 60.0) || memory->firstLeft.size() != (size_t) memory->capacity + 1024)
            ++wrongMemories;
    }
    done = true;
    timer.join();
    EXPECT_EQ (wrongMemories, 0);
}

#if defined(__linux__)
TEST_F (PhraseLooperEngineTest, AllocationTouchesEveryPageOfTheMemory)
{
    engine->allocateLooperMemory();
    auto* memory = SoundEngineTestAccess::looperMemory (*engine);
    ASSERT_NE (memory, nullptr);
    const auto page = (uintptr_t) sysconf (_SC_PAGESIZE);
    for (auto* buffer : { &memory->firstLeft, &memory->firstRight, &memory->layerLeft, &memory->layerRight })
    {
        const auto begin = (uintptr_t) buffer->data() & ~(page - 1);
        const auto end = (uintptr_t) (buffer->data() + buffer->size());
        std::vector<unsigned char> resident ((end - begin + page - 1) / page);
        ASSERT_EQ (mincore ((void*) begin, end - begin, resident.data()), 0);
        const auto missing = std::count_if (resident.begin(), resident.end(), [] (unsigned char r) { return (r & 1) == 0; });
        EXPECT_EQ (missing, 0);
    }
}
#endif
