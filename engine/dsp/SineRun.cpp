#include "dsp/SineRun.h"

#include "dsp/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__) && defined(__GLIBC__)
#define QV_SINE_LANES 1
#else
#define QV_SINE_LANES 0
#endif

namespace qv
{

#if QV_SINE_LANES
namespace
{
// The constants of glibc's single-precision sine: 2/pi scaled by 2^24 for the
// quadrant, pi/2, the sine polynomial's odd coefficients and the cosine
// polynomial's even ones, negated for quadrants 2 and 3.
constexpr double quadrantScale = 0x1.45f306dc9c883p+23;
constexpr double halfPi = 0x1.921fb54442d18p+0;
constexpr double s1 = -0x1.555545995a603p-3, s2 = 0x1.1107605230bc4p-7, s3 = -0x1.994eb3774cf24p-13;
constexpr double c0 = 1.0, c1 = -0x1.ffffffd0c621cp-2, c2 = 0x1.55553e1068f19p-5;
constexpr double c3 = -0x1.6c087e89a359dp-10, c4 = 0x1.99343027bf8c3p-16;

// The sine of four floats, each below 120 in magnitude, as sinf computes it:
// x less its nearest multiple of pi/2 through the sine or the cosine
// polynomial of that quadrant. Below 0.75, where sinf takes the sine
// polynomial in x itself, the quadrant is 0 and the remainder exactly x, so
// the same steps give the same bits.
QV_AVX2_FMA_TARGET inline __m128 sineOfFour (__m128 xf)
{
    const __m256d x = _mm256_cvtps_pd (xf);
    const __m128i top = _mm_and_si128 (_mm_srli_epi32 (_mm_castps_si128 (xf), 20), _mm_set1_epi32 (0x7ff));

    // The quadrant n and the remainder r = x - n pi/2.
    const __m128i scaled = _mm256_cvttpd_epi32 (_mm256_mul_pd (x, _mm256_set1_pd (quadrantScale)));
    const __m128i n = _mm_srai_epi32 (_mm_add_epi32 (scaled, _mm_set1_epi32 (0x800000)), 24);
    const __m256d r = _mm256_fnmadd_pd (_mm256_cvtepi32_pd (n), _mm256_set1_pd (halfPi), x);
    const __m256d r2 = _mm256_mul_pd (r, r);
    const __m256d upperHalf = _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm_cmpeq_epi32 (_mm_and_si128 (n, _mm_set1_epi32 (2)), _mm_set1_epi32 (2))));
    const __m256d odd = _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm_cmpeq_epi32 (_mm_and_si128 (n, _mm_set1_epi32 (1)), _mm_set1_epi32 (1))));
    const __m256d sign = _mm256_blendv_pd (_mm256_set1_pd (1.0), _mm256_set1_pd (-1.0), upperHalf);

    // Even quadrants: the sine polynomial in r, its sign by the half.
    const __m256d r1 = _mm256_mul_pd (r, sign);
    const __m256d sineTail = _mm256_fmadd_pd (r2, _mm256_set1_pd (s3), _mm256_set1_pd (s2));
    const __m256d r3 = _mm256_mul_pd (r2, r1);
    const __m256d r5 = _mm256_mul_pd (r2, r3);
    const __m256d sine = _mm256_fmadd_pd (sineTail, r5, _mm256_fmadd_pd (r3, _mm256_set1_pd (s1), r1));

    // Odd quadrants: the cosine polynomial in r, its coefficients by the half
    // (their negation is exact, so multiplying by the sign picks them).
    const __m256d r4 = _mm256_mul_pd (r2, r2);
    const __m256d cosineHead = _mm256_fmadd_pd (r2, _mm256_mul_pd (_mm256_set1_pd (c1), sign), _mm256_mul_pd (_mm256_set1_pd (c0), sign));
    const __m256d cosineTail = _mm256_fmadd_pd (r2, _mm256_mul_pd (_mm256_set1_pd (c4), sign), _mm256_mul_pd (_mm256_set1_pd (c3), sign));
    const __m256d r6 = _mm256_mul_pd (r2, r4);
    const __m256d cosine = _mm256_fmadd_pd (cosineTail, r6, _mm256_fmadd_pd (r4, _mm256_mul_pd (_mm256_set1_pd (c2), sign), cosineHead));

    const __m128 result = _mm256_cvtpd_ps (_mm256_blendv_pd (sine, cosine, odd));
    // Below 2^-12 sinf gives x itself.
    return _mm_blendv_ps (result, xf, _mm_castsi128_ps (_mm_cmplt_epi32 (top, _mm_set1_epi32 (0x398))));
}

QV_AVX2_FMA_TARGET void sineOfRunWithLanes (float* x, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 xf = _mm_loadu_ps (x + i);
        // 120 and beyond, infinities and NaNs take sinf's other paths.
        const __m128i top = _mm_and_si128 (_mm_srli_epi32 (_mm_castps_si128 (xf), 20), _mm_set1_epi32 (0x7ff));
        if (_mm_movemask_epi8 (_mm_cmpgt_epi32 (top, _mm_set1_epi32 (0x42e))) != 0)
        {
            for (int j = i; j < i + 4; ++j)
                x[j] = std::sin (x[j]);
            continue;
        }
        _mm_storeu_ps (x + i, sineOfFour (xf));
    }
    for (; i < n; ++i)
        x[i] = std::sin (x[i]);
}

// Every branch of sinf below 120, its edges and a sweep of whole turns; a
// mismatch anywhere leaves sinf in charge.
bool lanesMatchTheLibrary()
{
    if (! processorHasAvx2Fma())
        return false;
    constexpr int count = 4096;
    static float x[count], lanes[count];
    const float edges[] = { 0.0f, -0.0f, 1e-30f, 2.4e-4f, 0.7853981f, 0.7853982f, 1.5707963f, 2.3561945f, 3.1415927f, 4.712389f, 6.2831855f, 119.99999f };
    int k = 0;
    for (float e : edges)
    {
        x[k++] = e;
        x[k++] = -e;
    }
    while (k < count)
    {
        x[k] = (float) (k - count / 2) * 0.0290283f;
        ++k;
    }
    std::copy (x, x + count, lanes);
    sineOfRunWithLanes (lanes, count);
    for (int i = 0; i < count; ++i)
        if (__builtin_bit_cast(uint32_t, lanes[i]) != __builtin_bit_cast(uint32_t, std::sin (x[i])))
            return false;
    return true;
}

// Asked once while the library loads, so the audio thread only reads a flag.
const bool lanesAtLoad = lanesMatchTheLibrary();
} // namespace
#endif

void sineOfRun (float* x, int n) noexcept
{
#if QV_SINE_LANES
    if (lanesAtLoad)
    {
        sineOfRunWithLanes (x, n);
        return;
    }
#endif
    for (int i = 0; i < n; ++i)
        x[i] = std::sin (x[i]);
}

bool sineOfRunUsesLanes() noexcept
{
#if QV_SINE_LANES
    return lanesAtLoad;
#else
    return false;
#endif
}

} // namespace qv
