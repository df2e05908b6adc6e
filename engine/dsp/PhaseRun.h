#pragma once

#include <cstdint>
#include <cstring>

namespace qv
{

// A phase that wraps at 1, moved on by a step.
inline float stepPhase (float phase, float step)
{
    phase += step;
    if (phase >= 1.0f)
        phase -= 1.0f;
    return phase;
}

// advancePhase and phaseRun take n steps of stepPhase at once, bit for bit.
// Within one binade [2^e, 2^(e+1)) every sum rounds to a multiple of the
// binade's ulp u, so while the phase stays in it each step adds the same
// multiple of u, step rounded to one (ties aside), and the phase after j
// steps is exact arithmetic. Only the steps that leave a binade or wrap, and
// every step in the one binade where the step would round half-way, are
// taken one by one.
namespace phase_run
{
// What a stretch of steps inside one binade adds: phase = units × ulp
// stepping by stride × ulp. steps is 0 where the next step has to be taken
// one by one.
struct Stretch
{
    int64_t units = 0, stride = 0;
    double ulp = 0.0;
    int steps = 0;
};

// 2^k for -1022 <= k <= 1023, without a library call.
inline double powerOfTwo (int k)
{
    const uint64_t bits = (uint64_t) (k + 1023) << 52;
    double x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

// How many of at most n steps from phase stay in its binade and below 1.
inline Stretch stretchFrom (float phase, float step, int n)
{
    Stretch s;
    uint32_t phaseBits, stepBits;
    std::memcpy (&phaseBits, &phase, sizeof phase);
    std::memcpy (&stepBits, &step, sizeof step);
    const int exponent = (int) (phaseBits >> 23);
    const int stepExponent = (int) (stepBits >> 23);
    // Positive normal phases below 1 and positive normal steps only (the top
    // bit would put a sign in the exponent); the rest goes step by step.
    if (exponent < 1 || exponent >= 127 || stepExponent < 1 || stepExponent >= 255)
        return s;
    s.ulp = powerOfTwo (exponent - 150);
    s.units = (int64_t) ((phaseBits & 0x7fffffu) | 0x800000u);
    // The step in ulps, exact: the scale is a power of two.
    const double q = (double) step * powerOfTwo (150 - exponent);
    if (q >= 16777216.0)
        return s; // the next step leaves the binade
    const int64_t whole = (int64_t) q;
    const double fraction = q - (double) whole;
    if (fraction == 0.5)
        return s; // half-way: which way it rounds depends on the phase
    s.stride = whole + (fraction > 0.5 ? 1 : 0);
    if (s.stride == 0)
    {
        s.steps = n; // the step is lost in the rounding: the phase stays
        return s;
    }
    // The steps j with units + j × stride below 2^24, the binade's top (and
    // 1 itself for the top binade).
    const int64_t fitting = (16777216 - s.units - 1) / s.stride;
    s.steps = fitting < n ? (int) fitting : n;
    return s;
}
} // namespace phase_run

// The phase after n steps.
inline float advancePhase (float phase, float step, int n)
{
    while (n > 0)
    {
        const phase_run::Stretch s = phase_run::stretchFrom (phase, step, n);
        if (s.steps == 0)
        {
            phase = stepPhase (phase, step);
            --n;
            continue;
        }
        phase = (float) ((double) (s.units + s.stride * s.steps) * s.ulp);
        n -= s.steps;
    }
    return phase;
}

// phases[i] = the phase after i + 1 steps, for n steps; phase ends after the last.
inline void phaseRun (float& phase, float step, int n, float* phases)
{
    float p = phase;
    int i = 0;
    while (i < n)
    {
        const phase_run::Stretch s = phase_run::stretchFrom (p, step, n - i);
        if (s.steps == 0)
        {
            p = stepPhase (p, step);
            phases[i++] = p;
            continue;
        }
        // Exact in double: the units stay below 2^24.
        const double start = (double) s.units * s.ulp, stride = (double) s.stride * s.ulp;
        for (int j = 1; j <= s.steps; ++j)
            phases[i + j - 1] = (float) (start + (double) j * stride);
        i += s.steps;
        p = phases[i - 1];
    }
    phase = p;
}

} // namespace qv
