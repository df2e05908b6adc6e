#pragma once

#include "EngineTestSupport.h"
#include "ReverbTestSupport.h"
#include "WetContext.h"
#include "modes/WetMode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace qv::delaytest
{

constexpr float sampleRate = 48000.0f;
constexpr double pi = 3.14159265358979323846;

// At full clock with picked samples ("classic") the clocked stream runs two
// samples behind the input and the output two behind the stream.
constexpr int engineLatency = 4;

struct StereoSignal
{
    std::vector<float> left, right;

    std::vector<float> mid() const
    {
        std::vector<float> m (left.size());
        for (size_t i = 0; i < m.size(); ++i)
            m[i] = 0.5f * (left[i] + right[i]);
        return m;
    }
};

// Renders a mono input through the engine in 64-sample calls.
inline StereoSignal renderStereo (SoundEngine& engine, const EngineParams& params, const std::vector<float>& input)
{
    StereoSignal out { std::vector<float> (input.size()), std::vector<float> (input.size()) };
    float l[64], r[64];
    for (size_t done = 0; done < input.size(); done += 64)
    {
        const int n = (int) std::min<size_t> (64, input.size() - done);
        std::copy (input.begin() + (long) done, input.begin() + (long) done + n, l);
        std::copy (l, l + n, r);
        engine.process (l, r, n, params);
        std::copy (l, l + n, out.left.begin() + (long) done);
        std::copy (r, r + n, out.right.begin() + (long) done);
    }
    return out;
}

// A single sample of the given height at index at, in numSamples of silence.
inline std::vector<float> impulse (int numSamples, int at, float height = 0.5f)
{
    std::vector<float> x ((size_t) numSamples, 0.0f);
    x[(size_t) at] = height;
    return x;
}

inline std::vector<float> sine (double frequencyHz, int numSamples, float amplitude = 0.5f)
{
    std::vector<float> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * frequencyHz * i / sampleRate);
    return x;
}

// Full-scale square wave of the given period in samples.
inline std::vector<float> square (int numSamples, int periodSamples, float amplitude = 1.0f)
{
    std::vector<float> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = (i % periodSamples) < periodSamples / 2 ? amplitude : -amplitude;
    return x;
}

// Sum of the samples within halfWidth of centre: for a short echo, the area
// (DC gain) of what arrived, blind to how interpolation spreads it.
inline double areaAround (const std::vector<float>& x, long centre, int halfWidth)
{
    double sum = 0.0;
    for (long i = std::max (0L, centre - halfWidth); i <= std::min ((long) x.size() - 1, centre + halfWidth); ++i)
        sum += x[(size_t) i];
    return sum;
}

inline double energyAround (const std::vector<float>& x, long centre, int halfWidth)
{
    double sum = 0.0;
    for (long i = std::max (0L, centre - halfWidth); i <= std::min ((long) x.size() - 1, centre + halfWidth); ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    return sum;
}

// Where an echo near centre stands: its first moment, which a cubic read
// (exact on straight lines) keeps at the true fractional delay.
inline double centroidAround (const std::vector<float>& x, long centre, int halfWidth)
{
    double sum = 0.0, moment = 0.0;
    for (long i = std::max (0L, centre - halfWidth); i <= std::min ((long) x.size() - 1, centre + halfWidth); ++i)
    {
        sum += x[(size_t) i];
        moment += (double) i * x[(size_t) i];
    }
    return moment / sum;
}

// Index of the largest magnitude in [from, to).
inline long peakIndex (const std::vector<float>& x, long from, long to)
{
    long best = from;
    for (long i = from; i < std::min (to, (long) x.size()); ++i)
        if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) best]))
            best = i;
    return best;
}

inline float peakMagnitude (const std::vector<float>& x, size_t from = 0)
{
    float peak = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

inline bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}

// The strongest frequency in lowHz..highHz over n samples from `from`: a 2 Hz
// Goertzel scan, then a 0.1 Hz one around its best.
inline double dominantFrequency (const std::vector<float>& x, size_t from, int n, double lowHz, double highHz)
{
    auto best = [&] (double a, double b, double step) {
        double bestHz = a, bestPower = -1.0;
        for (double f = a; f <= b; f += step)
        {
            const double p = reverbtest::tonePower (x.data() + from, n, f, sampleRate);
            if (p > bestPower)
            {
                bestPower = p;
                bestHz = f;
            }
        }
        return bestHz;
    };
    const double coarse = best (lowHz, highHz, 2.0);
    return best (coarse - 2.0, coarse + 2.0, 0.1);
}

// Drives one mode the way the wet path does, without the rest of the engine:
// params every 64 samples, the history written with the mode's feedback
// before each sample.
class ModeDriver
{
public:
    explicit ModeDriver (std::unique_ptr<WetMode> m)
        : mode (std::move (m))
        , context (std::make_unique<WetContext>())
    {
        context->history.prepare();
        mode->prepare (sampleRate);
        mode->reset();
        params.sampleRate = sampleRate;
    }

    StereoSignal run (const std::vector<float>& input)
    {
        StereoSignal out { std::vector<float> (input.size()), std::vector<float> (input.size()) };
        for (size_t i = 0; i < input.size(); ++i)
        {
            if (i % 64 == 0)
                mode->setParams (params, *context);
            float fbL, fbR;
            mode->getHistoryFeedback (fbL, fbR);
            context->history.write (input[i] + fbL, input[i] + fbR);
            mode->process (input[i], input[i], *context, out.left[i], out.right[i]);
        }
        return out;
    }

    std::unique_ptr<WetMode> mode;
    std::unique_ptr<WetContext> context;
    ModeParams params;
    reverbtest::ScopedFlushDenormals flush;
};

// The largest magnitude on either channel; infinite when any sample is not
// finite.
inline float loudest (const StereoSignal& x)
{
    if (! allFinite (x.left) || ! allFinite (x.right))
        return INFINITY;
    return std::max (peakMagnitude (x.left), peakMagnitude (x.right));
}

// Holds the input at +1 for two seconds, lets six seconds of silence follow
// and returns the mean output over the last of them: what a DC blocker in a
// feedback loop leaves of the offset.
inline double offsetLeftInTheLoop (ModeDriver& driver)
{
    auto offset = std::vector<float> (2 * 48000, 1.0f);
    offset.resize (8 * 48000, 0.0f);
    const auto shed = driver.run (offset);
    double sum = 0.0;
    for (size_t i = 7 * 48000; i < shed.left.size(); ++i)
        sum += shed.left[i] + shed.right[i];
    return sum / (2.0 * 48000);
}

// Params handed to a mode from sample `at` on.
struct ParamsFrom
{
    int at;
    ModeParams params;
};

// Plays numSamples of noise through two modes, one with a process call per
// sample and one with processChunk over chunks of varied length, setParams
// before each chunk as the wet path does, and returns the first sample at
// which their bits differ, or -1. Both hold the sound of a run longer than
// their lines before a reset, so the first lap finds stale sound in every
// slot it must read as cleared; with quietReference the one by sample hears
// silence for that run instead, so nothing of the sound may come back.
template <typename MakeMode>
long firstSampleWhereChunksDiffer (MakeMode makeMode, const std::vector<ParamsFrom>& schedule, int numSamples, bool quietReference = false)
{
    reverbtest::ScopedFlushDenormals flush;
    auto context = std::make_unique<WetContext>();
    const std::unique_ptr<WetMode> bySample = makeMode(), byChunk = makeMode();
    const auto stale = reverbtest::whiteNoise (270000, 0.5f, 3);
    for (WetMode* mode : { bySample.get(), byChunk.get() })
    {
        mode->prepare (sampleRate);
        mode->setParams (schedule.front().params, *context);
        const float gain = quietReference && mode == bySample.get() ? 0.0f : 1.0f;
        for (float x : stale)
        {
            float l, r;
            mode->process (gain * x, -gain * x, *context, l, r);
        }
        mode->reset();
    }

    const auto inL = reverbtest::whiteNoise (numSamples, 0.5f, 5), inR = reverbtest::whiteNoise (numSamples, 0.5f, 9);
    std::vector<float> expectL ((size_t) numSamples), expectR ((size_t) numSamples), gotL = inL, gotR = inR;
    constexpr int lengths[] = { 1, 5, 64, 256, 93, 1000, 2 };
    size_t next = 0;
    for (int done = 0, c = 0; done < numSamples; ++c)
    {
        while (next < schedule.size() && schedule[next].at <= done)
            ++next;
        const ModeParams& p = schedule[next - 1].params;
        bySample->setParams (p, *context);
        byChunk->setParams (p, *context);
        const int n = std::min (lengths[c % 7], numSamples - done);
        for (int i = done; i < done + n; ++i)
            bySample->process (inL[(size_t) i], inR[(size_t) i], *context, expectL[(size_t) i], expectR[(size_t) i]);
        byChunk->processChunk (gotL.data() + done, gotR.data() + done, n);
        done += n;
    }
    for (int i = 0; i < numSamples; ++i)
        if (std::memcmp (&expectL[(size_t) i], &gotL[(size_t) i], sizeof (float)) != 0 || std::memcmp (&expectR[(size_t) i], &gotR[(size_t) i], sizeof (float)) != 0)
            return i;
    return -1;
}

} // namespace qv::delaytest
