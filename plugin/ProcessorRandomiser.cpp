#include "plugin/QuorvaneProcessor.h"
#include "plugin/Randomiser.h"
#include "plugin/StateHelpers.h"

#include <map>

void QuorvaneProcessor::randomizeParameters()
{
    randomUndoHistory.push_back (parameters.copyState());
    randomUndoNumbers.push_back (randomCounter);
    if (randomUndoHistory.size() > (size_t) qv::maxRandomUndoSteps)
    {
        randomUndoHistory.erase (randomUndoHistory.begin());
        randomUndoNumbers.erase (randomUndoNumbers.begin());
    }

    juce::Random random;
    const auto assignments = qv::drawRandomAssignments (random);

    // Switches and depths that are cleared and then set again are set once, to
    // their final value, so the audio thread never hears the cleared state.
    std::vector<juce::String> order;
    std::map<juce::String, float> finalValues;
    for (const auto& a : assignments)
    {
        if (finalValues.count (a.id) == 0)
            order.push_back (a.id);
        finalValues[a.id] = a.value;
    }
    for (const auto& id : order)
        qv::setParameterFromValue (parameters, id, finalValues[id]);

    ++randomCounter;
    setCurrentPresetName ("Random " + juce::String (randomCounter));
}

void QuorvaneProcessor::undoRandomize()
{
    if (randomUndoHistory.empty())
        return;

    auto snapshot = randomUndoHistory.back();
    const int numberBefore = randomUndoNumbers.back();
    randomUndoHistory.pop_back();
    randomUndoNumbers.pop_back();

    qv::setParamChildValue (snapshot, "lpOn", lpOnRaw->load() > 0.5f ? 1.0f : 0.0f);
    replaceWholeState (qv::prepareLoadedState (snapshot, parameters));

    // A snapshot holds the result of the randomisation before the one it preceded.
    setCurrentPresetName (randomUndoHistory.empty() ? juce::String ("Before random")
                                                    : "Random " + juce::String (numberBefore));
}
