/*
 * Tests the processor's host-facing behaviour: which bus layouts it accepts, its fixed identity,
 * how a host block is cut into slices of engine parameters, how looper switch edges become
 * one-block triggers, and how host position survives missing or invalid play head values. Further
 * tests cover odd buffers, telemetry and the timer that allocates looper memory. The fixture
 * prepares one processor at 48 kHz with 256-sample blocks. Each runBlock clears and processes the
 * shared buffer, and getBlockParams then reads back the record built for that block. The trigger
 * tests depend on call order: a switch changed before prepareToPlay must not fire in the next
 * block.
 */
#include "ParamSlices.h"
#include "plugin/QuorvaneProcessor.h"
#include "support/ProcessorTestSupport.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Set = juce::AudioChannelSet;

class ProcessorTest : public ::testing::Test
{
protected:
    QuorvaneProcessor processor;
    // Two channels to match the stereo output; runBlock resizes it for shorter blocks.
    juce::AudioBuffer<float> buffer { 2, 256 };
    juce::MidiBuffer midi;

    void SetUp() override
    {
        // Makes getSampleRate and getBlockSize report 48 kHz and 256, as a host would before
        // calling prepareToPlay.
        processor.setRateAndBufferSizeDetails (48000.0, 256);
        processor.prepareToPlay (48000.0, 256);
    }

    // Takes a value in the parameter's own units, unlike setValueNotifyingHost, which takes the
    // normalised 0 to 1 value.
    void set (const char* id, float plainValue) { qvtest::setPlain (processor, id, plainValue); }

    void runBlock (int numSamples = 256)
    {
        // avoidReallocating is set, so a zero-length block reuses the same storage; content is not
        // kept, so the clear that follows is needed.
        buffer.setSize (2, numSamples, false, false, true);
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    // Reads the record switch's trigger from the latest block: 1 in the block where the switch
    // changed, 0 otherwise, as the tests below expect.
    int recTrigger() const { return processor.getBlockParams().lpRecTrigger; }
};
} // namespace

// Stereo or mono input into a stereo output is accepted; a mono output, a disabled or surround
// input, and a layout with no input bus at all are refused.
TEST (ProcessorBuses, AcceptsStereoOrMonoInWithStereoOut)
{
    QuorvaneProcessor processor;
    struct Case
    {
        Set input, output;
        bool accepted;
    };
    // Each row gives the input, the output and whether that layout should be accepted; a failing
    // row is named in the message.
    const Case cases[] {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::create5point1(), Set::stereo(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted) << c.input.getDescription() << " -> " << c.output.getDescription();
    }

    // No input bus is listed at all here, which differs from a disabled input bus.
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (Set::stereo());
    EXPECT_FALSE (processor.isBusesLayoutSupported (noInput));
}

// A fresh processor reports a 12-second tail, no MIDI in or out, an editor, and "Init" as its
// preset name.
TEST (ProcessorIdentity, NameTailAndMidi)
{
    QuorvaneProcessor processor;
    EXPECT_EQ (processor.getName(), "Quorvane");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 12.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getCurrentPresetName(), "Init");
}

// forEachSlice cuts a 200-sample block into 64-sample pieces: offsets 0, 64, 128 and 192 with
// lengths 64, 64, 64 and 8. Each slice's position moves on by offset × beatsPerSample (slice 2: 10
// + 128 × 0.001 = 10.128). The record and clear triggers reach only the first slice so they fire
// once, and only the last slice carries endsHostBlock.
TEST (ParamSlices, SplitsIntoSubBlocksWithAdvancedPositionFirstSliceTriggersAndLastSliceEnd)
{
    EngineParams block;
    block.ppqPosition = 10.0;
    block.lpRecTrigger = 1;
    block.lpClearTrigger = 1;
    const double beatsPerSample = 0.001;

    struct Slice
    {
        int offset, length;
        double ppq;
        int rec, clear;
        bool ends;
    };
    std::vector<Slice> slices;
    qv::forEachSlice (200, 64, block, beatsPerSample, [&] (int offset, int length, EngineParams& slice) { slices.push_back ({ offset, length, slice.ppqPosition, slice.lpRecTrigger, slice.lpClearTrigger, slice.endsHostBlock }); });

    ASSERT_EQ (slices.size(), 4u);
    const int expectedLengths[] { 64, 64, 64, 8 };
    for (size_t i = 0; i < slices.size(); ++i)
    {
        EXPECT_EQ (slices[i].offset, 64 * (int) i);
        EXPECT_EQ (slices[i].length, expectedLengths[i]);
        EXPECT_NEAR (slices[i].ppq, 10.0 + 64.0 * (double) i * beatsPerSample, 1e-12);
        EXPECT_EQ (slices[i].rec, i == 0 ? 1 : 0);
        EXPECT_EQ (slices[i].clear, i == 0 ? 1 : 0);
        EXPECT_EQ (slices[i].ends, i == 3);
    }

    // Slices of a slice that does not end its block end nothing either.
    block.endsHostBlock = false;
    qv::forEachSlice (200, 64, block, beatsPerSample, [&] (int, int, EngineParams& slice) { EXPECT_FALSE (slice.endsHostBlock); });
}

// A switch fires its trigger only in the block where its value changes, in either direction: lpRec
// turning on gives 1, held on gives 0, turning off gives 1 again. Stop and undo changing together
// both fire in the same block, while the untouched clear switch stays 0.
TEST_F (ProcessorTest, LooperSwitchEdgesFireOncePerChange)
{
    runBlock();
    EXPECT_EQ (recTrigger(), 0);

    set ("lpRec", 1.0f);
    runBlock();
    EXPECT_EQ (recTrigger(), 1) << "on edge";
    runBlock();
    EXPECT_EQ (recTrigger(), 0) << "steady";
    set ("lpRec", 0.0f);
    runBlock();
    EXPECT_EQ (recTrigger(), 1) << "off edge";

    set ("lpStop", 1.0f);
    set ("lpUndo", 1.0f);
    runBlock();
    EXPECT_EQ (processor.getBlockParams().lpStopTrigger, 1);
    EXPECT_EQ (processor.getBlockParams().lpUndoTrigger, 1);
    EXPECT_EQ (processor.getBlockParams().lpClearTrigger, 0);
}

// prepareToPlay takes the current switch values as the baseline, so a switch already on when the
// processor is prepared fires nothing in the next block; only a later change fires, as the lpClear
// off-edge shows.
TEST_F (ProcessorTest, NoTriggerAfterConstructionOrPrepare)
{
    QuorvaneProcessor fresh;
    // Normalised 1 for the switch, set before this processor has ever been prepared.
    fresh.parameters.getParameter ("lpRec")->setValueNotifyingHost (1.0f);
    fresh.prepareToPlay (48000.0, 256);
    fresh.processBlock (buffer, midi);
    EXPECT_EQ (fresh.getBlockParams().lpRecTrigger, 0);

    set ("lpClear", 1.0f);
    processor.prepareToPlay (48000.0, 256);
    runBlock();
    EXPECT_EQ (processor.getBlockParams().lpClearTrigger, 0);
    set ("lpClear", 0.0f);
    runBlock();
    EXPECT_EQ (processor.getBlockParams().lpClearTrigger, 1);
}

// A zero-sample block must not use up the pending baseline: the full block after it still sees
// lpRec as unchanged and fires nothing.
TEST_F (ProcessorTest, ZeroSampleBlockKeepsTheResetPending)
{
    set ("lpRec", 1.0f);
    processor.prepareToPlay (48000.0, 256);
    runBlock (0);
    runBlock();
    EXPECT_EQ (recTrigger(), 0);
}

// With no play head the record holds 120 BPM, 4/4 and stopped. After that, each field keeps its
// last accepted value when the host leaves it out or sends NaN, infinity, a zero numerator or a
// negative tempo. isPlaying reads false when the host omits it.
TEST_F (ProcessorTest, HostPositionKeepsLastValuesAndRejectsNonsense)
{
    runBlock();
    EXPECT_DOUBLE_EQ (processor.getBlockParams().bpm, 120.0);
    EXPECT_EQ (processor.getBlockParams().timeSigNumerator, 4);
    EXPECT_FALSE (processor.getBlockParams().isPlaying);

    TestPlayHead playHead;
    processor.setPlayHead (&playHead);

    // Every field is set and valid: 90 BPM, beat 8.5 in a bar starting at beat 8, 3/8, playing.
    juce::AudioPlayHead::PositionInfo full;
    full.setBpm (90.0);
    full.setPpqPosition (8.5);
    full.setPpqPositionOfLastBarStart (8.0);
    full.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 8 });
    full.setIsPlaying (true);
    playHead.position = full;
    runBlock();
    EXPECT_DOUBLE_EQ (processor.getBlockParams().bpm, 90.0);
    EXPECT_DOUBLE_EQ (processor.getBlockParams().ppqPosition, 8.5);
    EXPECT_EQ (processor.getBlockParams().timeSigDenominator, 8);
    EXPECT_TRUE (processor.getBlockParams().isPlaying);
    EXPECT_DOUBLE_EQ (processor.getHostBpm(), 90.0);

    // Only the tempo is given, so the position and bar start stay at 8.5 and 8.
    juce::AudioPlayHead::PositionInfo tempoOnly;
    tempoOnly.setBpm (100.0);
    playHead.position = tempoOnly;
    runBlock();
    EXPECT_DOUBLE_EQ (processor.getBlockParams().bpm, 100.0);
    EXPECT_DOUBLE_EQ (processor.getBlockParams().ppqPosition, 8.5);
    EXPECT_DOUBLE_EQ (processor.getBlockParams().ppqPositionOfLastBarStart, 8.0);
    EXPECT_FALSE (processor.getBlockParams().isPlaying);

    // Every field here is invalid, so each keeps its earlier value, including the numerator 3 from
    // 3/8.
    juce::AudioPlayHead::PositionInfo broken;
    broken.setBpm (std::nan (""));
    broken.setPpqPosition (std::numeric_limits<double>::infinity());
    broken.setPpqPositionOfLastBarStart (std::nan (""));
    broken.setTimeSignature (juce::AudioPlayHead::TimeSignature { 0, 4 });
    playHead.position = broken;
    runBlock();
    EXPECT_DOUBLE_EQ (processor.getBlockParams().bpm, 100.0);
    EXPECT_DOUBLE_EQ (processor.getBlockParams().ppqPosition, 8.5);
    EXPECT_DOUBLE_EQ (processor.getBlockParams().ppqPositionOfLastBarStart, 8.0);
    EXPECT_EQ (processor.getBlockParams().timeSigNumerator, 3);

    // A negative tempo is refused just as NaN was.
    broken.setBpm (-5.0);
    playHead.position = broken;
    runBlock();
    EXPECT_DOUBLE_EQ (processor.getBlockParams().bpm, 100.0);

    playHead.position = {};
    runBlock();
    EXPECT_DOUBLE_EQ (processor.getBlockParams().bpm, 100.0);
    // Detached before the local playHead goes out of scope, because the fixture's processor
    // outlives it.
    processor.setPlayHead (nullptr);
}

// Parameter values reach the block record in their own units: mode index 5, mix 0.8, freeze on and
// a wet level of -3 dB. loopMode 1 and lpQuant on are the values the record shows for the
// parameters left alone.
TEST_F (ProcessorTest, FillsEngineRecordFromParameters)
{
    set ("wetMode", 5.0f);
    set ("mix", 0.8f);
    set ("freeze", 1.0f);
    set ("wetLevel", -3.0f);
    runBlock();
    const auto& params = processor.getBlockParams();
    EXPECT_EQ (params.wetMode, 5);
    EXPECT_NEAR (params.mix, 0.8f, 1e-6f);
    EXPECT_TRUE (params.freeze);
    EXPECT_NEAR (params.wetLevel, -3.0f, 1e-5f);
    EXPECT_EQ (params.loopMode, 1);
    EXPECT_TRUE (params.lpQuant);
}

// With a mono input bus, channel 1's fill of 0.9 must not reach the output: with mix at normalised
// 0, both output channels must match sample for sample.
TEST (ProcessorAudio, MonoInputPlaysOnBothChannels)
{
    QuorvaneProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (Set::mono());
    layout.outputBuses.add (Set::stereo());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.parameters.getParameter ("mix")->setValueNotifyingHost (0.0f);
    processor.prepareToPlay (48000.0, 128);

    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    for (int i = 0; i < 128; ++i)
    {
        buffer.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
        buffer.setSample (1, i, 0.9f);
    }
    processor.processBlock (buffer, midi);
    for (int i = 0; i < 128; ++i)
        ASSERT_FLOAT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << i;
}

// The editor's meters read what the engine publishes as each host block ends:
// a burst in the last slice of a block shows once the block is done.
TEST (ProcessorTelemetry, ShowsWhereEachBlockEnds)
{
    QuorvaneProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    buffer.clear();
    // Only samples 192 to 255 are non-zero, so a peak of 0.5 can only come from the end of the
    // block.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 192; i < 256; ++i)
            buffer.setSample (channel, i, 0.5f);
    processor.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (processor.engine.telemetry.inputPeak.load(), 0.5f);
}

// Channels beyond the stereo pair are zeroed, while a one-channel buffer comes back unchanged, so
// its sample 10 keeps 0.25.
TEST (ProcessorAudio, ExtraChannelsAreClearedAndShortBuffersIgnored)
{
    QuorvaneProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> wide (4, 64);
    for (int c = 0; c < 4; ++c)
        juce::FloatVectorOperations::fill (wide.getWritePointer (c), 0.25f, 64);
    processor.processBlock (wide, midi);
    EXPECT_EQ (wide.getMagnitude (2, 0, 64), 0.0f);
    EXPECT_EQ (wide.getMagnitude (3, 0, 64), 0.0f);

    juce::AudioBuffer<float> single (1, 64);
    juce::FloatVectorOperations::fill (single.getWritePointer (0), 0.25f, 64);
    processor.processBlock (single, midi);
    EXPECT_FLOAT_EQ (single.getSample (0, 10), 0.25f);
}

// With lpOn off, a timer tick leaves the engine without looper memory; the first tick after lpOn
// turns on allocates it, and the timer keeps running.
TEST (ProcessorLooperMemory, AllocatedOnTheTimerTickAfterLooperOn)
{
    QuorvaneProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    // Reaching timerCallback through the juce::Timer base lets the test run a tick by hand instead
    // of waiting for the message loop.
    auto& timer = static_cast<juce::Timer&> (processor);

    timer.timerCallback();
    EXPECT_FALSE (processor.engine.hasLooperMemory());

    processor.parameters.getParameter ("lpOn")->setValueNotifyingHost (1.0f);
    timer.timerCallback();
    EXPECT_TRUE (processor.engine.hasLooperMemory());
    EXPECT_TRUE (timer.isTimerRunning());
}
