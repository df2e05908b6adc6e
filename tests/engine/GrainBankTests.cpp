#include "GrainBank.h"

#include "HistoryBuffer.h"
#include "dsp/GrainWindow.h"
#include "dsp/Pan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using qv::GrainBank;
using qv::GrainVoice;
using qv::HistoryBuffer;

namespace
{
constexpr float sampleRate = 48000.0f;
constexpr double twoPi = 6.283185307179586;
constexpr int historyLength = 20000;

std::unique_ptr<HistoryBuffer> makeHistory (const std::function<void (int, float&, float&)>& signal)
{
    auto history = std::make_unique<HistoryBuffer>();
    history->prepare();
    for (int i = 0; i < historyLength; ++i)
    {
        float l = 0.0f, r = 0.0f;
        signal (i, l, r);
        history->write (l, r);
    }
    return history;
}

class GrainBankTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        steady = makeHistory ([] (int, float& l, float& r) {
                     l = 0.5f;
                     r = -0.25f;
                 }).release();
        ramp = makeHistory ([] (int i, float& l, float& r) { l = r = (float) i / 4096.0f; }).release();
        // Left 10 kHz, right 100 Hz.
        tones = makeHistory ([] (int i, float& l, float& r) {
                    l = (float) std::sin (twoPi * 10000.0 * i / sampleRate);
                    r = (float) std::sin (twoPi * 100.0 * i / sampleRate);
                }).release();
    }
    static void TearDownTestSuite()
    {
        delete steady;
        delete ramp;
        delete tones;
    }

    // Starts the bank's next free voice.
    GrainVoice& start (double position, int length)
    {
        auto* v = bank.startVoice();
        EXPECT_NE (v, nullptr);
        v->position = position;
        v->length = length;
        return *v;
    }

    struct Output
    {
        std::vector<float> left, right;
    };
    Output render (const HistoryBuffer& history, int samples, float rate = 1.0f)
    {
        Output out;
        for (int i = 0; i < samples; ++i)
        {
            float l = 0.0f, r = 0.0f;
            bank.render (history, sampleRate, rate, l, r);
            out.left.push_back (l);
            out.right.push_back (r);
        }
        return out;
    }

    static HistoryBuffer* steady;
    static HistoryBuffer* ramp;
    static HistoryBuffer* tones;
    GrainBank bank;
};

HistoryBuffer* GrainBankTest::steady = nullptr;
HistoryBuffer* GrainBankTest::ramp = nullptr;
HistoryBuffer* GrainBankTest::tones = nullptr;

double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return sum;
}
} // namespace

TEST_F (GrainBankTest, StartsEmpty)
{
    EXPECT_FALSE (bank.anyActive());
    const auto out = render (*steady, 3);
    EXPECT_EQ (bank.activeCount, 0);
    EXPECT_EQ (out.left[2], 0.0f);
    for (const auto& v : bank.voices)
        EXPECT_FALSE (v.active);
}

TEST_F (GrainBankTest, AGrainSoundsItsWindowPannedAndEndsOnTime)
{
    for (float skew : { 0.0f, 0.5f, 1.0f })
        for (float pan : { -0.6f, 0.0f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << "skew " << skew << " pan " << pan);
            const int length = 480;
            auto& v = start (5000.0, length);
            v.windowSkew = skew;
            v.amplitude = 0.8f;
            qv::equalPowerPan (pan, v.gainLeft, v.gainRight);
            const auto out = render (*steady, length + 2);

            // Equal power: the two sides' squared gains add up to 2 at any pan.
            EXPECT_NEAR (v.gainLeft * v.gainLeft + v.gainRight * v.gainRight, 2.0f, 1e-5f);
            double sumL = 0.0, sumR = 0.0;
            for (int t = 0; t < length; ++t)
            {
                const float window = qv::grainWindow ((float) t / (float) length, skew) * 0.8f;
                ASSERT_NEAR (out.left[(size_t) t], 0.5f * window * v.gainLeft, 1e-5f) << t;
                ASSERT_NEAR (out.right[(size_t) t], -0.25f * window * v.gainRight, 1e-5f) << t;
                sumL += out.left[(size_t) t];
                sumR += out.right[(size_t) t];
            }
            // A sine-squared window averages one half, whatever its skew.
            EXPECT_NEAR (sumL, 0.5 * 0.8 * v.gainLeft * length / 2.0, 0.02 * length * 0.2);
            EXPECT_NEAR (sumR, -0.25 * 0.8 * v.gainRight * length / 2.0, 0.02 * length * 0.1);
            EXPECT_FALSE (v.active) << "inactive once its age reaches its length";
            EXPECT_EQ (out.left[(size_t) length], 0.0f);
            EXPECT_EQ (bank.activeCount, 0);
            EXPECT_FALSE (bank.anyActive());
        }
}

TEST_F (GrainBankTest, CountsAndVisitsOnlyActiveVoices)
{
    start (3000.0, 3);
    start (3000.0, 100).startDelay = 3;
    start (3000.0, 2);
    EXPECT_EQ (bank.activeVoices(), uint64_t { 7 });

    render (*steady, 1);
    EXPECT_EQ (bank.activeCount, 3) << "a delayed voice counts as active";
    EXPECT_EQ (bank.voices[1].age, 0);
    EXPECT_EQ (bank.voices[1].startDelay, 2);

    render (*steady, 1);
    EXPECT_EQ (bank.activeCount, 3) << "the voice ending in this render is still counted";
    EXPECT_FALSE (bank.voices[2].active);

    render (*steady, 2);
    EXPECT_EQ (bank.activeCount, 1);
    EXPECT_EQ (bank.activeVoices(), uint64_t { 1 } << 1);
    EXPECT_EQ (bank.voices[1].age, 1) << "ages only once the delay ran out";

    bank.deactivateAll();
    EXPECT_EQ (bank.activeCount, 0);
    EXPECT_FALSE (bank.anyActive());
    for (const auto& v : bank.voices)
        EXPECT_FALSE (v.active);
}

TEST_F (GrainBankTest, AllFortyVoicesSoundTogether)
{
    for (int i = 0; i < GrainBank::numVoices; ++i)
        start (4000.0, 64);
    EXPECT_EQ (bank.activeVoices(), (uint64_t { 1 } << 40) - 1);
    const auto out = render (*steady, 32);
    EXPECT_EQ (bank.activeCount, 40);
    EXPECT_NEAR (out.left[31], 40.0f * 0.5f * qv::grainWindow (31.0f / 64.0f, 0.5f), 1e-4f);
}

TEST_F (GrainBankTest, ReadsAdvanceBySpeedTimesRateWithTheGlide)
{
    // Cubic reads of a ramp are exact, so the sample shows where the voice read.
    auto& v = start (2000.0, 200);
    v.speed = 0.5f;
    v.speedDelta = 0.01f;
    v.windowSkew = 0.5f;
    const float rate = 1.5f;
    const auto out = render (*ramp, 40, rate);
    double expected = 2000.0;
    for (int t = 0; t < 40; ++t)
    {
        const float window = qv::grainWindow ((float) t / 200.0f, 0.5f);
        if (window > 0.05f)
            EXPECT_NEAR (out.left[(size_t) t] / window, expected / 4096.0, 1e-4) << t;
        expected += rate * (0.5 + 0.01 * t);
    }
    // The record shows the lanes' state once looked up again.
    EXPECT_NEAR (bank.voices[0].position, expected, 1e-3);
    EXPECT_NEAR (bank.voices[0].speed, 0.5f + 0.01f * 40, 1e-5f);
}

TEST_F (GrainBankTest, ReadsFromTheHistoryEachRenderIsGiven)
{
    // Cubic reads of a ramp are exact: the sample over the window is where
    // the voice read, on every level.
    for (int level : { 0, 1, 2 })
    {
        SCOPED_TRACE (testing::Message() << "level " << level);
        bank.deactivateAll();
        auto& v = start (6000.0, 400);
        v.level = level;
        render (*steady, 100);
        const auto out = render (*ramp, 1);
        const float window = qv::grainWindow (100.0f / 400.0f, 0.5f);
        EXPECT_NEAR (out.left[0] / window, 6100.0 / 4096.0, 2e-3) << "the ramp, not the steady history";
    }
}

TEST_F (GrainBankTest, ReadsACopiedHistoryFromItsOwnRings)
{
    // The copy's rings are then changed: reading the original's, which the
    // voice read before, would give the ramp.
    start (6000.0, 400);
    render (*ramp, 100);
    HistoryBuffer copy = *ramp;
    for (auto* ring : { &copy.level0Left, &copy.level0Right, &copy.level1Left, &copy.level1Right, &copy.level2Left, &copy.level2Right })
        std::fill (ring->begin(), ring->end(), 0.5f);
    const auto out = render (copy, 1);
    const float window = qv::grainWindow (100.0f / 400.0f, 0.5f);
    EXPECT_NEAR (out.left[0] / window, 0.5, 1e-4);
}

TEST_F (GrainBankTest, ReadsBackwardsWithANegativeSpeed)
{
    auto& v = start (9000.0, 100);
    v.speed = -2.0f;
    render (*ramp, 10);
    EXPECT_NEAR (bank.voices[0].position, 9000.0 - 20.0, 1e-9);
}

TEST_F (GrainBankTest, ReleaseFadesOutOverThreeMilliseconds)
{
    // Started releasing where the window is steady.
    auto& v = start (9000.0, 48000);
    v.age = 8000;
    v.releasing = true;
    int renders = 0;
    float previous = 1.0f;
    while (v.active && renders < 1000)
    {
        const auto out = render (*steady, 1);
        if (v.active)
        {
            EXPECT_LT (out.left[0], previous);
            previous = out.left[0];
        }
        ++renders;
    }
    EXPECT_NEAR (renders, 144, 1) << "0.003 × 48000";
    EXPECT_FALSE (bank.anyActive());
}

TEST_F (GrainBankTest, CrushQuantisesToSixthsAndHoldsEachValue)
{
    auto& v = start (1000.0, 400);
    v.speed = 100.0f;
    v.crushAmount = 1.0f;
    v.holdLength = 4;
    float held = 0.0f;
    for (int t = 0; t < 80; ++t)
    {
        const double position = bank.voices[0].position;
        render (*ramp, 1);
        // Looked up again: the render keeps the held samples in its lanes.
        const GrainVoice& now = bank.voices[0];
        if (t % 4 == 0)
        {
            held = std::round (6.0f * (float) (position / 4096.0)) / 6.0f;
            EXPECT_FLOAT_EQ (now.heldLeft, held) << t;
        }
        else
        {
            EXPECT_EQ (now.heldLeft, held) << "held at " << t;
        }
        EXPECT_FLOAT_EQ (now.heldRight, held);
    }
    EXPECT_GT (held, 1.5f) << "the ramp was crossed";
}

TEST_F (GrainBankTest, FiltersShapeTheGrain)
{
    auto renderWith = [this] (int mode, float startHz, float endHz, float q) {
        auto& v = start (3000.0, 4800);
        v.filterMode = mode;
        v.filterStartHz = startHz;
        v.filterEndHz = endHz;
        v.filterQ = q;
        return render (*tones, 4800);
    };
    const auto plain = renderWith (0, 2000.0f, 2000.0f, 0.7f);
    const auto lowPass = renderWith (1, 300.0f, 300.0f, 0.7f);
    const auto bandPass = renderWith (2, 10000.0f, 10000.0f, 2.0f);
    const auto sweep = renderWith (1, 200.0f, 20000.0f, 0.7f);

    const double plainHigh = energy (plain.left, 0, 4800), plainLow = energy (plain.right, 0, 4800);
    EXPECT_LT (energy (lowPass.left, 0, 4800), plainHigh * 1e-4) << "10 kHz through a 300 Hz low-pass";
    EXPECT_NEAR (energy (lowPass.right, 0, 4800) / plainLow, 1.0, 0.1) << "100 Hz passes";
    EXPECT_NEAR (std::sqrt (energy (bandPass.left, 0, 4800) / plainHigh), 2.2, 0.2) << "the band-pass centre at 2.2";
    EXPECT_LT (energy (bandPass.right, 0, 4800), plainLow * 0.01);
    // The sweep opens from 200 Hz to 20 kHz over the grain.
    EXPECT_LT (energy (sweep.left, 600, 1200), energy (plain.left, 600, 1200) * 1e-3);
    EXPECT_GT (energy (sweep.left, 4400, 4700) / energy (plain.left, 4400, 4700), 0.6);
}

// The sweep moves the filter every 16 samples of the grain's age: until then
// a sweeping grain sounds exactly like one held at its start cutoff.
TEST_F (GrainBankTest, FilterSweepsStepEverySixteenSamples)
{
    auto renderWith = [this] (float endHz) {
        auto& v = start (3000.0, 64);
        v.filterMode = 1;
        v.filterStartHz = 50.0f;
        v.filterEndHz = endHz;
        return render (*steady, 64);
    };
    const auto held = renderWith (50.0f);
    const auto swept = renderWith (20000.0f); // 50 Hz × 400^(16/64) = 224 Hz at age 16
    for (int t = 0; t < 16; ++t)
        ASSERT_EQ (swept.left[(size_t) t], held.left[(size_t) t]) << t;
    EXPECT_NE (swept.left[16], held.left[16]);
    EXPECT_GT (swept.left[20], 2.0f * held.left[20]); // the low-pass has opened
}

// A held cutoff is tuned once, and again when the rate changes: every
// voice's filter then sits where the new rate puts it, whenever its next
// tuning falls.
TEST_F (GrainBankTest, AHeldCutoffIsTunedAgainAtANewRate)
{
    for (const bool avx : { true, false })
    {
        SCOPED_TRACE (avx ? "eight lanes" : "four lanes");
        bank.useAvx = avx && qv::processorHasAvx();
        // Enough voices to go in lanes, or few enough to go one by one; each
        // started a few samples after the last.
        for (const int voices : { 2, 6 })
        {
            bank.deactivateAll();
            float l, r;
            for (int k = 0; k < voices; ++k)
            {
                auto& v = start (3000.0, 4800);
                v.filterMode = 1;
                v.filterStartHz = v.filterEndHz = 1000.0f;
                v.filterQ = 0.9f;
                for (int i = 0; i < 5; ++i)
                    bank.render (*steady, 48000.0f, 1.0f, l, r);
            }
            for (int i = 0; i < 32; ++i)
                bank.render (*steady, 96000.0f, 1.0f, l, r);
            qv::Svf expected;
            expected.setCutoff (1000.0f, 0.9f, 96000.0f);
            for (int k = 0; k < voices; ++k)
            {
                EXPECT_EQ (bank.voices[k].filterLeft.g, expected.g) << "voice " << k << " of " << voices;
                EXPECT_EQ (bank.voices[k].filterRight.a1, expected.a1) << "voice " << k << " of " << voices;
            }
        }
    }
}

// Many voices go in lanes; a voice's last sample is rendered after it has
// ended, and must still be filtered. Two samples long, the grain has its
// window's peak on the last.
TEST_F (GrainBankTest, FiltersEveryVoiceInLanesUpToItsLastSample)
{
    for (const bool avx : { true, false })
    {
        SCOPED_TRACE (avx ? "eight lanes" : "four lanes");
        bank.useAvx = avx && qv::processorHasAvx();
        auto renderWith = [this] (int mode) {
            for (int i = 0; i < 8; ++i)
            {
                auto& v = start (3000.0 + i, 2);
                v.filterMode = mode;
                v.filterStartHz = v.filterEndHz = 20.0f;
            }
            return render (*steady, 2);
        };
        const auto plain = renderWith (0);
        const auto lowPass = renderWith (1);
        ASSERT_GT (std::abs (plain.left[1]), 0.5f);
        EXPECT_LT (std::abs (lowPass.left[1]), 1e-3f * std::abs (plain.left[1]));
        EXPECT_LT (std::abs (lowPass.right[1]), 1e-3f * std::abs (plain.right[1]));
        EXPECT_FALSE (bank.anyActive());
    }
}

// Voices sharing a group of lanes go in lanes, the same few spread over the
// groups one by one; two voices' sum is the same in either order, so the two
// renders must agree bit for bit, crush, filter and sweep included.
TEST_F (GrainBankTest, FewVoicesInOneGroupRenderAsOneByOne)
{
    const auto startOne = [this] (bool second) {
        auto& v = start (second ? 4100.5 : 3000.25, 300);
        v.speed = second ? -0.7f : 1.3f;
        v.speedDelta = second ? 0.001f : 0.0f;
        v.windowSkew = second ? 0.8f : 0.3f;
        qv::equalPowerPan (second ? 0.6f : -0.4f, v.gainLeft, v.gainRight);
        v.filterMode = second ? 2 : 1;
        v.filterStartHz = 300.0f;
        v.filterEndHz = second ? 300.0f : 9000.0f;
        v.filterQ = 2.0f;
        v.crushAmount = second ? 0.0f : 0.5f;
        v.holdLength = 3;
    };
    // The second voice in slot 1 (the first group), or in slot 9 (another).
    const auto renderPair = [&] (int slotOfSecond) {
        bank.deactivateAll();
        startOne (false);
        for (int slot = 1; slot <= 10; ++slot)
        {
            if (slot == slotOfSecond)
                startOne (true);
            else // holds its slot while it waits out its start delay
                start (3000.0, 10).startDelay = 100000;
        }
        return render (*tones, 310);
    };
    for (const bool avx : { true, false })
    {
        SCOPED_TRACE (avx ? "eight lanes" : "four lanes");
        bank.useAvx = avx && qv::processorHasAvx();
        const auto packed = renderPair (1);
        const auto spread = renderPair (9);
        ASSERT_GT (std::abs (packed.left[150]), 1e-3f);
        for (size_t i = 0; i < packed.left.size(); ++i)
        {
            ASSERT_EQ (packed.left[i], spread.left[i]) << i;
            ASSERT_EQ (packed.right[i], spread.right[i]) << i;
        }
    }
}

// A chunk's renders may leave their lanes' sums to be added up after it:
// each sample must come out as the render's own, added to what the sample
// held, for any number of renders and samples skipped between them.
TEST_F (GrainBankTest, LaneSumsAddUpToTheRenderBitForBit)
{
    for (const bool avx : { true, false })
    {
        for (const int voiceCount : { 3, 13 })
        {
            SCOPED_TRACE (testing::Message() << (avx ? "eight lanes, " : "four lanes, ") << voiceCount << " voices");
            bank.deactivateAll();
            bank.useAvx = avx && qv::processorHasAvx();
            for (int i = 0; i < voiceCount; ++i)
            {
                auto& v = start (3000.37 + 97.0 * i, 200 + 31 * i);
                v.speed = 0.6f + 0.13f * (float) i;
                v.windowSkew = 0.1f + 0.06f * (float) i;
                qv::equalPowerPan (0.15f * (float) i - 0.9f, v.gainLeft, v.gainRight);
            }
            GrainBank deferred = bank;

            // Renders on all samples but four, so that some runs of eight
            // renders lie on consecutive samples and some do not; the mode's
            // samples include -0, which a render's sum of 0 turns into 0.
            constexpr int samples = 29;
            std::vector<float> expectedLeft (samples), expectedRight (samples), left (samples), right (samples);
            std::vector<GrainBank::LaneSums> sums (samples);
            std::vector<int> at;
            for (int i = 0; i < samples; ++i)
            {
                left[(size_t) i] = expectedLeft[(size_t) i] = i % 3 == 0 ? -0.0f : 0.01f * (float) i;
                right[(size_t) i] = expectedRight[(size_t) i] = -left[(size_t) i];
                if (i == 1 || i == 4 || i == 9 || i == 18)
                    continue;
                float l, r;
                bank.render (*tones, sampleRate, 1.0f, l, r);
                expectedLeft[(size_t) i] += l;
                expectedRight[(size_t) i] += r;
                deferred.renderLaneSums (*tones, sampleRate, 1.0f, sums[at.size()]);
                at.push_back (i);
            }
            ASSERT_GT (std::abs (expectedLeft[10]), 1e-3f);
            GrainBank::addLaneSums (sums.data(), at.data(), (int) at.size(), left.data(), right.data());
            for (int i = 0; i < samples; ++i)
            {
                EXPECT_EQ (std::signbit (left[(size_t) i]), std::signbit (expectedLeft[(size_t) i])) << i;
                EXPECT_EQ (left[(size_t) i], expectedLeft[(size_t) i]) << i;
                EXPECT_EQ (right[(size_t) i], expectedRight[(size_t) i]) << i;
            }
        }
    }
}

TEST_F (GrainBankTest, BadVoiceSettingsStayQuiet)
{
    auto& a = start (3000.0, 0);
    auto& b = start (3000.0, 100);
    b.filterMode = 1;
    b.filterStartHz = 0.0f;
    b.filterEndHz = 500.0f;
    auto& c = start (3000.0, 100);
    c.filterMode = 2;
    c.filterStartHz = 0.0f;
    c.filterEndHz = 0.0f;
    const auto out = render (*tones, 120);
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
    EXPECT_FALSE (a.active);
    EXPECT_FALSE (bank.anyActive());
}

TEST_F (GrainBankTest, OnlyStartVoiceMakesAVoiceActive)
{
    // Flagged active behind the bank's back: it must neither hold its slot
    // nor sound.
    bank.voices[0].active = true;
    bank.voices[0].length = 1000;
    EXPECT_FALSE (bank.anyActive());
    EXPECT_EQ (render (*steady, 4).left[3], 0.0f);
    EXPECT_EQ (bank.voices[0].age, 0);

    auto* v = bank.startVoice();
    ASSERT_EQ (v, &bank.voices[0]) << "the slot is still free";
    EXPECT_EQ (v->length, 1) << "reset to the defaults";
    v->length = 100;
    v->position = 5000.0;
    EXPECT_NE (render (*steady, 10).left[9], 0.0f);
}

TEST_F (GrainBankTest, AFullBankReleasesTheVoiceNearestItsEndAndStartsNothing)
{
    for (int i = 0; i < GrainBank::numVoices; ++i)
        start (4000.0, 1000 + (i == 17 ? -500 : i == 30 ? -500
                                                        : 0));
    EXPECT_EQ (bank.startVoice(), nullptr);
    int releasing = 0;
    for (const auto& v : bank.voices)
        releasing += v.releasing ? 1 : 0;
    EXPECT_EQ (releasing, 1);
    EXPECT_TRUE (bank.voices[17].releasing) << "the first of two equally near ends";

    for (auto& v : bank.voices)
        v.releasing = true;
    bank.voices[3].releaseGain = 0.5f;
    EXPECT_EQ (bank.startVoice(), nullptr);
    EXPECT_EQ (bank.voices[3].releaseGain, 0.5f) << "nothing more to mark";

    // Once the releases have faded, voices are free again.
    render (*steady, 200);
    EXPECT_NE (bank.startVoice(), nullptr);
}

TEST_F (GrainBankTest, ReleasingHoldFadesOnlyVoicesThatWouldLeaveTheHistory)
{
    // The writing stands at 20000; a voice must stay behind it, and within
    // the rings' reach, until it ends. The history is not frozen, so no
    // voice moves.
    const double w = (double) steady->writeIndex, reach = HistoryBuffer::readReach;
    struct Case
    {
        const char* name;
        double position;
        int length;
        float speed, endSpeed;
        bool released;
        int level = 0;
        int startDelay = 0;
    };
    const Case cases[] = {
        { "well behind", w - 4000.0, 100, 1.0f, 1.0f, false },
        { "too close to the writing", w - 2.0, 100, 1.0f, 1.0f, true },
        { "as close on the quarter-rate level", w - 30.0, 100, 1.0f, 1.0f, true, 2 },
        { "a fast read overtaking the writing", w - 1000.0, 2000, 2.0f, 2.0f, true },
        { "a fast read ending in time", w - 1000.0, 500, 2.0f, 2.0f, false },
        { "a glide speeding past the writing", w - 1000.0, 1000, 1.0f, 3.0f, true },
        { "close, but starting later", w - 10.0, 100, 1.0f, 1.0f, false, 0, 100 },
        { "a reverse read falling out of reach", w - reach + 1000.0, 2000, -1.0f, -1.0f, true },
        { "a slow read the ring's tail overtakes", w - reach + 100.0, 400, 0.5f, 0.5f, true },
        { "a steady read near the ring's tail", w - reach + 100.0, 400, 1.0f, 1.0f, false },
    };
    for (bool rendered : { false, true })
        for (const auto& c : cases)
        {
            bank.deactivateAll();
            auto& v = start (c.position, c.length);
            v.speed = c.speed;
            v.speedDelta = (c.endSpeed - c.speed) / (float) c.length;
            v.level = c.level;
            v.startDelay = c.startDelay;
            if (rendered) // the voice's state now in the lanes
                render (*steady, 1);
            bank.leaveHeldReads (*steady, 1.0);
            EXPECT_EQ (bank.voices[0].releasing, c.released) << c.name << (rendered ? ", rendered" : "");
        }
}

TEST_F (GrainBankTest, ReleasingHoldMovesWrappedReadsToWhereTheyRead)
{
    auto history = makeHistory ([] (int i, float& l, float& r) { l = r = (float) std::sin (0.01 * i); });
    history->setFrozen (true, sampleRate);
    for (int i = 0; i < 3000; ++i)
        history->write (0.0f, 0.0f);
    // Beyond the rings' reach, and ahead of the writing: both read the loop.
    const double far = (double) history->writeIndex - 900000.0, ahead = (double) history->writeIndex + 10.0;
    auto& old = start (far, 100);
    auto& early = start (ahead, 100);
    const float heardOld = history->read (0, 0, far), heardEarly = history->read (0, 0, ahead);
    bank.leaveHeldReads (*history, 1.0);
    history->setFrozen (false, sampleRate);
    EXPECT_EQ (history->read (0, 0, old.position), heardOld);
    EXPECT_EQ (history->read (0, 0, early.position), heardEarly);
    EXPECT_FALSE (old.releasing || early.releasing);
}
