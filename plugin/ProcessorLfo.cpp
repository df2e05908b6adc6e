/*
 * Produces the modulation value for one slice and carries its state from call to call. In envelope
 * mode (lfoMode 1) a retrigger starts a linear attack up to 1, followed by an exponential decay
 * back to idle. In the other mode a phase in [0, 1) either runs freely, follows the host's beat
 * position when synced and playing, or restarts on a retrigger. Each time the phase wraps, new
 * random values are drawn for the sample-and-hold and smooth-random waves. The shape knob then
 * crossfades between two neighbouring waves.
 */
#include "dsp/Random.h"
#include "plugin/QuorvaneProcessor.h"

#include <cmath>

namespace
{
// Cycle lengths in beats of the synced LFO.
constexpr double lfoSyncDivisions[] { 32.0, 16.0, 8.0, 4.0, 2.0, 1.0, 0.5, 0.25, 0.125 };

float clampUnit (float x)
{
    return juce::jlimit (0.0f, 1.0f, x);
}
} // namespace

float QuorvaneProcessor::advanceLfo (int numSamples, bool retrigger, const EngineParams& params, double ppqAtStart)
{
    // The slice length in seconds; the max keeps a zero sample rate from dividing by zero.
    const float dt = (float) numSamples / (float) std::max (getSampleRate(), 1.0);
    const int mode = (int) std::lroundf (lfoModeRaw->load());
    const float rate = lfoRateRaw->load();
    const float shape = lfoShapeRaw->load();

    if (mode == 1)
    {
        if (retrigger)
            envelopeStage = 1;

        // The attack base is the float just below 1000, so rate 1 stays under 2 s.
        const float attackSeconds = 0.002f * std::pow (999.99994f, clampUnit (rate));
        // Shape 0 gives a 0.03 s decay and shape 1 about 8 s (0.03 × 266.67).
        const float decaySeconds = 0.03f * std::pow (266.66669f, clampUnit (shape));

        if (envelopeStage == 1)
        {
            envelopeLevel += dt / attackSeconds;
            if (envelopeLevel >= 1.0f)
            {
                envelopeLevel = 1.0f;
                envelopeStage = 2;
            }
        }
        else if (envelopeStage == 2)
        {
            // exp(-6.9) is about 0.001, so the level falls about 60 dB over decaySeconds.
            envelopeLevel *= std::exp (-6.9f * dt / decaySeconds);
            if (envelopeLevel < 0.0001f)
            {
                envelopeLevel = 0.0f;
                envelopeStage = 0;
            }
        }
        return envelopeLevel;
    }

    const bool sync = lfoSyncRaw->load() > 0.5f;
    const bool retrigOn = lfoRetrigRaw->load() > 0.5f;
    // Example: rate 0.5 gives index 4, a 2-beat cycle, which is one cycle per second at 120 bpm.
    const int index = juce::jlimit (0, 8, (int) std::lroundf (rate * 8.0f));
    const double cycleBeats = lfoSyncDivisions[index];
    // The free rate runs from 0.02 Hz at rate 0 to 20 Hz at rate 1.
    const double cyclesPerSecond = sync ? (params.bpm / 60.0) / cycleBeats
                                        : 0.02 * std::pow (1000.0, (double) clampUnit (rate));

    const double previousPhase = lfoPhase;
    if (retrigOn && retrigger)
        lfoPhase = 0.0;
    else if (sync && params.isPlaying && ! retrigOn)
        lfoPhase = std::fmod (std::max (ppqAtStart, 0.0) / cycleBeats, 1.0);
    else
        lfoPhase = lfoPhase + (double) dt * cyclesPerSecond;

    // A free-running wrap shows as a phase of 1 or more. A phase recomputed from ppq wraps as a
    // drop of more than half a cycle, for example from 0.95 to 0.05.
    const bool newCycle = lfoPhase >= 1.0 || previousPhase - 0.5 > lfoPhase || (retrigOn && retrigger);
    if (newCycle)
    {
        lfoPhase -= std::floor (lfoPhase);
        lfoRandomPrevious = lfoRandomNext;
        lfoRandomNext = qv::nextUnitRandom (lfoRandomState);
        lfoSampleAndHold = qv::nextUnitRandom (lfoRandomState);
    }

    const float p = (float) lfoPhase;
    // The shape knob blends two neighbours of the seven waves; only those two are worked out.
    const auto wave = [&] (int shapeIndex) {
        switch (shapeIndex)
        {
            case 0:
                return std::sin (6.2831855f * p);
            case 1:
                return 1.0f - 4.0f * std::abs (p - 0.5f);
            case 2:
                return 2.0f * p - 1.0f;
            case 3:
                return 1.0f - 2.0f * p;
            case 4:
                return p < 0.5f ? 1.0f : -1.0f;
            case 5:
                return 2.0f * lfoSampleAndHold - 1.0f;
            default:
                // Cosine-eased glide from the previous random value to the next one across the
                // cycle.
                return 2.0f * (lfoRandomPrevious + (lfoRandomNext - lfoRandomPrevious) * (0.5f - 0.5f * std::cos (3.1415927f * p))) - 1.0f;
        }
    };

    const float x = clampUnit (shape) * 6.0f;
    // Example: shape 0.5 gives x = 3, i = 3, f = 0, which is the falling ramp alone. Shape 1 gives
    // i = 5, f = 1, which is the smooth random wave; the min keeps i + 1 at 6 or below.
    const int i = std::min ((int) x, 5);
    const float f = x - (float) i;
    const float here = wave (i), next = wave (i + 1);
    return here + (next - here) * f;
}
