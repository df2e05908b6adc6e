#include "SoundEngine.h"

#include "dsp/PhaseRun.h"
#include "modes/GrainModeBase.h"
#include "modes/SlipMode.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace qv
{

namespace
{
constexpr float pi = 3.14159265358979f;
constexpr float twoPi = 6.28318530717959f;

inline bool isGranular (int mode)
{
    return mode >= 3 && mode <= 11;
}

constexpr int slipMode = 2;

// How many writes the history's decimated levels may lag behind while Slip
// alone reads: its heads stay further behind the writing than that and the
// decimators' lag.
constexpr int slipDecimationLag = 64;
static_assert (SlipMode::minimumDistance >= HistoryBuffer::readLag[2] + slipDecimationLag);

// count samples of a stereo ring pair from one place into another pair,
// each ring wrapping at its own size.
void copyBetweenRings (const float* fromL, const float* fromR, int fromSize, int from, float* toL, float* toR, int toSize, int to, int count)
{
    while (count > 0)
    {
        const int run = std::min ({ count, fromSize - from, toSize - to });
        std::copy_n (fromL + from, run, toL + to);
        std::copy_n (fromR + from, run, toR + to);
        from = from + run == fromSize ? 0 : from + run;
        to = to + run == toSize ? 0 : to + run;
        count -= run;
    }
}

// out = in × gain on a pair of channels.
void scalePair (const float* __restrict inL, const float* __restrict inR, float gain, float* __restrict outL, float* __restrict outR, int n)
{
    for (int i = 0; i < n; ++i)
    {
        outL[i] = inL[i] * gain;
        outR[i] = inR[i] * gain;
    }
}

// out = in × gain + offset on a pair of channels.
void scalePairPlus (const float* __restrict inL, const float* __restrict inR, float gain, float offset, float* __restrict outL, float* __restrict outR, int n)
{
    for (int i = 0; i < n; ++i)
    {
        outL[i] = inL[i] * gain + offset;
        outR[i] = inR[i] * gain + offset;
    }
}

// What a mode reading no history hands on of its input: the history's
// input, which it feeds nothing into, and the onset detector's.
void historyAndDetectorInputs (const float* __restrict inL, const float* __restrict inR, float* __restrict historyL, float* __restrict historyR, float* __restrict detectorIn, int n)
{
    for (int i = 0; i < n; ++i)
    {
        historyL[i] = inL[i] + 0.0f;
        historyR[i] = inR[i] + 0.0f;
        detectorIn[i] = (inL[i] + inR[i]) * 0.5f;
    }
}

// The onset detector's input: the mean of the two channels.
void detectorInput (const float* __restrict inL, const float* __restrict inR, float* __restrict detectorIn, int n)
{
    for (int i = 0; i < n; ++i)
        detectorIn[i] = (inL[i] + inR[i]) * 0.5f;
}

// The micro-looper's record input: the clocked input plus the wet output of
// the sample before, first the one before the chunk, then out × gain.
void inputPlusPreviousOutput (const float* __restrict in, const float* __restrict out, float gain, float before, float* __restrict record, int n)
{
    record[0] = in[0] + before;
    for (int i = 1; i < n; ++i)
        record[i] = in[i] + out[i - 1] * gain;
}
} // namespace

void SoundEngine::changeMode (int wanted)
{
    // Compared after clamping, so an out-of-range index does not restart the
    // crossfade on every call.
    const int mode = std::clamp (wanted, 0, numModes - 1);
    if (mode == currentMode)
        return;
    previousMode = currentMode;
    currentMode = mode;
    crossfadePosition = 0.0f;
    crossfadeStep = 1.0f / (0.06f * sampleRate);
    modes[(size_t) currentMode]->reset();
}

int SoundEngine::heldSoundSamples (float lastRatio) const
{
    int64_t reach = modes[(size_t) currentMode]->heldSoundReach();
    if (previousMode >= 0 && crossfadePosition < 1.0f)
        reach = std::max (reach, modes[(size_t) previousMode]->heldSoundReach());
    // Grains read the history; the delay vibrato plays its ring.
    if (context.grains.anyActive())
        reach = std::max (reach, (int64_t) HistoryBuffer::level0Size);
    if (! vibratoFade.isOff())
        reach = std::max (reach, (int64_t) vibratoRingSize);
    // lastRatio clocked samples pass per host sample.
    return (int) std::min ((double) reach / (double) std::max (lastRatio, 1.0f / 16.0f), 1.0e9);
}

void SoundEngine::silenceWetPath (bool forgetHistory)
{
    clockResampler.reset();
    microLooper.reset();
    context.grains.deactivateAll();
    context.onsetCount = 0;
    context.lastOnsetPosition = -1;

    // A mode still fading out is reset when it becomes current again.
    modes[(size_t) currentMode]->reset();
    crossfadePosition = 1.0f;
    previousMode = -1;
    lastWetLeft = lastWetRight = 0.0f;

    std::fill (freezeLeft.begin(), freezeLeft.end(), 0.0f);
    std::fill (freezeRight.begin(), freezeRight.end(), 0.0f);
    freezeActive = false;
    freezeMix.setCurrentAndTarget (0.0f);
    std::fill (vibratoLeft.begin(), vibratoLeft.end(), 0.0f);
    std::fill (vibratoRight.begin(), vibratoRight.end(), 0.0f);
    toneLeft.resetState();
    toneRight.resetState();

    // The history keeps time through a sleep, so what it holds keeps its
    // age; only a switch-off leaves in it what the player has since moved on
    // from. A history still held (hold released in this very call) keeps its
    // loop until the wet path runs again.
    if (forgetHistory && ! context.history.frozen)
        context.history.writeSilence (HistoryBuffer::level0Size);
}

void SoundEngine::processWet (int k, const EngineParams& params, const ModeParams& modeParams, float lastRatio)
{
    const float sr = sampleRate;
    const float vibratoRate = 0.05f * vibratoRatePow (160.0f, std::clamp (params.pitchRate, 0.0f, 1.0f));
    const float cents = 70.0f * params.pitchDepth * params.pitchDepth;

    changeMode (params.wetMode);
    WetMode* current = modes[(size_t) currentMode].get();
    WetMode* fading = (previousMode >= 0 && crossfadePosition < 1.0f) ? modes[(size_t) previousMode].get() : nullptr;
    int fadingIndex = fading != nullptr ? previousMode : -1;

    auto& history = context.history;
    const bool historyFreezeWanted = params.hold || (params.freeze && currentMode == 2);
    if (historyFreezeWanted != history.frozen)
    {
        if (! historyFreezeWanted)
            // Grains keep the vibrato's margin only while it runs.
            context.grains.leaveHeldReads (history, modeParams.vibrato ? GrainModeBase::maxVibratoRatio : 1.0);
        history.setFrozen (historyFreezeWanted, sr);
    }

    context.onsetDetector.sensitivity = 0.55f;
    const TransientDetector::Thresholds onsetThresholds = context.onsetDetector.thresholds();

    if (params.freeze && params.wetOn && currentMode >= 3)
    {
        if (! freezeActive)
        {
            freezeActive = true;
            freezePosition = 0.0f;
            const int step = (int) modeParams.stepLength;
            freezeLength = step > freezeLongestLoop ? freezeLongestLoop : std::max (step, (int) (0.06f * sr));
            freezeLoopStart = freezeWriteIndex - freezeLength;
            if (freezeLoopStart < 0)
                freezeLoopStart += freezeRingSize;
        }
        freezeMix.target = 1.0f;
    }
    else
    {
        freezeActive = false;
        freezeMix.target = 0.0f;
    }

    ModeParams modeCopy = modeParams;
    modeCopy.freeze = params.freeze && currentMode <= 2;
    current->setParams (modeCopy, context);
    if (fading != nullptr)
        fading->setParams (modeCopy, context);

    MicroLoopParams loopParams;
    loopParams.on = params.loopOn;
    loopParams.playMode = params.loopMode;
    loopParams.length = params.loopLength;
    loopParams.modify = params.loopModify;
    loopParams.overdub = params.loopDub;
    loopParams.feedback = params.loopFade;
    loopParams.half = params.loopHalf;
    loopParams.noDub = params.noDub;
    loopParams.classic = params.classic;
    loopParams.autoPan = params.spread && params.spreadSolo != 2;
    loopParams.panDepth = params.width;
    loopParams.lockedLength = params.chSync == 1 ? (int) modeParams.delayLength : 0;
    microLooper.setParams (loopParams, context.onsetDetector.level);

    wetOnGain.target = wetOnInputGain.target = params.wetOn ? 1.0f : 0.0f;

    const bool toneOn = params.tone < 0.995f;
    const bool delayVibrato = cents > 0.01f && (currentMode < 2 || currentMode > 11);
    if (! switchFadesSet)
    {
        toneFade.jump (toneOn);
        vibratoFade.jump (delayVibrato);
        switchFadesSet = true;
    }

    // The tone filter and the delay vibrato fade in and out.
    if (toneOn)
    {
        const float fc = 1500.0f * std::pow (13.333333f, std::clamp (params.tone, 0.0f, 1.0f));
        toneLeft.setCutoff (fc, 0.6f, sr);
        toneRight.setCutoff (fc, 0.6f, sr);
    }
    toneFade.on = toneOn;
    const bool toneSounds = ! toneFade.isOff();
    const bool toneFading = ! toneFade.isSettled();

    const float b = params.levelBal;
    const float loopGain = b > 0.0f ? 1.0f - b : 1.0f;
    const float wetBalance = b < 0.0f ? 1.0f + b : 1.0f;

    // Fading out, the vibrato keeps the depth it had, so its delay does not jump.
    if (delayVibrato)
        vibratoDepth = (std::exp2 (cents / 1200.0f) - 1.0f) * sr / (twoPi * vibratoRate);
    vibratoFade.on = delayVibrato;
    const bool vibratoSounds = ! vibratoFade.isOff();
    const bool vibratoFading = ! vibratoFade.isSettled();
    const float depth = vibratoDepth;
    const float phaseStep = vibratoRate / sr;
    const bool pitchOn = cents > 0.01f;
    const bool wetOn = params.wetOn;
    const int routing = params.routing;
    const float directLoop = params.directLoop;
    const bool trails = params.trails;

    float* dL = downLeft.data();
    float* dR = downRight.data();
    float* ringL = freezeLeft.data();
    float* ringR = freezeRight.data();
    float* vibL = vibratoLeft.data();
    float* vibR = vibratoRight.data();
    int detections = 0;

    // Member state in locals: the mode calls below could otherwise make the
    // compiler reload it after each one.
    float phase = vibratoPhase;
    float previousWetLeft = lastWetLeft, previousWetRight = lastWetRight;
    int freezeWrite = freezeWriteIndex;
    int vibratoWrite = vibratoWriteIndex;
    float freezeRead = freezePosition;
    const bool inputGainSettled = wetOnInputGain.isSettled();
    const bool onGainSettled = wetOnGain.isSettled();
    const bool freezeMixSettled = freezeMix.isSettled();

    // The usual chunk has no crossfade, vibrato or freeze and an idle
    // micro-looper; its build of the loop leaves those branches out, and what
    // comes after the mode runs over the whole chunk at once.
    const bool plainChunk = fading == nullptr && ! pitchOn && ! vibratoSounds && ! freezeActive && freezeMixSettled && freezeMix.current <= 1e-4f && microLooper.isIdle();
    if (plainChunk && k > 0)
        context.vibratoRatio = 1.0f;
    // With no reader of the history in the chunk (no grain can sound without
    // a grain mode), what comes before the mode also runs over the whole
    // chunk, and the history is written after it in one block. Such a mode
    // reads nothing else of the context but the input level.
    const bool currentGranular = isGranular (currentMode);
    const bool deferHistory = plainChunk && ! current->readsHistory() && ! currentGranular && context.grains.activeCount == 0;
    float* historyL = historyInLeft.data();
    float* historyR = historyInRight.data();
    const int64_t clockBefore = history.playClock;
    const bool feedsHistory = current->feedsHistory();

    // What a clocked sample hands from before the mode to after it.
    struct Feed
    {
        float inL = 0.0f, inR = 0.0f;     // the mode's input
        float loopL = 0.0f, loopR = 0.0f; // the micro-looper's output
        float directGain = 1.0f;
        float vibrato = 0.0f; // the vibrato's sine
    };

    auto noteOnset = [&](int64_t clock) __attribute__ ((always_inline))
    {
        context.onsetPositions[context.onsetIndex] = clock;
        context.lastOnsetPosition = clock;
        context.onsetIndex = (context.onsetIndex + 1) & 15;
        context.onsetCount = std::min (context.onsetCount + 1, 16);
        ++detections;
    };

    // Everything before the mode: vibrato, micro-looper and routing, input
    // gain, history and onsets.
    auto feed = [&](int i) __attribute__ ((always_inline))
    {
        const float x = dL[i];
        const float y = dR[i];
        Feed f;
        f.inL = x;
        f.inR = y;

        phase = stepPhase (phase, phaseStep);
        f.vibrato = (pitchOn || vibratoSounds) ? std::sin (twoPi * phase) : 0.0f;
        context.vibratoRatio = pitchOn ? std::exp2 (f.vibrato * cents / 1200.0f) : 1.0f;

        // The loop records the clocked input plus the wet path's previous
        // output; idle, it sounds nothing and the routing passes x and y
        // (an idle loop only records, in finish).
        microLooper.process (x + previousWetLeft, y + previousWetRight, x, y, f.loopL, f.loopR);
        const bool loopSounds = ! microLooper.isListening() || std::abs (f.loopL) + std::abs (f.loopR) > 0.0f;
        if (wetOn && loopSounds)
        {
            if (routing == 1)
            {
                f.inL = x + f.loopL;
                f.inR = y + f.loopR;
                f.directGain = directLoop;
            }
            else if (routing == 2)
            {
                f.inL = f.loopL;
                f.inR = f.loopR;
                f.directGain = directLoop;
            }
        }

        const float inputGain = inputGainSettled ? wetOnInputGain.current : wetOnInputGain.step();
        f.inL *= inputGain;
        f.inR *= inputGain;

        float fbL = 0.0f, fbR = 0.0f;
        if (feedsHistory)
            current->getHistoryFeedback (fbL, fbR);
        history.write (f.inL + fbL, f.inR + fbR);

        if (context.onsetDetector.process ((f.inL + f.inR) * 0.5f, onsetThresholds))
            // Every write advances the play clock by one.
            noteOnset (history.playClock);
        context.inputLevel = context.onsetDetector.level;
        return f;
    };

    // The input gain of feed() over a plain chunk, the mode's input into inL
    // and inR.
    auto gainPlainChunk = [&](float* inL, float* inR) __attribute__ ((always_inline))
    {
        if (inputGainSettled)
            scalePair (dL, dR, wetOnInputGain.current, inL, inR, k);
        else
        {
            for (int i = 0; i < k; ++i)
            {
                const float g = wetOnInputGain.step();
                inL[i] = dL[i] * g;
                inR[i] = dR[i] * g;
            }
        }
    };

    // The onset detector over a plain chunk, whose input it finds in levels:
    // the input level after each sample into levels, and the samples with an
    // onset into onsets, ended by k. Nothing in the chunk reads the detector
    // itself, so it runs ahead of the mode; so does the vibrato's phase.
    auto detectPlainChunk = [&](float* levels, int* onsets) __attribute__ ((always_inline))
    {
        phase = advancePhase (phase, phaseStep, k);
        // A local copy, which no store into levels can reach.
        TransientDetector detector = context.onsetDetector;
        onsets[detector.processBlock (levels, levels, onsets, k, onsetThresholds)] = k;
        context.onsetDetector = detector;
    };

    // feed() over a plain chunk whose mode reads no history: the mode's
    // input into inL and inR, the history's into its block, and the input
    // level after each sample into levels.
    auto feedPlainChunk = [&](float* inL, float* inR, float* levels, int* onsets) __attribute__ ((always_inline))
    {
        gainPlainChunk (inL, inR);
        historyAndDetectorInputs (inL, inR, historyL, historyR, levels, k);
        detectPlainChunk (levels, onsets);
        // Every write advances the play clock by one.
        for (int j = 0; onsets[j] < k; ++j)
            noteOnset (clockBefore + onsets[j] + 1);
        if (k > 0)
            context.inputLevel = levels[k - 1];
    };

    // Everything after the mode: vibrato delay, freeze, tone and gain, and
    // the sample back into the chunk.
    auto finish = [&](int i, const Feed& f, float wL, float wR, auto plainTag) __attribute__ ((always_inline))
    {
        constexpr bool plain = decltype (plainTag)::value;
        if constexpr (plain)
            microLooper.record (dL[i] + previousWetLeft, dR[i] + previousWetRight);

        // Written also while the vibrato is off, so that it fades in on what
        // was just played; a plain chunk, whose vibrato is off, copies what it
        // wrote into the freeze ring after the loop instead.
        if constexpr (! plain)
        {
            vibL[vibratoWrite] = wL;
            vibR[vibratoWrite] = wR;
            if (vibratoSounds)
            {
                const float d = std::min (8.0f + (1.0f + f.vibrato) * depth, vibratoLongestDelay);
                float r = (float) vibratoWrite - d;
                if (r < 0.0f)
                    r += (float) vibratoRingSize;
                const int j = (int) r;
                const int j1 = (j + 1) & (vibratoRingSize - 1);
                const float frac = r - (float) j;
                vibratoFade.apply (vibratoFading, wL, wR, vibL[j] + frac * (vibL[j1] - vibL[j]), vibR[j] + frac * (vibR[j1] - vibR[j]));
            }
            if (++vibratoWrite == vibratoRingSize)
                vibratoWrite = 0;
        }

        if (plain || ! freezeActive)
        {
            ringL[freezeWrite] = wL;
            ringR[freezeWrite] = wR;
            if (++freezeWrite == freezeRingSize)
                freezeWrite = 0;
        }
        if constexpr (! plain)
        {
            const float mix = freezeMixSettled ? freezeMix.current : freezeMix.step();
            if (mix > 1e-4f)
            {
                // Reads stay on the loop captured when the freeze began, also
                // while writing resumes during the release.
                const int length = freezeLength;
                if (freezeRead >= (float) length)
                    freezeRead = 0.0f;
                const int p = (int) freezeRead;
                int idx = freezeLoopStart + p;
                if (idx >= freezeRingSize)
                    idx -= freezeRingSize;
                const int fadeLength = std::max (8, std::min (length / 4, (int) (0.01f * sr)));
                float vL = ringL[idx], vR = ringR[idx];
                if (p >= length - fadeLength)
                {
                    const float t = (float) (fadeLength - length + p) / (float) fadeLength;
                    int idx2 = idx - length;
                    if (idx2 < 0)
                        idx2 += freezeRingSize;
                    vL += t * (ringL[idx2] - vL);
                    vR += t * (ringR[idx2] - vR);
                }
                freezeRead += 1.0f;
                wL += mix * (vL - wL);
                wR += mix * (vR - wR);
            }
        }

        if (toneSounds)
        {
            const float lowL = toneLeft.process (wL);
            toneFade.apply (toneFading, wL, wR, lowL, toneRight.process (wR));
        }

        const float onGain = onGainSettled ? wetOnGain.current : wetOnGain.step();
        const float g = (trails ? 1.0f : onGain) * wetBalance;
        wL *= g;
        wR *= g;
        previousWetLeft = wL;
        previousWetRight = wR;
        dL[i] = wL + loopGain * f.directGain * f.loopL;
        dR[i] = wR + loopGain * f.directGain * f.loopR;
    };

    // finish() over a plain chunk, from the mode's output in wL and wR. With
    // no tone filter and a settled gain, each step runs over the whole chunk.
    auto finishPlainChunk = [&](const float* wL, const float* wR) __attribute__ ((always_inline))
    {
        if (toneSounds || ! onGainSettled)
        {
            for (int i = 0; i < k; ++i)
                finish (i, Feed {}, wL[i], wR[i], std::true_type {});
            return;
        }
        if (k == 0)
            return;

        const float g = (trails ? 1.0f : wetOnGain.current) * wetBalance;
        // What finish() adds of an idle loop: its zero output through the gains.
        const float loopZero = loopGain * Feed {}.directGain * Feed {}.loopL;

        // The micro-looper records the input plus the previous output sample.
        float* recordL = recordLeft.data();
        float* recordR = recordRight.data();
        inputPlusPreviousOutput (dL, wL, g, previousWetLeft, recordL, k);
        inputPlusPreviousOutput (dR, wR, g, previousWetRight, recordR, k);
        microLooper.recordBlock (recordL, recordR, k);

        copyBetweenRings (wL, wR, k, 0, ringL, ringR, freezeRingSize, freezeWrite, k);
        freezeWrite = (int) (((int64_t) freezeWrite + k) % freezeRingSize);

        scalePairPlus (wL, wR, g, loopZero, dL, dR, k);
        previousWetLeft = wL[k - 1] * g;
        previousWetRight = wR[k - 1] * g;
    };

    // Whether the grain voices, which sound over any mode while they last,
    // render this sample.
    auto grainsRender = [&]() __attribute__ ((always_inline))
    {
        if (context.grains.activeCount == 0 && ! currentGranular && ! isGranular (fadingIndex))
            return false;
        // With no voice sounding a render would only report zeros.
        if (context.grains.anyActive())
            return true;
        context.grains.activeCount = 0;
        return false;
    };
    auto addGrains = [&](float& wL, float& wR) __attribute__ ((always_inline))
    {
        if (grainsRender())
        {
            float gL, gR;
            context.grains.render (history, sr, context.vibratoRatio, gL, gR);
            wL += gL;
            wR += gR;
        }
    };
    // A plain chunk adds its grains to the mode's output after the loop, so
    // that no sample waits for their sum.
    GrainBank::LaneSums* grainSums = grainLaneSums.data();
    int* grainAt = grainSamples.data();
    int grainRenders = 0;
    auto renderGrains = [&](int i) __attribute__ ((always_inline))
    {
        if (grainsRender())
        {
            context.grains.renderLaneSums (history, sr, context.vibratoRatio, grainSums[grainRenders]);
            grainAt[grainRenders++] = i;
        }
    };

    if (plainChunk)
    {
        float* wL = modeLeft.data();
        float* wR = modeRight.data();
        float* levels = inputLevels.data();
        int* onsets = onsetSamples.data();
        if (deferHistory)
        {
            feedPlainChunk (wL, wR, levels, onsets);
            if (current->takesChunks())
            {
                // The mode hears only its input and its level, so the chunk goes through it in one call.
                current->processChunkWithLevels (wL, wR, levels, k);
            }
            else
            {
                for (int i = 0; i < k; ++i)
                {
                    context.inputLevel = levels[i];
                    current->process (wL[i], wR[i], context, wL[i], wR[i]);
                }
            }
            // A chunk that reads the history writes to it first, which forms
            // the decimated levels left waiting here.
            history.writeBlockDeferred (historyL, historyR, k);
        }
        else
        {
            // The gain and the onset detector run over the chunk first; the
            // history, the onsets found and the mode take the samples one by
            // one, as grains may read what was written just before.
            gainPlainChunk (wL, wR);
            // Without the mode's feedback the history's input is known, so its
            // decimated slots are worked out ahead.
            bool staged = false;
            // No grain can sound in a Slip chunk without one sounding at its
            // start; nor can Slip's heads reach round the ring to the writing.
            const bool slipReadsAlone = currentMode == slipMode && ! context.grains.anyActive() && current->heldSoundReach() + slipDecimationLag <= (int64_t) HistoryBuffer::readReach;
            if (feedsHistory)
                detectorInput (wL, wR, levels, k);
            else
            {
                historyAndDetectorInputs (wL, wR, historyL, historyR, levels, k);
                staged = history.stage (historyL, historyR, k);
            }
            detectPlainChunk (levels, onsets);
            const int* nextOnset = onsets;
            // A mode that tells which of its calls will be quiet has those
            // skipped; the loops are built for it apart from the others.
            auto modeLoops = [&](auto quietTag) __attribute__ ((always_inline))
            {
                constexpr bool skipsQuiet = decltype (quietTag)::value;
                // The calls the mode said would be quiet, and those skipped
                // since its last call.
                int quietLeft = 0, skipped = 0;
                auto modeAndGrains = [&](int i) __attribute__ ((always_inline))
                {
                    if (*nextOnset == i)
                    {
                        noteOnset (history.playClock);
                        ++nextOnset;
                        quietLeft = 0;
                    }
                    if (skipsQuiet && quietLeft > 0)
                    {
                        --quietLeft;
                        ++skipped;
                        context.inputLevel = levels[i];
                        wL[i] = wR[i] = 0.0f;
                    }
                    else
                    {
                        // Told while the context holds the last skipped call's level.
                        if (skipsQuiet && skipped > 0)
                            current->skipQuiet (std::exchange (skipped, 0), context);
                        context.inputLevel = levels[i];
                        float cL, cR;
                        current->process (wL[i], wR[i], context, cL, cR);
                        wL[i] = cL;
                        wR[i] = cR;
                        if constexpr (skipsQuiet)
                            quietLeft = current->quietCalls (k - 1 - i, levels + i + 1);
                    }
                    renderGrains (i);
                };
                if (staged)
                {
                    for (int i = 0; i < k; ++i)
                    {
                        history.writeStaged();
                        modeAndGrains (i);
                    }
                }
                else if (slipReadsAlone)
                {
                    for (int start = 0; start < k; start += slipDecimationLag)
                    {
                        const int64_t first = history.writeIndex;
                        const int end = std::min (k, start + slipDecimationLag);
                        for (int i = start; i < end; ++i)
                        {
                            float fbL = 0.0f, fbR = 0.0f;
                            if (feedsHistory)
                                current->getHistoryFeedback (fbL, fbR);
                            history.writeFullRate (wL[i] + fbL, wR[i] + fbR);
                            modeAndGrains (i);
                        }
                        history.decimateFrom (first);
                    }
                }
                else
                {
                    for (int i = 0; i < k; ++i)
                    {
                        float fbL = 0.0f, fbR = 0.0f;
                        if (feedsHistory)
                            current->getHistoryFeedback (fbL, fbR);
                        history.write (wL[i] + fbL, wR[i] + fbR);
                        modeAndGrains (i);
                    }
                }
                if (skipped > 0)
                    current->skipQuiet (skipped, context);
            };
            if (current->tellsQuietCalls())
                modeLoops (std::true_type {});
            else
                modeLoops (std::false_type {});
        }
        GrainBank::addLaneSums (grainSums, grainAt, grainRenders, wL, wR);
        finishPlainChunk (wL, wR);
    }
    else
    {
        for (int i = 0; i < k; ++i)
        {
            const Feed f = feed (i);

            float wL = 0.0f, wR = 0.0f;
            if (! (freezeActive && freezeMix.current > 0.999f))
            {
                float cL, cR;
                current->process (f.inL, f.inR, context, cL, cR);
                if (fading != nullptr)
                {
                    const float a = crossfadePosition * (pi * 0.5f);
                    float fL, fR;
                    fading->process (f.inL, f.inR, context, fL, fR);
                    crossfadePosition += crossfadeStep;
                    const float fadeIn = std::sin (a), fadeOut = std::cos (a);
                    wL = fadeIn * cL + fadeOut * fL;
                    wR = fadeIn * cR + fadeOut * fR;
                    if (crossfadePosition >= 1.0f)
                    {
                        previousMode = -1;
                        fading = nullptr;
                    }
                }
                else
                {
                    wL = cL;
                    wR = cR;
                }

                addGrains (wL, wR);
                if (fading == nullptr)
                    fadingIndex = -1;
            }

            finish (i, f, wL, wR, std::false_type {});
        }
    }

    if (plainChunk)
    {
        // The chunk's wet samples, as the freeze ring took them, go into the
        // vibrato ring where the loop would have written them.
        const int n = std::min ({ k, vibratoRingSize, freezeRingSize });
        copyBetweenRings (freezeLeft.data(), freezeRight.data(), freezeRingSize, (freezeWriteIndex + k - n) % freezeRingSize, vibL, vibR, vibratoRingSize,
                          (vibratoWriteIndex + k - n) % vibratoRingSize, n);
        vibratoWrite = (vibratoWriteIndex + k) % vibratoRingSize;
    }

    vibratoPhase = phase;
    lastWetLeft = previousWetLeft;
    lastWetRight = previousWetRight;
    freezeWriteIndex = freezeWrite;
    vibratoWriteIndex = vibratoWrite;
    freezePosition = freezeRead;

    if (detections > 0)
        telemetry.onsetCount.fetch_add (detections);
}

} // namespace qv
