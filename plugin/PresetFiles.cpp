#include "plugin/QuorvaneProcessor.h"
#include "plugin/SafeXml.h"
#include "plugin/StateHelpers.h"

namespace
{
const char* const presetExtension = ".quorvane";

// The preset file for a name, or nothing when the name is refused.
juce::File presetFileFor (const juce::File& folder, const juce::String& name)
{
    if (QuorvaneProcessor::whyPresetNameIsRefused (name).isNotEmpty())
        return {};

    const auto target = folder.getChildFile (juce::File::createLegalFileName (name) + presetExtension);
    return target.getParentDirectory() == folder ? target : juce::File();
}
} // namespace

// The legal file name must hold something, and must neither leave the folder
// nor hide the file: "~" reads as the home directory, "." and ".." as the
// folder itself or its parent.
juce::String QuorvaneProcessor::whyPresetNameIsRefused (const juce::String& name)
{
    const auto legalName = juce::File::createLegalFileName (name);
    if (legalName.isEmpty())
        return "That name has no characters a file name can hold.";
    if (legalName.startsWithChar ('.') || legalName.startsWithChar ('~'))
        return "A preset name cannot start with \".\" or \"~\".";
    return {};
}

juce::File QuorvaneProcessor::getUserPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Harrowend/Quorvane/Presets");
}

bool QuorvaneProcessor::loadPresetFile (const juce::File& file)
{
    const auto xml = qv::readXmlFile (file);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("QUORVANE"))
        return false;

    auto loaded = juce::ValueTree::fromXml (*xml);
    if (! loaded.isValid())
        return false;

    // The phrase looper's on switch survives a preset load; it is kept in the
    // new tree itself so that it never flips on the way.
    loaded = qv::prepareLoadedState (loaded, parameters);
    qv::setParamChildValue (loaded, "lpOn", lpOnRaw->load() > 0.5f ? 1.0f : 0.0f);
    replaceWholeState (loaded);

    setCurrentPresetName (xml->hasAttribute ("presetName") ? xml->getStringAttribute ("presetName")
                                                           : file.getFileNameWithoutExtension());
    return true;
}

bool QuorvaneProcessor::saveUserPreset (const juce::String& name)
{
    const auto folder = getUserPresetFolder();
    const auto target = presetFileFor (folder, name);
    if (target == juce::File())
        return false;

    folder.createDirectory();

    const auto xml = parameters.copyState().createXml();
    if (xml == nullptr)
        return false;

    xml->setAttribute ("presetName", name);
    if (! xml->writeTo (target))
        return false;

    setCurrentPresetName (name);
    return true;
}
