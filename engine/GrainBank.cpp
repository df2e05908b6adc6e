#include "GrainBank.h"

#include "HistoryBuffer.h"
#include "dsp/GrainWindow.h"

#include <cmath>

namespace qv
{

void GrainBank::render (const HistoryBuffer& history, float sampleRate, float rate, float& left, float& right)
{
    float sumL = 0.0f, sumR = 0.0f;
    int count = 0;
    const float releaseStep = 1.0f / (0.003f * sampleRate);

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

        // A length below 1 (set by a mode after the spawn) would make 0 / 0.
        const float x = v.length > 0 ? (float) v.age / (float) v.length : 1.0f;
        float w = grainWindow (x, v.windowSkew) * v.amplitude;
        if (v.releasing)
        {
            v.releaseGain -= releaseStep;
            if (v.releaseGain <= 0.0f)
            {
                v.active = false;
                activeMask &= ~(uint64_t { 1 } << index);
                continue;
            }
            w *= v.releaseGain;
        }

        float sL, sR;
        if (v.crushAmount > 0.0f && v.holdCountdown > 0)
        {
            sL = v.heldLeft;
            sR = v.heldRight;
            --v.holdCountdown;
        }
        else
        {
            history.readStereo (v.level, v.position, sL, sR);
            if (v.crushAmount > 0.0f)
            {
                const float q = 64.0f - 58.0f * v.crushAmount;
                sL = std::round (q * sL) / q;
                sR = std::round (q * sR) / q;
                v.heldLeft = sL;
                v.heldRight = sR;
                v.holdCountdown = v.holdLength - 1;
            }
        }

        if (v.filterMode != 0)
        {
            if ((v.age & 15) == 0)
            {
                float fc = v.filterStartHz * std::pow (v.filterEndHz / v.filterStartHz, x);
                // A zero or non-finite sweep end would put NaN in the filters.
                if (! std::isfinite (fc))
                    fc = 0.0f;
                v.filterLeft.setCutoff (fc, v.filterQ, sampleRate);
                v.filterRight.setCutoff (fc, v.filterQ, sampleRate);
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

        ++v.age;
        v.position += (double) (v.speed * rate);
        v.speed += v.speedDelta;

        sumL += sL * w * v.gainLeft;
        sumR += sR * w * v.gainRight;

        if (v.age >= v.length)
        {
            v.active = false;
            activeMask &= ~(uint64_t { 1 } << index);
        }
    }

    activeCount = count;
    left = sumL;
    right = sumR;
}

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
