#pragma once

#include "EngineTestSupport.h"
#include "ReverbTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qv::graintest
{

constexpr float sampleRate = 48000.0f;
constexpr double twoPi = 6.283185307179586;

inline int seconds (double s)
{
    return (int) std::lround (s * sampleRate);
}

// Appends a sine of the given length; startPhase 0.25 starts at the peak, so
// the note begins with an attack.
inline void appendSine (std::vector<float>& signal, int count, double frequency, float amplitude, double startPhase = 0.0)
{
    for (int i = 0; i < count; ++i)
        signal.push_back (amplitude * (float) std::sin (twoPi * (startPhase + frequency * (double) i / sampleRate)));
}

inline void appendSilence (std::vector<float>& signal, int count)
{
    signal.insert (signal.end(), (size_t) count, 0.0f);
}

// A sine that swells by 80 dB; over six seconds or more it rises slowly
// enough that the onset detector never reports it.
inline void appendSwell (std::vector<float>& signal, int count, double frequency, float amplitude)
{
    const double rate = std::log (1.0e4) / ((double) count / sampleRate);
    for (int i = 0; i < count; ++i)
    {
        const double t = (double) i / sampleRate;
        signal.push_back ((float) (amplitude * 1.0e-4 * std::exp (rate * t) * std::sin (twoPi * frequency * t)));
    }
}

inline double rmsOf (const std::vector<float>& x, int from, int count)
{
    from = std::clamp (from, 0, (int) x.size());
    count = std::clamp (count, 0, (int) x.size() - from);
    return reverbtest::rms (x.data() + from, count);
}

inline float peakFrom (const std::vector<float>& x, int from)
{
    float peak = 0.0f;
    for (size_t i = (size_t) std::max (from, 0); i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

inline double powerAt (const std::vector<float>& x, int from, int count, double frequency)
{
    from = std::clamp (from, 0, (int) x.size());
    count = std::clamp (count, 0, (int) x.size() - from);
    return reverbtest::tonePower (x.data() + from, count, frequency, sampleRate);
}

// Frequency from the rising zero crossings, interpolated between samples.
inline double zeroCrossingFrequency (const std::vector<float>& x, int from, int count)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = from + 1; i < from + count && i < (int) x.size(); ++i)
    {
        const float a = x[(size_t) i - 1], b = x[(size_t) i];
        if (a < 0.0f && b >= 0.0f)
        {
            const double at = (double) (i - 1) + (double) (a / (a - b));
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? (double) (crossings - 1) * sampleRate / (last - first) : 0.0;
}

// Lengths of the runs of non-zero samples from `from` on: with a constant
// input every grain is one run, its window zero only at its first sample.
inline std::vector<int> nonZeroRuns (const std::vector<float>& x, int from)
{
    std::vector<int> runs;
    int run = 0;
    for (size_t i = (size_t) from; i < x.size(); ++i)
    {
        if (x[i] != 0.0f)
            ++run;
        else if (run > 0)
        {
            runs.push_back (run);
            run = 0;
        }
    }
    return runs;
}

// Engine fixture for the grain modes: free times, grains panned to the
// centre so both channels carry the same signal, wet only.
class GrainModeFixture : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        useGrainDefaults();
    }

    void useGrainDefaults()
    {
        params.sync = false;
        params.width = 0.0f;
    }

    // The time knob for a free step of the given length in samples.
    static float timeForStep (double stepSamples)
    {
        return (float) (std::log (stepSamples / (0.03 * sampleRate)) / std::log (50.0));
    }

    // Renders the input through the engine; changes to params between calls
    // take effect from the next call on.
    std::vector<float> render (const std::vector<float>& input) { return runSignal (input); }

    int onsetsSeen() const { return engine->telemetry.onsetCount.load(); }
};

} // namespace qv::graintest
