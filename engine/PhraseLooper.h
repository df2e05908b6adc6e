#pragma once

#include "EngineParams.h"
#include "dsp/OnePoleSmoother.h"

#include <array>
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
// published to it through one atomic pointer. Each buffer holds capacity + 1024
// samples: the loop, then the 512 samples recorded past its end for the seam.
struct PhraseLooperMemory
{
    std::vector<float> firstLeft, firstRight;
    std::vector<float> layerLeft, layerRight;
    int capacity = 0;
};

// A stereo looper of up to 60 seconds at the host rate: a first take, one
// overdub layer that undo erases, an optional wait for the host's bar, half,
// normal or double speed in either direction and a fade per pass.
class PhraseLooper
{
public:
    static constexpr int seamLength = 512;
    static constexpr int shortestLoop = 1024;
    static constexpr int eraseStepSamples = 32768;
    // Undo fades the layer out over this long before erasing it.
    static constexpr float layerFadeSeconds = 0.005f;

    void prepare (float newSampleRate);

    // Writes n samples into each output, which the engine adds to its signal.
    // With "lpOn" off it only fades out what still sounds, ignoring presses
    // and input.
    void process (PhraseLooperMemory& memory, const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n, const EngineParams& params);

    // Still heard, or fading out: switched off, it runs until it is silent.
    bool isAudible() const { return gain.current > silentGain; }

    float sampleRate = 48000.0f;
    int state = phraseEmpty;
    int length = 0; // loop length in samples, 0 = no loop
    int recordCount = 0;
    int tailCount = 0; // samples still to record past the loop's end for the seam
    int overdubIndex = 0;
    int eraseCursor = -1; // progress of the layer erase that undo starts, -1 = none
    double position = 0.0;
    bool closePending = false; // a record press while recording waits for the bar
    OnePoleSmoother speed;
    OnePoleSmoother gain;

private:
    static constexpr float silentGain = 1e-4f;

    void handlePresses (PhraseLooperMemory& memory, const EngineParams& params, bool quantise);
    // Ends the recording as a loop of newLength samples. Everything past the
    // recorded samples up to the end of the seam is zeroed, so a short take or
    // a stopped one never replays an older take.
    void closeLoop (PhraseLooperMemory& memory, int newLength, int newTailCount, int newState);
    void eraseStep (PhraseLooperMemory& memory);
    void fadeIndex (PhraseLooperMemory& memory, int k, int L, float fadeGain);

    // Fades owed to seam samples not recorded yet, by seam index.
    std::array<float, seamLength> pendingTailGain {};

    // A cleared loop's length while its playback fades out (length is 0).
    int clearedLength = 0;
    // The layer's gain, falling to 0 before an erase starts.
    float layerGain = 1.0f;
    float layerFadeStep = 1.0f;
    // Samples since one took a bar line, counted up to 2.
    int samplesSinceBarLine = 2;
};

} // namespace qv
