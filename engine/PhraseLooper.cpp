#include "PhraseLooper.h"

#include <algorithm>
#include <cmath>

namespace qv
{

void PhraseLooper::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;
    state = phraseEmpty;
    length = 0;
    position = 0.0;
    recordCount = tailCount = overdubIndex = 0;
    eraseCursor = -1;
    closePending = false;
}

void PhraseLooper::closeLoop()
{
    length = std::max (recordCount, 1024);
    tailCount = 512;
    overdubIndex = 0;
    position = 0.0;
    state = phrasePlaying;
}

void PhraseLooper::process (PhraseLooperMemory& memory, const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n, const EngineParams& params)
{
    const bool quantise = params.lpQuant && params.isPlaying && params.bpm > 1.0;

    if (params.lpRecTrigger == 1)
    {
        switch (state)
        {
            case phraseEmpty:
                state = quantise ? phraseArmed : phraseRecording;
                recordCount = 0;
                break;
            case phraseArmed:
                state = phraseEmpty;
                break;
            case phraseRecording:
                if (quantise)
                    closePending = true;
                else
                    closeLoop();
                break;
            case phrasePlaying:
                if (eraseCursor < 0)
                {
                    state = phraseOverdubbing;
                    overdubIndex = (int) position;
                }
                break;
            case phraseOverdubbing:
                state = phrasePlaying;
                break;
            case phraseStopped:
                state = phrasePlaying;
                position = 0.0;
                break;
            default:
                break;
        }
    }

    if (params.lpStopTrigger == 1)
    {
        if (state == phraseRecording)
        {
            length = std::max (recordCount, 1024);
            tailCount = 0;
            state = phraseStopped;
        }
        else if (state == phraseArmed)
            state = phraseEmpty;
        else if (state != phraseEmpty)
            state = phraseStopped;
        closePending = false;
    }

    if (params.lpUndoTrigger == 1 && length >= 1)
    {
        eraseCursor = 0;
        if (state == phraseOverdubbing)
            state = phrasePlaying;
    }

    if (params.lpClearTrigger == 1)
    {
        state = phraseEmpty;
        length = 0;
        closePending = false;
        eraseCursor = -1;
    }

    const double beatsPerSample = (params.bpm / 60.0) / (double) sampleRate;
    const double barBeats = (double) params.timeSigNumerator * 4.0 / (double) std::max (params.timeSigDenominator, 1);

    for (int i = 0; i < n; ++i)
    {
        outLeft[i] = 0.0f;
        outRight[i] = 0.0f;

        if (quantise && (state == phraseArmed || closePending))
        {
            const double q = std::fmod (params.ppqPosition + i * beatsPerSample - params.ppqPositionOfLastBarStart, barBeats);
            if (q < beatsPerSample || q + beatsPerSample >= barBeats)
            {
                if (state == phraseArmed)
                {
                    state = phraseRecording;
                    recordCount = 0;
                }
                else
                {
                    closeLoop();
                    closePending = false;
                }
            }
        }

        if (state == phraseRecording)
        {
            if (recordCount >= memory.capacity)
            {
                length = memory.capacity - 512;
                position = 0.0;
                tailCount = 0;
                state = phrasePlaying;
            }
            else
            {
                memory.firstLeft[(size_t) recordCount] = inLeft[i];
                memory.firstRight[(size_t) recordCount] = inRight[i];
                memory.layerLeft[(size_t) recordCount] = 0.0f;
                memory.layerRight[(size_t) recordCount] = 0.0f;
                ++recordCount;
            }
        }
    }
}

} // namespace qv
