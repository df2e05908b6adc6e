/*
 * Checks, through JUCE's VST3 hosting, what a host sees of the built bundle: its description,
 * buses, parameter list and texts, state save and load, programs and audio processing. One
 * instance is loaded for the whole suite and shared by every test. For that reason the test that
 * changes parameters sets them back, and the test that prepares for playback releases resources
 * before it ends. A test still sees whatever earlier tests left behind.
 */
#include "HostedQuorvane.h"

#include <cmath>

namespace
{
// One loaded instance of the built bundle for the whole suite.
class VstHostTest : public ::testing::Test
{
protected:
    // Runs once before the first test. The two raw pointers are views into the owned plug-in and
    // stay valid only until TearDownTestSuite resets it.
    static void SetUpTestSuite()
    {
        plugin = std::make_unique<qvhost::HostedQuorvane>();
        qvhost::loadQuorvane (*plugin);
        description = plugin->description.get();
        instance = plugin->instance.get();
    }

    static void TearDownTestSuite()
    {
        // Destroying the owner frees the description and the instance, so the views are nulled
        // along with it.
        plugin.reset();
        description = nullptr;
        instance = nullptr;
    }

    static inline std::unique_ptr<qvhost::HostedQuorvane> plugin;
    static inline const juce::PluginDescription* description = nullptr;
    static inline juce::AudioPluginInstance* instance = nullptr;
};
} // namespace

TEST_F (VstHostTest, Identity)
{
    EXPECT_EQ (description->name, "Quorvane");
    EXPECT_EQ (description->manufacturerName, "Harrowend");
    EXPECT_EQ (description->version, "1.0.0");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_EQ (description->category, "Fx|Delay|Reverb");
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (instance->getName(), "Quorvane");
    // A 12-second tail tells a host how long to keep processing after the input stops.
    EXPECT_DOUBLE_EQ (instance->getTailLengthSeconds(), 12.0);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
}

TEST_F (VstHostTest, StereoBusesWithMonoInputAccepted)
{
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);

    auto layout = instance->getBusesLayout();
    // Mono in with stereo out must be accepted. Stereo in with mono out, tried next, must be
    // refused.
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layout));
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout));
}

TEST_F (VstHostTest, NinetyThreeParametersInOrderWithTexts)
{
    // JUCE's VST3 wrapper appends its own bypass (and, with programs, a
    // program-change) parameter after the plug-in's 93.
    const auto& parameters = instance->getParameters();
    ASSERT_GE (parameters.size(), 93);
    // Every parameter past index 92 must belong to the wrapper.
    for (int i = 93; i < parameters.size(); ++i)
        EXPECT_TRUE (parameters[i]->getName (100) == "Bypass" || parameters[i]->getName (100) == "Program") << parameters[i]->getName (100);
    EXPECT_EQ (parameters[0]->getName (100), "Mix");
    EXPECT_EQ (parameters[10]->getName (100), "Wet Mode");
    EXPECT_EQ (parameters[64]->getName (100), "Wet Level");
    EXPECT_EQ (parameters[92]->getName (100), "LFO > Effect Level");

    EXPECT_EQ (parameters[0]->getCurrentValueAsText(), "35%");
    // Normalised 0.125 of Mix is shown as 12%, with no fractional digit.
    EXPECT_EQ (parameters[0]->getText (0.125f, 64), "12%");
    EXPECT_EQ (parameters[57]->getText (0.25f, 64), "Loop 50%");
    EXPECT_EQ (parameters[70]->getText (0.75f, 64), "+50%");
    EXPECT_EQ (parameters[10]->getCurrentValueAsText(), "Reverb");
}

TEST_F (VstHostTest, StateRoundTripsThroughTheHost)
{
    auto* mix = instance->getParameters()[0];
    auto* wetMode = instance->getParameters()[10];
    mix->setValueNotifyingHost (0.8f);
    wetMode->setValueNotifyingHost (wetMode->getValueForText ("Haze"));

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    ASSERT_GT (state.getSize(), 9u);

    mix->setValueNotifyingHost (0.1f);
    wetMode->setValueNotifyingHost (0.0f);
    // The load must overwrite the values changed after saving. Mix is compared within 1e-4 because
    // it goes through normalisation and back.
    instance->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (mix->getValue(), 0.8f, 1e-4f);
    EXPECT_EQ (wetMode->getCurrentValueAsText(), "Haze");

    // Mix 0.35 and the first wet mode are put back, so tests that read the defaults, such as the
    // 35% Mix text, still pass in any order.
    mix->setValueNotifyingHost (0.35f);
    wetMode->setValueNotifyingHost (0.0f);
}

TEST_F (VstHostTest, ProgramsAreOffered)
{
    EXPECT_GE (instance->getNumPrograms(), 1);
}

TEST_F (VstHostTest, AudioPassesAndStaysFinite)
{
    // Rate and block size are set before prepareToPlay and match the 512-sample buffer used below.
    instance->setRateAndBufferSizeDetails (48000.0, 512);
    instance->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double energy = 0.0;
    for (int block = 0; block < 40; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, 0.3f * std::sin (0.03f * (float) (block * 512 + i)));
        instance->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                const float x = buffer.getSample (c, i);
                ASSERT_TRUE (std::isfinite (x));
                energy += (double) x * x;
            }
    }
    // Forty blocks of 512 samples per channel at 0.3 peak carry about 2 × 20480 × 0.045 ≈ 1843 in
    // energy if passed unchanged, so a threshold of 1.0 rules out only near silence.
    EXPECT_GT (energy, 1.0);
    // Leaves the shared instance unprepared for the tests that follow.
    instance->releaseResources();
}
