#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace qvhost
{
// The built bundle, found and instantiated the way a host scans and loads it.
struct HostedQuorvane
{
    std::unique_ptr<juce::VST3PluginFormat> format = std::make_unique<juce::VST3PluginFormat>();
    std::unique_ptr<juce::PluginDescription> description;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    ~HostedQuorvane() { instance.reset(); }
};

// Fills the plug-in's description and a new instance; a failure is fatal to the test.
inline void loadQuorvane (HostedQuorvane& plugin)
{
    const auto bundle = juce::File (QUORVANE_VST3_BUNDLE);
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

    juce::OwnedArray<juce::PluginDescription> found;
    plugin.format->findAllTypesForFile (found, bundle.getFullPathName());
    ASSERT_EQ (found.size(), 1);
    plugin.description = std::make_unique<juce::PluginDescription> (*found[0]);

    juce::String error;
    plugin.instance = plugin.format->createInstanceFromDescription (*plugin.description, 48000.0, 512, error);
    ASSERT_NE (plugin.instance, nullptr) << error;
}
} // namespace qvhost
