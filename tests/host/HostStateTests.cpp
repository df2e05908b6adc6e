#include "HostedQuorvane.h"

#include <map>
#include <vector>

namespace
{
constexpr int numOwnParameters = 93;

// A fresh instance per test, so no test sees another's values.
class HostState : public ::testing::Test
{
protected:
    void SetUp() override { qvhost::loadQuorvane (plugin); }

    juce::AudioPluginInstance& instance() { return *plugin.instance; }
    juce::AudioProcessorParameter& parameter (int index) { return *instance().getParameters()[index]; }

    // The host's view of the plug-in's own parameters (the wrapper's bypass and
    // program come after them).
    std::vector<float> hostValues()
    {
        std::vector<float> values;
        for (int i = 0; i < numOwnParameters; ++i)
            values.push_back (parameter (i).getValue());
        return values;
    }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        instance().getStateInformation (block);
        return block;
    }

    void restore (const juce::MemoryBlock& block) { instance().setStateInformation (block.getData(), (int) block.getSize()); }

    void processBlocks (int count)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < count; ++block)
        {
            buffer.clear();
            instance().processBlock (buffer, midi);
        }
    }

    qvhost::HostedQuorvane plugin;
};

} // namespace

// What a validator does: store the state, set every parameter to a random
// normalised value, restore, and read every value back.
TEST_F (HostState, RestoreBringsBackEveryNormalisedValueExactly)
{
    ASSERT_GE (instance().getParameters().size(), numOwnParameters);
    juce::Random random (1405);

    for (const int program : { -1, 38 })
    {
        if (program >= 0)
            instance().setCurrentProgram (program);
        // The host's cached values follow the plug-in's own changes only
        // through a state load, so the reference is read after one.
        const auto stored = state();
        restore (stored);
        const auto before = hostValues();

        for (int round = 0; round < 4; ++round)
        {
            for (int i = 0; i < numOwnParameters; ++i)
                parameter (i).setValueNotifyingHost (random.nextFloat());
            restore (stored);

            const auto after = hostValues();
            for (int i = 0; i < numOwnParameters; ++i)
                EXPECT_EQ (after[(size_t) i], before[(size_t) i]) << parameter (i).getName (100) << ", program " << program << ", round " << round;
        }
    }
}

TEST_F (HostState, ProgramChosenByTheHostReachesTheStateAndStays)
{
    instance().prepareToPlay (48000.0, 512);
    processBlocks (2);
    instance().setCurrentProgram (38);
    processBlocks (4);
    EXPECT_EQ (instance().getCurrentProgram(), 38);

    qvhost::HostedQuorvane other;
    qvhost::loadQuorvane (other);
    const auto saved = state();
    other.instance->setStateInformation (saved.getData(), (int) saved.getSize());

    const std::map<juce::String, juce::String> changed {
        { "Wet Mode", "Haze" },
        { "Variation", "A" },
        { "Activity", "45%" },
        { "Mix", "40%" },
        { "Space", "60%" },
        { "Space Mode", "Endless" },
    };
    for (int i = 0; i < numOwnParameters; ++i)
    {
        auto& restored = *other.instance->getParameters()[i];
        const auto name = restored.getName (100);
        if (const auto it = changed.find (name); it != changed.end())
            EXPECT_EQ (restored.getCurrentValueAsText(), it->second) << name;
        else
            EXPECT_EQ (restored.getValue(), restored.getDefaultValue()) << name;
    }

    // The program index is no part of the state, and a reload keeps it.
    restore (saved);
    EXPECT_EQ (instance().getCurrentProgram(), 38);
    instance().releaseResources();
}
