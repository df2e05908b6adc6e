#include "EngineTestSupport.h"
#include "ReverbTestSupport.h"
#include "modes/GlideMode.h"
#include "modes/MosaicMode.h"
#include "modes/SeqMode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <vector>

using namespace qv;
using qv::reverbtest::rms;
using qv::reverbtest::tonePower;
using qv::reverbtest::whiteNoise;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double twoPi = 6.283185307179586;
constexpr int mosaic = 3, seq = 4, glide = 5;

// Synced steps at the default 120 bpm, by division row.
constexpr int step3000 = 0, step6000 = 2;

std::vector<float> sine (int n, double frequency, float amplitude = 0.5f)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (twoPi * frequency * i / sampleRate);
    return x;
}

// Frequency from the zero crossings between from and to, interpolated.
double measuredFrequency (const std::vector<float>& x, int from, int to)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = from; i + 1 < to; ++i)
        if (x[(size_t) i] <= 0.0f && x[(size_t) i + 1] > 0.0f)
        {
            const double at = i + x[(size_t) i] / (x[(size_t) i] - x[(size_t) i + 1]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
}

class MicroLoopModesTest : public EngineFixture
{
protected:
    void useMode (int index, int variation, int divisionRow = step3000)
    {
        params.wetMode = index;
        params.variation = variation;
        params.wetTime = (float) divisionRow / 14.0f;
        params.width = 0.0f;
    }

    WetContext& context() { return SoundEngineTestAccess::context (*engine); }

    struct Stereo
    {
        std::vector<float> left, right;
    };

    // Runs the input through in 64-sample calls; afterCall sees the engine
    // after each call, given the number of samples done.
    Stereo render (const std::vector<float>& input, const std::function<void (int)>& afterCall = {})
    {
        Stereo out;
        out.left.resize (input.size());
        out.right.resize (input.size());
        float l[64], r[64];
        for (size_t done = 0; done < input.size(); done += 64)
        {
            const int n = (int) std::min<size_t> (64, input.size() - done);
            std::copy (input.begin() + (long) done, input.begin() + (long) done + n, l);
            std::copy (l, l + n, r);
            engine->process (l, r, n, params);
            std::copy (l, l + n, out.left.begin() + (long) done);
            std::copy (r, r + n, out.right.begin() + (long) done);
            if (afterCall)
                afterCall ((int) done + n);
        }
        return out;
    }
};
} // namespace

TEST_F (MicroLoopModesTest, MosaicLoopCountAndAmplitudeFollowActivity)
{
    struct Case
    {
        float activity;
        int loops;
    };
    // n loops of two overlapping grains each, every grain's window averaging
    // one half: the steady output is the input times 0.85 sqrt(n), and the
    // display shows up to 2n dots peaking at 0.85 / sqrt(n).
    const Case cases[] = { { 0.0f, 1 }, { 0.5f, 3 }, { 1.0f, 4 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.activity);
        freshEngine();
        useMode (mosaic, 0);
        params.activity = c.activity;
        params.wetModify = 0.0f; // fresh audio every step
        int mostDots = 0;
        float highestDot = 0.0f;
        const auto out = render (std::vector<float> (48000, 0.5f), [&] (int done) {
            if (done < 18000)
                return;
            mostDots = std::max (mostDots, engine->telemetry.grainCount.load());
            for (int i = 0; i < engine->telemetry.grainCount.load(); ++i)
                highestDot = std::max (highestDot, engine->telemetry.grainLevel[i].load());
        });
        double mean = 0.0;
        for (int i = 18000; i < 48000; ++i)
            mean += 0.5 * (out.left[(size_t) i] + out.right[(size_t) i]);
        mean /= 30000.0;
        EXPECT_NEAR (mean, 0.5 * 0.85 * std::sqrt ((double) c.loops), 0.02);
        EXPECT_EQ (mostDots, 2 * c.loops);
        EXPECT_NEAR (highestDot, 0.85 / std::sqrt ((double) c.loops), 0.01);
    }
}

TEST_F (MicroLoopModesTest, MosaicDotsShowEachLoopsPanAndAge)
{
    useMode (mosaic, 0);
    params.activity = 1.0f;
    params.spread = true;
    params.width = 1.0f;
    params.wetModify = 0.0f;
    std::set<int> pans;
    bool delaysInRange = true;
    render (whiteNoise (30000, 0.3f), [&] (int done) {
        if (done < 12000)
            return;
        for (int i = 0; i < engine->telemetry.grainCount.load(); ++i)
        {
            pans.insert ((int) std::lround (1000.0f * engine->telemetry.grainPan[i].load()));
            // Speeds 1 and 2 over 6000-sample grains: 0.112 ms up to 12112 samples back.
            const float delay = engine->telemetry.grainDelay[i].load();
            delaysInRange = delaysInRange && delay > 0.0f && delay < 12200.0f / 48000.0f;
        }
    });
    // Loops 0 and 1 at half the width to either side, 2 and 3 at all of it:
    // (right - left) / 2 of the pan law is sin(pan * pi / 4).
    EXPECT_EQ (pans, (std::set<int> { -707, -383, 383, 707 }));
    EXPECT_TRUE (delaysInRange);
}

TEST_F (MicroLoopModesTest, MosaicDReadsItsFourthLoopAtFourTimesFromTheQuarterRateHistory)
{
    useMode (mosaic, 3);
    params.activity = 1.0f;
    const auto low = render (sine (48000, 1000.0));
    const float* tail = low.left.data() + 24000;
    EXPECT_GT (tonePower (tail, 24000, 4000.0, sampleRate), 0.1 * tonePower (tail, 24000, 1000.0, sampleRate)) << "the fourth loop at 4x";

    // 9 kHz at 4x would fold back from 36 kHz to 12 kHz; the quarter-rate
    // history holds nothing of it.
    freshEngine();
    useMode (mosaic, 3);
    params.activity = 1.0f;
    const auto high = render (sine (48000, 9000.0));
    tail = high.left.data() + 24000;
    EXPECT_GT (tonePower (tail, 24000, 4500.0, sampleRate), 1e-4);
    EXPECT_LT (tonePower (tail, 24000, 12000.0, sampleRate), 1e-4 * tonePower (tail, 24000, 4500.0, sampleRate));
}

TEST_F (MicroLoopModesTest, SeqDRestsOnEveryThirdStepAndDoublesTheOneBefore)
{
    useMode (seq, 3);
    params.activity = 1.0f;
    params.wetModify = 1.0f;
    const int L = 3000;
    const auto out = render (sine (3 * 16 * L, 1000.0));
    // Cycle 2: the first cycle's slices hold only the silence before the start.
    double playedRms = 0.0;
    for (int j = 0; j < 16; ++j)
    {
        SCOPED_TRACE (j);
        const float* w = out.left.data() + (32 + j) * L + L / 4;
        const int n = 3 * L / 4;
        if (j % 3 == 2 && j != 8) // step 8 carries the full-activity layer
        {
            EXPECT_LT (rms (w, n), 1e-4);
            continue;
        }
        if (j % 3 == 0)
            playedRms = std::max (playedRms, rms (w, n));
        const double at1k = tonePower (w, n, 1000.0, sampleRate), at2k = tonePower (w, n, 2000.0, sampleRate);
        if (j % 3 == 1)
            EXPECT_GT (at2k, 10.0 * at1k) << "double speed";
        else if (j % 3 == 0)
            EXPECT_GT (at1k, 10.0 * at2k);
    }
    EXPECT_GT (playedRms, 0.05);
}

TEST_F (MicroLoopModesTest, SeqAtModifyZeroKeepsItsPatternForEightCycles)
{
    useMode (seq, 1);
    params.wetModify = 1.0f;
    const int L = 3000, cycle = 16 * L;
    const auto noise = whiteNoise (11 * cycle, 0.4f);
    // Two cycles drawing afresh, so that the second pattern holds audio.
    const std::vector<float> first (noise.begin(), noise.begin() + 2 * cycle);
    render (first);
    params.wetModify = 0.0f;
    const auto out = render (std::vector<float> (noise.begin() + 2 * cycle, noise.end()));

    auto cycleDifference = [&] (int a, int b) {
        float worst = 0.0f;
        for (int i = 0; i < cycle; ++i)
            worst = std::max (worst, std::abs (out.left[(size_t) (a * cycle + i)] - out.left[(size_t) (b * cycle + i)]));
        return worst;
    };
    // Cycles 1 to 8 play the pattern drawn at cycle 1 (index 0 to 6 here, from
    // cycle 2 on); cycle 9 draws a new one.
    EXPECT_GT (rms (out.left.data(), cycle), 0.05);
    for (int c = 1; c <= 6; ++c)
        EXPECT_LT (cycleDifference (0, c), 1e-4f) << "cycle " << c + 2;
    EXPECT_GT (cycleDifference (6, 7), 0.05f) << "the ninth cycle";
}

TEST_F (MicroLoopModesTest, GlideRampLengthFollowsActivity)
{
    // Voice 0 alone on the left; its grain k starts at sample 1 + k L and
    // peaks 0.945 L later, where it outweighs its neighbours. At modify 1 it
    // grabs fresh audio every 16 grains, which restarts the ramp; the first
    // 16 read the silence before the start.
    const int L = 6000;
    auto peakPitches = [&] (float activity, float shape) {
        freshEngine();
        useMode (glide, 0, step6000);
        params.activity = activity;
        params.shape = shape;
        params.spread = true;
        params.width = 1.0f;
        params.wetModify = 1.0f;
        const auto out = render (sine (34 * L, 1000.0));
        std::vector<double> pitch;
        for (int k = 16; k < 32; ++k)
            pitch.push_back (measuredFrequency (out.left, 1 + k * L + 8 * L / 10, 1 + k * L + 11 * L / 10));
        return pitch;
    };

    // Activity 0: 2 % higher every grain, from half speed towards normal over
    // 50 grains.
    const auto slow = peakPitches (0.0f, 0.2f);
    for (int k : { 0, 5, 10, 15 })
        EXPECT_NEAR (slow[(size_t) k], 500.0 * std::pow (2.0, k * 0.02), 5.0) << "grain " << k;

    // Activity 1: every grain glides the whole way, 500 to 1000 Hz, alike.
    const auto fast = peakPitches (1.0f, 0.2f);
    for (size_t k = 0; k < fast.size(); ++k)
        EXPECT_NEAR (fast[k], 500.0 + 500.0 * 0.4725, 12.0) << "grain " << k;

    // Stepped, with a ramp of about 16 grains: only s, s sqrt(e / s) and e,
    // but for the two grains that glide from one step to the next.
    const auto stepped = peakPitches (0.3f, 0.8f);
    int counts[3] = {};
    const double speeds[3] = { 500.0, 500.0 * std::sqrt (2.0), 1000.0 };
    for (double p : stepped)
        for (int s = 0; s < 3; ++s)
            if (std::abs (p - speeds[s]) < 0.015 * speeds[s])
                ++counts[s];
    EXPECT_GE (counts[0] + counts[1] + counts[2], 14);
    for (int count : counts)
        EXPECT_GE (count, 3);
}

TEST_F (MicroLoopModesTest, ReverseStartsEveryGrainAtItsSpanEndReadingBackwards)
{
    for (int index : { mosaic, seq, glide })
    {
        SCOPED_TRACE (index);
        freshEngine();
        useMode (index, 3);
        params.activity = 1.0f;
        params.reverse = true;
        int started = 0;
        bool allBackwards = true;
        render (whiteNoise (60000, 0.3f), [&] (int) {
            const auto& bank = context().grains;
            for (const auto& v : bank.voices)
                if (v.active && v.age > 0 && v.age <= 64)
                {
                    ++started;
                    allBackwards = allBackwards && v.speed < 0.0f && v.speed + v.speedDelta * (float) (v.length - v.age) < 0.0f;
                    allBackwards = allBackwards && v.position <= (double) context().history.playClock - 112.0;
                }
        });
        EXPECT_GT (started, 10);
        EXPECT_TRUE (allBackwards);
    }
}

TEST_F (MicroLoopModesTest, AFadingModeKeepsSchedulingThenItsGrainsFinish)
{
    installMode (*engine, 0, ScriptedMode::constant, 0.0f);
    useMode (mosaic, 0);
    params.activity = 1.0f;
    params.wetModify = 0.0f;
    render (whiteNoise (24000, 0.3f));

    params.wetMode = 0;
    std::vector<int> startedAt;
    const auto out = render (whiteNoise (12000, 0.3f, 7), [&] (int done) {
        for (const auto& v : context().grains.voices)
            if (v.active && v.age > 0 && v.age <= 64)
                startedAt.push_back (done);
    });
    // The crossfade lasts 2880 samples; the grains are 6000 long.
    ASSERT_FALSE (startedAt.empty());
    EXPECT_GE (std::count_if (startedAt.begin(), startedAt.end(), [] (int t) { return t > 1000; }), 1);
    EXPECT_LE (*std::max_element (startedAt.begin(), startedAt.end()), 2880 + 64);
    EXPECT_GT (rms (out.left.data() + 4000, 2000), 0.01) << "grains keep sounding after the fade";
    EXPECT_FALSE (context().grains.anyActive());
    EXPECT_EQ (rms (out.left.data() + 2880 + 6000 + 64, 3000 - 64), 0.0);
}

TEST_F (MicroLoopModesTest, EveryReadStaysBehindTheWritingAndInsideTheHistory)
{
    // Long steps and many repeats age the kept positions past what the history
    // holds; the vibrato at full depth speeds the reads up; a one-second hold
    // wraps reads ahead of the writing into its loop until it is released.
    struct Case
    {
        int mode, variation;
        float time;
        bool sync;
    };
    const Case cases[] = {
        { mosaic, 3, 1.0f, false },     // 1.5 s steps: the 4x loop reaches 12 s back
        { seq, 3, 8.0f / 14.0f, true }, // quarter notes, slices kept for cycles
        { glide, 1, 1.0f, false },
        { mosaic, 0, 0.0f, true }, // short steps: fresh grabs during the hold
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        freshEngine();
        useMode (c.mode, c.variation);
        params.wetTime = c.time;
        params.sync = c.sync;
        params.activity = 1.0f;
        params.wetModify = 0.5f;
        params.pitchDepth = 1.0f;
        params.pitchRate = 0.0f;
        const auto input = whiteNoise (48000 * 16, 0.3f);
        int violations = 0, voicesHeard = 0;
        auto check = [&] (int) {
            const auto& history = context().history;
            if (history.frozen)
                return;
            const double write = (double) history.writeIndex;
            for (const auto& v : context().grains.voices)
            {
                if (! v.active)
                    continue;
                ++voicesHeard;
                if (v.position > write - 3.0 || v.position < write - HistoryBuffer::level0Size + 8)
                    ++violations;
            }
        };
        render (std::vector<float> (input.begin(), input.begin() + 48000 * 6), check);
        params.hold = true;
        render (std::vector<float> (input.begin() + 48000 * 6, input.begin() + 48000 * 7), check);
        params.hold = false;
        const int heardBefore = voicesHeard;
        render (std::vector<float> (input.begin() + 48000 * 7, input.end()), check);
        EXPECT_EQ (violations, 0);
        // Positions too old are taken afresh rather than left silent.
        EXPECT_GT ((voicesHeard - heardBefore) / 9.0, 0.75 * heardBefore / 6.0) << "the mode keeps playing";
    }
}

namespace
{
struct FullBankCase
{
    const char* name;
    std::function<std::unique_ptr<GrainModeBase>()> make;
    // The scheduler's timing state, to compare two runs.
    std::function<std::vector<double> (const GrainModeBase&)> timing;
};
} // namespace

TEST (MicroLoopModesFullBank, AFullBankLosesTheGrainButNotTheTiming)
{
    const FullBankCase cases[] = {
        { "Mosaic", [] { return std::make_unique<MosaicMode>(); }, [] (const GrainModeBase& m) {
             std::vector<double> t;
             for (const auto& loop : static_cast<const MosaicMode&> (m).loops)
                 t.insert (t.end(), { (double) loop.nextTime, (double) loop.repeatsLeft, loop.position });
             return t;
         } },
        { "Seq", [] { return std::make_unique<SeqMode>(); }, [] (const GrainModeBase& m) {
             const auto& s = static_cast<const SeqMode&> (m);
             return std::vector<double> { (double) s.nextStep, (double) s.stepIndex, (double) s.cyclesSinceRefresh };
         } },
        { "Glide", [] { return std::make_unique<GlideMode>(); }, [] (const GrainModeBase& m) {
             std::vector<double> t;
             for (const auto& voice : static_cast<const GlideMode&> (m).voices)
                 t.insert (t.end(), { (double) voice.nextTime, (double) voice.repeatsLeft, voice.progress, voice.direction });
             return t;
         } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModeParams modeParams;
        modeParams.activity = 1.0f;
        modeParams.variation = 3;
        modeParams.stepLength = 1000.0f;
        auto free = c.make(), full = c.make();
        auto freeContext = std::make_unique<WetContext>(), fullContext = std::make_unique<WetContext>();
        for (auto* context : { freeContext.get(), fullContext.get() })
        {
            context->history.prepare();
            context->history.writeSilence (20000);
        }
        free->setParams (modeParams, *freeContext);
        full->setParams (modeParams, *fullContext);

        int started = 0, released = 0;
        for (int i = 0; i < 40000; ++i)
        {
            auto& bank = fullContext->grains;
            bank.deactivateAll();
            for (int v = 0; v < GrainBank::numVoices; ++v)
                bank.startVoice()->length = 1 << 30;

            const uint64_t before = freeContext->grains.activeVoices();
            float l, r;
            free->process (0.0f, 0.0f, *freeContext, l, r);
            full->process (0.0f, 0.0f, *fullContext, l, r);
            started += __builtin_popcountll (freeContext->grains.activeVoices() & ~before);
            freeContext->grains.deactivateAll();
            for (const auto& v : bank.voices)
                released += v.releasing ? 1 : 0;
            freeContext->history.write (0.0f, 0.0f);
            fullContext->history.write (0.0f, 0.0f);
        }
        EXPECT_GT (started, 30);
        EXPECT_EQ (released, started) << "one release per lost grain, no retries";
        EXPECT_EQ (c.timing (*full), c.timing (*free));
        EXPECT_EQ (fullContext->randomState, freeContext->randomState);
    }
}
