#pragma once

#include "dsp/Lanes.h"
#include "dsp/Svf.h"

#include <cstdint>
#include <type_traits>

namespace qv
{

// Eighth-order Butterworth low-pass: four SVF stages with the pole-pair Qs.
struct Butterworth8
{
    Svf stages[4];

    // The stages' coefficients side by side for the block functions, which
    // load each row as one vector; setCutoff keeps them.
    struct StageLanes
    {
        float a1x2[4], a2[4], a2x2[4], a3[4], a3x2[4];
    } stageLanes {};

    void setCutoff (float cutoffHz, float sampleRate)
    {
        static constexpr float qs[4] = { 0.5098f, 0.60134f, 0.89998f, 2.56292f };
        for (int i = 0; i < 4; ++i)
        {
            stages[i].setCutoff (cutoffHz, qs[i], sampleRate);
            stageLanes.a1x2[i] = 2.0f * stages[i].a1;
            stageLanes.a2[i] = stages[i].a2;
            stageLanes.a2x2[i] = 2.0f * stages[i].a2;
            stageLanes.a3[i] = stages[i].a3;
            stageLanes.a3x2[i] = 2.0f * stages[i].a3;
        }
    }

    // The four stages' low-pass outputs in series.
    float process (float x)
    {
        x = stages[0].process (x);
        x = stages[1].process (x);
        x = stages[2].process (x);
        return stages[3].process (x);
    }

    // The same as process() on each sample, out may equal in. Only the
    // integrator states are kept (low, band and high are not updated).
    void processBlock (const float* in, float* out, int n);

    // processBlock on two filters and channels at once (leftOnly: just the
    // first); cheaper than two calls.
    static void processStereoBlock (Butterworth8& left, Butterworth8& right, const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n, bool leftOnly = false);

    // processStereoBlock with both filters in one eight-lane register, for
    // QV_AVX_TARGET callers (elsewhere the vector is split in two).
    static void processStereoBlockWide (Butterworth8& left, Butterworth8& right, const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n);

    void resetState()
    {
        for (auto& stage : stages)
            stage.resetState();
    }
};

#if defined(__SSE2__)
namespace detail
{
// The stages run skewed, one lane each: at step s lane k filters sample
// s - 2k, fed by lane k - 1's output of two steps before, so one SVF step
// advances all four stages. Eight lanes hold two filters, one per half. A lag
// of two steps rather than one lets a step start before the last one's
// outputs are out, which leaves the integrators' own recursion as the only
// chain. The first and last six steps mask the lanes that have no sample yet
// or any more.
//
// The integrators are updated from doubled coefficients: 2 (a x) rounds as
// (2 a) x does, so 2 bp - ic1 and 2 lp - ic2 give the scalar filter's bits
// with one dependent operation fewer per step than doubling bp and lp.
template <typename Vec>
struct SkewedLowPass8
{
    static constexpr bool stereo = lanes::widthOf<Vec> == 8;
    static constexpr int lag = 2;
    // Steps from a sample entering stage 0 to its output leaving stage 3.
    static constexpr int latency = 3 * lag;

    SkewedLowPass8 (const Butterworth8& f, const Butterworth8& g)
        : a1x2 (rowOf (f.stageLanes.a1x2, g.stageLanes.a1x2))
        , a2 (rowOf (f.stageLanes.a2, g.stageLanes.a2))
        , a2x2 (rowOf (f.stageLanes.a2x2, g.stageLanes.a2x2))
        , a3 (rowOf (f.stageLanes.a3, g.stageLanes.a3))
        , a3x2 (rowOf (f.stageLanes.a3x2, g.stageLanes.a3x2))
        , ic1 (lanesOf (f, g, &Svf::ic1eq))
        , ic2 (lanesOf (f, g, &Svf::ic2eq))
    {
    }

    static Vec rowOf (const float (&f)[4], const float (&g)[4])
    {
        if constexpr (stereo)
            return lanes::joinHalves (lanes::load<Float4> (f), lanes::load<Float4> (g));
        else
            return lanes::load<Float4> (f);
    }

    static Vec lanesOf (const Butterworth8& f, const Butterworth8& g, float Svf::*field)
    {
        Vec v;
        for (int k = 0; k < 4; ++k)
        {
            v[k] = f.stages[k].*field;
            if constexpr (stereo)
                v[k + 4] = g.stages[k].*field;
        }
        return v;
    }

    // x enters stage 0 (and y the second filter's); the finished outputs of
    // sample s - latency are lanes 3 and 7 of lp.
    template <bool masked>
    QV_LANES_INLINE void step (float x, float y, const lanes::IntOf<Vec>& active)
    {
        Vec u;
        if constexpr (stereo)
            u = __builtin_shufflevector (lpBefore, Vec { x, 0.0f, 0.0f, 0.0f, y }, 8, 0, 1, 2, 12, 4, 5, 6);
        else
            u = __builtin_shufflevector (lpBefore, Vec { x }, 4, 0, 1, 2);
        lpBefore = lp;
        const Vec t = u - ic2;
        const Vec twiceBand = a1x2 * ic1 + a2x2 * t;
        const Vec twiceLow = ((ic2 + ic2) + a2x2 * ic1) + a3x2 * t;
        lp = (ic2 + a2 * ic1) + a3 * t;
        const Vec newIc1 = twiceBand - ic1;
        const Vec newIc2 = twiceLow - ic2;
        if constexpr (masked)
        {
            ic1 = active ? newIc1 : ic1;
            ic2 = active ? newIc2 : ic2;
        }
        else
        {
            ic1 = newIc1;
            ic2 = newIc2;
        }
    }

    void storeTo (Butterworth8& f, Butterworth8& g) const
    {
        for (int k = 0; k < 4; ++k)
        {
            f.stages[k].ic1eq = ic1[k];
            f.stages[k].ic2eq = ic2[k];
            if constexpr (stereo)
            {
                g.stages[k].ic1eq = ic1[k + 4];
                g.stages[k].ic2eq = ic2[k + 4];
            }
        }
    }

    Vec a1x2, a2, a2x2, a3, a3x2, ic1, ic2, lp {}, lpBefore {};
};

// Steps 0..n + latency - 1 of the filters: in one register (Float8), or in
// one register each (Float4, the right one only when twoRegisters),
// interleaved so that two chains are in flight. A sample is read at step s
// before any output at or after s - latency is written, so filtering in place
// is safe.
template <typename Vec, bool twoRegisters>
QV_LANES_INLINE void runSkewed (Butterworth8& left, Butterworth8& right, const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n)
{
    using Lanes = SkewedLowPass8<Vec>;
    constexpr bool stereo = Lanes::stereo;
    constexpr int latency = Lanes::latency;
    static_assert (! (stereo && twoRegisters));
    Lanes f (left, right), g (right, right);
    const Vec stageLags = lanes::repeat4<Vec> (0.0f, (float) Lanes::lag, (float) (2 * Lanes::lag), (float) (3 * Lanes::lag));
    auto stepAt = [&] (auto masked, int s) {
        constexpr bool edge = decltype (masked)::value;
        const bool inside = ! edge || s < n;
        // Lane k is at sample s - lag (k mod 4), active while that lies in the block.
        const Vec sample = lanes::splat<Vec> ((float) s) - stageLags;
        const lanes::IntOf<Vec> active = edge ? (sample >= 0.0f) & (sample < (float) n) : lanes::IntOf<Vec> {};
        f.template step<edge> (inside ? inLeft[s] : 0.0f, stereo && inside ? inRight[s] : 0.0f, active);
        if constexpr (twoRegisters)
            g.template step<edge> (inside ? inRight[s] : 0.0f, 0.0f, active);
        if (! edge || s >= latency)
        {
            outLeft[s - latency] = f.lp[3];
            if constexpr (stereo)
                outRight[s - latency] = f.lp[7];
            if constexpr (twoRegisters)
                outRight[s - latency] = g.lp[3];
        }
    };
    const int head = n < latency ? n : latency;
    int s = 0;
    for (; s < head; ++s)
        stepAt (std::true_type {}, s);
    for (; s < n; ++s)
        stepAt (std::false_type {}, s);
    for (; s < n + latency; ++s)
        stepAt (std::true_type {}, s);
    f.storeTo (left, right);
    if constexpr (twoRegisters)
        g.storeTo (right, right);
}
} // namespace detail

inline void Butterworth8::processBlock (const float* in, float* out, int n)
{
    if (n > 0)
        detail::runSkewed<Float4, false> (*this, *this, in, in, out, out, n);
}

inline void Butterworth8::processStereoBlock (Butterworth8& left, Butterworth8& right, const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n, bool leftOnly)
{
    if (n <= 0)
        return;
    if (leftOnly)
        detail::runSkewed<Float4, false> (left, left, inLeft, inLeft, outLeft, outLeft, n);
    else
        detail::runSkewed<Float4, true> (left, right, inLeft, inRight, outLeft, outRight, n);
}

QV_LANES_INLINE void Butterworth8::processStereoBlockWide (Butterworth8& left, Butterworth8& right, const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n)
{
    if (n > 0)
        detail::runSkewed<Float8, false> (left, right, inLeft, inRight, outLeft, outRight, n);
}
#else
inline void Butterworth8::processBlock (const float* in, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = process (in[i]);
}

inline void Butterworth8::processStereoBlock (Butterworth8& left, Butterworth8& right, const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n, bool leftOnly)
{
    left.processBlock (inLeft, outLeft, n);
    if (! leftOnly)
        right.processBlock (inRight, outRight, n);
}

inline void Butterworth8::processStereoBlockWide (Butterworth8& left, Butterworth8& right, const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n)
{
    processStereoBlock (left, right, inLeft, inRight, outLeft, outRight, n);
}
#endif

} // namespace qv
