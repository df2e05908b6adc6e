#pragma once

#include <algorithm>
#include <cmath>

namespace qv
{

// One step of the filter below on its integrators ic1 and ic2, for a float or
// a vector of lanes: Svf::process and the filters kept in lanes share it, so
// they give the same bits. bp and lp are the band-pass and low-pass outputs.
template <typename T>
__attribute__ ((always_inline)) inline void svfStep (T x, T a1, T a2, T a3, T& ic1, T& ic2, T& bp, T& lp)
{
    const T t = x - ic2;
    bp = a1 * ic1 + a2 * t;
    lp = ic2 + a2 * ic1 + a3 * t;
    ic1 = 2.0f * bp - ic1;
    ic2 = 2.0f * lp - ic2;
}

// Topology-preserving state-variable filter. setCutoff does the tangent, so
// call it per block or every few samples, never per sample.
struct Svf
{
    float g = 0.0f;
    float k = 1.414f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float ic1eq = 0.0f;
    float ic2eq = 0.0f;
    float low = 0.0f;
    float band = 0.0f;
    float high = 0.0f;

    void setCutoff (float cutoffHz, float q, float sampleRate)
    {
        const float fc = cutoffHz < 10.0f ? 10.0f : std::min (cutoffHz, 0.497f * sampleRate);
        g = std::tan (3.14159265358979f * fc / sampleRate);
        k = 1.0f / std::max (q, 0.05f);
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    // Updates low, band and high; returns the low-pass output.
    float process (float x)
    {
        float bp, lp;
        svfStep (x, a1, a2, a3, ic1eq, ic2eq, bp, lp);
        low = lp;
        band = bp;
        high = x - k * bp - lp;
        return lp;
    }

    void resetState()
    {
        ic1eq = ic2eq = 0.0f;
        low = band = high = 0.0f;
    }
};

} // namespace qv
