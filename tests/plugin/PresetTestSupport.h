/*
 * Shared helpers for the preset and state tests. They take a snapshot of every plain value by ID
 * from qv::getParameterTable, move every parameter off its default, check that values are finite
 * and in range, and run noisy audio blocks. They also convert between a host state blob and its
 * XML text. TemporaryHome points HOME at a scratch folder for as long as it exists, so preset
 * folders derived from HOME land there.
 */
#pragma once

#include "plugin/ParameterLayout.h"
#include "plugin/QuorvaneProcessor.h"
#include "support/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

namespace qvtest
{
using Values = std::map<juce::String, float>;

// A std::map is sorted by ID, so two snapshots can be compared with == whatever order the table
// lists the parameters in.
inline Values allValues (QuorvaneProcessor& processor)
{
    Values values;
    for (const auto& info : qv::getParameterTable())
        values[info.id] = plain (processor, info.id);
    return values;
}

inline const qv::ParameterInfo& infoFor (const juce::String& id)
{
    for (const auto& info : qv::getParameterTable())
        if (id == info.id)
            return info;
    // Throws rather than returning a placeholder, so an ID missing from the table stops the
    // caller.
    throw std::runtime_error ("unknown parameter");
}

// Moves every parameter away from its default to a distinct legal value.
inline void scrambleAll (QuorvaneProcessor& processor, int salt = 0)
{
    // The salt shifts the whole sequence. With salt 4, the first parameter gets fmod(0.37 + 1.16,
    // 1) = 0.53, and the next gets 0.82.
    int k = salt;
    for (const auto& info : qv::getParameterTable())
    {
        auto* parameter = processor.parameters.getParameter (info.id);
        const float normalised = std::fmod (0.37f + 0.29f * (float) (k++), 1.0f);
        parameter->setValueNotifyingHost (normalised);
        // The value is read back after setting, so any snapping the parameter does is seen. A
        // match within 1e-6 of the default is pushed to 0 when the default is above 0.5, and to 1
        // otherwise.
        if (std::abs (parameter->getValue() - parameter->getDefaultValue()) < 1.0e-6f)
            parameter->setValueNotifyingHost (parameter->getDefaultValue() > 0.5f ? 0.0f : 1.0f);
    }
}

inline void expectAllFiniteAndInRange (QuorvaneProcessor& processor)
{
    for (const auto& info : qv::getParameterTable())
    {
        const float v = plain (processor, info.id);
        // These are fatal assertions in a void helper, so the first failure ends this helper only,
        // and callers must check HasFatalFailure.
        ASSERT_TRUE (std::isfinite (v)) << info.id;
        ASSERT_GE (v, info.minValue) << info.id;
        ASSERT_LE (v, info.maxValue) << info.id;
    }
}

// Runs a few noisy blocks and checks the output stays finite.
inline void expectProcessesCleanly (QuorvaneProcessor& processor)
{
    // The rate and block size are set before prepareToPlay, and the size matches the 256-sample
    // buffer.
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // A fixed seed gives samples in [-0.5, 0.5) that repeat on every run.
    juce::Random random (7);
    for (int block = 0; block < 4; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
}

inline juce::MemoryBlock stateOf (QuorvaneProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// The XML text of a host state blob.
inline juce::String blobText (const juce::MemoryBlock& blob)
{
    // Skips the two 4-byte header ints and drops the trailing zero byte. "abc" makes a 12-byte
    // blob, and 12 - 9 = 3 bytes of text.
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
}

// Wraps text the way a host blob does.
inline juce::MemoryBlock blobFromText (const juce::String& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // Layout: a fixed marker int, the UTF-8 byte count, the text, then a zero byte. blobText
    // undoes this layout.
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    out.flush();
    return block;
}

inline void loadBlob (QuorvaneProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

// Points HOME at a fresh temporary folder for the lifetime of the object, so
// the documents folder that JUCE resolves from it is a scratch one.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        // A random 64-bit hex suffix keeps each instance in its own folder.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("quorvane-test-home-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        // Puts back the HOME value seen at construction, or removes HOME if there was none, and
        // then deletes the scratch folder.
        if (previous.has_value())
            setenv ("HOME", previous->toRawUTF8(), 1);
        else
            unsetenv ("HOME");
        folder.deleteRecursively();
    }

    juce::File folder;

private:
    // Empty when HOME was unset at construction, so the destructor unsets it instead of setting an
    // empty value.
    std::optional<juce::String> previous;
};

} // namespace qvtest
