#pragma once

#include "modes/GrainModeBase.h"
#include "modes/GrainScheduling.h"

#include <cstdint>

namespace qv
{

// The arpeggio's steps in semitones above the note: octaves and fifths.
inline constexpr float arpSemitones[8] = { 0.0f, 12.0f, 7.0f, 19.0f, 24.0f, 12.0f, 19.0f, 7.0f };

// Wet mode 11: the newest note played back as an arpeggio of octaves and
// fifths, cycle after cycle, each cycle quieter.
class ArpMode : public GrainModeBase
{
public:
    void reset() override;
    void setParams (const ModeParams& newParams, WetContext& context) override;
    void scheduleGrains (WetContext& context) override;
    bool tellsQuietCalls() const override { return true; }

    int64_t nextStep = 0;
    int64_t lastOnset = -1;
    int stepIndex = 0;
    int stepsPlayed = 1048576; // silent until the next onset
    float direction = 1.0f;

private:
    bool starting = true; // set by reset, cleared by the next setParams
    grains::RoundedKnob roundedActivity, roundedModify;

    // Out of line, so that the samples between steps skip its set-up; n is
    // the notes in the pattern.
    void playStep (WetContext& context, int step, int v, int n);
};

} // namespace qv
