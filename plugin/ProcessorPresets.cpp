/*
 * Gives the processor a single unnamed program, and empty bodies for the state, preset, randomiser
 * and whole-state calls. State is neither written nor restored, loadPresetFile and saveUserPreset
 * return false, and getUserPresetFolder returns a default File.
 */
#include "plugin/QuorvaneProcessor.h"

// Temporary: programs, state and presets until the preset work lands.
int QuorvaneProcessor::getNumPrograms() { return 1; }
void QuorvaneProcessor::setCurrentProgram (int) {}
const juce::String QuorvaneProcessor::getProgramName (int) { return {}; }
void QuorvaneProcessor::getStateInformation (juce::MemoryBlock&) {}
void QuorvaneProcessor::setStateInformation (const void*, int) {}
void QuorvaneProcessor::applyFactoryPreset (int) {}
bool QuorvaneProcessor::loadPresetFile (const juce::File&) { return false; }
bool QuorvaneProcessor::saveUserPreset (const juce::String&) { return false; }
juce::File QuorvaneProcessor::getUserPresetFolder() { return {}; }
void QuorvaneProcessor::randomizeParameters() {}
void QuorvaneProcessor::undoRandomize() {}
void QuorvaneProcessor::replaceWholeState (const juce::ValueTree&) {}
