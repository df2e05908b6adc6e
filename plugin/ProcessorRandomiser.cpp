#include "plugin/QuorvaneProcessor.h"
#include "plugin/Randomiser.h"
#include "plugin/StateHelpers.h"

#include <map>

void QuorvaneProcessor::randomizeParameters()
{
    randomUndoHistory.push_back (parameters.copyState());
    randomUndoNames.push_back (getCurrentPresetName());
    if (randomUndoHistory.size() > (size_t) qv::maxRandomUndoSteps)
    {
        randomUndoHistory.erase (randomUndoHistory.begin());
        randomUndoNames.erase (randomUndoNames.begin());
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
    const auto nameBefore = randomUndoNames.back();
    randomUndoHistory.pop_back();
    randomUndoNames.pop_back();

    qv::setParamChildValue (snapshot, "lpOn", lpOnRaw->load() > 0.5f ? 1.0f : 0.0f);
    replaceWholeState (qv::prepareLoadedState (snapshot, parameters));

    // The restored sound gets back the name it had: a preset applied between
    // two randomisations is not named after the randomisation before it.
    setCurrentPresetName (randomUndoHistory.empty() ? juce::String ("Before random") : nameBefore);
}
