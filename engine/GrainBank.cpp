#include "GrainBank.h"

#include "HistoryBuffer.h"
#include "dsp/GrainWindowPolynomial.h"
#include "dsp/Interpolation.h"

#include <cmath>

namespace qv
{

namespace
{
// Taps for a voice that reads nothing (holding or out of reach): a cubic
// through zeros is zero.
alignas (16) constexpr float silentTaps[4] {};

// The cutoff a filtered voice sweeps to at x; a zero or non-finite sweep end
// would put NaN in the filters, so it gives 0. Without a sweep the power is
// exactly 1 and is left out.
inline float sweptCutoff (const GrainVoice& v, float x)
{
    if (v.filterStartHz == v.filterEndHz)
        return std::isfinite (v.filterStartHz) ? v.filterStartHz : 0.0f;
    const float fc = v.filterStartHz * std::pow (v.filterEndHz / v.filterStartHz, x);
    return std::isfinite (fc) ? fc : 0.0f;
}
} // namespace

template <typename Vec>
QV_LANES_INLINE void GrainBank::renderLanes (const HistoryBuffer& history, float sampleRate, float rate, float& left, float& right)
{
    constexpr int width = lanes::widthOf<Vec>;
    static_assert (numVoices % width == 0 && width % 4 == 0, "the lane loops run over whole vectors");

    int count = 0;
    const float releaseStep = 1.0f / (0.003f * sampleRate);

    // One pass over the voices in voice order does the bookkeeping, finds
    // each sounding voice's taps and advances it; the windows and the cubic
    // reads follow in lanes, four voices to a transpose; then the crushed
    // and filtered voices alter their samples one by one; the sums end in
    // lanes. Unused lanes carry zeros.
    // One vector of room past the voices takes the padding in one store.
    constexpr int room = numVoices + width;
    int sounding[numVoices], special[numVoices];
    alignas (32) float along[room], skews[room];
    alignas (32) float gainsLeft[room], gainsRight[room], fractions[room];
    alignas (32) float readLeft[room], readRight[room];
    alignas (16) float wrapped[numVoices][2][4];
    const float* tapsLeft[room];
    const float* tapsRight[room];
    int numSounding = 0, numSpecial = 0;

    for (uint64_t pending = activeMask; pending != 0; pending &= pending - 1)
    {
        const int index = __builtin_ctzll (pending);
        auto& v = voices[index];
        if (! v.active)
        {
            activeMask &= ~(uint64_t { 1 } << index);
            continue;
        }
        ++count;
        if (v.startDelay >= 1)
        {
            --v.startDelay;
            continue;
        }

        float gain = v.amplitude;
        if (v.releasing)
        {
            v.releaseGain -= releaseStep;
            if (v.releaseGain <= 0.0f)
            {
                v.active = false;
                activeMask &= ~(uint64_t { 1 } << index);
                continue;
            }
            gain *= v.releaseGain;
        }

        const int k = numSounding++;
        sounding[k] = index;
        // A length below 1 (set by a mode after the spawn) would make 0 / 0.
        along[k] = v.length > 0 ? (float) v.age / (float) v.length : 1.0f;
        skews[k] = v.windowSkew;
        gainsLeft[k] = v.gainLeft * gain;
        gainsRight[k] = v.gainRight * gain;
        if (v.crushAmount > 0.0f || v.filterMode != 0)
            special[numSpecial++] = k;

        tapsLeft[k] = tapsRight[k] = silentTaps;
        fractions[k] = 0.0f;
        const auto point = history.locate (v.level, v.position);
        if (point.valid && ! (v.crushAmount > 0.0f && v.holdCountdown > 0))
        {
            fractions[k] = point.fraction;
            const int64_t first = (point.index - 1) & point.mask;
            // Forty voice streams defeat the hardware prefetcher: fetch the
            // cache line the read moves into next.
            const int64_t ahead = (first + (v.speed < 0.0f ? -16 : 16)) & point.mask;
            __builtin_prefetch (point.left + ahead);
            __builtin_prefetch (point.right + ahead);
            if (first <= point.mask - 3)
            {
                tapsLeft[k] = point.left + first;
                tapsRight[k] = point.right + first;
            }
            else
            {
                // The four taps straddle the ring's end.
                for (int j = 0; j < 4; ++j)
                {
                    wrapped[k][0][j] = point.left[(point.index - 1 + j) & point.mask];
                    wrapped[k][1][j] = point.right[(point.index - 1 + j) & point.mask];
                }
                tapsLeft[k] = wrapped[k][0];
                tapsRight[k] = wrapped[k][1];
            }
        }

        ++v.age;
        v.position += (double) (v.speed * rate);
        v.speed += v.speedDelta;
        if (v.age >= v.length)
        {
            v.active = false;
            activeMask &= ~(uint64_t { 1 } << index);
        }
    }

    const int laneEnd = (numSounding + width - 1) / width * width;
    for (float* padded : { along, skews, gainsLeft, gainsRight, fractions })
        lanes::store (padded + numSounding, Vec {});
    for (int k = numSounding; k < laneEnd; ++k)
        tapsLeft[k] = tapsRight[k] = silentTaps;

    for (int k = 0; k < laneEnd; k += 4)
    {
        const Float4 t = lanes::load<Float4> (fractions + k);
        if constexpr (width == 8)
        {
            Float8 rows[4], y[4];
            for (int j = 0; j < 4; ++j)
                rows[j] = __builtin_shufflevector (lanes::load<Float4> (tapsLeft[k + j]), lanes::load<Float4> (tapsRight[k + j]), 0, 1, 2, 3, 4, 5, 6, 7);
            lanes::transpose (rows[0], rows[1], rows[2], rows[3], y[0], y[1], y[2], y[3]);
            const Float8 both = cubicInterpolate<Float8> (y[0], y[1], y[2], y[3], __builtin_shufflevector (t, t, 0, 1, 2, 3, 0, 1, 2, 3));
            lanes::store (readLeft + k, (Float4) __builtin_shufflevector (both, both, 0, 1, 2, 3));
            lanes::store (readRight + k, (Float4) __builtin_shufflevector (both, both, 4, 5, 6, 7));
        }
        else
        {
            Float4 y[4];
            lanes::transpose (lanes::load<Float4> (tapsLeft[k]), lanes::load<Float4> (tapsLeft[k + 1]), lanes::load<Float4> (tapsLeft[k + 2]), lanes::load<Float4> (tapsLeft[k + 3]), y[0], y[1], y[2], y[3]);
            lanes::store (readLeft + k, cubicInterpolate<Float4> (y[0], y[1], y[2], y[3], t));
            lanes::transpose (lanes::load<Float4> (tapsRight[k]), lanes::load<Float4> (tapsRight[k + 1]), lanes::load<Float4> (tapsRight[k + 2]), lanes::load<Float4> (tapsRight[k + 3]), y[0], y[1], y[2], y[3]);
            lanes::store (readRight + k, cubicInterpolate<Float4> (y[0], y[1], y[2], y[3], t));
        }
    }

    // The age has already moved on; the tuning goes by the sample's own.
    for (int s = 0; s < numSpecial; ++s)
    {
        const int k = special[s];
        const int index = sounding[k];
        auto& v = voices[index];
        float& sL = readLeft[k];
        float& sR = readRight[k];
        if (v.crushAmount > 0.0f && v.holdCountdown > 0)
        {
            sL = v.heldLeft;
            sR = v.heldRight;
            --v.holdCountdown;
        }
        else if (v.crushAmount > 0.0f)
        {
            const float q = 64.0f - 58.0f * v.crushAmount;
            sL = std::round (q * sL) / q;
            sR = std::round (q * sR) / q;
            v.heldLeft = sL;
            v.heldRight = sR;
            v.holdCountdown = v.holdLength - 1;
        }

        if (v.filterMode != 0)
        {
            if (((v.age - 1) & 15) == 0)
            {
                const float fc = sweptCutoff (v, along[k]);
                auto& tuned = tunings[index];
                if (! (fc == tuned.cutoffHz && v.filterQ == tuned.q && sampleRate == tuned.sampleRate))
                {
                    v.filterLeft.setCutoff (fc, v.filterQ, sampleRate);
                    v.filterRight.setCutoff (fc, v.filterQ, sampleRate);
                    tuned = { fc, v.filterQ, sampleRate };
                }
            }
            v.filterLeft.process (sL);
            v.filterRight.process (sR);
            if (v.filterMode == 1)
            {
                sL = v.filterLeft.low;
                sR = v.filterRight.low;
            }
            else
            {
                sL = 2.2f * v.filterLeft.k * v.filterLeft.band;
                sR = 2.2f * v.filterRight.k * v.filterRight.band;
            }
        }
    }

    Vec sumL {}, sumR {};
    for (int k = 0; k < laneEnd; k += width)
    {
        // The gains carry the amplitude and the release fade.
        const Vec w = grainWindowPolynomial (lanes::load<Vec> (along + k), lanes::load<Vec> (skews + k));
        sumL += lanes::load<Vec> (readLeft + k) * w * lanes::load<Vec> (gainsLeft + k);
        sumR += lanes::load<Vec> (readRight + k) * w * lanes::load<Vec> (gainsRight + k);
    }
    float totalL = 0.0f, totalR = 0.0f;
    for (int j = 0; j < width; ++j)
    {
        totalL += sumL[j];
        totalR += sumR[j];
    }

    activeCount = count;
    left = totalL;
    right = totalR;
}

void GrainBank::render (const HistoryBuffer& history, float sampleRate, float rate, float& left, float& right)
{
    // The lanes' set-up would outweigh a silent bank.
    if (activeMask == 0)
    {
        activeCount = 0;
        left = right = 0.0f;
        return;
    }
#if QV_AVX_CLONES
    if (useAvx)
    {
        renderAvx (history, sampleRate, rate, left, right);
        return;
    }
#endif
    renderLanes<Float4> (history, sampleRate, rate, left, right);
}

#if QV_AVX_CLONES
QV_AVX_TARGET void GrainBank::renderAvx (const HistoryBuffer& history, float sampleRate, float rate, float& left, float& right)
{
    renderLanes<Float8> (history, sampleRate, rate, left, right);
}
#endif

void GrainBank::deactivateAll()
{
    for (auto& v : voices)
        v.active = false;
    activeCount = 0;
    activeMask = 0;
}

GrainVoice* GrainBank::startVoice()
{
    constexpr uint64_t allVoices = (uint64_t { 1 } << numVoices) - 1;
    const uint64_t free = ~activeMask & allVoices;
    if (free == 0)
    {
        GrainVoice* steal = nullptr;
        for (auto& v : voices)
            if (! v.releasing && (steal == nullptr || v.length - v.age < steal->length - steal->age))
                steal = &v;
        if (steal != nullptr)
            steal->releasing = true;
        return nullptr;
    }

    const int index = __builtin_ctzll (free);
    auto& voice = voices[index];
    voice = GrainVoice {};
    voice.active = true;
    tunings[index] = { NAN, NAN, NAN };
    activeMask |= uint64_t { 1 } << index;
    return &voice;
}

void GrainBank::rewindHeldClock (double writePosition, double heldFor)
{
    for (uint64_t pending = activeMask; pending != 0; pending &= pending - 1)
    {
        auto& v = voices[__builtin_ctzll (pending)];
        if (v.position > writePosition)
            v.position -= heldFor;
        // The cubic read fetches two samples ahead.
        if (v.position > writePosition - 3.0)
            v.releasing = true;
    }
}

} // namespace qv
