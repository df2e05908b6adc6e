#pragma once

#include "dsp/Lanes.h"

namespace qv
{

// sin (2 pi r) for r in [-0.5, 0.5] by an odd polynomial, branch-free, for a
// float or every lane of a vector (dsp/Lanes.h) alike; accurate to a few 1e-7,
// well below anything audible in a modulation signal.
template <typename T>
QV_LANES_INLINE T sinTwoPiCentred (const T& r) noexcept
{
    constexpr float pi = 3.14159265358979f;
    constexpr float twoPi = 6.28318530717959f;
    constexpr float halfPi = 0.5f * pi;
    T x = twoPi * r;
    // Fold into [-pi/2, pi/2] using sin (x) = sin (pi - x).
    x = x > halfPi ? pi - x : x;
    x = x < -halfPi ? -pi - x : x;
    const T x2 = x * x;
    return x * (1.0f + x2 * (-1.0f / 6.0f + x2 * (1.0f / 120.0f + x2 * (-1.0f / 5040.0f + x2 * (1.0f / 362880.0f + x2 * (-1.0f / 39916800.0f))))));
}

// sin²(π u) for u in 0..1, for a float or every lane of a vector alike:
// cos(π (u - 0.5)) as a Taylor series to the 12th power, squared, within about
// 2e-7 of the float library's sine squared; the series' own error at ±π/2 is
// below 1e-8. u must not be infinite.
template <typename T>
QV_LANES_INLINE T sineSquaredWindow (const T& u) noexcept
{
    const T z = (u - 0.5f) * 3.14159265358979f;
    const T z2 = z * z;
    // Horner's rule starts at the first coefficient: for a finite z2 the
    // step from 0 would give it exactly, and a NaN comes through all the same.
    T c = T {} + 1.0f / 479001600.0f;
    c = c * z2 - 1.0f / 3628800.0f;
    c = c * z2 + 1.0f / 40320.0f;
    c = c * z2 - 1.0f / 720.0f;
    c = c * z2 + 1.0f / 24.0f;
    c = c * z2 - 0.5f;
    c = c * z2 + 1.0f;
    return c * c;
}

} // namespace qv
