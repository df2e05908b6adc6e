#include "TransientDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
TransientDetector makeDetector (float sensitivity)
{
    TransientDetector detector;
    detector.sensitivity = sensitivity;
    detector.prepare (48000.0f);
    return detector;
}

// Detections on a train of 1 ms clicks over quiet noise.
std::vector<int> detectClickTrain (TransientDetector& detector, int spacing, int clicks)
{
    std::vector<int> hits;
    uint32_t noise = 1;
    for (int i = 0; i < spacing * clicks; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        float x = ((float) (noise >> 8) / 16777216.0f - 0.5f) * 0.002f;
        if (i % spacing < 48)
            x += (i % 2 == 0 ? 0.8f : -0.8f) * std::exp (-(float) (i % spacing) / 12.0f);
        if (detector.process (x))
            hits.push_back (i);
    }
    return hits;
}
} // namespace

TEST (TransientDetector, FindsEveryClickOfATrainOnce)
{
    auto detector = makeDetector (0.5f);
    const int spacing = 12000; // 250 ms
    const auto hits = detectClickTrain (detector, spacing, 8);
    ASSERT_EQ (hits.size(), 8u);
    for (size_t c = 0; c < hits.size(); ++c)
    {
        EXPECT_GE (hits[c], (int) c * spacing);
        EXPECT_LT (hits[c], (int) c * spacing + 48);
    }
}

TEST (TransientDetector, HoldOffSuppressesAClickInsideSeventyMilliseconds)
{
    auto detector = makeDetector (0.5f);
    EXPECT_EQ (detector.holdSamples, 3360);
    const auto hits = detectClickTrain (detector, 2400, 8); // 50 ms apart
    // Every other click falls inside the hold time of the previous detection.
    ASSERT_EQ (hits.size(), 4u);
    for (size_t i = 1; i < hits.size(); ++i)
        EXPECT_GE (hits[i] - hits[i - 1], detector.holdSamples);
}

TEST (TransientDetector, SteadySignalsAreNeverReported)
{
    // A steady tone at the engine's sensitivity.
    auto detector = makeDetector (0.55f);
    int late = 0;
    for (int i = 0; i < 96000; ++i)
    {
        const float x = 0.5f * std::sin (2.0f * 3.14159265f * 440.0f * (float) i / 48000.0f);
        if (detector.process (x) && i > 24000)
            ++late;
    }
    EXPECT_EQ (late, 0);

    // A constant input at any sensitivity, once the envelopes have settled.
    for (float sensitivity : { 0.0f, 0.55f, 1.0f })
    {
        auto dc = makeDetector (sensitivity);
        int dcHits = 0;
        for (int i = 0; i < 96000; ++i)
            dcHits += dc.process (0.3f) && i > 48000 ? 1 : 0;
        EXPECT_EQ (dcHits, 0);
    }
}

TEST (TransientDetector, LevelFollowsTheMagnitude)
{
    auto detector = makeDetector (0.5f);
    for (int i = 0; i < 4800; ++i)
        detector.process (i % 2 == 0 ? 0.25f : -0.25f);
    EXPECT_NEAR (detector.level, 0.25f, 1e-3f);
    // Release with a 120 ms time constant.
    for (int i = 0; i < 5760; ++i)
        detector.process (0.0f);
    EXPECT_NEAR (detector.level, 0.25f * std::exp (-1.0f), 2e-3f);
}

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int noteStart = 4800; // 100 ms of silence first

int samples (double seconds)
{
    return (int) std::lround (seconds * sampleRate);
}

// Adds a sine starting at its peak at `at`, decaying with the time constant
// (0: held); a note of noise instead when frequency is 0.
void addNote (std::vector<float>& x, int at, double frequency, float level, double decaySeconds, int length)
{
    if ((int) x.size() < at + length)
        x.resize ((size_t) (at + length), 0.0f);
    uint32_t noise = 1;
    for (int i = 0; i < length; ++i)
    {
        const double envelope = decaySeconds > 0.0 ? std::exp (-(double) i / (decaySeconds * sampleRate)) : 1.0;
        noise = noise * 1664525u + 1013904223u;
        const double wave = frequency > 0.0 ? std::cos (6.283185307179586 * frequency * (double) i / sampleRate)
                                            : 2.0 * ((double) (noise >> 8) / 16777216.0 - 0.5);
        x[(size_t) (at + i)] += (float) (level * envelope * wave);
    }
}

enum class Shape
{
    pluck,       // 220 Hz decaying over 250 ms
    slowDecay,   // 220 Hz decaying over 1 s
    heldTone,    // 220 Hz held for 2 s
    noiseBurst,  // 100 ms of noise
    secondPluck, // a 330 Hz pluck 150 ms into a 220 Hz one, both decaying over 250 ms
    levelStep,   // a 440 Hz tone held 2 s, then `level` times louder
    afterLoud,   // a loud 10 ms click-like note, then 0.6 s later a pluck at `level`
    faint,       // a pluck at `level` from silence
};

struct NoteCase
{
    const char* name;
    Shape shape;
    float level;
    float sensitivity;
    std::vector<int> attacks; // where onsets belong, in samples
};

std::vector<float> noteSignal (const NoteCase& c)
{
    std::vector<float> x ((size_t) noteStart, 0.0f);
    switch (c.shape)
    {
        case Shape::pluck:
            addNote (x, noteStart, 220.0, c.level, 0.25, samples (2.0));
            break;
        case Shape::slowDecay:
            addNote (x, noteStart, 220.0, c.level, 1.0, samples (3.0));
            break;
        case Shape::heldTone:
            addNote (x, noteStart, 220.0, c.level, 0.0, samples (2.0));
            break;
        case Shape::noiseBurst:
            addNote (x, noteStart, 0.0, c.level, 0.0, samples (0.1));
            break;
        case Shape::secondPluck:
            addNote (x, noteStart, 220.0, c.level, 0.25, samples (2.0));
            addNote (x, noteStart + samples (0.15), 330.0, c.level, 0.25, samples (2.0));
            break;
        case Shape::levelStep:
            addNote (x, noteStart, 440.0, 0.3f, 0.0, samples (2.0));
            addNote (x, noteStart + samples (2.0), 440.0, 0.3f * c.level, 0.0, samples (1.0));
            break;
        case Shape::afterLoud:
            addNote (x, noteStart, 1000.0, 0.9f, 0.01, samples (0.1));
            addNote (x, noteStart + samples (0.6), 220.0, c.level, 0.1, samples (1.0));
            break;
        case Shape::faint:
            addNote (x, noteStart, 220.0, c.level, 0.1, samples (1.0));
            break;
    }
    x.resize (x.size() + (size_t) samples (0.5), 0.0f);
    return x;
}

class TransientNotes : public ::testing::TestWithParam<NoteCase>
{
};
} // namespace

// Each note is reported once, within 10 ms of its attack, however long it
// rings; the notes near a threshold are just above or below it, so that any
// change of a threshold moves one of them across.
TEST_P (TransientNotes, EachNoteGivesOneOnsetOnItsAttack)
{
    const auto& c = GetParam();
    auto detector = makeDetector (c.sensitivity);
    const auto x = noteSignal (c);
    std::vector<int> hits;
    for (size_t i = 0; i < x.size(); ++i)
        if (detector.process (x[i]))
            hits.push_back ((int) i);

    ASSERT_EQ (hits.size(), c.attacks.size()) << c.name;
    for (size_t k = 0; k < hits.size(); ++k)
    {
        EXPECT_GE (hits[k], c.attacks[k]) << c.name << ", note " << k;
        EXPECT_LT (hits[k], c.attacks[k] + samples (0.01)) << c.name << ", note " << k;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Notes, TransientNotes,
    ::testing::Values (NoteCase { "pluck", Shape::pluck, 0.8f, 0.55f, { noteStart } },
                       NoteCase { "slow decay", Shape::slowDecay, 0.8f, 0.55f, { noteStart } },
                       NoteCase { "held tone", Shape::heldTone, 0.5f, 0.6f, { noteStart } },
                       NoteCase { "noise burst", Shape::noiseBurst, 0.5f, 0.55f, { noteStart } },
                       NoteCase { "second pluck after the hold", Shape::secondPluck, 0.4f, 0.55f, { noteStart, noteStart + samples (0.15) } },
                       // The fast envelope against 3.2 - 1.75 s times the slow one.
                       NoteCase { "step just above the ratio", Shape::levelStep, 1.568f, 0.55f, { noteStart, noteStart + samples (2.0) } },
                       NoteCase { "step just below the ratio", Shape::levelStep, 1.521f, 0.55f, { noteStart } },
                       NoteCase { "step just above the ratio at 0.6", Shape::levelStep, 1.502f, 0.6f, { noteStart, noteStart + samples (2.0) } },
                       NoteCase { "step just below the ratio at 0.6", Shape::levelStep, 1.458f, 0.6f, { noteStart } },
                       // Against 0.25 - 0.2 s of the decaying peak.
                       NoteCase { "just above the peak's share", Shape::afterLoud, 0.2124f, 0.55f, { noteStart, noteStart + samples (0.6) } },
                       NoteCase { "just below the peak's share", Shape::afterLoud, 0.2061f, 0.55f, { noteStart } },
                       // Against the floor of 0.0004.
                       NoteCase { "just above the floor", Shape::faint, 0.000612f, 0.55f, { noteStart } },
                       NoteCase { "just below the floor", Shape::faint, 0.000594f, 0.55f, {} }));

// Notes either side of each threshold, at the engine's sensitivity of 0.55.
// The fast envelope must pass (3.2 - 1.75 s) times the slow one: a note 50 ms
// after a steady one does from about 1.84 times its level. It must pass
// (0.25 - 0.2 s) times the slowly falling peak: a note two seconds after a
// loud one does from about 0.045. And it must pass 0.0004: a note from silence
// does from about 0.00053 (the fast envelope settles at 3/4 of a steady level).
TEST (TransientDetector, NotesJustAboveEachThresholdAreFoundAndJustBelowAreNot)
{
    struct Case
    {
        const char* name;
        float before; // one second of it, then...
        int silence;  // ...this much silence, then the note
        float note;
        bool found;
    };
    const Case cases[] = {
        { "1.875 times the level after a short gap", 0.1f, 2400, 0.1875f, true },
        { "1.805 times the level after a short gap", 0.1f, 2400, 0.1805f, false },
        { "0.049 two seconds after a note of 0.5", 0.5f, 96000, 0.049f, true },
        { "0.041 two seconds after a note of 0.5", 0.5f, 96000, 0.041f, false },
        { "0.0006 from silence", 0.0f, 4800, 0.0006f, true },
        { "0.00048 from silence", 0.0f, 4800, 0.00048f, false },
    };
    for (const auto& c : cases)
    {
        auto detector = makeDetector (0.55f);
        for (int i = 0; i < 48000; ++i)
            detector.process (c.before);
        for (int i = 0; i < c.silence; ++i)
            detector.process (0.0f);
        int found = 0;
        for (int i = 0; i < 4800; ++i)
            found += detector.process (c.note) ? 1 : 0;
        EXPECT_EQ (found > 0, c.found) << c.name;
    }
}

TEST (TransientDetector, BlocksGiveTheBitsOfSampleBySample)
{
    // Clicks, held notes that settle, silence and a NaN, in uneven blocks:
    // the levels, the onsets and the state after each must be process()'s.
    std::vector<float> x (60000);
    uint32_t noise = 9;
    for (size_t i = 0; i < x.size(); ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const float n = ((float) (noise >> 8) / 16777216.0f - 0.5f) * 0.004f;
        const size_t at = i % 9000;
        x[i] = at < 40 ? 0.9f * (i % 2 == 0 ? 1.0f : -1.0f) : (at < 5000 ? 0.3f * std::sin (0.05f * (float) i) + n : (at < 7000 ? 0.0f : n));
    }
    x[59321] = NAN; // near the end, as the envelopes keep it
    auto block = makeDetector (0.55f), single = makeDetector (0.55f);
    const auto t = block.thresholds();
    std::vector<float> levels (x.size());
    std::vector<int> onsets (300);
    int found = 0;
    const int sizes[] = { 64, 1, 37, 256, 5 };
    for (size_t done = 0, call = 0; done < x.size(); ++call)
    {
        const int n = (int) std::min<size_t> ((size_t) sizes[call % 5], x.size() - done);
        std::copy_n (x.begin() + (long) done, n, levels.begin());
        const int count = block.processBlock (levels.data(), levels.data(), onsets.data(), n, t);
        int next = 0;
        for (int i = 0; i < n; ++i)
        {
            const bool onset = single.process (x[done + (size_t) i], t);
            ASSERT_EQ (onset, next < count && onsets[(size_t) next] == i) << done + (size_t) i;
            next += onset ? 1 : 0;
            ASSERT_EQ (std::memcmp (&levels[(size_t) i], &single.level, sizeof (float)), 0) << done + (size_t) i;
        }
        ASSERT_EQ (next, count);
        found += count;
        done += (size_t) n;
        const float blockState[] = { block.fastEnvelope, block.slowEnvelope, block.peak, block.previousInput, block.noteLow };
        const float singleState[] = { single.fastEnvelope, single.slowEnvelope, single.peak, single.previousInput, single.noteLow };
        ASSERT_EQ (std::memcmp (blockState, singleState, sizeof (blockState)), 0) << done;
        ASSERT_TRUE (block.holdCounter == single.holdCounter && block.noteSettled == single.noteSettled) << done;
    }
    EXPECT_GE (found, 6);
}
