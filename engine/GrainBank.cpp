#include "GrainBank.h"

#include "HistoryBuffer.h"
#include "dsp/GrainWindowPolynomial.h"
#include "dsp/Interpolation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace qv
{

namespace
{
using Double4 = double __attribute__ ((vector_size (32)));
using Long4 = int64_t __attribute__ ((vector_size (32)));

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

// Bit j set where lane j of a comparison's result is true: the sign bits,
// one instruction per four lanes.
QV_LANES_INLINE uint32_t maskBits (const Int4& mask) noexcept
{
    return (uint32_t) __builtin_ia32_movmskps ((Float4) mask);
}

QV_LANES_INLINE uint32_t maskBits (const Int8& mask) noexcept
{
    return maskBits (lanes::lowHalf (mask)) | maskBits ((Int4) __builtin_shufflevector (mask, mask, 4, 5, 6, 7)) << 4;
}

QV_LANES_INLINE uint32_t maskBits (const Long4& mask) noexcept
{
    const Double4 asDoubles = (Double4) mask;
    return (uint32_t) (__builtin_ia32_movmskpd (__builtin_shufflevector (asDoubles, asDoubles, 0, 1)) | __builtin_ia32_movmskpd (__builtin_shufflevector (asDoubles, asDoubles, 2, 3)) << 2);
}

// The same in one instruction, for the AVX clone only.
QV_LANES_INLINE uint32_t maskBitsAvx (const Long4& mask) noexcept
{
    return (uint32_t) __builtin_ia32_movmskpd256 ((Double4) mask);
}

// Lanes true where bit j of bits is set.
alignas (16) constexpr int32_t quadMasks[16][4] {
    { 0, 0, 0, 0 }, { -1, 0, 0, 0 }, { 0, -1, 0, 0 }, { -1, -1, 0, 0 }, { 0, 0, -1, 0 }, { -1, 0, -1, 0 }, { 0, -1, -1, 0 }, { -1, -1, -1, 0 }, { 0, 0, 0, -1 }, { -1, 0, 0, -1 }, { 0, -1, 0, -1 }, { -1, -1, 0, -1 }, { 0, 0, -1, -1 }, { -1, 0, -1, -1 }, { 0, -1, -1, -1 }, { -1, -1, -1, -1 }
};

template <typename Ints>
QV_LANES_INLINE Ints lanesOf (uint32_t bits) noexcept
{
    Int4 low, high;
    std::memcpy (&low, quadMasks[bits & 15], sizeof (low));
    if constexpr (lanes::widthOf<Ints> == 8)
    {
        std::memcpy (&high, quadMasks[(bits >> 4) & 15], sizeof (high));
        return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
    }
    else
        return low;
}

// The low 32 bits of each lane.
QV_LANES_INLINE Int4 lowWords (const Long4& v) noexcept
{
    // Through the halves as floats: one shuffle instead of a word at a time.
    const Float8 words = (Float8) v;
    return (Int4) __builtin_shufflevector (lanes::lowHalf (words), lanes::highHalf (words), 0, 2, 4, 6);
}

// Lanes 4 d to 4 d + 3.
template <typename V>
QV_LANES_INLINE auto quarterOf (const V& v, int d) noexcept
{
    if constexpr (lanes::widthOf<V> == 8)
        return d == 0 ? __builtin_shufflevector (v, v, 0, 1, 2, 3) : __builtin_shufflevector (v, v, 4, 5, 6, 7);
    else
        return v;
}

QV_LANES_INLINE Double4 loadDoubles (const double* p) noexcept
{
    Double4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

constexpr uint64_t bitOf (int index)
{
    return uint64_t { 1 } << index;
}
} // namespace

QV_LANES_INLINE bool GrainBank::Voices::readsFrom (const HistoryBuffer& history) const
{
    return ringsSeen == history.ringsTag.value;
}

void GrainBank::Voices::writeFiltersBack (int index) const
{
    auto& v = voiceRecords[index];
    for (Svf* filter : { &v.filterLeft, &v.filterRight })
    {
        filter->g = lanes.filterG[index];
        filter->k = lanes.filterK[index];
        filter->a1 = lanes.filterA1[index];
        filter->a2 = lanes.filterA2[index];
        filter->a3 = lanes.filterA3[index];
    }
    v.filterLeft.ic1eq = lanes.filterIc1Left[index];
    v.filterLeft.ic2eq = lanes.filterIc2Left[index];
    v.filterRight.ic1eq = lanes.filterIc1Right[index];
    v.filterRight.ic2eq = lanes.filterIc2Right[index];
}

void GrainBank::Voices::writeCrushBack (int index) const
{
    auto& v = voiceRecords[index];
    v.holdCountdown = lanes.holdCountdown[index];
    v.heldLeft = lanes.heldLeft[index];
    v.heldRight = lanes.heldRight[index];
}

GrainVoice* GrainBank::Voices::records() const
{
    if (recordsStale)
    {
        for (uint64_t pending = activeMask & ~pendingMask; pending != 0; pending &= pending - 1)
        {
            const int i = __builtin_ctzll (pending);
            voiceRecords[i].position = lanes.position[i];
            voiceRecords[i].age = lanes.age[i];
            voiceRecords[i].speed = lanes.speed[i];
        }
        for (uint64_t pending = activeMask & ~pendingMask & filteredMask; pending != 0; pending &= pending - 1)
            writeFiltersBack (__builtin_ctzll (pending));
        for (uint64_t pending = activeMask & ~pendingMask & crushedMask; pending != 0; pending &= pending - 1)
            writeCrushBack (__builtin_ctzll (pending));
        recordsStale = false;
    }
    return voiceRecords;
}

void GrainBank::adoptStartedVoices (const HistoryBuffer& history)
{
    auto& l = voices.lanes;
    const float* const ringsLeft[3] { history.level0Left.data(), history.level1Left.data(), history.level2Left.data() };
    const float* const ringsRight[3] { history.level0Right.data(), history.level1Right.data(), history.level2Right.data() };
    // A bank meeting another history (or one prepared again) reads from its rings.
    if (! voices.readsFrom (history))
    {
        voices.ringsSeen = history.ringsTag.value;
        // Every slot, sounding or not: the lanes read through all of them.
        for (int i = 0; i < numVoices; ++i)
        {
            l.ringLeft[i] = ringsLeft[l.level[i]];
            l.ringRight[i] = ringsRight[l.level[i]];
        }
    }

    for (uint64_t pending = voices.pendingMask; pending != 0; pending &= pending - 1)
    {
        const int i = __builtin_ctzll (pending);
        const GrainVoice& v = voices.voiceRecords[i];
        l.position[i] = v.position;
        l.speed[i] = v.speed;
        l.speedDelta[i] = v.speedDelta;
        l.age[i] = v.age;
        l.length[i] = v.length;
        l.amplitude[i] = v.amplitude;
        l.gainLeft[i] = v.gainLeft;
        l.gainRight[i] = v.gainRight;
        const GrainWindowShape shape = grainWindowShape (v.windowSkew);
        l.windowPeak[i] = shape.peak;
        l.windowRise[i] = shape.riseScale;
        l.windowFall[i] = shape.fallScale;
        l.releaseGain[i] = v.releasing ? v.releaseGain : 1.0f;
        updateGains (i);

        // As HistoryBuffer::locate maps a level-0 position onto each level;
        // adding 0 and scaling by 1 leave level 0's positions as they are.
        const int level = v.level <= 0 ? 0 : (v.level == 1 ? 1 : 2);
        constexpr int64_t masks[3] { HistoryBuffer::mask0, HistoryBuffer::mask1, HistoryBuffer::mask2 };
        l.level[i] = level;
        l.ringLeft[i] = ringsLeft[level];
        l.ringRight[i] = ringsRight[level];
        l.levelOffset[i] = HistoryBuffer::levelOffsets[level];
        l.levelScale[i] = HistoryBuffer::levelScales[level];
        l.ringMask[i] = (int32_t) masks[level];
        l.lastPlainFirst[i] = (int32_t) masks[level] - 3;
        l.prefetchAhead[i] = v.speed < 0.0f ? -16 : 16;

        const uint64_t bit = bitOf (i);
        if (v.startDelay >= 1)
            voices.delayedMask |= bit;
        if (v.releasing)
            voices.releasingMask |= bit;
        if (v.crushAmount > 0.0f || v.filterMode != 0)
            voices.specialMask |= bit;
        // A voice ending keeps its filter bits, so that its last sample,
        // rendered after it ended, is filtered; they are set again here.
        voices.filteredMask = (voices.filteredMask & ~bit) | (v.filterMode != 0 ? bit : 0);
        voices.lowPassMask = (voices.lowPassMask & ~bit) | (v.filterMode == 1 ? bit : 0);
        voices.crushedMask = (voices.crushedMask & ~bit) | (v.crushAmount > 0.0f ? bit : 0);
        l.filterG[i] = v.filterLeft.g;
        l.filterK[i] = v.filterLeft.k;
        l.filterA1[i] = v.filterLeft.a1;
        l.filterA2[i] = v.filterLeft.a2;
        l.filterA3[i] = v.filterLeft.a3;
        l.filterIc1Left[i] = v.filterLeft.ic1eq;
        l.filterIc2Left[i] = v.filterLeft.ic2eq;
        l.filterIc1Right[i] = v.filterRight.ic1eq;
        l.filterIc2Right[i] = v.filterRight.ic2eq;
        l.crushSteps[i] = v.crushAmount > 0.0f ? 64.0f - 58.0f * v.crushAmount : 1.0f;
        l.heldLeft[i] = v.heldLeft;
        l.heldRight[i] = v.heldRight;
        l.holdLength[i] = v.holdLength;
        l.holdCountdown[i] = v.holdCountdown;
    }
    voices.pendingMask = 0;
}

void GrainBank::updateGains (int index)
{
    auto& l = voices.lanes;
    const float gain = l.amplitude[index] * l.releaseGain[index];
    l.gainTotalLeft[index] = l.gainLeft[index] * gain;
    l.gainTotalRight[index] = l.gainRight[index] * gain;
}

void GrainBank::beginRelease (int index)
{
    voices.voiceRecords[index].releasing = true;
    // A voice started since the last render takes it from its record.
    if ((voices.pendingMask & bitOf (index)) == 0)
    {
        voices.releasingMask |= bitOf (index);
        voices.lanes.releaseGain[index] = voices.voiceRecords[index].releaseGain;
        updateGains (index);
    }
}

void GrainBank::endVoice (int index)
{
    const uint64_t keep = ~bitOf (index);
    voices.activeMask &= keep;
    voices.delayedMask &= keep;
    voices.releasingMask &= keep;
    voices.specialMask &= keep;
    auto& v = voices.voiceRecords[index];
    v.active = false;
    v.position = voices.lanes.position[index];
    v.age = voices.lanes.age[index];
    v.speed = voices.lanes.speed[index];
    if ((voices.crushedMask & bitOf (index)) != 0)
        voices.writeCrushBack (index);
}

QV_LANES_INLINE Float4 GrainBank::crushPair (int index, Float4 s)
{
    auto& l = voices.lanes;
    if (l.holdCountdown[index] > 0)
    {
        --l.holdCountdown[index];
        return Float4 { l.heldLeft[index], l.heldRight[index], 0.0f, 0.0f };
    }
    const Float4 steps = splatFloat4 (l.crushSteps[index]);
    s = lanes::roundHalfAway (steps * s) / steps;
    l.heldLeft[index] = s[0];
    l.heldRight[index] = s[1];
    l.holdCountdown[index] = l.holdLength[index] - 1;
    return s;
}

template <typename Vec>
QV_LANES_INLINE void GrainBank::crushLanes (int base, uint32_t bits, uint32_t holding, Vec& sL, Vec& sR)
{
    using Ints = lanes::IntOf<Vec>;
    auto& l = voices.lanes;
    const uint32_t quantised = bits & ~holding;
    const Ints holds = lanesOf<Ints> (holding), takes = lanesOf<Ints> (quantised);
    const Vec steps = lanes::load<Vec> (l.crushSteps + base);
    const auto side = [&] (Vec& s, float* heldAt) {
        const Vec held = lanes::load<Vec> (heldAt);
        const Vec crushed = lanes::roundHalfAway (steps * s) / steps;
        s = holds ? held : (takes ? crushed : s);
        lanes::store (heldAt, takes ? crushed : held);
    };
    side (sL, l.heldLeft + base);
    side (sR, l.heldRight + base);
    for (int d = 0; d < lanes::widthOf<Vec> / 4; ++d)
    {
        if (((bits >> (4 * d)) & 15) == 0)
            continue;
        const int at = base + 4 * d;
        const Int4 countdown = lanes::loadInts<Float4> (l.holdCountdown + at);
        const Int4 restart = lanes::loadInts<Float4> (l.holdLength + at) - 1;
        const Int4 counted = lanesOf<Int4> (holding >> (4 * d)) ? countdown - 1 : countdown;
        const Int4 next = lanesOf<Int4> (quantised >> (4 * d)) ? restart : counted;
        std::memcpy (l.holdCountdown + at, &next, sizeof (next));
    }
}

void GrainBank::tuneFilter (int index, float along, float sampleRate)
{
    const auto& v = voices.voiceRecords[index];
    // Without a sweep, tuning the voice again at this rate would change nothing.
    if (v.filterStartHz == v.filterEndHz)
    {
        if (sampleRate != voices.steadyRate)
            voices.steadyMask = 0;
        voices.steadyRate = sampleRate;
        voices.steadyMask |= bitOf (index);
    }
    const float fc = sweptCutoff (v, along);
    auto& tuned = tunings[index];
    if (fc == tuned.cutoffHz && v.filterQ == tuned.q && sampleRate == tuned.sampleRate)
        return;
    // Left and right take the same coefficients: one tangent.
    Svf tuning;
    tuning.setCutoff (fc, v.filterQ, sampleRate);
    auto& l = voices.lanes;
    l.filterG[index] = tuning.g;
    l.filterK[index] = tuning.k;
    l.filterA1[index] = tuning.a1;
    l.filterA2[index] = tuning.a2;
    l.filterA3[index] = tuning.a3;
    tuned = { fc, v.filterQ, sampleRate };
}

namespace
{
// Svf::process on the integrators ic1 and ic2: the low-pass, or the
// band-pass scaled by 2.2 k.
template <typename T, typename Select>
QV_LANES_INLINE T svfLowOrBand (T x, T a1, T a2, T a3, T k, T& ic1, T& ic2, Select lowOrBand)
{
    T bp, lp;
    svfStep (x, a1, a2, a3, ic1, ic2, bp, lp);
    return lowOrBand (lp, 2.2f * k * bp);
}

// A render's sample from its lanes' sums.
float addedUp (const float (&laneSums)[8])
{
    float total = 0.0f;
    for (float sum : laneSums)
        total += sum;
    return total;
}

// Adds a render's sample to the chunk's sample at.
QV_LANES_INLINE void addRender (const GrainBank::LaneSums& sums, int at, float* left, float* right)
{
    left[at] = left[at] + addedUp (sums.left);
    right[at] = right[at] + addedUp (sums.right);
}

#if QV_AVX_CLONES
// addedUp of eight renders' sums (of one side) at once: lane k of each in one
// register, added in the same order, so to the same bits.
QV_AVX_TARGET QV_LANES_INLINE Float8 addedUpEight (const float* const (&laneSums)[8])
{
    Float8 rows[8], columns[8];
    for (int m = 0; m < 8; ++m)
        rows[m] = lanes::load<Float8> (laneSums[m]);
    lanes::transpose8 (rows, columns);
    Float8 total {};
    for (int k = 0; k < 8; ++k)
        total += columns[k];
    return total;
}
#endif
} // namespace

template <typename Vec>
QV_LANES_INLINE void GrainBank::filterLanes (int base, uint32_t bits, Vec& sL, Vec& sR)
{
    using Ints = lanes::IntOf<Vec>;
    constexpr uint32_t full = (1u << lanes::widthOf<Vec>) -1;
    const uint32_t filtered = (uint32_t) (voices.filteredMask >> base) & full & bits;
    if (filtered == 0)
        return;
    auto& l = voices.lanes;
    const Ints on = lanesOf<Ints> (filtered);
    const Ints low = lanesOf<Ints> ((uint32_t) (voices.lowPassMask >> base) & full);
    const Vec a1 = lanes::load<Vec> (l.filterA1 + base);
    const Vec a2 = lanes::load<Vec> (l.filterA2 + base);
    const Vec a3 = lanes::load<Vec> (l.filterA3 + base);
    const Vec k = lanes::load<Vec> (l.filterK + base);
    const auto select = [&] (Vec lp, Vec bp) {
        return lanes::pick (low, lp, bp);
    };
    // The voices not filtered keep their samples and integrators.
    const auto side = [&] (Vec& s, float* ic1At, float* ic2At) {
        const Vec ic1Was = lanes::load<Vec> (ic1At), ic2Was = lanes::load<Vec> (ic2At);
        Vec ic1 = ic1Was, ic2 = ic2Was;
        s = lanes::pick (on, svfLowOrBand (s, a1, a2, a3, k, ic1, ic2, select), s);
        lanes::store (ic1At, lanes::pick (on, ic1, ic1Was));
        lanes::store (ic2At, lanes::pick (on, ic2, ic2Was));
    };
    side (sL, l.filterIc1Left + base, l.filterIc2Left + base);
    side (sR, l.filterIc1Right + base, l.filterIc2Right + base);
}

QV_LANES_INLINE Float4 GrainBank::readVoice (const HistoryBuffer& history, int i) const
{
    const auto& l = voices.lanes;
    // While frozen a read may move into the loop: locate finds where.
    if (history.frozen)
    {
        const auto point = history.locate (l.level[i], l.position[i]);
        if (! point.valid)
            return Float4 {};
        return Float4 { HistoryBuffer::cubicAt (point.left, point.mask, point.index, point.fraction),
                        HistoryBuffer::cubicAt (point.right, point.mask, point.index, point.fraction),
                        0.0f,
                        0.0f };
    }
    // As locate finds the point; adding 0 at level 0 only turns -0 into 0,
    // which has the same floor and fraction.
    const double x = (l.position[i] + l.levelOffset[i]) * l.levelScale[i];
    if (! (std::abs (x) < 1.0e18))
        return Float4 {};
    const double b = std::floor (x);
    const float fraction = (float) (x - b);
    const int32_t mask = l.ringMask[i];
    const int32_t first = (int32_t) (((int64_t) b - 1) & mask);
    const float* ringL = l.ringLeft[i];
    const float* ringR = l.ringRight[i];
    if (first > mask - 3)
        return Float4 { HistoryBuffer::cubicAt (ringL, mask, first + 1, fraction), HistoryBuffer::cubicAt (ringR, mask, first + 1, fraction), 0.0f, 0.0f };
    // Both channels in the lanes of one register, each lane as the scalar
    // interpolation.
    const Float4 tapsL = lanes::load<Float4> (ringL + first);
    const Float4 tapsR = lanes::load<Float4> (ringR + first);
    const Float4 low = __builtin_shufflevector (tapsL, tapsR, 0, 4, 1, 5);
    const Float4 high = __builtin_shufflevector (tapsL, tapsR, 2, 6, 3, 7);
    return cubicInterpolate<Float4> (low, __builtin_shufflevector (low, low, 2, 3, 2, 3), high, __builtin_shufflevector (high, high, 2, 3, 2, 3), splatFloat4 (fraction));
}

QV_LANES_INLINE void GrainBank::renderFew (const HistoryBuffer& history, float sampleRate, float rate, uint64_t sounding, uint64_t holding, LaneSums& sums)
{
    auto& l = voices.lanes;
    // Left and right in the two low lanes, so that a voice's sample stays in
    // the register it was read to.
    Float4 total {};
    uint64_t ended = 0;
    // Without a voice to alter the loop makes no call, which would keep the
    // total in memory.
    const auto renderVoices = [&](auto mayAlter) __attribute__ ((always_inline))
    {
        for (uint64_t pending = sounding; pending != 0; pending &= pending - 1)
        {
            const int i = __builtin_ctzll (pending);
            const int age = l.age[i];
            const float x = l.length[i] > 0 ? (float) age / (float) l.length[i] : 1.0f;
            const float w = grainWindowPolynomial (x, l.windowPeak[i], l.windowRise[i], l.windowFall[i]);

            Float4 s {};
            if ((holding & bitOf (i)) == 0)
                s = readVoice (history, i);
            if (mayAlter && (voices.specialMask & bitOf (i)) != 0)
                s = alterPair (i, age, x, sampleRate, s);
            total += s * w * Float4 { l.gainTotalLeft[i], l.gainTotalRight[i], 0.0f, 0.0f };

            l.age[i] = age + 1;
            l.position[i] += (double) (l.speed[i] * rate);
            l.speed[i] += l.speedDelta[i];
            if (age + 1 >= l.length[i])
                ended |= bitOf (i);
        }
    };
    if ((sounding & voices.specialMask) != 0)
        renderVoices (std::true_type {});
    else
        renderVoices (std::false_type {});
    endVoices (ended);
    voices.recordsStale = true;
    // In the first lane: a sum begun at 0 is never -0, so adding the
    // other lanes' zeros to it leaves it as it is.
    lanes::store (sums.left, Float8 { total[0] });
    lanes::store (sums.right, Float8 { total[1] });
}

// The filter steps both channels at once; the crush and the tuning are only
// called for where they act, as in the lanes.
QV_LANES_INLINE Float4 GrainBank::alterPair (int i, int sampleAge, float along, float sampleRate, Float4 s)
{
    const uint64_t bit = bitOf (i);
    if ((voices.crushedMask & bit) != 0)
        s = crushPair (i, s);
    if ((voices.filteredMask & bit) == 0)
        return s;
    if ((sampleAge & 15) == 0 && (voices.steadyAt (sampleRate) & bit) == 0)
        tuneFilter (i, along, sampleRate);
    auto& l = voices.lanes;
    Float4 ic1 { l.filterIc1Left[i], l.filterIc1Right[i], 0.0f, 0.0f };
    Float4 ic2 { l.filterIc2Left[i], l.filterIc2Right[i], 0.0f, 0.0f };
    const bool lowPass = (voices.lowPassMask & bit) != 0;
    const auto select = [lowPass] (Float4 low, Float4 band) {
        return lowPass ? low : band;
    };
    s = svfLowOrBand (s, splatFloat4 (l.filterA1[i]), splatFloat4 (l.filterA2[i]), splatFloat4 (l.filterA3[i]), splatFloat4 (l.filterK[i]), ic1, ic2, select);
    l.filterIc1Left[i] = ic1[0];
    l.filterIc1Right[i] = ic1[1];
    l.filterIc2Left[i] = ic2[0];
    l.filterIc2Right[i] = ic2[1];
    return s;
}

QV_LANES_INLINE void GrainBank::endVoices (uint64_t ended)
{
    for (; ended != 0; ended &= ended - 1)
        endVoice (__builtin_ctzll (ended));
}

QV_LANES_INLINE uint64_t GrainBank::soundingVoices (const HistoryBuffer& history, float sampleRate, uint64_t& holding)
{
    if (voices.pendingMask != 0 || ! voices.readsFrom (history))
        adoptStartedVoices (history);
    auto& l = voices.lanes;
    GrainVoice* const records = voices.voiceRecords;
    activeCount = __builtin_popcountll (voices.activeMask);

    // Voice by voice only for the few that wait, release or hold; the rest
    // goes in lanes over the voices' slots, eight (or four) at a time.
    uint64_t sounding = voices.activeMask;
    for (uint64_t pending = sounding & voices.delayedMask; pending != 0; pending &= pending - 1)
    {
        const int i = __builtin_ctzll (pending);
        if (records[i].startDelay >= 1)
        {
            --records[i].startDelay;
            sounding &= ~bitOf (i);
        }
        else
            voices.delayedMask &= ~bitOf (i);
    }

    if (const uint64_t releasing = sounding & voices.releasingMask; releasing != 0)
    {
        const float releaseStep = 1.0f / (0.003f * sampleRate);
        for (uint64_t pending = releasing; pending != 0; pending &= pending - 1)
        {
            const int i = __builtin_ctzll (pending);
            const float gain = l.releaseGain[i] - releaseStep;
            l.releaseGain[i] = records[i].releaseGain = gain;
            updateGains (i);
            if (gain <= 0.0f)
            {
                endVoice (i);
                sounding &= ~bitOf (i);
            }
        }
    }

    holding = 0;
    for (uint64_t pending = sounding & voices.specialMask & voices.crushedMask; pending != 0; pending &= pending - 1)
    {
        const int i = __builtin_ctzll (pending);
        if (l.holdCountdown[i] > 0)
            holding |= bitOf (i);
    }
    return sounding;
}

template <typename Vec>
QV_LANES_INLINE void GrainBank::renderLanes (const HistoryBuffer& history, float sampleRate, float rate, uint64_t sounding, uint64_t holding, LaneSums& sums)
{
    constexpr int width = lanes::widthOf<Vec>;
    using Ints = lanes::IntOf<Vec>;
    static_assert (numVoices % width == 0 && width % 4 == 0, "the lane loops run over whole vectors");

    auto& l = voices.lanes;
    const uint64_t alteredOneByOne = sounding & voices.specialMask;

    const bool frozen = history.frozen;

    Vec sumL {}, sumR {};
    // Ended after the loop: a call inside it would keep the sums in memory.
    uint64_t endedVoices = 0;
    // Up to the last group with a voice sounding.
    const int endBase = ((63 - __builtin_clzll (sounding)) / width + 1) * width;
    // Without a voice to alter the loop makes no call, across which the
    // sums would have to wait in memory.
    const auto renderGroups = [&](auto mayAlter) __attribute__ ((always_inline))
    {
        for (int base = 0; base < endBase; base += width)
        {
            const uint32_t bits = (uint32_t) (sounding >> base) & ((1u << width) - 1);
            if (bits == 0)
                continue;
            const Ints on = lanesOf<Ints> (bits);

            // A length below 1 (set by a mode after the spawn) would make 0 / 0.
            // In the quarters the ages were stored in: one load of both would
            // wait for the stores to leave the store buffer.
            Vec ageF;
            if constexpr (width == 8)
                ageF = lanes::joinHalves (lanes::toFloat<Float4> (lanes::loadInts<Float4> (l.age + base)), lanes::toFloat<Float4> (lanes::loadInts<Float4> (l.age + base + 4)));
            else
                ageF = lanes::toFloat<Vec> (lanes::loadInts<Vec> (l.age + base));
            const Vec lengthF = lanes::toFloat<Vec> (lanes::loadInts<Vec> (l.length + base));
            const Vec x = lengthF > 0.0f ? ageF / lengthF : lanes::splat<Vec> (1.0f);
            const Vec w = grainWindowPolynomial (x, lanes::load<Vec> (l.windowPeak + base), lanes::load<Vec> (l.windowRise + base), lanes::load<Vec> (l.windowFall + base));
            const Vec gainL = lanes::load<Vec> (l.gainTotalLeft + base);
            const Vec gainR = lanes::load<Vec> (l.gainTotalRight + base);
            const Vec speed = lanes::load<Vec> (l.speed + base);
            // Whole numbers go four lanes at a time: the AVX clone has no
            // eight-lane integer instructions.

            // Where each voice reads: the slot before its point and the fraction
            // past it, as HistoryBuffer::locate finds them.
            alignas (16) int32_t firsts[width], aheads[width];
            // Kept in registers: one load of eight lanes from the two quarters'
            // stores would wait for them to leave the store buffer.
            Float4 fractions[width / 4] {};
            uint32_t readable = 0, straddling = 0;
            // Positions beyond 2^51 samples are out of any grain's reach but for
            // a mode gone wrong; they take the voice by voice path with a frozen
            // history, which wraps every read into its loop.
            bool byVoice = frozen;
            for (int d = 0; d < width / 4 && ! byVoice; ++d)
            {
                // A silent quarter reads nothing: four voices fill a group's
                // first quarter more often than not.
                if (((bits >> (4 * d)) & 15) == 0)
                {
                    std::memset (firsts + 4 * d, 0, 4 * sizeof (int32_t));
                    std::memset (aheads + 4 * d, 0, 4 * sizeof (int32_t));
                    continue;
                }
                const int at = base + 4 * d;
                const Double4 p = loadDoubles (l.position + at);
                const Double4 x = (p + loadDoubles (l.levelOffset + at)) * loadDoubles (l.levelScale + at);
                // Also false for NaN, as is valid.
                const Long4 near = (x < 2251799813685248.0) & (x > -2251799813685248.0);
                uint32_t nearBits;
                if constexpr (width == 8)
                    nearBits = maskBitsAvx (near);
                else
                    nearBits = maskBits (near);
                if (nearBits != 15)
                    byVoice = (maskBits ((x < 1.0e18) & (x > -1.0e18)) & ~nearBits) != 0;
                readable |= nearBits << (4 * d);

                // Adding 1.5 * 2^52 rounds to a whole number and leaves it, as
                // two's complement, in the low half of the sum's bits.
                constexpr double shifter = 6755399441055744.0;
                const Double4 xs = near ? x : Double4 {};
                // The slot before the point, shifted likewise: whole numbers this
                // size are exact, so subtracting 1 there is exact too.
                Double4 b, beforeShifted;
                if constexpr (width == 8)
                {
                    // AVX rounds down in one instruction; adding 0 turns -0 into
                    // 0, as the shifter's difference gives it.
                    b = __builtin_ia32_roundpd256 (xs, 0x09) + 0.0;
                    beforeShifted = b + (shifter - 1.0);
                }
                else
                {
                    const Double4 shifted = xs + shifter;
                    const Double4 floorShifted = shifted - shifter > xs ? shifted - 1.0 : shifted;
                    b = floorShifted - shifter;
                    beforeShifted = floorShifted - 1.0;
                }
                fractions[d] = __builtin_convertvector(xs - b, Float4);

                const Int4 first = lowWords ((Long4) beforeShifted) & lanes::loadInts<Float4> (l.ringMask + at);
                // A prefetch is only a hint: the way the voice started tells the
                // direction, and one past the ring's end does no harm.
                const Int4 ahead = first + lanes::loadInts<Float4> (l.prefetchAhead + at);
                straddling |= maskBits (first > lanes::loadInts<Float4> (l.lastPlainFirst + at)) << (4 * d);
                std::memcpy (firsts + 4 * d, &first, sizeof (first));
                std::memcpy (aheads + 4 * d, &ahead, sizeof (ahead));
            }
            Vec t;
            if constexpr (width == 8)
                t = lanes::joinHalves (fractions[0], fractions[1]);
            else
                t = fractions[0];
            if (byVoice)
            {
                readable = straddling = 0;
                alignas (32) float fractionArray[width];
                for (int j = 0; j < width; ++j)
                {
                    fractionArray[j] = 0.0f;
                    firsts[j] = aheads[j] = 0;
                    if (((bits >> j) & 1) == 0)
                        continue;
                    const int i = base + j;
                    const auto point = history.locate (l.level[i], l.position[i]);
                    if (! point.valid)
                        continue;
                    readable |= 1u << j;
                    fractionArray[j] = point.fraction;
                    firsts[j] = (int32_t) ((point.index - 1) & point.mask);
                    aheads[j] = (int32_t) ((firsts[j] + (l.speed[i] < 0.0f ? -16 : 16)) & point.mask);
                    if (firsts[j] > point.mask - 3)
                        straddling |= 1u << j;
                }
                t = lanes::load<Vec> (fractionArray);
            }
            readable &= bits & ~(uint32_t) (holding >> base);
            straddling &= readable;

            // Every lane reads, with no test: a silent or straddling lane reads
            // its ring's first slots (every slot's ring pointer is valid), and
            // the silent ones are masked to the zeros their taps would give.
            const uint32_t plainReads = readable & ~straddling;
            alignas (16) int32_t safeFirsts[width];
            const int32_t* reads = firsts;
            if (plainReads != (1u << width) - 1)
            {
                for (int d = 0; d < width / 4; ++d)
                {
                    Int4 first;
                    std::memcpy (&first, firsts + 4 * d, sizeof (first));
                    first &= lanesOf<Int4> (plainReads >> (4 * d));
                    std::memcpy (safeFirsts + 4 * d, &first, sizeof (first));
                }
                reads = safeFirsts;
            }
            const auto readTaps = [&](int j, Float4& tapsL, Float4& tapsR) __attribute__ ((always_inline))
            {
                const float* ringL = l.ringLeft[base + j];
                const float* ringR = l.ringRight[base + j];
                // Forty voice streams defeat the hardware prefetcher: fetch the
                // cache line the read moves into next.
                __builtin_prefetch (ringL + aheads[j]);
                __builtin_prefetch (ringR + aheads[j]);
                tapsL = lanes::load<Float4> (ringL + reads[j]);
                tapsR = lanes::load<Float4> (ringR + reads[j]);
            };

            Vec sL, sR;
            if constexpr (width == 8)
            {
                // Left and right of four voices in the two halves of one register.
                Float4 halvesL[2] {}, halvesR[2] {};
                for (int g = 0; g < 2; ++g)
                {
                    // Masked below: a silent half need not read.
                    if (((readable >> (4 * g)) & 15) == 0)
                        continue;
                    Float8 rows[4], y[4];
                    for (int j = 0; j < 4; ++j)
                    {
                        Float4 tapsL, tapsR;
                        readTaps (4 * g + j, tapsL, tapsR);
                        rows[j] = lanes::joinHalves (tapsL, tapsR);
                    }
                    lanes::transpose (rows[0], rows[1], rows[2], rows[3], y[0], y[1], y[2], y[3]);
                    const Float4 t4 = g == 0 ? lanes::lowHalf (t) : lanes::highHalf (t);
                    const Float8 both = cubicInterpolate<Float8> (y[0], y[1], y[2], y[3], lanes::joinHalves (t4, t4));
                    halvesL[g] = lanes::lowHalf (both);
                    halvesR[g] = lanes::highHalf (both);
                }
                sL = lanes::joinHalves (halvesL[0], halvesL[1]);
                sR = lanes::joinHalves (halvesR[0], halvesR[1]);
            }
            else
            {
                Float4 tapsL[4], tapsR[4], y[4];
                for (int j = 0; j < 4; ++j)
                    readTaps (j, tapsL[j], tapsR[j]);
                lanes::transpose (tapsL[0], tapsL[1], tapsL[2], tapsL[3], y[0], y[1], y[2], y[3]);
                sL = cubicInterpolate<Float4> (y[0], y[1], y[2], y[3], t);
                lanes::transpose (tapsR[0], tapsR[1], tapsR[2], tapsR[3], y[0], y[1], y[2], y[3]);
                sR = cubicInterpolate<Float4> (y[0], y[1], y[2], y[3], t);
            }
            // Lanes of voices not sounding are masked out of the sums anyway.
            if (readable != bits)
            {
                const Ints reading = lanesOf<Ints> (readable);
                sL = (Vec) ((Ints) sL & reading);
                sR = (Vec) ((Ints) sR & reading);
            }
            // The four taps straddle the ring's end: read one by one, each lane
            // as the lanes' interpolation. Through memory only here, so that the
            // samples stay in registers otherwise.
            if (straddling != 0)
            {
                alignas (32) float readLeft[width], readRight[width], along[width];
                lanes::store (readLeft, sL);
                lanes::store (readRight, sR);
                lanes::store (along, t);
                for (uint32_t wrapping = straddling; wrapping != 0; wrapping &= wrapping - 1)
                {
                    const int j = __builtin_ctz (wrapping);
                    const float* ringL = l.ringLeft[base + j];
                    const float* ringR = l.ringRight[base + j];
                    const int32_t mask = l.ringMask[base + j];
                    const int32_t first = firsts[j];
                    float wrappedL[4], wrappedR[4];
                    for (int k = 0; k < 4; ++k)
                    {
                        wrappedL[k] = ringL[(first + k) & mask];
                        wrappedR[k] = ringR[(first + k) & mask];
                    }
                    readLeft[j] = cubicInterpolate<float> (wrappedL[0], wrappedL[1], wrappedL[2], wrappedL[3], along[j]);
                    readRight[j] = cubicInterpolate<float> (wrappedR[0], wrappedR[1], wrappedR[2], wrappedR[3], along[j]);
                }
                sL = lanes::load<Vec> (readLeft);
                sR = lanes::load<Vec> (readRight);
            }

            // The crush in the lanes, then the tunings every 16 samples of the
            // filters that sweep or are yet to be tuned, one by one, then the
            // filters.
            if (const uint32_t alteredHere = (uint32_t) (alteredOneByOne >> base) & bits; mayAlter && alteredHere != 0)
            {
                if (const uint32_t crushed = alteredHere & (uint32_t) (voices.crushedMask >> base); crushed != 0)
                    crushLanes (base, crushed, crushed & (uint32_t) (holding >> base), sL, sR);
                const uint32_t retuned = alteredHere & (uint32_t) ((voices.filteredMask & ~voices.steadyAt (sampleRate)) >> base);
                uint32_t due = 0;
                for (int d = 0; d < width / 4; ++d)
                    if (((retuned >> (4 * d)) & 15) != 0)
                        due |= maskBits ((lanes::loadInts<Float4> (l.age + base + 4 * d) & 15) == 0) << (4 * d);
                if (uint32_t tunings = retuned & due; tunings != 0)
                {
                    alignas (32) float along[width];
                    lanes::store (along, x);
                    for (; tunings != 0; tunings &= tunings - 1)
                    {
                        const int j = __builtin_ctz (tunings);
                        tuneFilter (base + j, along[j], sampleRate);
                    }
                }
                filterLanes (base, alteredHere, sL, sR);
            }
            // The gains carry the amplitude and the release fade.
            sumL += (Vec) ((Ints) (sL * w * gainL) & on);
            sumR += (Vec) ((Ints) (sR * w * gainR) & on);

            // The voices move on; the others add nothing.
            const Vec step = (Vec) ((Ints) (speed * rate) & on);
            lanes::store (l.speed + base, speed + (Vec) ((Ints) lanes::load<Vec> (l.speedDelta + base) & on));
            uint32_t ended = 0;
            for (int d = 0; d < width / 4; ++d)
            {
                // Its voices would step by nothing.
                if (((bits >> (4 * d)) & 15) == 0)
                    continue;
                const int at = base + 4 * d;
                const Int4 age = lanes::loadInts<Float4> (l.age + at);
                const Int4 aged = age - quarterOf (on, d);
                std::memcpy (l.age + at, &aged, sizeof (aged));
                ended |= maskBits (~(lanes::loadInts<Float4> (l.length + at) > aged)) << (4 * d);
                const Float4 quarterStep = quarterOf (step, d);
                Double4 stepWide;
                // GCC widens four floats in halves through memory; AVX does it in one.
                if constexpr (width == 8)
                    stepWide = __builtin_ia32_cvtps2pd256 (quarterStep);
                else
                    stepWide = __builtin_convertvector(quarterStep, Double4);
                const Double4 moved = loadDoubles (l.position + at) + stepWide;
                std::memcpy (l.position + at, &moved, sizeof (moved));
            }
            endedVoices |= (uint64_t) (ended & bits) << base;
        }
    };
    if (alteredOneByOne != 0)
        renderGroups (std::true_type {});
    else
        renderGroups (std::false_type {});
    endVoices (endedVoices);

    voices.recordsStale = true;
    // Four lanes leave the upper four zero, which add nothing (see renderFew).
    if constexpr (width == 8)
    {
        lanes::store (sums.left, sumL);
        lanes::store (sums.right, sumR);
    }
    else
    {
        lanes::store (sums.left, lanes::joinHalves (sumL, Float4 {}));
        lanes::store (sums.right, lanes::joinHalves (sumR, Float4 {}));
    }
}

template <typename Vec>
QV_LANES_INLINE void GrainBank::renderSounding (const HistoryBuffer& history, float sampleRate, float rate, LaneSums& sums)
{
    uint64_t holding;
    const uint64_t sounding = soundingVoices (history, sampleRate, holding);
    // A few voices go one by one, as the lanes' set-up would outweigh them,
    // but for as many as fill a quarter of one group: its lanes add them in
    // the voices' order too, where across groups the sums would take another.
    const int count = __builtin_popcountll (sounding);
    constexpr int width = lanes::widthOf<Vec>;
    if (count < fewVoices || (count == fewVoices && (63 - __builtin_clzll (sounding)) / width != __builtin_ctzll (sounding) / width))
        renderFew (history, sampleRate, rate, sounding, holding, sums);
#if QV_AVX_CLONES
    else if constexpr (lanes::widthOf<Vec> == 8)
        renderLanesAvx (history, sampleRate, rate, sounding, holding, sums);
#endif
    else
        renderLanes<Vec> (history, sampleRate, rate, sounding, holding, sums);
}

void GrainBank::render (const HistoryBuffer& history, float sampleRate, float rate, float& left, float& right)
{
    LaneSums sums;
    renderLaneSums (history, sampleRate, rate, sums);
    left = addedUp (sums.left);
    right = addedUp (sums.right);
}

void GrainBank::renderLaneSums (const HistoryBuffer& history, float sampleRate, float rate, LaneSums& sums)
{
    // The lanes' set-up would outweigh a silent bank.
    if (voices.activeMask == 0)
    {
        activeCount = 0;
        lanes::store (sums.left, Float8 {});
        lanes::store (sums.right, Float8 {});
        return;
    }
#if QV_AVX_CLONES
    if (useAvx)
    {
        renderAvx (history, sampleRate, rate, sums);
        return;
    }
#endif
    renderPlain (history, sampleRate, rate, sums);
}

// On its own, so that the AVX path does not set up its frame.
__attribute__ ((noinline)) void GrainBank::renderPlain (const HistoryBuffer& history, float sampleRate, float rate, LaneSums& sums)
{
    renderSounding<Float4> (history, sampleRate, rate, sums);
}

#if QV_AVX_CLONES
QV_AVX_TARGET void GrainBank::renderAvx (const HistoryBuffer& history, float sampleRate, float rate, LaneSums& sums)
{
    renderSounding<Float8> (history, sampleRate, rate, sums);
}

// On its own, so that a few voices rendered one by one skip its frame.
QV_AVX_TARGET __attribute__ ((noinline)) void GrainBank::renderLanesAvx (const HistoryBuffer& history, float sampleRate, float rate, uint64_t sounding, uint64_t holding, LaneSums& sums)
{
    renderLanes<Float8> (history, sampleRate, rate, sounding, holding, sums);
}
#endif

void GrainBank::addLaneSums (const LaneSums* sums, const int* at, int count, float* left, float* right)
{
#if QV_AVX_CLONES
    if (processorHasAvx())
    {
        addLaneSumsAvx (sums, at, count, left, right);
        return;
    }
#endif
    for (int m = 0; m < count; ++m)
        addRender (sums[m], at[m], left, right);
}

#if QV_AVX_CLONES
QV_AVX_TARGET void GrainBank::addLaneSumsAvx (const LaneSums* sums, const int* at, int count, float* left, float* right)
{
    for (int m = 0; m < count;)
    {
        // The samples rise, so eight renders that span eight samples are on
        // consecutive ones.
        if (m + 8 <= count && at[m + 7] - at[m] == 7)
        {
            const LaneSums* s = sums + m;
            const float* const lefts[8] { s[0].left, s[1].left, s[2].left, s[3].left, s[4].left, s[5].left, s[6].left, s[7].left };
            const float* const rights[8] { s[0].right, s[1].right, s[2].right, s[3].right, s[4].right, s[5].right, s[6].right, s[7].right };
            float* l = left + at[m];
            float* r = right + at[m];
            lanes::store (l, lanes::load<Float8> (l) + addedUpEight (lefts));
            lanes::store (r, lanes::load<Float8> (r) + addedUpEight (rights));
            m += 8;
        }
        else
        {
            addRender (sums[m], at[m], left, right);
            ++m;
        }
    }
}
#endif

void GrainBank::deactivateAll()
{
    for (auto& v : voices.voiceRecords)
        v.active = false;
    activeCount = 0;
    voices.activeMask = voices.pendingMask = voices.delayedMask = voices.releasingMask = voices.specialMask = 0;
    voices.filteredMask = voices.lowPassMask = voices.crushedMask = voices.steadyMask = 0;
    voices.recordsStale = false;
}

GrainVoice* GrainBank::startVoice()
{
    constexpr uint64_t allVoices = (uint64_t { 1 } << numVoices) - 1;
    const uint64_t free = ~voices.activeMask & allVoices;
    GrainVoice* const records = voices.voiceRecords;
    if (free == 0)
    {
        // A voice started since the last render still has its age in its
        // record; the others have theirs in the lanes.
        int steal = -1, stealRemaining = 0;
        for (int i = 0; i < numVoices; ++i)
        {
            const auto& v = records[i];
            const int age = (voices.pendingMask & bitOf (i)) != 0 ? v.age : voices.lanes.age[i];
            if (! v.releasing && (steal < 0 || v.length - age < stealRemaining))
            {
                steal = i;
                stealRemaining = v.length - age;
            }
        }
        if (steal >= 0)
            beginRelease (steal);
        return nullptr;
    }

    const int index = __builtin_ctzll (free);
    auto& voice = records[index];
    voice = GrainVoice {};
    voice.active = true;
    tunings[index] = { NAN, NAN, NAN };
    voices.steadyMask &= ~bitOf (index);
    voices.activeMask |= bitOf (index);
    voices.pendingMask |= bitOf (index);
    return &voice;
}

void GrainBank::leaveHeldReads (const HistoryBuffer& history, double rateBound)
{
    const double writePosition = (double) history.writeIndex;
    for (uint64_t pending = voices.activeMask; pending != 0; pending &= pending - 1)
    {
        const int i = __builtin_ctzll (pending);
        auto& v = voices.voiceRecords[i];
        const bool started = (voices.pendingMask & bitOf (i)) != 0;
        double& at = started ? v.position : voices.lanes.position[i];
        at = history.heldPosition (at);
        v.position = at;
        if (v.releasing)
            continue;

        const double position = at;
        const double speed = started ? v.speed : voices.lanes.speed[i];
        const double speedDelta = started ? v.speedDelta : voices.lanes.speedDelta[i];
        const int age = started ? v.age : voices.lanes.age[i];
        const double remaining = std::max (v.length - age, 0);
        const double lag = HistoryBuffer::readLag[std::clamp (v.level, 0, 2)];

        // The read and the writing both move linearly (near enough), so the
        // span's ends are checked where the voice begins and ends to sound.
        const double endSpeed = speed + speedDelta * remaining;
        // The vibrato speeds a read up or slows it down by up to rateBound.
        const double highSpeed = std::max (speed, endSpeed), lowSpeed = std::min (speed, endSpeed);
        const double highest = position + (highSpeed >= 0.0 ? highSpeed * rateBound : highSpeed / rateBound) * remaining;
        const double lowest = position + (lowSpeed >= 0.0 ? lowSpeed / rateBound : lowSpeed * rateBound) * remaining;
        const double start = writePosition + std::max (v.startDelay, 0), end = start + remaining;
        const bool fits = position >= start - HistoryBuffer::readReach && lowest >= end - HistoryBuffer::readReach && position <= start - lag && highest <= end - lag;
        if (! fits)
            beginRelease (i);
    }
}

} // namespace qv
