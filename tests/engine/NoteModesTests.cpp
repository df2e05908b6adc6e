#include "GrainModeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qv;
using namespace qv::graintest;

// The three modes that replay the player's notes: Strum, Blocks and Arp.
namespace
{
constexpr int interrupt = 10;
constexpr int noteStep = 9600;
constexpr float pluckPeak = 0.8f;

// A 220 Hz pluck starting at its peak and decaying over 100 ms: it rings on
// well past the detector's 70 ms hold.
void appendPluck (std::vector<float>& signal, int count)
{
    for (int i = 0; i < count; ++i)
        signal.push_back (pluckPeak * (float) (std::exp (-(double) i / (0.1 * sampleRate)) * std::cos (twoPi * 220.0 * i / sampleRate)));
}

struct RepeatCase
{
    const char* name;
    int mode;
    float activity;
    int plucks;      // one second apart; the repeats of the last one count
    float amplitude; // the mode's grain amplitude
    int firstRepeat; // after the last attack, in samples
    int repeatSpan;  // the stretch after it that holds the first repeats
};

class NoteRepeats : public GrainModeFixture, public ::testing::WithParamInterface<RepeatCase>
{
};
} // namespace

// The window peaks at the start of each grain (shape 0), so a grain that
// starts at or just before a note carries the note's attack: a replay of a
// point further into the note is markedly quieter.
TEST_P (NoteRepeats, TheFirstRepeatsCarryTheAttack)
{
    const auto c = GetParam();
    params.wetMode = c.mode;
    params.variation = 0;
    params.activity = c.activity;
    params.wetModify = 0.0f;
    params.shape = 0.0f;
    params.wetTime = timeForStep (noteStep);

    std::vector<float> input;
    appendSilence (input, seconds (0.1));
    for (int j = 0; j < c.plucks; ++j)
    {
        appendPluck (input, seconds (0.5));
        appendSilence (input, seconds (0.5));
    }
    appendSilence (input, seconds (1.0));
    const auto out = render (input);
    EXPECT_EQ (onsetsSeen(), c.plucks);

    const int lastAttack = seconds (0.1) + (c.plucks - 1) * seconds (1.0);
    const int from = lastAttack + c.firstRepeat;
    ASSERT_GT (peakFrom (out, from), 0.0f);
    // Blocks are half a step long, one after the other: each carries an attack.
    const int span = c.mode == 9 ? noteStep / 2 : c.repeatSpan;
    for (int start = from; start < from + c.repeatSpan; start += span)
    {
        float peak = 0.0f;
        for (int i = start; i < start + span; ++i)
            peak = std::max (peak, std::abs (out[(size_t) i]));
        EXPECT_GT (peak, 0.8f * c.amplitude * pluckPeak) << c.name << " from sample " << start - lastAttack;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Modes, NoteRepeats,
    ::testing::Values (RepeatCase { "Strum A", 8, 1.0f, 1, 0.9f, noteStep / 2, noteStep }, // "Repeats the latest note"
                       RepeatCase { "Arp A", 11, 0.0f, 1, 0.85f, noteStep / 2, noteStep }, // the note, then its octave
                       RepeatCase { "Blocks A", 9, 1.0f, 3, 0.8f, 480, noteStep }));       // two blocks from the three newest notes

namespace
{
class SwitchIntoNoteMode : public GrainModeFixture, public ::testing::WithParamInterface<int>
{
};
} // namespace

// A note played in another mode, a second before the switch, is not a new
// note for the mode switched to; the next note played is.
TEST_P (SwitchIntoNoteMode, PlaysNoNoteFromBeforeTheSwitch)
{
    params.activity = 1.0f;
    params.wetTime = timeForStep (noteStep);
    params.wetModify = 0.0f; // Interrupt: never interrupts, so it sounds nothing
    params.wetMode = interrupt;

    std::vector<float> before;
    appendSilence (before, seconds (0.1));
    appendPluck (before, seconds (0.5));
    appendSilence (before, seconds (0.5));
    render (before);
    ASSERT_EQ (onsetsSeen(), 1);

    params.wetMode = GetParam();
    std::vector<float> silence;
    appendSilence (silence, seconds (2.0));
    EXPECT_EQ (peakFrom (render (silence), 0), 0.0f);

    std::vector<float> next;
    appendPluck (next, seconds (0.5));
    appendSilence (next, seconds (1.0));
    EXPECT_GT (peakFrom (render (next), 0), 0.1f);
}

INSTANTIATE_TEST_SUITE_P (Modes, SwitchIntoNoteMode, ::testing::Values (8, 9, 11));
