#include "modes/DelayMode.h"

#include "dsp/LaneDelayRead.h"
#include "dsp/PhaseRun.h"
#include "dsp/RingSize.h"
#include "dsp/SineRun.h"
#include "dsp/SoftClipLanes.h"

#include <algorithm>
#include <cmath>

namespace qv
{

namespace
{
constexpr float pi = 3.14159265358979f;
constexpr float twoPi = 6.28318530717959f;
constexpr float wowHz = 0.55f;
constexpr float flutterHz = 6.3f;
constexpr float flutterDepth = 0.12f; // relative to the wow
constexpr float crossfadeSeconds = 0.045f;
constexpr float dcCoefficient = 0.9995f;
} // namespace

void DelayMode::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;
    wowStep = wowHz / sampleRate;
    flutterStep = flutterHz / sampleRate;
    crossfadeStep = 1.0f / (crossfadeSeconds * sampleRate);
    // The longest delay and 85 ms (4096 samples at 48 kHz) for the wow and
    // the cubic read's neighbours.
    const int lineSize = ringSizeAtRate (262144.0, sampleRate);
    lineMask = lineSize - 1;
    line.assign ((size_t) interleavedDelayRingFloats (lineSize), 0.0f);
    glideCoefficient = std::exp (-1.0f / std::max (0.26f * sampleRate, 1.0f));
    reset();
}

void DelayMode::reset()
{
    // The line is cleared lazily: until writeIndex has gone once round it or
    // the sweep has zeroed it down to the writing, the reads take the slots
    // not written since as zero. Sweeping megabytes would cost the audio
    // thread a block's worth at a switch.
    state.writeIndex = 0;
    sweep = {};
    // The copy past the end stands for the first slots, not yet written.
    // The masks cover it while the sweep runs; zeroed, it stays silent
    // however soon the sweep ends.
    if (! line.empty())
        std::fill (line.begin() + 2 * ((std::ptrdiff_t) lineMask + 1), line.end(), 0.0f);
    state.crossfadePosition = 1.0f;
    state.headASounding = true;
    state.headDelayA = state.headDelayB = targetDelay = 0.0f;
    state.damp = state.dcLastInput = state.dcLastOutput = Float4 {};
}

void DelayMode::setParams (const ModeParams& newParams, WetContext&)
{
    const bool wasClassic = params.classic;
    params = newParams;

    const float d = playedEchoDelay (newParams.delayLength, sampleRate);
    if (targetDelay <= 0.0f)
        state.headDelayA = state.headDelayB = state.glideDelay = glideTarget = d;
    else if (newParams.classic != wasClassic)
    {
        // Each form takes over where the other one reads, so the switch is
        // heard neither as a jump nor as a swoop from a delay gone stale.
        float& soundingHead = state.headASounding ? state.headDelayA : state.headDelayB;
        if (newParams.classic)
            state.glideDelay = soundingHead;
        else
            soundingHead = state.glideDelay;
    }
    targetDelay = glideTarget = d;

    feedback = newParams.freeze ? 1.0f : std::pow (newParams.modify, 0.85f);
    modulationDepth = newParams.activity * newParams.activity * 0.0035f * sampleRate;

    float cutoffHz = newParams.freeze ? 20000.0f : 1400.0f * std::pow (14.285714f, std::clamp (newParams.shape, 0.0f, 1.0f));
    cutoffHz = std::max (std::min (cutoffHz, 0.49f * sampleRate), 5.0f);
    dampCoefficients = lanes::splat<Float4> (1.0f - std::exp (-twoPi * cutoffHz / sampleRate));
}

int64_t DelayMode::heldSoundReach() const
{
    // Every head a read may use: both crossfading heads, the next one and the glide.
    const float longest = std::max ({ state.headDelayA, state.headDelayB, targetDelay, state.glideDelay });
    return (int64_t) (longest + (1.0f + flutterDepth) * std::abs (modulationDepth)) + 4;
}

DelayMode::Settings DelayMode::settings() const
{
    return { glideTarget, glideCoefficient, targetDelay, feedback, modulationDepth,
             wowStep, flutterStep, crossfadeStep,
             params.freeze ? 0.0f : 1.0f, params.width, params.classic, params.spread,
             dampCoefficients, lineMask, sweep.swept ((int64_t) lineMask + 1, state.writeIndex) };
}

void DelayMode::sweepForNext (int samples)
{
    const auto slots = sweep.next ((int64_t) lineMask + 1, state.writeIndex, samples);
    std::fill_n (line.begin() + 2 * (std::ptrdiff_t) slots.first, 2 * slots.count, 0.0f);
}

// Moves the wow's and the flutter's phases on by a sample.
QV_LANES_INLINE void DelayMode::advancePhases (const Settings& k, State& s)
{
    s.slowPhase = stepPhase (s.slowPhase, k.wowStep);
    s.flutterPhase = stepPhase (s.flutterPhase, k.flutterStep);
}

// The wow and flutter of the next sample, samples to add to every delay.
QV_LANES_INLINE float DelayMode::advanceModulation (const Settings& k, State& s)
{
    advancePhases (k, s);
    // With no wow the modulation is ±0, which leaves every delay as it is.
    if (k.modulationDepth == 0.0f)
        return 0.0f;
    return k.modulationDepth * (std::sin (twoPi * s.slowPhase) + flutterDepth * std::sin (twoPi * s.flutterPhase));
}

// advanceModulation for each of n samples, the sines of the run taken at once.
void DelayMode::advanceModulationRun (const Settings& k, State& s, int n, float* modulation)
{
    float wow[maximumRun], flutter[maximumRun];
    phaseRun (s.slowPhase, k.wowStep, n, wow);
    phaseRun (s.flutterPhase, k.flutterStep, n, flutter);
    if (k.modulationDepth == 0.0f)
    {
        std::fill (modulation, modulation + n, 0.0f);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        wow[i] *= twoPi;
        flutter[i] *= twoPi;
    }
    sineOfRun (wow, n);
    sineOfRun (flutter, n);
    for (int i = 0; i < n; ++i)
        modulation[i] = k.modulationDepth * (wow[i] + flutterDepth * flutter[i]);
}

// One sample with its modulation m, both channels in the lanes of one
// vector. The sounding head reads into lanes 0 and 1, the head fading out
// (while a crossfade runs) into lanes 2 and 3.
QV_LANES_INLINE void DelayMode::step (const Settings& k, State& s, float* ring, float m, float inL, float inR, float& outL, float& outR)
{
    float sounding;
    if (k.classic)
    {
        s.glideDelay = (s.glideDelay - k.glideTarget) * k.glideCoefficient + k.glideTarget;
        sounding = s.glideDelay;
    }
    else
    {
        if (s.crossfadePosition >= 1.0f && std::abs ((s.headASounding ? s.headDelayA : s.headDelayB) - k.targetDelay) > 0.5f)
        {
            (s.headASounding ? s.headDelayB : s.headDelayA) = k.targetDelay;
            s.crossfadePosition = 0.0f;
            s.headASounding = ! s.headASounding;
        }
        sounding = s.headASounding ? s.headDelayA : s.headDelayB;
    }
    // Without a crossfade the other lanes read where the sounding head does,
    // which keeps the loads on the cache lines that head brings in.
    const bool fading = s.crossfadePosition < 1.0f;
    const float other = fading ? (s.headASounding ? s.headDelayB : s.headDelayA) : sounding;
    const Float4 delays = Float4 { sounding, sounding, other, other } + m;
    const Float4 held = delays < minimumReadDelay ? lanes::splat<Float4> (minimumReadDelay) : delays; // std::max
    Float4 taps = k.lineSwept || s.writeIndex > k.lineMask ? readCubicPairs<false> (s.writeIndex, k.lineMask, ring, held)
                                                           : readCubicPairs<true> (s.writeIndex, k.lineMask, ring, held);
    // A head crossfade that was running when classic came on fades out
    // under the glide, which starts from the incoming head.
    if (fading)
    {
        const float a = s.crossfadePosition * (pi * 0.5f);
        const float fadeOut = std::cos (a), fadeIn = std::sin (a);
        const Float4 weighted = taps * Float4 { fadeIn, fadeIn, fadeOut, fadeOut };
        taps = __builtin_shufflevector (weighted, weighted, 2, 3, 0, 1) + weighted;
        s.crossfadePosition += k.crossfadeStep;
    }

    s.damp += (taps - s.damp) * k.dampCoefficients;
    const Float4 fb = s.damp * k.feedback;

    Float4 w, out;
    if (k.spread)
    {
        // Mono input into the left line; each repeat crosses to the other line.
        w = Float4 { 0.5f * (inL + inR) * k.inputGain + fb[1], fb[0], 0.0f, 0.0f };
        const float mid = 0.5f * (taps[0] + taps[1]);
        out = mid + (taps - mid) * k.width;
    }
    else
    {
        w = fb + k.inputGain * Float4 { inL, inR, 0.0f, 0.0f };
        out = taps;
    }

    const Float4 y = w - s.dcLastInput + dcCoefficient * s.dcLastOutput;
    s.dcLastInput = w;
    s.dcLastOutput = y;
    writeInterleavedDelayRing (ring, k.lineMask, s.writeIndex, softClipLanes (y));
    ++s.writeIndex;
    outL = out[0];
    outR = out[1];
}

__attribute__ ((always_inline)) inline void DelayMode::processOne (float inL, float inR, float& outL, float& outR)
{
    sweepForNext (1);
    const Settings k = settings();
    step (k, state, line.data(), advanceModulation (k, state), inL, inR, outL, outR);
}

#if QV_AVX_CLONES
QV_AVX_TARGET void DelayMode::processOneWithAvx (float inL, float inR, float& outL, float& outR)
{
    processOne (inL, inR, outL, outR);
}
#endif

void DelayMode::process (float inL, float inR, WetContext&, float& outL, float& outR)
{
#if QV_AVX_CLONES
    if (processorHasAvx())
    {
        processOneWithAvx (inL, inR, outL, outR);
        return;
    }
#endif
    processOne (inL, inR, outL, outR);
}

__attribute__ ((always_inline)) inline void DelayMode::runChunk (float* left, float* right, int numSamples)
{
    sweepForNext (numSamples);
    const Settings k = settings();
    State s = state;
    float* ring = line.data();
    // The modulation of a run of samples first, its sines taken together:
    // calls in the loop below would make it spill its vectors around them.
    float modulation[maximumRun];
    for (int start = 0; start < numSamples; start += maximumRun)
    {
        const int n = std::min (maximumRun, numSamples - start);
        advanceModulationRun (k, s, n, modulation);
        float* l = left + start;
        float* r = right + start;
        for (int i = 0; i < n; ++i)
            step (k, s, ring, modulation[i], l[i], r[i], l[i], r[i]);
    }
    state = s;
}

#if QV_AVX_CLONES
// The same steps with VEX encoding (no FMA, so the same bits).
QV_AVX_TARGET void DelayMode::runChunkWithAvx (float* left, float* right, int numSamples)
{
    runChunk (left, right, numSamples);
}
#endif

void DelayMode::processChunk (float* left, float* right, int numSamples)
{
#if QV_AVX_CLONES
    if (processorHasAvx())
    {
        runChunkWithAvx (left, right, numSamples);
        return;
    }
#endif
    runChunk (left, right, numSamples);
}

} // namespace qv
