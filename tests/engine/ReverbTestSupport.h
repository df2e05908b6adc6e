#pragma once

#include "dsp/Butterworth8.h"
#include "dsp/Svf.h"
#include "support/ScopedFlushDenormals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qv::reverbtest
{

using qvsupport::ScopedFlushDenormals;

// Deterministic white noise in [-amplitude, amplitude).
inline std::vector<float> whiteNoise (int numSamples, float amplitude, uint32_t seed = 1)
{
    std::vector<float> out ((size_t) numSamples);
    for (auto& v : out)
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        v = ((float) (seed >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f) * amplitude;
    }
    return out;
}

inline double rms (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return n > 0 ? std::sqrt (sum / n) : 0.0;
}

// Power of one frequency (Goertzel), normalised so a unit sine gives 0.25.
inline double tonePower (const float* x, int n, double frequency, double sampleRate)
{
    const double w = 2.0 * 3.141592653589793 * frequency / sampleRate;
    const double c = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return power / ((double) n * n);
}

// Band-passes a tail around centreHz (about an octave wide).
inline std::vector<float> bandPass (const std::vector<float>& x, float centreHz, float sampleRate)
{
    Svf filter;
    filter.setCutoff (centreHz, 1.4f, sampleRate);
    std::vector<float> out (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        filter.process (x[i]);
        out[i] = filter.band;
    }
    return out;
}

// Steep (8th-order) low-pass, so that a slower band above cannot leak into
// a low band's decay.
inline std::vector<float> lowPass (const std::vector<float>& x, float cutoffHz, float sampleRate)
{
    Butterworth8 filter;
    filter.setCutoff (cutoffHz, sampleRate);
    std::vector<float> out (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = filter.process (x[i]);
    return out;
}

// Decay time to -60 dB of a free tail, from a least-squares line through its
// windowed level in dB: from where it first lies 3 dB under its start to
// where it lies rangeDb under it (or the end of the tail).
inline double measureDecaySeconds (const std::vector<float>& tail, float sampleRate, float windowSeconds, double rangeDb = 40.0)
{
    const int window = std::max (1, (int) (windowSeconds * sampleRate));
    std::vector<double> levels;
    for (size_t start = 0; start + (size_t) window <= tail.size(); start += (size_t) window)
        levels.push_back (20.0 * std::log10 (rms (tail.data() + start, window) + 1e-30));
    if (levels.size() < 4)
        return 0.0;

    const double startLevel = *std::max_element (levels.begin(), levels.begin() + (long) std::min<size_t> (levels.size(), 4));
    size_t first = 0;
    while (first < levels.size() && levels[first] > startLevel - 3.0)
        ++first;
    size_t last = first;
    while (last < levels.size() && levels[last] > startLevel - rangeDb)
        ++last;
    if (last - first < 3)
        return 0.0;

    double st = 0, sl = 0, stt = 0, stl = 0;
    const double n = (double) (last - first);
    for (size_t i = first; i < last; ++i)
    {
        const double t = (double) i * window / sampleRate;
        st += t;
        sl += levels[i];
        stt += t * t;
        stl += t * levels[i];
    }
    const double slope = (n * stl - st * sl) / (n * stt - st * st); // dB per second
    return slope < 0.0 ? -60.0 / slope : 1.0e9;
}

} // namespace qv::reverbtest
