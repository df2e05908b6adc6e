#pragma once

#include "dsp/Lanes.h"

namespace qv
{

// grainWindow (dsp/GrainWindow.h) through polynomials instead of sin and cos,
// branch-free, for a float or every lane of a vector alike: the grain bank
// evaluates it for every voice on every sample. The Taylor series to the 11th
// (sine) and 12th (cosine) power leave the result within 2e-6 of the exact
// window.
//
// The skew enters as the window's peak and the scales that take each half of
// the window to a quarter turn; a grain works them out once (grainWindowShape).
struct GrainWindowShape
{
    float peak, riseScale, fallScale;
};

template <typename T>
QV_LANES_INLINE T grainWindowPolynomial (const T& x, const T& peak, const T& riseScale, const T& fallScale) noexcept
{
    const T a = x * riseScale;
    const T a2 = a * a;
    // Estrin's grouping: the render waits on this chain when few voices sound.
    const T a4 = a2 * a2;
    const T s = a * ((1.0f - a2 * (1.0f / 6.0f)) + a4 * ((1.0f / 120.0f - a2 * (1.0f / 5040.0f)) + a4 * (1.0f / 362880.0f - a2 * (1.0f / 39916800.0f))));

    const T b = (x - peak) * fallScale;
    const T b2 = b * b;
    const T b4 = b2 * b2;
    const T c = (1.0f - 0.5f * b2) + b4 * ((1.0f / 24.0f - b2 * (1.0f / 720.0f)) + b4 * ((1.0f / 40320.0f - b2 * (1.0f / 3628800.0f)) + b4 * (1.0f / 479001600.0f)));

    const T w = x < peak ? s * s : c * c;
    return x <= 0.0f || x >= 1.0f ? T {} + 0.0f : w;
}

// The peak and the scales for a skew, as grainWindow forms them.
template <typename T>
QV_LANES_INLINE void grainWindowShape (const T& skew, T& peak, T& riseScale, T& fallScale) noexcept
{
    constexpr float halfPi = 1.57079632679f;
    const T clamped = skew < 0.0f ? T {} + 0.0f : (skew > 1.0f ? T {} + 1.0f : skew);
    peak = 0.015f + 0.915f * clamped;
    riseScale = halfPi / peak;
    fallScale = halfPi / (1.0f - peak);
}

inline GrainWindowShape grainWindowShape (float skew) noexcept
{
    GrainWindowShape shape;
    grainWindowShape (skew, shape.peak, shape.riseScale, shape.fallScale);
    return shape;
}

template <typename T>
QV_LANES_INLINE T grainWindowPolynomial (const T& x, const T& skew) noexcept
{
    T peak, riseScale, fallScale;
    grainWindowShape (skew, peak, riseScale, fallScale);
    return grainWindowPolynomial (x, peak, riseScale, fallScale);
}

} // namespace qv
