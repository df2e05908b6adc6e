#pragma once

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

// Several floats in one register through GCC's vector types: four lanes in
// the plain (SSE2) build, eight inside functions compiled for AVX. The types
// let the compiler pick the instructions while the lanes stay in registers.
// Every helper takes each lane through the scalar steps in the scalar order,
// so a loop gives the same bits at either width and as plain floats.

// Eight-lane code lives in functions marked QV_AVX_TARGET, chosen at run time
// with processorHasAvx(); a build for AVX throughout needs no such clones.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__AVX__)
#define QV_AVX_CLONES 1
#else
#define QV_AVX_CLONES 0
#endif
#define QV_AVX_TARGET __attribute__ ((target ("avx")))

// Every helper is forced inline: one compiled on its own would be built
// without AVX. Vectors go in by reference and GCC's note on returning them
// is moot, as none ever crosses a call.
#define QV_LANES_INLINE __attribute__ ((always_inline)) inline
#pragma GCC diagnostic ignored "-Wpsabi"

namespace qv
{

using Float4 = float __attribute__ ((vector_size (16)));
using Int4 = int32_t __attribute__ ((vector_size (16)));
using Float8 = float __attribute__ ((vector_size (32)));
using Int8 = int32_t __attribute__ ((vector_size (32)));
// Offsets, unsigned so that a lane taken out as an index needs no sign extension.
using UInt4 = uint32_t __attribute__ ((vector_size (16)));
using UInt8 = uint32_t __attribute__ ((vector_size (32)));
// Sixteen lanes, for functions compiled for AVX-512 (QV_AVX512_TARGET).
using Float16Lanes = float __attribute__ ((vector_size (64)));
using Int16Lanes = int32_t __attribute__ ((vector_size (64)));
using UInt16Lanes = uint32_t __attribute__ ((vector_size (64)));

#if QV_AVX_CLONES
// Asked once while the library loads, so the audio thread only reads a flag.
inline const bool processorAvxAtLoad = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
}();
#endif

// True where the processor can run the QV_AVX_TARGET clones.
inline bool processorHasAvx() noexcept
{
#if QV_AVX_CLONES
    return processorAvxAtLoad;
#else
    return false;
#endif
}

// Functions marked QV_AVX2_FMA_TARGET use fused multiply-adds, so they give
// their own bits rather than the plain build's; only the callers that accept
// that choose them, with processorHasAvx2Fma().
#define QV_AVX2_FMA_TARGET __attribute__ ((target ("avx2,fma")))

#if defined(__x86_64__) && defined(__GNUC__)
inline const bool processorAvx2FmaAtLoad = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0 && __builtin_cpu_supports ("fma") != 0;
}();
#endif

// True where the processor can run the QV_AVX2_FMA_TARGET functions.
inline bool processorHasAvx2Fma() noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    return processorAvx2FmaAtLoad;
#else
    return false;
#endif
}

// Sixteen-lane code lives in functions marked QV_AVX512_TARGET, chosen with
// processorHasAvx512(). Their files are compiled with -ffp-contract=off:
// AVX-512 brings fused multiply-adds, which would change the bits.
#define QV_AVX512_TARGET __attribute__ ((target ("avx512f,avx512vl,avx512dq,avx512bw")))

#if defined(__x86_64__) && defined(__GNUC__)
inline const bool processorAvx512AtLoad = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") != 0 && __builtin_cpu_supports ("avx512vl") != 0 && __builtin_cpu_supports ("avx512dq") != 0 && __builtin_cpu_supports ("avx512bw") != 0;
}();
#endif

// True where the processor can run the QV_AVX512_TARGET clones.
inline bool processorHasAvx512() noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    return processorAvx512AtLoad;
#else
    return false;
#endif
}

namespace lanes
{

template <typename Vec>
struct IntLanes;
template <>
struct IntLanes<Float4>
{
    using Type = Int4;
    using Unsigned = UInt4;
};
template <>
struct IntLanes<Float8>
{
    using Type = Int8;
    using Unsigned = UInt8;
};
template <>
struct IntLanes<Float16Lanes>
{
    using Type = Int16Lanes;
    using Unsigned = UInt16Lanes;
};
template <typename Vec>
using IntOf = typename IntLanes<Vec>::Type;
template <typename Vec>
using UIntOf = typename IntLanes<Vec>::Unsigned;

template <typename Vec>
constexpr int widthOf = (int) (sizeof (Vec) / sizeof (float));

// Loads and stores through memcpy: any alignment, no aliasing questions.
template <typename Vec>
QV_LANES_INLINE Vec load (const float* p) noexcept
{
    Vec v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

template <typename Vec>
QV_LANES_INLINE IntOf<Vec> loadInts (const int32_t* p) noexcept
{
    IntOf<Vec> v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

template <typename Vec>
QV_LANES_INLINE UIntOf<Vec> loadUInts (const uint32_t* p) noexcept
{
    UIntOf<Vec> v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

template <typename Vec>
QV_LANES_INLINE void store (float* p, const Vec& v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

// x in every lane. Inside loops GCC builds a splat of eight or sixteen lanes
// written as a loop or a braced list one lane at a time (sixteen masked
// broadcasts for sixteen lanes); built from a broadcast quad, it stays a
// broadcast and two lane copies.
template <typename Vec>
Vec splat (float x) noexcept;

template <>
QV_LANES_INLINE Float4 splat<Float4> (float x) noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    return (Float4) _mm_set1_ps (x);
#else
    return Float4 { x, x, x, x };
#endif
}

template <>
QV_LANES_INLINE Float8 splat<Float8> (float x) noexcept
{
    const Float4 quad = splat<Float4> (x);
    return __builtin_shufflevector (quad, quad, 0, 1, 2, 3, 0, 1, 2, 3);
}

template <>
QV_LANES_INLINE Float16Lanes splat<Float16Lanes> (float x) noexcept
{
    const Float8 half = splat<Float8> (x);
    return __builtin_shufflevector (half, half, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Even lanes from a, odd lanes from b.
template <typename Vec>
QV_LANES_INLINE Vec alternateLanes (const Vec& a, const Vec& b) noexcept
{
    if constexpr (widthOf<Vec> == 16)
        return __builtin_shufflevector (a, b, 0, 17, 2, 19, 4, 21, 6, 23, 8, 25, 10, 27, 12, 29, 14, 31);
    else if constexpr (widthOf<Vec> == 8)
        return __builtin_shufflevector (a, b, 0, 9, 2, 11, 4, 13, 6, 15);
    else
        return __builtin_shufflevector (a, b, 0, 5, 2, 7);
}

// The even lanes of a then b, and the odd ones: a stride-two run of floats
// split into its two halves.
QV_LANES_INLINE Float4 evenLanes (const Float4& a, const Float4& b) noexcept
{
    return __builtin_shufflevector (a, b, 0, 2, 4, 6);
}

QV_LANES_INLINE Float8 evenLanes (const Float8& a, const Float8& b) noexcept
{
    return __builtin_shufflevector (a, b, 0, 2, 4, 6, 8, 10, 12, 14);
}

QV_LANES_INLINE Float4 oddLanes (const Float4& a, const Float4& b) noexcept
{
    return __builtin_shufflevector (a, b, 1, 3, 5, 7);
}

QV_LANES_INLINE Float8 oddLanes (const Float8& a, const Float8& b) noexcept
{
    return __builtin_shufflevector (a, b, 1, 3, 5, 7, 9, 11, 13, 15);
}

// a, b, c, d in every run of four lanes.
template <typename Vec>
QV_LANES_INLINE Vec repeat4 (float a, float b, float c, float d) noexcept
{
    if constexpr (widthOf<Vec> == 16)
        return Vec { a, b, c, d, a, b, c, d, a, b, c, d, a, b, c, d };
    else if constexpr (widthOf<Vec> == 8)
        return Vec { a, b, c, d, a, b, c, d };
    else
        return Vec { a, b, c, d };
}

// Halving ORs: GCC reduces a plain lane loop through one extract per lane.
QV_LANES_INLINE bool anyLane (Int4 v) noexcept
{
    const Int4 half = v | __builtin_shufflevector (v, v, 2, 3, 0, 1);
    return (half[0] | half[1]) != 0;
}

QV_LANES_INLINE bool anyLane (const Int8& v) noexcept
{
    return anyLane (__builtin_shufflevector (v, v, 0, 1, 2, 3) | __builtin_shufflevector (v, v, 4, 5, 6, 7));
}

QV_LANES_INLINE bool anyLane (const Int16Lanes& v) noexcept
{
    return anyLane (__builtin_shufflevector (v, v, 0, 1, 2, 3, 4, 5, 6, 7) | __builtin_shufflevector (v, v, 8, 9, 10, 11, 12, 13, 14, 15));
}

template <typename Vec>
QV_LANES_INLINE Vec toFloat (const IntOf<Vec>& v) noexcept
{
    return __builtin_convertvector(v, Vec);
}

// Truncation towards zero, as the (int) cast of one float.
template <typename Vec>
QV_LANES_INLINE IntOf<Vec> toInt (const Vec& v) noexcept
{
    return __builtin_convertvector(v, IntOf<Vec>);
}

template <typename Vec>
QV_LANES_INLINE Vec absolute (const Vec& v) noexcept
{
    return (Vec) ((IntOf<Vec>) v & 0x7fffffff);
}

template <typename Vec>
QV_LANES_INLINE Vec withSignOf (const Vec& magnitude, const Vec& sign) noexcept
{
    return (Vec) (((IntOf<Vec>) magnitude & 0x7fffffff) | ((IntOf<Vec>) sign & (int) 0x80000000));
}

// std::round lane by lane, to its bits: halves away from zero, and -0 for
// what rounds to zero from below. Under 2^23 the truncation goes through a
// whole number and leaves an exact fraction; from there on every float (and
// an infinity or NaN) is its own truncation.
template <typename Vec>
QV_LANES_INLINE Vec roundHalfAway (const Vec& v) noexcept
{
    const Vec truncated = absolute (v) < 8388608.0f ? withSignOf (toFloat<Vec> (toInt (v)), v) : v;
    return absolute (v - truncated) >= 0.5f ? truncated + withSignOf (splat<Vec> (1.0f), v) : truncated;
}

// Lane i swapped with lane i ^ distance, for a power of two below the width.
template <int distance, typename Vec>
QV_LANES_INLINE Vec swapLanes (const Vec& v) noexcept
{
    constexpr int d = distance;
    static_assert (d > 0 && d < widthOf<Vec> && (d & (d - 1)) == 0);
    if constexpr (widthOf<Vec> == 16)
        return __builtin_shufflevector (v, v, 0 ^ d, 1 ^ d, 2 ^ d, 3 ^ d, 4 ^ d, 5 ^ d, 6 ^ d, 7 ^ d, 8 ^ d, 9 ^ d, 10 ^ d, 11 ^ d, 12 ^ d, 13 ^ d, 14 ^ d, 15 ^ d);
    else if constexpr (widthOf<Vec> == 8)
        return __builtin_shufflevector (v, v, 0 ^ d, 1 ^ d, 2 ^ d, 3 ^ d, 4 ^ d, 5 ^ d, 6 ^ d, 7 ^ d);
    else
        return __builtin_shufflevector (v, v, 0 ^ d, 1 ^ d, 2 ^ d, 3 ^ d);
}

// Lane i of the result is lane width - 1 - i of v.
template <typename Vec>
QV_LANES_INLINE Vec reverseLanes (const Vec& v) noexcept
{
    if constexpr (widthOf<Vec> == 8)
        return __builtin_shufflevector (v, v, 7, 6, 5, 4, 3, 2, 1, 0);
    else
        return __builtin_shufflevector (v, v, 3, 2, 1, 0);
}

// mask ? yes : no, lane by lane; the mask's true lanes have all bits set.
template <typename Vec, typename Mask>
QV_LANES_INLINE Vec select (const Mask& mask, const Vec& yes, const Vec& no) noexcept
{
    return mask ? yes : no;
}

// select as bit operations, for where GCC would build the select one lane at
// a time (of splats) or split it in two (integer lanes without AVX2).
template <typename Vec>
QV_LANES_INLINE Vec pick (const IntOf<Vec>& mask, const Vec& yes, const Vec& no) noexcept
{
    using Ints = IntOf<Vec>;
    return (Vec) (((Ints) yes & mask) | ((Ints) no & ~mask));
}

QV_LANES_INLINE Float4 lowHalf (const Float8& v) noexcept
{
    return __builtin_shufflevector (v, v, 0, 1, 2, 3);
}

QV_LANES_INLINE Int4 lowHalf (const Int8& v) noexcept
{
    return __builtin_shufflevector (v, v, 0, 1, 2, 3);
}

QV_LANES_INLINE Float4 highHalf (const Float8& v) noexcept
{
    return __builtin_shufflevector (v, v, 4, 5, 6, 7);
}

// low in lanes 0..3 and high in lanes 4..7.
QV_LANES_INLINE Float8 joinHalves (const Float4& low, const Float4& high) noexcept
{
    return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

QV_LANES_INLINE Float16Lanes joinHalves (const Float8& low, const Float8& high) noexcept
{
    return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// The lanes summed as (v0 + v1) + (v2 + v3); eight lanes add their halves first.
QV_LANES_INLINE float sumOfLanes (const Float4& v) noexcept
{
    return (v[0] + v[1]) + (v[2] + v[3]);
}

QV_LANES_INLINE float sumOfLanes (const Float8& v) noexcept
{
    return sumOfLanes (lowHalf (v) + highHalf (v));
}

// Rows r0..r3 into columns c0..c3, in each run of four lanes of the registers.
template <typename Vec>
QV_LANES_INLINE void transpose (const Vec& r0, const Vec& r1, const Vec& r2, const Vec& r3, Vec& c0, Vec& c1, Vec& c2, Vec& c3) noexcept
{
    if constexpr (widthOf<Vec> == 16)
    {
        const Vec t0 = __builtin_shufflevector (r0, r1, 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25, 12, 28, 13, 29);
        const Vec t1 = __builtin_shufflevector (r0, r1, 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11, 27, 14, 30, 15, 31);
        const Vec t2 = __builtin_shufflevector (r2, r3, 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25, 12, 28, 13, 29);
        const Vec t3 = __builtin_shufflevector (r2, r3, 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11, 27, 14, 30, 15, 31);
        c0 = __builtin_shufflevector (t0, t2, 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29);
        c1 = __builtin_shufflevector (t0, t2, 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31);
        c2 = __builtin_shufflevector (t1, t3, 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29);
        c3 = __builtin_shufflevector (t1, t3, 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31);
    }
    else if constexpr (widthOf<Vec> == 8)
    {
        const Vec t0 = __builtin_shufflevector (r0, r1, 0, 8, 1, 9, 4, 12, 5, 13);
        const Vec t1 = __builtin_shufflevector (r0, r1, 2, 10, 3, 11, 6, 14, 7, 15);
        const Vec t2 = __builtin_shufflevector (r2, r3, 0, 8, 1, 9, 4, 12, 5, 13);
        const Vec t3 = __builtin_shufflevector (r2, r3, 2, 10, 3, 11, 6, 14, 7, 15);
        c0 = __builtin_shufflevector (t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
        c1 = __builtin_shufflevector (t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
        c2 = __builtin_shufflevector (t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
        c3 = __builtin_shufflevector (t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
    }
    else
    {
        const Vec t0 = __builtin_shufflevector (r0, r1, 0, 4, 1, 5);
        const Vec t1 = __builtin_shufflevector (r0, r1, 2, 6, 3, 7);
        const Vec t2 = __builtin_shufflevector (r2, r3, 0, 4, 1, 5);
        const Vec t3 = __builtin_shufflevector (r2, r3, 2, 6, 3, 7);
        c0 = __builtin_shufflevector (t0, t2, 0, 1, 4, 5);
        c1 = __builtin_shufflevector (t0, t2, 2, 3, 6, 7);
        c2 = __builtin_shufflevector (t1, t3, 0, 1, 4, 5);
        c3 = __builtin_shufflevector (t1, t3, 2, 3, 6, 7);
    }
}

// Rows r[0..7] into columns c[0..7]: element j of c[i] is element i of r[j].
QV_LANES_INLINE void transpose8 (const Float8* r, Float8* c) noexcept
{
    Float8 low[4], high[4];
    transpose (r[0], r[1], r[2], r[3], low[0], low[1], low[2], low[3]);
    transpose (r[4], r[5], r[6], r[7], high[0], high[1], high[2], high[3]);
    // One shuffle each; built from the halves, GCC moves them apart first.
    for (int k = 0; k < 4; ++k)
    {
        c[k] = __builtin_shufflevector (low[k], high[k], 0, 1, 2, 3, 8, 9, 10, 11);
        c[k + 4] = __builtin_shufflevector (low[k], high[k], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// Four consecutive floats from data + starts[k] for every lane k, as
// element k of runs[0..3] (run position j in runs[j]): one load per lane.
template <typename Vec>
QV_LANES_INLINE void loadRunsOfFour (const float* data, const UIntOf<Vec>& starts, Vec (&runs)[4]) noexcept
{
    Vec rows[4];
    for (int k = 0; k < 4; ++k)
    {
        const Float4 row = load<Float4> (data + starts[k]);
        if constexpr (widthOf<Vec> == 16)
        {
            // Lanes k + 4, k + 8 and k + 12 in the upper runs of four.
            rows[k] = joinHalves (joinHalves (row, load<Float4> (data + starts[k + 4])),
                                  joinHalves (load<Float4> (data + starts[k + 8]), load<Float4> (data + starts[k + 12])));
        }
        else if constexpr (widthOf<Vec> == 8)
        {
            // Lane k + 4 in the upper half, so one transpose serves both.
            rows[k] = joinHalves (row, load<Float4> (data + starts[k + 4]));
        }
        else
            rows[k] = row;
    }
    transpose (rows[0], rows[1], rows[2], rows[3], runs[0], runs[1], runs[2], runs[3]);
}

// Lane k from (data + at[k])[k]: a gather from rows that interleave the lanes.
template <typename Vec>
QV_LANES_INLINE Vec gatherInterleaved (const float* data, const UIntOf<Vec>& at) noexcept
{
    if constexpr (widthOf<Vec> == 16)
    {
        // Four runs of four, joined: built lane by lane, the vector is one
        // chain of sixteen masked loads.
        Float4 runs[4];
        for (int r = 0; r < 4; ++r)
        {
            const int k = 4 * r;
            runs[r] = Float4 { (data + at[k])[k], (data + at[k + 1])[k + 1], (data + at[k + 2])[k + 2], (data + at[k + 3])[k + 3] };
        }
        return joinHalves (joinHalves (runs[0], runs[1]), joinHalves (runs[2], runs[3]));
    }
    else if constexpr (widthOf<Vec> == 8)
        return Vec { (data + at[0])[0], (data + at[1])[1], (data + at[2])[2], (data + at[3])[3],
                     (data + at[4])[4], (data + at[5])[5], (data + at[6])[6], (data + at[7])[7] };
    else
        return Vec { (data + at[0])[0], (data + at[1])[1], (data + at[2])[2], (data + at[3])[3] };
}

// Sixteen values held in 16 / width vectors, summed down to four lanes as
// (x0 + x1) + (x2 + x3) over their four runs of four.
template <typename Vec>
QV_LANES_INLINE Float4 sumOfQuads (const Vec* x) noexcept
{
    if constexpr (widthOf<Vec> == 16)
    {
        const Float4 q0 = __builtin_shufflevector (x[0], x[0], 0, 1, 2, 3), q1 = __builtin_shufflevector (x[0], x[0], 4, 5, 6, 7);
        const Float4 q2 = __builtin_shufflevector (x[0], x[0], 8, 9, 10, 11), q3 = __builtin_shufflevector (x[0], x[0], 12, 13, 14, 15);
        return (q0 + q1) + (q2 + q3);
    }
    else if constexpr (widthOf<Vec> == 8)
    {
        const Vec pairs = __builtin_shufflevector (x[0], x[1], 0, 1, 2, 3, 8, 9, 10, 11) + __builtin_shufflevector (x[0], x[1], 4, 5, 6, 7, 12, 13, 14, 15);
        return __builtin_shufflevector (pairs, pairs, 0, 1, 2, 3) + __builtin_shufflevector (pairs, pairs, 4, 5, 6, 7);
    }
    else
        return (x[0] + x[1]) + (x[2] + x[3]);
}

} // namespace lanes
} // namespace qv
