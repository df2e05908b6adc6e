#pragma once

#include "dsp/Svf.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv
{

// Eighth-order Butterworth low-pass: four SVF stages with the pole-pair Qs.
struct Butterworth8
{
    Svf stages[4];

    void setCutoff (float cutoffHz, float sampleRate)
    {
        static constexpr float qs[4] = { 0.5098f, 0.60134f, 0.89998f, 2.56292f };
        for (int i = 0; i < 4; ++i)
            stages[i].setCutoff (cutoffHz, qs[i], sampleRate);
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
// s - k, fed by lane k - 1's output of the step before, so one 4-wide SVF step
// advances all four stages. The first and last three steps mask the lanes
// that have no sample yet or any more.
struct SkewedLowPass8
{
    explicit SkewedLowPass8 (const Butterworth8& f)
        : a1 (_mm_setr_ps (f.stages[0].a1, f.stages[1].a1, f.stages[2].a1, f.stages[3].a1))
        , a2 (_mm_setr_ps (f.stages[0].a2, f.stages[1].a2, f.stages[2].a2, f.stages[3].a2))
        , a3 (_mm_setr_ps (f.stages[0].a3, f.stages[1].a3, f.stages[2].a3, f.stages[3].a3))
        , ic1 (_mm_setr_ps (f.stages[0].ic1eq, f.stages[1].ic1eq, f.stages[2].ic1eq, f.stages[3].ic1eq))
        , ic2 (_mm_setr_ps (f.stages[0].ic2eq, f.stages[1].ic2eq, f.stages[2].ic2eq, f.stages[3].ic2eq))
        , lp (_mm_setzero_ps())
    {
    }

    // Returns lane 3, the finished output of sample s - 3.
    float step (float x, __m128 mask, bool masked)
    {
        const __m128 shifted = _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (lp), 4));
        const __m128 u = _mm_move_ss (shifted, _mm_set_ss (x));
        const __m128 t = _mm_sub_ps (u, ic2);
        const __m128 bp = _mm_add_ps (_mm_mul_ps (a1, ic1), _mm_mul_ps (a2, t));
        const __m128 newLp = _mm_add_ps (_mm_add_ps (ic2, _mm_mul_ps (a2, ic1)), _mm_mul_ps (a3, t));
        const __m128 newIc1 = _mm_sub_ps (_mm_add_ps (bp, bp), ic1);
        const __m128 newIc2 = _mm_sub_ps (_mm_add_ps (newLp, newLp), ic2);
        if (masked)
        {
            ic1 = _mm_or_ps (_mm_and_ps (mask, newIc1), _mm_andnot_ps (mask, ic1));
            ic2 = _mm_or_ps (_mm_and_ps (mask, newIc2), _mm_andnot_ps (mask, ic2));
        }
        else
        {
            ic1 = newIc1;
            ic2 = newIc2;
        }
        lp = newLp;
        return _mm_cvtss_f32 (_mm_shuffle_ps (lp, lp, _MM_SHUFFLE (3, 3, 3, 3)));
    }

    void storeTo (Butterworth8& f) const
    {
        alignas (16) float lanes1[4], lanes2[4];
        _mm_store_ps (lanes1, ic1);
        _mm_store_ps (lanes2, ic2);
        for (int k = 0; k < 4; ++k)
        {
            f.stages[k].ic1eq = lanes1[k];
            f.stages[k].ic2eq = lanes2[k];
        }
    }

    __m128 a1, a2, a3, ic1, ic2, lp;
};

inline __m128 activeLanes (int s, int n)
{
    alignas (16) uint32_t bits[4];
    for (int k = 0; k < 4; ++k)
        bits[k] = (s - k >= 0 && s - k < n) ? 0xffffffffu : 0u;
    return _mm_load_ps (reinterpret_cast<const float*> (bits));
}
} // namespace detail

inline void Butterworth8::processBlock (const float* in, float* out, int n)
{
    processStereoBlock (*this, *this, in, in, out, out, n, true);
}

// Two filters over two channels at once; the two chains interleave, which
// hides most of each step's latency. A sample is read at step s before any
// output at or after s - 3 is written, so filtering in place is safe.
inline void Butterworth8::processStereoBlock (Butterworth8& left, Butterworth8& right, const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n, bool leftOnly)
{
    if (n <= 0)
        return;
    detail::SkewedLowPass8 l (left), r (right);
    const __m128 all = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    for (int s = 0; s < n + 3; ++s)
    {
        const bool edge = s < 3 || s >= n;
        const __m128 mask = edge ? detail::activeLanes (s, n) : all;
        const float xl = s < n ? inLeft[s] : 0.0f;
        const float yl = l.step (xl, mask, edge);
        float yr = 0.0f;
        if (! leftOnly)
            yr = r.step (s < n ? inRight[s] : 0.0f, mask, edge);
        if (s >= 3)
        {
            outLeft[s - 3] = yl;
            if (! leftOnly)
                outRight[s - 3] = yr;
        }
    }
    l.storeTo (left);
    if (! leftOnly)
        r.storeTo (right);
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
#endif

} // namespace qv
