/*
 * Saves the plug-in state as the parameter tree in XML, tagged with a state version and the preset
 * name. Loading rejects any blob whose root tag is not QUORVANE. It then passes the tree through
 * prepareLoadedState and swaps it in with looper triggers held off.
 */
#include "plugin/QuorvaneProcessor.h"
#include "plugin/SafeXml.h"
#include "plugin/StateHelpers.h"

void QuorvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty ("stateVersion", 1, nullptr);
    state.setProperty ("presetName", getCurrentPresetName(), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuorvaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = qv::parseStateBlob (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("QUORVANE"))
        return;

    const auto loaded = juce::ValueTree::fromXml (*xml);
    if (! loaded.isValid())
        return;

    // Read before the replacement; a blob without a name falls back to "Init".
    const auto name = loaded.getProperty ("presetName", "Init").toString();
    replaceWholeState (qv::prepareLoadedState (loaded, parameters));
    setCurrentPresetName (name);
}

void QuorvaneProcessor::replaceWholeState (const juce::ValueTree& newState)
{
    // The counter holds triggers off for blocks that run while the tree is half
    // replaced; the flag covers the first block after it.
    ++stateLoadsInProgress;
    stateResetFlag.store (true);
    parameters.replaceState (newState);
    qv::alignNormalisedValues (parameters, newState);
    // Set again so that a block which consumed the first flag during the swap still leaves a reset
    // for the next block.
    stateResetFlag.store (true);
    --stateLoadsInProgress;
}
