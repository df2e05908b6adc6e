#include "EngineTestSupport.h"
#include "WetContext.h"
#include "modes/GrainModeBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace qv;

namespace
{
constexpr double ringSamples = 524288.0; // 2^19, the full-rate history

// Starts grains only when a test asks; counts the scheduler calls.
class ProbeMode : public GrainModeBase
{
public:
    void reset() override { sampleCount = 0; }
    void scheduleGrains (WetContext&) override { ++scheduled; }
    int scheduled = 0;
};

class GrainModeBaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = std::make_unique<WetContext>();
        context->history.prepare();
        // A ramp: every level-0 sample holds its own position / 2^20, so a read
        // shows where it happened.
        writeRamp (200000);
    }

    void writeRamp (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const float v = (float) context->history.writeIndex / 1048576.0f;
            context->history.write (v, v);
        }
    }

    double now() const { return (double) context->history.playClock; }

    GrainVoice* spawn (double position, int length, float speed, float endSpeed = -1.0f)
    {
        return mode.spawnGrain (*context, position, length, speed, 0.8f, 0.0f, endSpeed);
    }

    std::unique_ptr<WetContext> context;
    ProbeMode mode;
};
} // namespace

TEST_F (GrainModeBaseTest, ProcessSchedulesOutputsSilenceAndCounts)
{
    EXPECT_TRUE (mode.readsHistory());
    EXPECT_TRUE (mode.usesGrains());
    for (int i = 0; i < 5; ++i)
    {
        float l = 1.0f, r = 1.0f;
        mode.process (0.7f, -0.7f, *context, l, r);
        EXPECT_EQ (l, 0.0f);
        EXPECT_EQ (r, 0.0f);
    }
    EXPECT_EQ (mode.scheduled, 5);
    EXPECT_EQ (mode.sampleCount, 5);
}

TEST_F (GrainModeBaseTest, SpawnSetsTheVoiceFromItsArguments)
{
    struct Case
    {
        int length;
        float speed, endSpeed;
        int expectedLength, expectedLevel;
    };
    const Case cases[] = {
        { 10, 1.0f, -1.0f, 32, 0 }, // too short: 32
        { 4800, 1.02f, -1.0f, 4800, 0 },
        { 4800, 1.03f, -1.0f, 4800, 1 },
        { 4800, 1.5f, -1.0f, 4800, 1 },
        { 4800, 2.02f, -1.0f, 4800, 1 },
        { 4800, 2.5f, -1.0f, 4800, 2 },
        { 4800, 0.5f, 2.0f, 4800, 1 }, // a glide reads at the level of its faster end
        { 4800, 4.0f, 0.5f, 4800, 2 },
    };
    mode.params.shape = 0.8f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.speed << " to " << c.endSpeed);
        context->grains.deactivateAll();
        const double position = now() - 30000.0;
        auto* v = mode.spawnGrain (*context, position, c.length, c.speed, 0.6f, 1.0f, c.endSpeed);
        ASSERT_NE (v, nullptr);
        EXPECT_EQ (v, &context->grains.voices[0]);
        EXPECT_TRUE (v->active);
        EXPECT_EQ (v->position, position);
        EXPECT_EQ (v->length, c.expectedLength);
        EXPECT_EQ (v->level, c.expectedLevel);
        EXPECT_FLOAT_EQ (v->speed, c.speed);
        const float end = c.endSpeed > 0.0f ? c.endSpeed : c.speed;
        EXPECT_NEAR (v->speed + v->speedDelta * (float) v->length, end, 1e-4f);
        EXPECT_EQ (v->amplitude, 0.6f);
        EXPECT_NEAR (v->gainLeft, 0.0f, 1e-6f) << "hard right";
        EXPECT_NEAR (v->gainRight, std::sqrt (2.0f), 1e-6f);
        EXPECT_EQ (v->windowSkew, 0.8f);
    }
    mode.params.readRateScale = 2.0f;
    context->grains.deactivateAll();
    EXPECT_EQ (spawn (now() - 30000.0, 4800, 1.0f)->level, 1) << "the read rate scale raises the level";
}

TEST_F (GrainModeBaseTest, ReverseReadsTheSameSpanBackwards)
{
    // Forward, the grain reads from p to p + span; reversed it starts at the
    // span's end and reads back down to p.
    mode.params.reverse = true;
    const double p = now() - 20000.0;
    auto* v = spawn (p, 2000, 1.5f, 0.5f);
    ASSERT_NE (v, nullptr);
    EXPECT_DOUBLE_EQ (v->position, p + 2000.0);
    EXPECT_FLOAT_EQ (v->speed, -1.5f);

    float l = 0.0f, r = 0.0f;
    double first = 0.0, last = 0.0;
    for (int t = 0; t < 2000; ++t)
    {
        const double before = context->grains.voices[0].position;
        context->grains.render (context->history, 48000.0f, 1.0f, l, r);
        if (t == 0)
            first = before;
        last = before;
    }
    EXPECT_NEAR (first, p + 2000.0, 1e-9);
    EXPECT_NEAR (last, p, 2.0);

    // Never closer than 112 samples behind the play clock.
    context->grains.deactivateAll();
    v = spawn (now() - 500.0, 2000, 1.0f);
    ASSERT_NE (v, nullptr);
    EXPECT_EQ (v->position, now() - 112.0);
    EXPECT_FLOAT_EQ (v->speed, -1.0f);
}

TEST_F (GrainModeBaseTest, MinReadDistanceKeepsFastReadsBehindTheWriting)
{
    struct Case
    {
        double distance;
        int length;
        float speed;
        double expected;
    };
    const Case cases[] = {
        { 0.0, 1000, 1.0f, 112.0 },
        { 50.0, 1000, 0.5f, 112.0 },
        { 5000.0, 1000, 2.0f, 5000.0 },
        { 0.0, 1000, 2.0f, 1112.0 },
        { 0.0, 3000, 4.0f, 9112.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (GrainModeBase::minReadDistance (c.distance, c.length, c.speed), c.expected) << c.distance << " " << c.speed;
}

TEST_F (GrainModeBaseTest, RandomBipolarSpansTheWidthOrANarrowerPart)
{
    mode.params.width = 0.8f;
    for (bool spread : { true, false })
    {
        mode.params.spread = spread;
        const float limit = spread ? 0.8f : 0.44f;
        context->randomState = 2463534242u;
        uint32_t reference = 2463534242u;
        float lowest = 1.0f, highest = -1.0f;
        for (int i = 0; i < 2000; ++i)
        {
            reference ^= reference << 13;
            reference ^= reference >> 17;
            reference ^= reference << 5;
            const float expected = ((float) (reference >> 8) / 8388608.0f - 1.0f) * limit;
            const float pan = mode.randomBipolar (*context);
            ASSERT_NEAR (pan, expected, 1e-6f) << i;
            lowest = std::min (lowest, pan);
            highest = std::max (highest, pan);
        }
        EXPECT_EQ (context->randomState, reference);
        EXPECT_LT (highest, limit);
        EXPECT_GE (lowest, -limit);
        EXPECT_GT (highest, 0.98f * limit);
        EXPECT_LT (lowest, -0.98f * limit);
    }
}

TEST_F (GrainModeBaseTest, AGrainOlderThanTheHistoryHoldsStartsNothing)
{
    struct Case
    {
        double age;
        int length;
        float speed;
        bool reverse;
        bool starts;
    };
    const Case cases[] = {
        { 400000.0, 48000, 1.0f, false, true },
        { 520000.0, 1000, 1.0f, false, true },
        { 530000.0, 1000, 1.0f, false, false },  // its start is overwritten already
        { 480000.0, 96000, 0.5f, false, false }, // a slow read falls behind the tail
        { 480000.0, 96000, 2.0f, false, true },  // a fast one outruns it
        { 480000.0, 48000, 1.0f, true, false },  // backwards, the tail meets it at the end
        { 400000.0, 48000, 1.0f, true, true },
        { 1.0e7, 4800, 4.0f, false, false },
    };
    writeRamp (400000); // 600000 written: the ring has wrapped
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "age " << c.age << " speed " << c.speed << (c.reverse ? " reversed" : ""));
        context->grains.deactivateAll();
        mode.params.reverse = c.reverse;
        EXPECT_EQ (mode.fitsHistory (*context, now() - c.age, c.length, c.speed, -1.0f), c.starts);
        auto* v = spawn (now() - c.age, c.length, c.speed);
        EXPECT_EQ (v != nullptr, c.starts);
        EXPECT_EQ (context->grains.anyActive(), c.starts) << "a refused grain takes no voice";
        if (v == nullptr)
            continue;
        // Every read returns the ramp value written at its position: none
        // lands on overwritten audio.
        float l = 0.0f, r = 0.0f;
        for (int t = 0; t < c.length; ++t)
        {
            const double position = context->grains.voices[0].position;
            const int level = v->level;
            context->grains.render (context->history, 48000.0f, 1.0f, l, r);
            writeRamp (1);
            if (t % 997 == 0)
                ASSERT_NEAR (context->history.read (0, level, position) * 1048576.0, position, 4.0) << t;
        }
    }
}

TEST_F (GrainModeBaseTest, AFullBankRefusesAnOldGrainWithoutStealing)
{
    for (int i = 0; i < GrainBank::numVoices; ++i)
        ASSERT_NE (spawn (now() - 20000.0, 5000 + i, 1.0f), nullptr);
    EXPECT_EQ (spawn (now() - 600000.0, 1000, 1.0f), nullptr);
    for (const auto& v : context->grains.voices)
        EXPECT_FALSE (v.releasing);

    EXPECT_EQ (spawn (now() - 20000.0, 1000, 1.0f), nullptr);
    int releasing = 0;
    for (const auto& v : context->grains.voices)
        releasing += v.releasing ? 1 : 0;
    EXPECT_EQ (releasing, 1);
    EXPECT_TRUE (context->grains.voices[0].releasing) << "the voice nearest its end";
}

TEST_F (GrainModeBaseTest, NoReadOvertakesTheWritingEvenAtTheVibratosPeak)
{
    // Asked to start as close as the conventions allow, long grains reading at
    // the vibrato's fastest must still stay behind the write position.
    struct Case
    {
        int length;
        float speed;
    };
    const Case cases[] = { { 48000, 1.0f }, { 30000, 2.0f }, { 20000, 0.5f } };
    mode.params.vibrato = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.length << " at " << c.speed);
        context->grains.deactivateAll();
        auto* started = spawn (now() - GrainModeBase::minReadDistance (0.0, c.length, c.speed), c.length, c.speed);
        ASSERT_NE (started, nullptr);
        const int index = (int) (started - &context->grains.voices[0]);
        float l = 0.0f, r = 0.0f;
        double closest = 1.0e9;
        // Looked up afresh each time: the bank keeps a sounding voice's
        // position in its lanes.
        while (context->grains.voices[index].active)
        {
            closest = std::min (closest, (double) context->history.writeIndex - context->grains.voices[index].position);
            context->grains.render (context->history, 48000.0f, 1.0412622f, l, r);
            writeRamp (1);
        }
        EXPECT_GT (closest, 4.0) << "the cubic read needs two samples ahead of it";
    }
}

// A forward grain starts as close behind the writing as its speed allows,
// 112 samples at speed 1, and further back by the vibrato's fastest reading
// only while the vibrato runs: a click written after the start sounds from
// the grain that much later.
TEST_F (GrainModeBaseTest, ForwardGrainsKeepTheVibratoMarginOnlyWhileItRuns)
{
    constexpr int length = 24000, clickAt = 100;
    for (bool vibrato : { false, true })
    {
        SCOPED_TRACE (vibrato ? "vibrato on" : "vibrato off");
        context->history.clear();
        context->grains.deactivateAll();
        mode.params.vibrato = vibrato;
        ASSERT_NE (spawn (now() - GrainModeBase::minReadDistance (0.0, length, 1.0f), length, 1.0f), nullptr);

        int heardAt = -1;
        float loudest = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            const float x = i == clickAt ? 1.0f : 0.0f;
            context->history.write (x, x);
            float l = 0.0f, r = 0.0f;
            context->grains.render (context->history, 48000.0f, 1.0f, l, r);
            if (std::abs (l) > loudest)
            {
                loudest = std::abs (l);
                heardAt = i;
            }
        }
        const double margin = vibrato ? (GrainModeBase::maxVibratoRatio - 1.0) * length : 0.0;
        EXPECT_NEAR (heardAt - clickAt, 112.0 + margin, 1.0);
    }
}

TEST_F (GrainModeBaseTest, AFrozenHistoryTakesAnyPosition)
{
    context->history.setFrozen (true, 48000.0f);
    for (int i = 0; i < 48000; ++i)
        context->history.write (0.0f, 0.0f);
    auto* v = spawn (now() - 900000.0, 4800, 1.0f);
    ASSERT_NE (v, nullptr);
    EXPECT_EQ (v->position, now() - 900000.0);
    context->grains.deactivateAll();
    v = spawn (now() - 10.0, 4800, 2.0f);
    ASSERT_NE (v, nullptr);
    EXPECT_EQ (v->position, now() - 10.0) << "looping reads cannot overtake anything";
}

namespace
{
// Starts one long grain once.
class OneGrainMode : public GrainModeBase
{
public:
    void reset() override { sampleCount = 0; }
    void scheduleGrains (WetContext& context) override
    {
        if (sampleCount == 4800)
            spawnGrain (context, (double) context.history.playClock - 1000.0, 200000, 1.0f, 1.0f, 0.0f, -1.0f);
    }
};

class HoldReleaseTest : public EngineFixture
{
};
} // namespace

// The history runs on through a hold (the loop repeating), so its clock never
// jumps: across both edges of a hold a grain reads on from where it was, and
// an onset taken while held still names the moment it was heard.
TEST_F (HoldReleaseTest, HoldingMovesNeitherGrainsNorOnsets)
{
    SoundEngineTestAccess::replaceMode (*engine, 3, std::make_unique<OneGrainMode>());
    params.wetMode = 3;
    auto& context = SoundEngineTestAccess::context (*engine);
    const auto& history = context.history;

    // Bursts now and then for the onset detector.
    std::vector<float> clicks (9600, 0.0f);
    for (size_t i = 0; i < clicks.size(); ++i)
        clicks[i] = i % 2400 < 480 ? (i % 2 == 0 ? 0.5f : -0.5f) : 0.0f;
    runSignal (clicks);
    const auto& voice = context.grains.voices[0];
    ASSERT_TRUE (voice.active);
    const double behind = (double) history.writeIndex - voice.position;

    params.hold = true;
    runSignal (std::vector<float> (48000 - 64, 0.0f));
    runSignal (clicks);
    const int64_t heldOnset = context.lastOnsetPosition;
    ASSERT_GT (heldOnset, history.loopEnd) << "an onset while held";

    params.hold = false;
    run (64);
    EXPECT_EQ (history.playClock, history.writeIndex);
    EXPECT_DOUBLE_EQ ((double) history.writeIndex - voice.position, behind);
    EXPECT_FALSE (voice.releasing);
    EXPECT_EQ (context.lastOnsetPosition, heldOnset);
}
