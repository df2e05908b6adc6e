#pragma once

namespace qv
{

// x[i] = std::sin (x[i]) for a run of n floats, bit for bit as the C
// library gives it. On x86-64 glibc with AVX2 and FMA, where sinf evaluates
// a double-precision polynomial with fused multiply-adds, the same evaluation
// runs four lanes at a time; it is checked against sinf once at load and only
// used where every value matched. Elsewhere, and for |x| of 120 or more, each
// value is sinf's own.
void sineOfRun (float* x, int n) noexcept;

// Whether sineOfRun takes the lanes here rather than calling sinf.
bool sineOfRunUsesLanes() noexcept;

} // namespace qv
