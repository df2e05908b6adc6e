#pragma once

#include "dsp/Float4.h"

namespace qv
{

// sin²(π u) for u in 0..1 on every lane of a vector, within about 2e-7 of the
// float library's sine squared: cos(π (u - 0.5)) as a Taylor series to the
// 12th power, whose error at ±π/2 is below 1e-8. By reference, so eight-lane
// vectors pass the same way on every target.
template <typename Vector>
inline void sineSquaredWindow (const Vector& u, Vector& out) noexcept
{
    const Vector z = (u - 0.5f) * 3.14159265358979f;
    const Vector z2 = z * z;
    Vector c = z2 * 0.0f + 1.0f / 479001600.0f;
    c = c * z2 - 1.0f / 3628800.0f;
    c = c * z2 + 1.0f / 40320.0f;
    c = c * z2 - 1.0f / 720.0f;
    c = c * z2 + 1.0f / 24.0f;
    c = c * z2 - 0.5f;
    c = c * z2 + 1.0f;
    out = c * c;
}

inline Float4 sineSquaredWindow (Float4 u) noexcept
{
    Float4 out;
    sineSquaredWindow<Float4> (u, out);
    return out;
}

} // namespace qv
