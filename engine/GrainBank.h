#pragma once

#include "dsp/Lanes.h"
#include "dsp/Svf.h"

#include <cstdint>

namespace qv
{

class HistoryBuffer;

// One grain reading the history through its window; spawnGrain starts from
// these defaults.
struct GrainVoice
{
    bool active = false;
    double position = 0.0;
    float speed = 1.0f;
    float speedDelta = 0.0f;
    int length = 1;
    int age = 0;
    int level = 0;
    int startDelay = 0;
    float amplitude = 1.0f;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
    float windowSkew = 0.5f;
    int filterMode = 0; // 0 none, 1 low-pass, 2 band-pass
    float filterStartHz = 2000.0f;
    float filterEndHz = 2000.0f;
    float filterQ = 0.7f;
    float crushAmount = 0.0f;
    int holdLength = 1;
    int holdCountdown = 0;
    float heldLeft = 0.0f;
    float heldRight = 0.0f;
    bool releasing = false;
    float releaseGain = 1.0f;
    Svf filterLeft;
    Svf filterRight;
};

// The 40 voices the granular modes start grains in; rendered once per
// clocked sample by the wet path.
struct GrainBank
{
    static constexpr int numVoices = 40;

    GrainVoice voices[numVoices];
    int activeCount = 0;

    // rate scales every voice's advance (the pitch vibrato's ratio).
    void render (const HistoryBuffer& history, float sampleRate, float rate, float& left, float& right);

    void deactivateAll();

    // The one way a voice becomes active: the first free voice, reset to the
    // defaults. With all voices busy it marks the not yet releasing voice
    // nearest its end as releasing and returns nullptr. The free list is the
    // bank's own mask, so a voice flagged active from outside neither blocks
    // a slot nor sounds.
    GrainVoice* startVoice();

    // Releasing hold sets the history's clock back by heldFor samples to the
    // write position: voices reading ahead of it were measured on the held
    // clock and move back by heldFor; one still too close to read is released.
    void rewindHeldClock (double writePosition, double heldFor);

    bool anyActive() const { return activeMask != 0; }

    // Bit i set while voice i sounds, releases or waits out its start delay.
    uint64_t activeVoices() const { return activeMask; }

    // Renders eight voices to a register where the processor has AVX; the
    // tests clear it to check the four-lane build against it.
    bool useAvx = processorHasAvx();

private:
    // The voices in lanes: windows, taps and sums for eight voices at once
    // in the AVX clone, four in the plain build.
    template <typename Vec>
    void renderLanes (const HistoryBuffer& history, float sampleRate, float rate, float& left, float& right);
#if QV_AVX_CLONES
    QV_AVX_TARGET void renderAvx (const HistoryBuffer& history, float sampleRate, float rate, float& left, float& right);
#endif

    // A filtered voice's last tuning; re-tuning to the same cutoff, q and
    // rate gives the same coefficients, so it is skipped. NaN forces a tuning.
    struct Tuning
    {
        float cutoffHz;
        float q;
        float sampleRate;
    };

    uint64_t activeMask = 0;
    Tuning tunings[numVoices] {};
};

} // namespace qv
