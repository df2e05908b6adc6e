#pragma once

#include "dsp/Float4.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace qv
{

// sinc(t) under a Kaiser window (beta 7, six zero crossings each side),
// tabulated at 512 points per zero crossing for band-limited fractional reads.
// Built by its constructor, so an owner built off the audio thread never
// computes it there.
class KaiserSincTable
{
public:
    static constexpr int pointsPerCrossing = 512;
    static constexpr int halfWidth = 6;
    static constexpr int lastPoint = halfWidth * pointsPerCrossing; // 3072: the window's zero
    static constexpr int size = lastPoint + 2;

    KaiserSincTable()
    {
        constexpr double beta = 7.0;
        const double i0Beta = besselI0 (beta);
        std::array<float, size> values {};
        for (int i = 0; i < size; ++i)
        {
            const double t = (double) i / pointsPerCrossing;
            const double sinc = t < 1e-9 ? 1.0 : std::sin (pi * t) / (pi * t);
            const double e = t / halfWidth;
            const double window = e >= 1.0 ? 0.0 : besselI0 (beta * std::sqrt (1.0 - e * e)) / i0Beta;
            values[(size_t) i] = (float) (sinc * window);
        }
        for (int i = 0; i < size; ++i)
        {
            pairs[2 * (size_t) i] = values[(size_t) i];
            pairs[2 * (size_t) i + 1] = i + 1 < size ? values[(size_t) i + 1] - values[(size_t) i] : 0.0f;
        }
    }

    // Linear interpolation at g table points (g >= 0); 0 from the window's end on.
    float at (float g) const
    {
        const int i = (int) g;
        if (i >= lastPoint)
            return 0.0f;
        return pairs[2 * (size_t) i] + (g - (float) i) * pairs[2 * (size_t) i + 1];
    }

    // Four interpolations at once. The window's last point and its slope are
    // exactly 0, so lanes past the end clamp onto it and give 0 too.
    Float4 at (Float4 g) const
    {
        Int4 i = lanes::toInt (g);
        i = i < lastPoint ? i : lastPoint;
        const Float4 fraction = g - lanes::toFloat<Float4> (i);
        const float* p0 = &pairs[2 * (size_t) i[0]];
        const float* p1 = &pairs[2 * (size_t) i[1]];
        const float* p2 = &pairs[2 * (size_t) i[2]];
        const float* p3 = &pairs[2 * (size_t) i[3]];
        const Float4 value { p0[0], p1[0], p2[0], p3[0] };
        const Float4 slope { p0[1], p1[1], p2[1], p3[1] };
        return value + fraction * slope;
    }

    float point (int i) const { return pairs[2 * (size_t) i]; }

private:
    static constexpr double pi = 3.14159265358979323846;

    // Modified Bessel function of the first kind, order 0, by its power series.
    static double besselI0 (double x)
    {
        double sum = 0.0, term = 1.0;
        const double half = x * 0.5;
        for (int k = 0; k < 30; ++k)
        {
            if (k > 0)
                term *= half / k;
            sum += term * term;
        }
        return sum;
    }

    std::array<float, 2 * size> pairs {}; // value and slope to the next point, side by side
};

// The table's weights for one whole-number read rate, laid out by phase: for
// that rate every tap of a read at fraction p / stride lands on a table point,
// so the weights of any fraction interpolate two neighbouring rows, contiguous
// and exactly as the table itself interpolates. Spares a gather per tap.
class KaiserSincPhases
{
public:
    KaiserSincPhases (const KaiserSincTable& table, int readRate)
        : rate ((float) readRate)
        , norm (1.0f / (float) readRate)
        , stride (KaiserSincTable::pointsPerCrossing / readRate)
        , halfTaps (KaiserSincTable::halfWidth * readRate)
        , rows ((size_t) (stride + 1) * (size_t) (2 * halfTaps))
    {
        const int taps = 2 * halfTaps;
        for (int p = 0; p <= stride; ++p)
            for (int t = 0; t < taps; ++t)
            {
                const int point = std::abs (stride * (t + 1 - halfTaps) - p);
                rows[(size_t) (p * taps + t)] = point < KaiserSincTable::lastPoint ? table.point (point) : 0.0f;
            }
    }

    // Where the weights of a read at fraction f (0 <= f < 1) lie: tap t's
    // weight is row[t] + fraction × (row[taps + t] - row[t]), for taps
    // 1 - halfTaps .. halfTaps about the read's whole sample.
    const float* rowFor (float f, float& fraction) const
    {
        const float phase = f * (float) stride;
        const int p = std::min ((int) phase, stride - 1);
        fraction = phase - (float) p;
        return rows.data() + (size_t) (p * 2 * halfTaps);
    }

    // The 2 × halfTaps weights of a read at fraction f, written to out.
    void weights (float f, float* out) const
    {
        const int taps = 2 * halfTaps;
        float fraction;
        const float* row = rowFor (f, fraction);
        const Float4 fr = splatFloat4 (fraction);
        for (int t = 0; t < taps; t += 4)
        {
            const Float4 a = loadFloat4 (row + t);
            storeFloat4 (out + t, a + fr * (loadFloat4 (row + taps + t) - a));
        }
    }

    const float rate;
    const float norm; // 1 / rate, the read's gain
    const int stride;
    const int halfTaps;

private:
    std::vector<float> rows;
};

} // namespace qv
