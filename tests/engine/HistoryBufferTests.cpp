#include "HistoryBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using qv::HistoryBuffer;

namespace
{
constexpr double twoPi = 6.283185307179586;

std::unique_ptr<HistoryBuffer> makeHistory (int maxStagedWrites = 0)
{
    auto history = std::make_unique<HistoryBuffer>();
    history->prepare (maxStagedWrites);
    return history;
}

// Left: sine of the given period; right: the matching cosine at half level.
void writeSines (HistoryBuffer& history, int count, double period)
{
    for (int i = 0; i < count; ++i)
    {
        const double phase = twoPi * (double) history.writeIndex / period;
        history.write ((float) std::sin (phase), 0.5f * (float) std::cos (phase));
    }
}

void writeNoise (HistoryBuffer& history, int count, uint32_t seed)
{
    for (int i = 0; i < count; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float a = (float) (seed >> 8) / 16777216.0f - 0.5f;
        seed = seed * 1664525u + 1013904223u;
        history.write (a, (float) (seed >> 8) / 16777216.0f - 0.5f);
    }
}

bool sameBit (float x, float y)
{
    return std::memcmp (&x, &y, sizeof (float)) == 0;
}

bool sameBits (const std::vector<float>& x, const std::vector<float>& y)
{
    return x.size() == y.size() && std::memcmp (x.data(), y.data(), x.size() * sizeof (float)) == 0;
}

// Uneven sizes for the block writes, taken in turn.
constexpr int blockSizes[] = { 64, 1, 17, 300, 2, 3, 255 };

// Call number call of a run of uneven block writes: n samples of noise, or
// of silence (left as silentLeft) every fifth group of seven calls, with a
// bad value on either side now and then.
void fillBlock (std::vector<float>& left, std::vector<float>& right, int n, int call, uint32_t& seed, float silentLeft, float bad)
{
    for (int i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float x = (float) (seed >> 8) / 16777216.0f - 0.5f;
        const bool silent = (call / 7) % 5 == 2;
        left[(size_t) i] = silent ? silentLeft : (i == 9 && call % 13 == 0 ? bad : x);
        right[(size_t) i] = silent ? 0.0f : (i == 5 && call % 11 == 0 ? bad : -x);
    }
}
} // namespace

TEST (HistoryBuffer, HalfBandTapsSumToOneAndHalveTheQuarterRate)
{
    const auto history = makeHistory();
    const float* taps = history->halfBandTaps;
    double sum = 0.0;
    for (int j = 0; j < HistoryBuffer::numTaps; ++j)
    {
        sum += taps[j];
        EXPECT_NEAR (taps[j], taps[HistoryBuffer::numTaps - 1 - j], 1e-7) << j;
    }
    EXPECT_NEAR (sum, 1.0, 1e-6);

    // Magnitude response: flat low down, one half at a quarter of the rate
    // (the half-band point), deep in the stop band near the top.
    auto gainAt = [taps] (double cyclesPerSample) {
        double re = 0.0, im = 0.0;
        for (int j = 0; j < HistoryBuffer::numTaps; ++j)
        {
            re += taps[j] * std::cos (twoPi * cyclesPerSample * j);
            im += taps[j] * std::sin (twoPi * cyclesPerSample * j);
        }
        return std::hypot (re, im);
    };
    EXPECT_NEAR (gainAt (0.02), 1.0, 1e-3);
    EXPECT_NEAR (gainAt (0.25), 0.5, 1e-3);
    EXPECT_LT (gainAt (0.42), 1e-3);
}

TEST (HistoryBuffer, EveryLevelReadsBackTheSignalAtItsPosition)
{
    // A period of 400 sits in the pass band of all three levels, so any error in
    // the decimators' delay compensation shows as a phase error.
    auto history = makeHistory();
    writeSines (*history, 6000, 400.0);
    const double positions[] = { 3000.0, 3000.37, 4211.5, 5123.9, 5800.25 };
    for (int level = 0; level < 3; ++level)
        for (double p : positions)
        {
            SCOPED_TRACE (testing::Message() << "level " << level << " position " << p);
            EXPECT_NEAR (history->read (0, level, p), std::sin (twoPi * p / 400.0), 2e-3);
            EXPECT_NEAR (history->read (1, level, p), 0.5 * std::cos (twoPi * p / 400.0), 1e-3);
        }
    // Levels above 2 and below 0 read the nearest existing level.
    EXPECT_EQ (history->read (0, 5, 4211.5), history->read (0, 2, 4211.5));
    EXPECT_EQ (history->read (0, -1, 4211.5), history->read (0, 0, 4211.5));
}

TEST (HistoryBuffer, LowerLevelsHoldNothingThatWouldAlias)
{
    auto history = makeHistory();
    writeSines (*history, 6000, 2.4); // 0.42 cycles per sample
    float peak[3] = {};
    for (int i = 0; i < 400; ++i)
        for (int level = 0; level < 3; ++level)
            peak[level] = std::max (peak[level], std::abs (history->read (0, level, 4000.0 + i * 1.3)));
    EXPECT_GT (peak[0], 0.9f);
    EXPECT_LT (peak[1], 2e-3f);
    EXPECT_LT (peak[2], 2e-3f);
}

TEST (HistoryBuffer, WriteSilenceEqualsWritingZeros)
{
    // Short runs stay on the decimators' reach, the long one skips past it.
    for (int silence : { 5, 50, 3001 })
    {
        SCOPED_TRACE (silence);
        auto a = makeHistory(), b = makeHistory();
        writeNoise (*a, 1000, 7);
        writeNoise (*b, 1000, 7);
        for (int left = silence; left > 0; left -= 64)
            a->writeSilence (std::min (left, 64));
        for (int i = 0; i < silence; ++i)
            b->write (0.0f, 0.0f);
        writeNoise (*a, 300, 9);
        writeNoise (*b, 300, 9);

        EXPECT_EQ (a->writeIndex, b->writeIndex);
        EXPECT_EQ (a->playClock, b->playClock);
        const int64_t end = a->writeIndex;
        for (int level = 0; level < 3; ++level)
            for (double p = 900.0; p < (double) end - 40.0; p += 0.75)
                ASSERT_EQ (a->read (1, level, p), b->read (1, level, p)) << "level " << level << " at " << p;
    }
}

TEST (HistoryBuffer, FreezeRepeatsTheLoopWhateverIsWritten)
{
    auto history = makeHistory();
    writeNoise (*history, 5000, 3);
    const float before = history->read (0, 0, 1234.5);

    history->setFrozen (true, 48000.0f);
    EXPECT_TRUE (history->frozen);
    EXPECT_EQ (history->loopEnd, 5000);
    EXPECT_EQ (history->loopLength, 5000);
    writeNoise (*history, 1700, 11);
    history->writeSilence (12000);
    EXPECT_EQ (history->writeIndex, 18700);
    EXPECT_EQ (history->playClock, 18700);
    EXPECT_EQ (history->read (0, 0, 1234.5), before) << "the past stays as it was";
    // Once the fade into the loop is over, each sample repeats the one a loop
    // earlier, bit for bit: the input written meanwhile never reaches it.
    for (int64_t i = 5000 + 1024; i < history->writeIndex; ++i)
        ASSERT_EQ (history->level0Left[(size_t) i], history->level0Left[(size_t) (i - 5000)]) << i;

    // Released, the writing takes the input again, after a fade as long.
    history->setFrozen (false, 48000.0f);
    EXPECT_FALSE (history->frozen);
    for (int i = 0; i < 2000; ++i)
        history->write (0.25f, -0.25f);
    EXPECT_EQ (history->playClock, history->writeIndex);
    EXPECT_EQ (history->level0Left[(size_t) history->writeIndex - 1], 0.25f);
    EXPECT_EQ (history->level0Right[(size_t) history->writeIndex - 1], -0.25f);
}

TEST (HistoryBuffer, LoopLengthFollowsWhatWasWrittenAndTheRate)
{
    struct Case
    {
        int written;
        float sampleRate;
        int64_t loopLength;
    };
    const Case cases[] = {
        { 1000, 48000.0f, 2048 }, // reaches back into silence before the first write
        { 60000, 48000.0f, 60000 },
        { 480000, 48000.0f, 120000 },
        { 480000, 44100.0f, 110250 },
        { 520000, 384000.0f, 516096 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        auto history = makeHistory();
        history->writeSilence (c.written);
        history->setFrozen (true, c.sampleRate);
        EXPECT_EQ (history->loopLength, c.loopLength);
        EXPECT_EQ (history->loopEnd, c.written);
    }
}

TEST (HistoryBuffer, FrozenReadsAheadOrOutOfReachLandInTheLoop)
{
    auto history = makeHistory();
    writeNoise (*history, 1000, 5);
    history->setFrozen (true, 48000.0f); // a 2048-sample loop, back into the silence before the first write
    history->writeSilence (4000);
    const double newest = (double) history->writeIndex - (double) HistoryBuffer::frozenReadLag - 2048.0;
    for (int level = 0; level < 3; ++level)
        for (double q : { 50.0, 1300.25, 1700.5, 1900.0 }) // where the loop holds the noise
        {
            const float heard = history->read (0, level, newest + q);
            EXPECT_NE (heard, 0.0f);
            // Ahead of the writing the loop goes on; beyond the rings' reach
            // it has always been.
            for (int cycles : { 1, 3, -300 })
                EXPECT_NEAR (history->read (0, level, newest + q + 2048.0 * cycles), heard, 1e-6) << level << " " << q << " " << cycles;
        }
    // Within reach a read is where it points: a loop before some noise is
    // the silence before the first write, not the noise again.
    EXPECT_NE (history->read (0, 0, 600.0), 0.0f);
    EXPECT_EQ (history->read (0, 0, 600.0 - 2048.0), 0.0f);
}

TEST (HistoryBuffer, UnfrozenPositionsWrapThroughTheRing)
{
    auto history = makeHistory();
    writeNoise (*history, HistoryBuffer::level0Size + 300, 13);
    for (int level = 0; level < 3; ++level)
        for (double p : { -10.5, -1000.25, -77777.0 })
        {
            const float value = history->read (0, level, p);
            EXPECT_NE (value, 0.0f);
            EXPECT_EQ (value, history->read (0, level, p + HistoryBuffer::level0Size)) << level << " " << p;
        }
}

TEST (HistoryBuffer, FrozenLoopJoinsItsEndToItsStart)
{
    // Steady input longer than the loop: the loop is steady too, across the
    // wrap included, at every level.
    auto history = makeHistory();
    for (int i = 0; i < 130000; ++i)
        history->write (0.8f, -0.4f);
    history->setFrozen (true, 48000.0f);
    ASSERT_EQ (history->loopLength, 120000);
    const double end = (double) history->loopEnd;
    for (int level = 0; level < 3; ++level)
        for (double p = end - 40.0; p < end + 40.0; p += 0.25)
        {
            ASSERT_NEAR (history->read (0, level, p), 0.8f, 4e-3) << "level " << level << " at " << p - end;
            ASSERT_NEAR (history->read (1, level, p), -0.4f, 2e-3) << "level " << level << " at " << p - end;
        }
}

TEST (HistoryBuffer, FreezingFadesFromTheInputIntoTheLoopsRepeat)
{
    // Over a ramp the loop is 120000 samples long and the fade 1024: the
    // input's value at its start, the average of both halfway, the repeat of
    // the sample a loop earlier at its end. Nothing already written changes,
    // for a read might be playing it.
    auto history = makeHistory();
    for (int i = 0; i < 130000; ++i)
        history->write ((float) i, 0.0f);
    const std::vector<float> written (history->level0Left.begin(), history->level0Left.begin() + 130000);
    history->setFrozen (true, 48000.0f);
    for (int i = 130000; i < 132000; ++i)
        history->write ((float) i, 0.0f);
    const auto& ring = history->level0Left;
    EXPECT_TRUE (std::equal (written.begin(), written.end(), ring.begin()));
    EXPECT_NEAR (ring[130000], 130000.0, 300.0);
    EXPECT_NEAR (ring[130000 + 511], 0.5 * ((130000 + 511) + (10000 + 511)), 300.0);
    EXPECT_EQ (ring[130000 + 1023], 10000.0f + 1023.0f);
    EXPECT_EQ (ring[131999], 10000.0f + 1999.0f);
}

TEST (HistoryBuffer, ClearSilencesAndRestarts)
{
    auto history = makeHistory();
    writeNoise (*history, 4000, 1);
    history->setFrozen (true, 48000.0f);
    history->clear();
    EXPECT_FALSE (history->frozen);
    EXPECT_EQ (history->writeIndex, 0);
    EXPECT_EQ (history->playClock, 0);
    for (int level = 0; level < 3; ++level)
        for (double p = 0.0; p < 4000.0; p += 7.3)
            ASSERT_EQ (history->read (0, level, p), 0.0f);
}

TEST (HistoryBuffer, BadValuesStayOutOfTheRings)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto history = makeHistory();
    writeNoise (*history, 100, 2);
    history->write (nan, inf);
    history->write (-inf, nan);
    writeNoise (*history, 100, 4);
    for (int level = 0; level < 3; ++level)
        for (double p = 0.0; p < 200.0; p += 0.5)
            ASSERT_TRUE (std::isfinite (history->read (0, level, p)) && std::isfinite (history->read (1, level, p)));
    EXPECT_EQ (history->read (0, 0, 100.0), 0.0f);

    for (bool frozen : { false, true })
    {
        history->setFrozen (frozen, 48000.0f);
        EXPECT_EQ (history->read (0, 0, std::numeric_limits<double>::quiet_NaN()), 0.0f);
        EXPECT_TRUE (std::isfinite (history->read (0, 1, 1e300)));
        EXPECT_TRUE (std::isfinite (history->read (1, 2, -std::numeric_limits<double>::infinity())));
    }
}

TEST (HistoryBuffer, FrozenLoopWrapsExactlyOnTheLowerLevelsAtAnyLength)
{
    // The full-rate level wraps by whole samples; the lower levels must follow
    // it across the wrap whatever the loop length is modulo 4.
    // 2.5 s loops of 120000 to 120003 samples, and 110250 at 44.1 kHz.
    for (float sampleRate : { 48000.0f, 48000.5f, 48001.0f, 48001.5f, 44100.0f })
    {
        SCOPED_TRACE (sampleRate);
        auto history = makeHistory();
        writeSines (*history, 200000, 400.0);
        history->setFrozen (true, sampleRate);
        const double end = (double) history->loopEnd;
        // A slip of one sample at this period is an error of 0.016.
        for (int level = 1; level < 3; ++level)
            for (double p = end - 60.0; p < end + 60.0; p += 0.25)
                ASSERT_NEAR (history->read (0, level, p), history->read (0, 0, p), 6e-3) << "level " << level << " at " << p - end << " of a loop of " << history->loopLength;
    }
}

TEST (HistoryBuffer, BlockWritesEqualSampleWrites)
{
    // Uneven blocks past the level-0 ring's end, with silence, bad values
    // and a frozen stretch: every ring must hold the same bits.
    auto a = makeHistory(), b = makeHistory();
    std::vector<float> left (300), right (300);
    uint32_t seed = 3;
    int64_t written = 0;
    for (int call = 0; written < HistoryBuffer::level0Size + 5000; ++call)
    {
        const int n = blockSizes[call % 7];
        fillBlock (left, right, n, call, seed, 0.0f, std::numeric_limits<float>::quiet_NaN());
        const bool frozen = call % 97 == 50;
        a->setFrozen (frozen, 48000.0f);
        b->setFrozen (frozen, 48000.0f);
        a->writeBlock (left.data(), right.data(), n);
        for (int i = 0; i < n; ++i)
            b->write (left[(size_t) i], right[(size_t) i]);
        written += n;
    }
    EXPECT_EQ (a->writeIndex, b->writeIndex);
    EXPECT_EQ (a->playClock, b->playClock);
    EXPECT_TRUE (sameBits (a->level0Left, b->level0Left));
    EXPECT_TRUE (sameBits (a->level0Right, b->level0Right));
    EXPECT_TRUE (sameBits (a->level1Left, b->level1Left));
    EXPECT_TRUE (sameBits (a->level1Right, b->level1Right));
    EXPECT_TRUE (sameBits (a->level2Left, b->level2Left));
    EXPECT_TRUE (sameBits (a->level2Right, b->level2Right));

    // The silence count carries over: the sleeping engine's writeSilence
    // after a block write must match.
    a->writeSilence (200);
    b->writeSilence (200);
    EXPECT_TRUE (sameBits (a->level2Left, b->level2Left));
}

TEST (HistoryBuffer, StagedAndLaggingWritesEqualSampleWrites)
{
    // As above, in turn staged (some chunks too long to stage, or frozen, and
    // some after a plain write, so that the staging must take the slots
    // behind them from the rings), lagging or plain. After every write the
    // newest slot of each level, all a reader between writes can tell apart,
    // must hold write()'s bits; lagging, the full-rate one, and the
    // decimated slots of the run once it catches up.
    auto a = makeHistory (256), b = makeHistory();
    std::vector<float> left (300), right (300);
    uint32_t seed = 5;
    int64_t written = 0;
    int stagedCalls = 0;
    for (int call = 0; written < HistoryBuffer::level0Size + 5000; ++call)
    {
        const int n = blockSizes[call % 7];
        fillBlock (left, right, n, call, seed, -0.0f, std::numeric_limits<float>::infinity());
        const bool frozen = call % 97 == 50;
        a->setFrozen (frozen, 48000.0f);
        b->setFrozen (frozen, 48000.0f);
        if (call % 13 == 4)
        {
            a->write (0.125f, -0.125f);
            b->write (0.125f, -0.125f);
        }
        const bool lagging = call % 3 == 1;
        const bool staged = call % 3 == 0 && a->stage (left.data(), right.data(), n);
        stagedCalls += staged ? 1 : 0;
        ASSERT_FALSE (staged && (frozen || n > 256));
        const auto sameSlots = [&] (int64_t w, int levels) {
            const size_t s[3] = { (size_t) (w & HistoryBuffer::mask0), (size_t) ((w >> 1) & HistoryBuffer::mask1), (size_t) ((w >> 2) & HistoryBuffer::mask2) };
            const std::vector<float>* rings[3][2][2] = { { { &a->level0Left, &a->level0Right }, { &b->level0Left, &b->level0Right } },
                                                         { { &a->level1Left, &a->level1Right }, { &b->level1Left, &b->level1Right } },
                                                         { { &a->level2Left, &a->level2Right }, { &b->level2Left, &b->level2Right } } };
            bool same = true;
            for (int level = 0; level < levels; ++level)
                for (int c = 0; c < 2; ++c)
                    same = same && sameBit ((*rings[level][0][c])[s[level]], (*rings[level][1][c])[s[level]]);
            return same;
        };
        const int64_t first = a->writeIndex;
        for (int i = 0; i < n; ++i)
        {
            if (staged)
                a->writeStaged();
            else if (lagging)
                a->writeFullRate (left[(size_t) i], right[(size_t) i]);
            else
                a->write (left[(size_t) i], right[(size_t) i]);
            b->write (left[(size_t) i], right[(size_t) i]);
            ASSERT_TRUE (sameSlots (b->writeIndex - 1, lagging ? 1 : 3)) << b->writeIndex - 1;
        }
        if (lagging)
        {
            a->decimateFrom (first);
            for (int64_t w = first; w < a->writeIndex; ++w)
                ASSERT_TRUE (sameSlots (w, 3)) << w;
        }
        written += n;
    }
    EXPECT_GT (stagedCalls, 1000);
    EXPECT_EQ (a->writeIndex, b->writeIndex);
    EXPECT_EQ (a->playClock, b->playClock);
    EXPECT_TRUE (sameBits (a->level1Left, b->level1Left));
    EXPECT_TRUE (sameBits (a->level2Right, b->level2Right));

    // The silence count as the staged and lagging writes left it.
    a->writeSilence (200);
    b->writeSilence (200);
    EXPECT_TRUE (sameBits (a->level2Left, b->level2Left));
}

TEST (HistoryBuffer, DeferredWritesAreFormedByTheNextCallThatWrites)
{
    // Stretches of deferred blocks, each followed in turn by one call of
    // another kind that writes or freezes: once it returns, the decimated
    // levels must hold write()'s bits. Deferred blocks alone must leave no
    // write more than deferredRun behind unformed. One stretch ends in a clear.
    auto a = makeHistory (256), b = makeHistory();
    std::vector<float> left (300), right (300);
    uint32_t seed = 7;
    const auto sameLevels = [&] {
        return sameBits (a->level1Left, b->level1Left) && sameBits (a->level1Right, b->level1Right) && sameBits (a->level2Left, b->level2Left) && sameBits (a->level2Right, b->level2Right);
    };
    const auto sameSlotsOf = [&] (int64_t w) {
        const size_t s1 = (size_t) ((w >> 1) & HistoryBuffer::mask1), s2 = (size_t) ((w >> 2) & HistoryBuffer::mask2);
        return a->level1Left[s1] == b->level1Left[s1] && a->level1Right[s1] == b->level1Right[s1] && a->level2Left[s2] == b->level2Left[s2] && a->level2Right[s2] == b->level2Right[s2];
    };
    const auto writeBoth = [&] (auto&& writeA, int n, int call) {
        fillBlock (left, right, n, call, seed, 0.0f, std::numeric_limits<float>::quiet_NaN());
        writeA (n);
        for (int i = 0; i < n; ++i)
            b->write (left[(size_t) i], right[(size_t) i]);
    };
    const char* const nextCalls[] = { "write", "writeFullRate", "stage", "writeBlock", "writeSilence", "setFrozen", "formDeferredLevels" };
    int call = 0;
    bool frozen = false;
    for (int round = 0; round < 70; ++round)
    {
        const int next = round % 7;
        SCOPED_TRACE (nextCalls[next]);
        SCOPED_TRACE (round);
        // Every fifth stretch runs well past deferredRun.
        const auto deferredStretch = [&] (int blocks) {
            for (int k = 0; k < blocks; ++k, ++call)
                writeBoth ([&] (int n) { a->writeBlockDeferred (left.data(), right.data(), n); }, blockSizes[call % 7], call);
        };
        deferredStretch (round % 5 == 4 ? 40 : 1 + round % 4);
        if (a->writeIndex > HistoryBuffer::deferredRun + 4)
            ASSERT_TRUE (sameSlotsOf (a->writeIndex - HistoryBuffer::deferredRun - 4));
        // A clear drops what waits; the writes after it wait from the start.
        // By this round the release of the last freeze has faded, so writes wait.
        if (round == 46)
        {
            a->clear();
            b->clear();
            frozen = false;
            deferredStretch (4);
        }

        ++call;
        switch (next)
        {
            case 0:
                writeBoth ([&] (int) { a->write (left[0], right[0]); }, 1, call);
                break;
            case 1:
                writeBoth (
                    [&] (int n) {
                    const int64_t first = a->writeIndex;
                    for (int i = 0; i < n; ++i)
                        a->writeFullRate (left[(size_t) i], right[(size_t) i]);
                    a->decimateFrom (first);
                    },
                    17,
                    call);
                break;
            case 2:
                writeBoth (
                    [&] (int n) {
                    const bool staged = a->stage (left.data(), right.data(), n);
                    for (int i = 0; i < n; ++i)
                    {
                        if (staged)
                            a->writeStaged();
                        else
                            a->write (left[(size_t) i], right[(size_t) i]);
                    }
                    },
                    64,
                    call);
                break;
            case 3:
                writeBoth ([&] (int n) { a->writeBlock (left.data(), right.data(), n); }, 3, call);
                break;
            case 4:
            {
                // After enough deferred silence, writeSilence takes its short cut.
                const std::vector<float> zeros (100, 0.0f);
                a->writeBlockDeferred (zeros.data(), zeros.data(), 100);
                b->writeBlock (zeros.data(), zeros.data(), 100);
                a->writeSilence (100);
                b->writeSilence (100);
                break;
            }
            case 5:
                frozen = ! frozen;
                a->setFrozen (frozen, 48000.0f);
                b->setFrozen (frozen, 48000.0f);
                break;
            default:
                a->formDeferredLevels();
                break;
        }
        ASSERT_EQ (a->writeIndex, b->writeIndex);
        ASSERT_TRUE (sameLevels());
    }
}
