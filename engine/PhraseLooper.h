#pragma once

#include "EngineParams.h"

#include <vector>

namespace qv
{

enum PhraseLooperState
{
    phraseEmpty = 0,
    phraseArmed = 1,
    phraseRecording = 2,
    phrasePlaying = 3,
    phraseOverdubbing = 4,
    phraseStopped = 5
};

// The phrase looper's 60-second buffers, allocated off the audio thread and
// published to it through one atomic pointer.
struct PhraseLooperMemory
{
    std::vector<float> firstLeft, firstRight;
    std::vector<float> layerLeft, layerRight;
    int capacity = 0;
};

// The phrase looper. This build handles the presses, the bar wait and the
// recording of the first take; it plays nothing back yet.
class PhraseLooper
{
public:
    void prepare (float newSampleRate);

    // Writes n samples into each output, which the engine adds to its signal.
    void process (PhraseLooperMemory& memory, const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n, const EngineParams& params);

    float sampleRate = 48000.0f;
    int state = phraseEmpty;
    int length = 0;
    int recordCount = 0;
    int tailCount = 0;
    int overdubIndex = 0;
    int eraseCursor = -1;
    double position = 0.0;
    bool closePending = false;

private:
    void closeLoop();
};

} // namespace qv
