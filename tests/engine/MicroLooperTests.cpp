#include "EngineTestSupport.h"
#include "ReverbTestSupport.h"
#include "dsp/KaiserSinc.h"

#include <cmath>
#include <complex>
#include <functional>

using namespace qv;
using qv::reverbtest::rms;
using qv::reverbtest::tonePower;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int sr = 48000;
constexpr int fullLoop = 124800; // 2.6 s at 48 kHz
// A ramp of this slope marks every loop sample with its own value.
constexpr float rampSlope = 1e-5f;

struct Stereo
{
    std::vector<float> left, right;
};

// The micro-looper heard alone: the wet mode is silent, the loop reaches the
// output straight (routing "Input"), and with the wet mode off the onset
// detector hears nothing, so ENV never stutters unless a test wants it to.
class MicroLooperTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        isolate();
    }

    void isolate()
    {
        installMode (*engine, 0, ScriptedMode::constant, 0.0f);
        params.classic = false;
        params.routing = 0;
        params.wetOn = false;
    }

    void restart()
    {
        freshEngine();
        isolate();
        clock = 0;
    }

    // Runs numSamples through in 64-sample calls; input (left, right) by the
    // running sample count of the engine.
    Stereo render (int numSamples, const std::function<void (long, float&, float&)>& input)
    {
        Stereo out;
        out.left.resize ((size_t) numSamples);
        out.right.resize ((size_t) numSamples);
        float l[64], r[64];
        for (int done = 0; done < numSamples; done += 64)
        {
            const int n = std::min (64, numSamples - done);
            for (int i = 0; i < n; ++i)
                input (clock + i, l[i], r[i]);
            engine->process (l, r, n, params);
            std::copy (l, l + n, out.left.begin() + done);
            std::copy (r, r + n, out.right.begin() + done);
            clock += n;
        }
        return out;
    }

    Stereo silence (int numSamples)
    {
        return render (numSamples, [] (long, float& l, float& r) { l = r = 0.0f; });
    }

    long clock = 0;
};

// The same sine on both sides.
std::function<void (long, float&, float&)> sine (double hz, float amplitude)
{
    return [=] (long n, float& l, float& r) {
        l = r = amplitude * (float) std::sin (2.0 * pi * hz * (double) n / sr);
    };
}

// A sine of 300 Hz on the left and the position ramp on the right.
void sineAndRamp (long n, float& l, float& r)
{
    l = 0.5f * (float) std::sin (2.0 * pi * 300.0 * (double) n / sr);
    r = rampSlope * (float) n;
}

std::vector<size_t> clickPositions (const std::vector<float>& x, float threshold)
{
    std::vector<size_t> found;
    for (size_t i = 1; i + 1 < x.size(); ++i)
        if (x[i] > threshold && x[i] >= x[i - 1] && x[i] > x[i + 1])
            found.push_back (i);
    return found;
}

double zeroCrossingFrequency (const std::vector<float>& x, size_t from, size_t to)
{
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        crossings += (x[i - 1] < 0.0f) != (x[i] < 0.0f);
    return crossings * 0.5 * sr / (double) (to - from);
}

// The middle value of x[from, to): where a stutter sits, whatever its
// crossfades do.
float medianOf (const std::vector<float>& x, size_t from, size_t to)
{
    std::vector<float> part (x.begin() + (long) from, x.begin() + (long) to);
    std::nth_element (part.begin(), part.begin() + (long) part.size() / 2, part.end());
    return part[part.size() / 2];
}

double maxStep (const std::vector<float>& x, size_t from, size_t to)
{
    double m = 0.0;
    for (size_t i = from + 1; i < to; ++i)
        m = std::max (m, (double) std::abs (x[i] - x[i - 1]));
    return m;
}
} // namespace

TEST_F (MicroLooperTest, CapturesTheLastStretchHeardAtTheLengthItIsSetTo)
{
    struct Case
    {
        const char* name;
        bool half;
        int chSync;
        bool sync;
        float wetTime;
        int expected;
        float length = 1.0f;
        int clickBefore = 1000; // samples before the switch
    };
    // The wet time gives the lock: free at 0 it is 12 ms, synced at 1 two bars
    // of 120 bpm (4 s); both lie outside the lock's limits. TAPE's length knob
    // keeps 32^length / 32 of the capture, from its start.
    const Case cases[] = {
        { "full", false, 0, true, 0.5f, fullLoop },
        { "half", true, 0, true, 0.5f, fullLoop / 2 },
        { "lock below its floor", false, 1, false, 0.0f, 2048 },
        { "lock above the ring", false, 1, true, 1.0f, fullLoop },
        { "lock over half", true, 1, false, 0.0f, 2048 },
        { "tape at half length", false, 0, true, 0.5f, 22061, 0.5f, fullLoop - 1000 }, // sqrt (32) / 32 of it
    };
    for (const auto& c : cases)
    {
        restart();
        params.loopHalf = c.half;
        params.chSync = c.chSync;
        params.sync = c.sync;
        params.wetTime = c.wetTime;
        params.loopLength = c.length;
        // One click inside the loop, over a faint bed that keeps the engine
        // from sleeping (and the ring from missing what it hears).
        const long switchAt = 3 * sr;
        render ((int) switchAt, [&] (long n, float& l, float& r) { l = r = n == switchAt - c.clickBefore ? 1.0f : 1e-4f; });
        params.loopOn = true;
        const auto out = silence (3 * fullLoop + 4096);

        const auto clicks = clickPositions (out.left, 0.3f);
        ASSERT_GE (clicks.size(), 3u) << c.name;
        EXPECT_EQ ((int) (clicks[2] - clicks[1]), c.expected) << c.name;
        EXPECT_NEAR (engine->telemetry.microLoopSeconds.load(), c.expected / (float) sr, 1e-6f) << c.name;
    }
}

TEST_F (MicroLooperTest, SwitchedOnEarlyTheLoopHoldsTheClearedRingBeforeWhatWasHeard)
{
    // On after 1 s: the loop is 1.6 s of the cleared ring, then the second heard.
    render (sr, [] (long n, float& l, float& r) { l = r = n == sr / 2 ? 1.0f : 0.0f; });
    params.loopOn = true;
    const auto out = silence (fullLoop + 4096);
    const int silentPart = fullLoop - sr;
    EXPECT_EQ (rms (out.left.data(), silentPart - 64), 0.0);
    const auto clicks = clickPositions (out.left, 0.3f);
    ASSERT_EQ (clicks.size(), 1u);
    EXPECT_NEAR ((double) clicks[0], silentPart + sr / 2, 16.0);
}

// Speed from the ramp (signed), pitch from the sine (never signed). A frozen
// stretch repeats one grain's span, which has no pitch to measure (0).
TEST_F (MicroLooperTest, EachPlayModeMovesAtTheSpeedItsModifyGives)
{
    struct Case
    {
        int mode;
        float modify, speed, pitch;
    };
    const Case cases[] = {
        { microLoopTape, 0.0f, -4.0f, 4.0f },
        { microLoopTape, 0.5f, 0.5f, 0.5f },
        { microLoopTape, 1.0f, 4.0f, 4.0f },
        { microLoopStretch, 0.0f, -1.0f, 1.0f },
        { microLoopStretch, 0.49f, 0.0f, 0.0f },
        { microLoopStretch, 0.5f, 0.0f, 0.0f },
        { microLoopStretch, 0.51f, 0.0f, 0.0f },
        { microLoopStretch, 0.53f, 0.06f, 0.0f },
        { microLoopStretch, 1.0f, 1.0f, 1.0f },
        { microLoopEnv, 0.0f, 1.0f, 1.0f },
        { microLoopEnv, 0.5f, 1.0f, 1.0f },
        { microLoopEnv, 1.0f, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        restart();
        params.loopMode = c.mode;
        params.loopModify = c.modify;
        // Short grains, so a frozen stretch stays on one spot.
        params.loopLength = c.mode == microLoopStretch ? 0.0f : 1.0f;
        render (3 * sr, sineAndRamp);
        params.loopOn = true;
        const auto out = silence (sr);

        // Past the tape's speed glide, clear of the loop's wrap; long enough for
        // grains to average out.
        const bool tape = c.mode == microLoopTape;
        const size_t from = (size_t) ((tape ? 0.4 : 0.1) * sr), to = (size_t) ((tape ? 0.5 : 0.9) * sr);
        const double moved = (out.right[to] - out.right[from]) / rampSlope / (double) (to - from);
        EXPECT_NEAR (moved, c.speed, 0.01 + 0.01 * std::abs (c.speed)) << c.mode << " " << c.modify;
        if (c.pitch > 0.0f)
            EXPECT_NEAR (zeroCrossingFrequency (out.left, from, to), 300.0 * c.pitch, 15.0 * c.pitch) << c.mode << " " << c.modify;
    }
}

TEST_F (MicroLooperTest, AFrozenStretchStaysOnOneSpot)
{
    params.loopMode = microLoopStretch;
    params.loopModify = 0.5f;
    params.loopLength = 0.0f;
    render (3 * sr, sineAndRamp);
    params.loopOn = true;
    const auto out = silence (2 * sr);
    // Two seconds of play cover no more of the loop than two short grains.
    const auto [low, high] = std::minmax_element (out.right.begin() + sr / 10, out.right.end());
    EXPECT_LT ((*high - *low) / rampSlope, 400.0f);
    EXPECT_GT (rms (out.left.data() + sr, sr), 0.1);
}

TEST_F (MicroLooperTest, TheLoopWrapsWithoutAStep)
{
    // 437 Hz does not fit the loop a whole number of times, so a plain wrap
    // would jump; the seam must keep every step within the sine's own slope.
    const double amplitude = 0.5;
    for (float modify : { 0.6875f, 1.0f })
    {
        restart();
        params.loopHalf = true;
        params.loopModify = modify;
        render (2 * sr, [&] (long n, float& l, float& r) { l = r = (float) (amplitude * std::sin (2.0 * pi * 437.0 * (double) n / sr)); });
        params.loopOn = true;
        const auto out = silence (2 * fullLoop);
        const double speed = MicroLooper::tapeSpeedForAmount (modify);
        const double slope = amplitude * 2.0 * pi * 437.0 * speed / sr;
        EXPECT_LT (maxStep (out.left, 2048, out.left.size()), 1.2 * slope) << modify;
    }
}

// At 4x a 10 kHz tone would come out at 40 kHz and fold back to 8 kHz; the
// band-limited read removes it, while 3 kHz still comes out at 12 kHz.
TEST_F (MicroLooperTest, FastTapeDoesNotFoldTonesAboveItsBandBack)
{
    struct Case
    {
        double hz;
        bool passes;
    };
    for (const auto& c : { Case { 3000.0, true }, Case { 10000.0, false } })
    {
        restart();
        params.loopModify = 1.0f;
        render (3 * sr, [&] (long n, float& l, float& r) { l = r = 0.5f * (float) std::sin (2.0 * pi * c.hz * (double) n / sr); });
        params.loopOn = true;
        const auto out = silence (sr);
        const double level = rms (out.left.data() + sr / 2, sr / 4);
        if (c.passes)
            EXPECT_GT (level, 0.3) << c.hz;
        else
            EXPECT_LT (level, 0.002) << c.hz;
    }
}

// One pass of overdub keeps 0.55 + 0.45 × loopFade of the loop under the new
// layer, none of it with noDub. The layer also goes into the samples before
// the loop's start, which the seam fades into at the loop's end.
TEST_F (MicroLooperTest, NoDubReplacesTheLoopWhereOverdubLayersOnIt)
{
    struct Case
    {
        bool noDub;
        float loopFade, kept;
    };
    for (const auto& c : { Case { false, 1.0f, 1.0f }, Case { false, 0.0f, 0.55f }, Case { true, 1.0f, 0.0f } })
    {
        restart();
        params.loopHalf = true;
        params.noDub = c.noDub;
        params.loopFade = c.loopFade;
        render (2 * sr, sine (300.0, 0.2f));
        params.loopOn = params.loopDub = true;
        render (fullLoop / 2, sine (1000.0, 0.1f)); // exactly one pass
        params.loopDub = false;
        const auto out = silence (fullLoop / 2); // the next pass, from its start

        // Both tones fit whole cycles into the pass and into its last 480 samples.
        auto amplitude = [&] (double hz, size_t from, int n) {
            return std::sqrt (tonePower (out.left.data() + from, n, hz, sr) * 4.0);
        };
        const int n = (int) out.left.size();
        SCOPED_TRACE (testing::Message() << "noDub " << c.noDub << " loopFade " << c.loopFade);
        EXPECT_NEAR (amplitude (1000.0, 0, n), 0.1, 0.003);
        EXPECT_NEAR (amplitude (300.0, 0, n), 0.2 * c.kept, 0.003);
        EXPECT_NEAR (amplitude (1000.0, (size_t) n - 480, 480), 0.1, 0.005);
    }
}

TEST_F (MicroLooperTest, NoDubWithClassicIsSilentWhileOverdubbing)
{
    params.classic = true;
    params.noDub = true;
    params.loopHalf = true;
    render (2 * sr, [] (long n, float& l, float& r) { l = r = 0.5f * (float) std::sin (2.0 * pi * 300.0 * (double) n / sr); });
    params.loopOn = true;
    EXPECT_GT (rms (silence (sr / 2).left.data() + 4800, sr / 4), 0.05);
    params.loopDub = true;
    const auto dubbing = silence (sr / 2);
    EXPECT_LT (rms (dubbing.left.data() + 4800, sr / 4), 1e-6);
}

// Classic wears the loop as it plays: each pass goes through a one-pole
// low-pass at 11 kHz and a gain of 0.9996 × 1.02. ENV, which has no chop,
// plays it plainly while nothing opens its gate.
TEST_F (MicroLooperTest, ClassicWearsEveryPassAboveElevenKilohertz)
{
    params.classic = true;
    params.loopMode = microLoopEnv;
    params.loopHalf = true;
    render (2 * sr, sine (8000.0, 0.1f));
    params.loopOn = true;
    const int pass = fullLoop / 2;
    const auto out = silence (3 * pass);

    const double a = 1.0 - std::exp (-2.0 * pi * 11000.0 / sr), w = 2.0 * pi * 8000.0 / sr;
    const double perPass = 0.9996 * 1.02 * a / std::abs (std::complex<double> (1.0, 0.0) - (1.0 - a) * std::polar (1.0, -w));
    auto level = [&] (int p) {
        return std::sqrt (tonePower (out.left.data() + p * pass + 12000, 24000, 8000.0, sr));
    };
    EXPECT_NEAR (level (2) / level (1), perPass, 0.01);
}

// Classic chops the tape: the length knob sets the chop from 1 Hz to 24 Hz,
// and the gate is open for a little over half of each cycle.
TEST_F (MicroLooperTest, ClassicTapeIsChoppedAtTheRateTheLengthSets)
{
    for (float length : { 0.5f, 1.0f })
    {
        restart();
        params.classic = true;
        params.loopLength = length;
        render (3 * sr, [] (long, float& l, float& r) { l = r = 0.25f; });
        params.loopOn = true;
        const auto out = silence (2 * sr);
        int risingEdges = 0, open = 0;
        for (size_t i = 1; i < out.left.size(); ++i)
        {
            risingEdges += out.left[i] > 0.125f && out.left[i - 1] <= 0.125f;
            open += out.left[i] > 0.125f;
        }
        EXPECT_NEAR (risingEdges / 2.0, std::pow (24.0, length), 1.0) << length;
        EXPECT_NEAR (open / (double) out.left.size(), 0.55, 0.03) << length;
    }
}

// A slice that starts in the last, partial stretch of the loop runs on past
// the loop end into its start and must still repeat.
TEST_F (MicroLooperTest, EnvRepeatsASliceThatRunsPastTheLoopEnd)
{
    params.wetOn = true; // the onset detector hears the input
    params.loopMode = microLoopEnv;
    params.loopModify = 0.0f;    // threshold 0.3: only the loud input opens the gate
    params.loopLength = 0.72f;   // slices of about 150 ms; the last one overhangs the end
    const float slope = 1.5e-6f; // quiet enough never to open the gate
    render (3 * sr, [&] (long n, float& l, float& r) { l = r = slope * (float) n; });
    const float firstValue = slope * (float) (3 * sr - fullLoop);
    auto loopPosition = [&] (float v) {
        return (v - firstValue) / slope;
    };

    params.loopOn = true;
    silence (fullLoop - 1000);
    const auto out = render (sr, [] (long, float& l, float& r) { l = r = 0.8f; });

    // Find the wrap into the loop start, then the slice's next repeat back at the end.
    size_t wrap = 0;
    for (size_t i = 0; i < out.left.size() && wrap == 0; ++i)
        if (loopPosition (out.left[i]) < 3000.0f)
            wrap = i;
    ASSERT_GT (wrap, 0u);
    bool repeated = false;
    for (size_t i = wrap; i < std::min (out.left.size(), wrap + (size_t) (0.3 * sr)); ++i)
        repeated = repeated || loopPosition (out.left[i]) > (float) (fullLoop - 12000);
    EXPECT_TRUE (repeated);
}

TEST_F (MicroLooperTest, EnvStuttersOnlyAboveItsThresholdAndStopsBelowMostOfIt)
{
    // The input's level is held at one value, then at another; the threshold
    // is 0.3 at modify 0, 0.0134 at modify 0.5 and 0.0006 at modify 1. Once
    // open, the gate stays open down to 55 % of it.
    struct Case
    {
        float modify, firstLevel, secondLevel;
        bool stutters; // in the second stretch
    };
    const Case cases[] = {
        { 1.0f, 0.02f, 0.02f, true },
        { 0.0f, 0.02f, 0.02f, false },
        { 0.5f, 0.02f, 0.0094f, true },  // 70 % of the threshold
        { 0.5f, 0.02f, 0.0060f, false }, // 45 %
    };
    for (const auto& c : cases)
    {
        restart();
        params.loopMode = microLoopEnv;
        params.loopModify = c.modify;
        params.loopLength = 0.3f; // slices of about 18 ms
        render (3 * sr, [] (long n, float& l, float& r) { l = 0.0f, r = rampSlope * (float) n; });
        params.loopOn = true;
        params.wetOn = true; // the onset detector hears the input from now on
        // A steady offset: the detector's level is the offset itself.
        auto held = [] (float level) {
            return [level] (long, float& l, float& r) {
                l = r = level;
            };
        };
        render (sr * 3 / 10, held (c.firstLevel));
        const auto out = render (sr * 6 / 10, held (c.secondLevel));
        // A stutter keeps returning to one slice; a plain play moves on. The
        // detector's level takes about 0.3 s to fall to the second value.
        const double covered = (medianOf (out.right, sr * 55 / 100, sr * 6 / 10) - medianOf (out.right, sr * 35 / 100, sr * 4 / 10)) / rampSlope / (0.2 * sr);
        if (c.stutters)
            EXPECT_LT (std::abs (covered), 0.2) << c.modify << " " << c.secondLevel;
        else
            EXPECT_NEAR (covered, 1.0, 0.01) << c.modify << " " << c.secondLevel;
    }
}

// A repeating slice is as long as the length knob sets, 4 ms × 150^length,
// and every jump back crossfades, so a sine in the loop never steps.
TEST_F (MicroLooperTest, EnvRepeatsSlicesOfItsLengthWithoutAStep)
{
    for (auto [length, slice] : { std::pair { 0.3f, 863 }, std::pair { 0.6f, 3881 } })
    {
        restart();
        params.loopMode = microLoopEnv;
        params.loopModify = 1.0f;
        params.loopLength = length;
        render (3 * sr, sineAndRamp);
        params.loopOn = true;
        params.wetOn = true;
        const auto out = render (sr, [] (long n, float& l, float& r) { l = r = (n / 16) % 2 == 0 ? 0.02f : -0.02f; });

        // Each stretch of a slice's length replays the one before.
        float mismatch = 0.0f;
        for (size_t i = sr / 4; i + (size_t) slice < out.right.size(); ++i)
            mismatch = std::max (mismatch, std::abs (out.right[i + (size_t) slice] - out.right[i]));
        EXPECT_LT (mismatch, 1e-5f) << length;
        // The sine's own steps are at most 0.5 × 2π × 300 / 48000; the
        // crossfade adds little.
        EXPECT_LT (maxStep (out.left, sr / 4, out.left.size()), 0.03) << length;
    }
}

// At full depth the left side is the loop's mono sum played from the mirrored
// position, so it runs backwards while the right runs forwards; the fast
// read (4x) and the cubic read (1x) both.
TEST_F (MicroLooperTest, TapeAutoPanPlaysTheMirroredPositionOnTheLeft)
{
    for (float modify : { 0.6875f, 1.0f })
    {
        restart();
        params.spread = true;
        params.width = 1.0f;
        params.loopModify = modify;
        render (3 * sr, [] (long n, float& l, float& r) { l = r = rampSlope * (float) n; });
        params.loopOn = true;
        const auto out = silence (sr / 2);
        const double speed = MicroLooper::tapeSpeedForAmount (modify);
        const size_t from = (size_t) (0.4 * sr), to = (size_t) (0.45 * sr);
        const double right = (out.right[to] - out.right[from]) / rampSlope / (double) (to - from);
        const double left = (out.left[to] - out.left[from]) / rampSlope / (double) (to - from);
        EXPECT_NEAR (right, speed, 0.02 * speed) << modify;
        EXPECT_NEAR (left, -speed, 0.02 * speed) << modify;
    }
}

// ENV pans only while a slice repeats: a mono loop stays centred while the
// gate is shut and swings once the input opens it.
TEST_F (MicroLooperTest, EnvAutoPanMovesOnlyWhileASliceRepeats)
{
    for (bool stutter : { false, true })
    {
        restart();
        params.loopMode = microLoopEnv;
        params.loopModify = 1.0f;
        params.loopLength = 0.3f;
        params.spread = true;
        params.width = 1.0f;
        render (3 * sr, [] (long n, float& l, float& r) { l = r = 0.5f * (float) std::sin (2.0 * pi * 300.0 * (double) n / sr); });
        params.loopOn = true;
        params.wetOn = stutter;
        const auto out = render (sr / 2, [] (long n, float& l, float& r) { l = r = (n / 16) % 2 == 0 ? 0.02f : -0.02f; });
        std::vector<float> difference (out.left.size());
        for (size_t i = 0; i < difference.size(); ++i)
            difference[i] = out.left[i] - out.right[i];
        const double spread = rms (difference.data() + sr / 10, sr / 4);
        if (stutter)
            EXPECT_GT (spread, 0.05);
        else
            EXPECT_LT (spread, 1e-6);
    }
}

// A DC loop shows the auto-pan alone: the left side is louder while the pan
// sits left, so the sides swap every half turn. ENV turns once every two
// slices, STRETCH at 0.5 × |speed| + 0.05 Hz.
TEST_F (MicroLooperTest, AutoPanTurnsAtItsRate)
{
    struct Case
    {
        int mode;
        float length;
        double halfTurn; // samples
    };
    const Case cases[] = {
        { microLoopEnv, 0.3f, 863.0 },                 // the slice length
        { microLoopStretch, 0.3f, sr / (2.0 * 0.55) }, // modify 1: speed 1
    };
    for (const auto& c : cases)
    {
        restart();
        params.loopMode = c.mode;
        params.loopModify = 1.0f;
        params.loopLength = c.length;
        params.spread = true;
        params.width = 1.0f;
        render (3 * sr, [] (long, float& l, float& r) { l = r = 0.25f; });
        params.loopOn = true;
        params.wetOn = true; // ENV's gate opens on the input
        const auto out = render (3 * sr, [] (long n, float& l, float& r) { l = r = (n / 16) % 2 == 0 ? 0.02f : -0.02f; });

        std::vector<size_t> swaps;
        for (size_t i = sr / 10 + 1; i < out.left.size(); ++i)
            if ((out.left[i] > out.right[i]) != (out.left[i - 1] > out.right[i - 1]))
                swaps.push_back (i);
        ASSERT_GE (swaps.size(), 3u) << c.mode;
        const double mean = (double) (swaps.back() - swaps.front()) / (double) (swaps.size() - 1);
        EXPECT_NEAR (mean, c.halfTurn, 0.002 * c.halfTurn) << c.mode;
    }
}

// A new tape speed is reached on a 55 ms glide: switched on at half speed,
// the tape starts from normal speed.
TEST_F (MicroLooperTest, TapeSpeedGlidesToItsStep)
{
    params.loopModify = 0.5f; // +0.5
    render (3 * sr, sineAndRamp);
    params.loopOn = true;
    const auto out = silence (sr / 5);

    // Past the 6 ms fade-in, samples 2880 to 5760 move by the sum of
    // 0.5 + 0.5 × c^i, c = exp (-1 / (0.055 × 48000)).
    const double c = std::exp (-1.0 / (0.055 * sr));
    double expected = 0.0;
    for (int i = 2880; i < 5760; ++i)
        expected += 0.5 + 0.5 * std::pow (c, i);
    EXPECT_NEAR ((out.right[5760] - out.right[2880]) / rampSlope, expected, 3.0);
}

TEST_F (MicroLooperTest, TelemetryFollowsTheLooper)
{
    render (3 * sr, sineAndRamp);
    EXPECT_EQ (engine->telemetry.microLoopState.load(), (int) microLoopListening);
    EXPECT_EQ (engine->telemetry.microLoopProgress.load(), 0.0f);
    params.loopOn = true;
    silence (fullLoop / 4);
    EXPECT_EQ (engine->telemetry.microLoopState.load(), (int) microLoopLooping);
    EXPECT_NEAR (engine->telemetry.microLoopProgress.load(), 0.25f, 0.01f);
    params.loopDub = true;
    silence (64);
    EXPECT_EQ (engine->telemetry.microLoopState.load(), (int) microLoopOverdub);
}

// Input + Loop feeds the wet mode the input and the loop; Loop feeds it the
// loop alone; either way the direct part is scaled by directLoop.
TEST_F (MicroLooperTest, RoutingFeedsTheWetPathFromTheLoop)
{
    struct Case
    {
        int routing;
        float expected;
    };
    // Loop 0.25 (0.125 heard plus the mode's pass-through of it), input 0.1.
    const Case cases[] = { { 0, 0.1f + 0.25f }, { 1, 0.1f + 0.25f + 0.5f * 0.25f }, { 2, 0.25f + 0.5f * 0.25f } };
    for (const auto& c : cases)
    {
        restart();
        installMode (*engine, 0, ScriptedMode::passThrough);
        params.wetOn = true;
        params.routing = c.routing;
        params.directLoop = 0.5f;
        render (3 * sr, [] (long, float& l, float& r) { l = r = 0.125f; });
        params.loopOn = true;
        const auto out = render (sr / 4, [] (long, float& l, float& r) { l = r = 0.1f; });
        EXPECT_NEAR (out.left.back(), c.expected, 1e-4f) << c.routing;
    }
}

TEST (KaiserSincTable, MatchesTheWindowedSincItTabulates)
{
    const KaiserSincTable table;
    const double i0Beta = std::cyl_bessel_i (0.0, 7.0);
    for (int i : { 0, 1, 256, 511, 512, 700, 1536, 2047, 3000, 3071 })
    {
        const double t = i / 512.0;
        const double sinc = i == 0 ? 1.0 : std::sin (pi * t) / (pi * t);
        const double e = t / 6.0;
        const double expected = sinc * std::cyl_bessel_i (0.0, 7.0 * std::sqrt (1.0 - e * e)) / i0Beta;
        EXPECT_NEAR (table.point (i), expected, 1e-6) << i;
    }
    EXPECT_EQ (table.point (3072), 0.0f);
    EXPECT_EQ (table.at (3072.5f), 0.0f);
    EXPECT_NEAR (table.at (0.5f), 0.5 * (table.point (0) + table.point (1)), 1e-7);

    // The laid-out weights of a whole-number rate are the table's own.
    const KaiserSincPhases atFour (table, 4);
    float weights[48];
    for (float f : { 0.0f, 0.3f, 0.77f })
    {
        atFour.weights (f, weights);
        for (int t = 0; t < 48; ++t)
            EXPECT_NEAR (weights[t], table.at (std::abs ((float) (t - 23) - f) * 128.0f), 2e-7f) << f << " " << t;
    }
}
