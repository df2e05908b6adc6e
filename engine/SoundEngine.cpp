/*
 * Runs the engine's audio path one chunk at a time. process splits long host calls, and each chunk
 * goes through these steps in order: motion changes the knob values, the clock ratio is smoothed,
 * the dry input is copied and metered, and the phrase looper may run first. The input is then
 * resampled down by the clock ratio, run through the wet path and resampled back up. The output
 * stages mix wet and dry, and the phrase looper runs afterwards when it did not run first. A
 * silence counter puts the wet path to sleep, and while asleep it writes zeros instead of running
 * modes. The looper memory is built under a mutex off the audio thread and published through an
 * atomic pointer that processChunk only loads.
 */
#include "SoundEngine.h"

#include "ModeTable.h"
#include "ParamSlices.h"
#include "dsp/BlockMath.h"
#include "dsp/GrainWindow.h"
#include "dsp/Random.h"
#include "dsp/RingSize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace qv
{

namespace
{
// Picked by rounding 12 * (1 - clock). Clock 1 gives index 0 (ratio 1), clock 0.5 gives index 6
// (1/4) and clock 0 gives index 12 (1/16).
constexpr float clockRatios[13] = { 1.0f, 3.0f / 4.0f, 2.0f / 3.0f, 1.0f / 2.0f, 3.0f / 8.0f, 1.0f / 3.0f, 1.0f / 4.0f, 3.0f / 16.0f, 1.0f / 6.0f, 1.0f / 8.0f, 3.0f / 32.0f, 1.0f / 12.0f, 1.0f / 16.0f };

// Far beyond any real signal, yet small enough that no filter state can
// overflow into infinity.
constexpr float inputLimit = 1000.0f;
// sanitiseBlock bounds every sample to this at the end of each chunk.
constexpr float outputLimit = 4.0f;

// Readers cannot tell a skipped store of an unchanged value from a made one,
// and each sequentially consistent store is a full fence.
template <typename T>
inline void publish (std::atomic<T>& field, T value)
{
    if (field.load (std::memory_order_relaxed) != value)
        field.store (value);
}

} // namespace

// The buffers stay empty until prepare sizes them, so prepare must run before the first process.
SoundEngine::SoundEngine()
{
    buildWetModes (modes);
}

SoundEngine::~SoundEngine()
{
    // The pointer the audio thread loads is cleared before the owner frees the record.
    looperMemory.store (nullptr, std::memory_order_release);
    looperMemoryOwner.reset();
}

void SoundEngine::prepare (double newSampleRate, int blockSize)
{
    // Longer host blocks are split into chunks that the resampler's ring holds.
    maxBlockSize = std::clamp (blockSize, 16, ClockResampler::maxCallSize);
    sampleRate = (float) newSampleRate;
    sampleRateAtomic.store (sampleRate, std::memory_order_relaxed);

    // Eight spare samples past the largest chunk; for example, 512 gives 520. onsetSamples gets
    // one more slot for the chunk length that ends its list.
    const size_t bufferSize = (size_t) maxBlockSize + 8;
    for (auto* buffer : { &ratioBuffer, &downLeft, &downRight, &wetInLeft, &wetInRight, &dryLeft, &dryRight, &wetLeft, &wetRight, &phraseLeft, &phraseRight, &historyInLeft, &historyInRight, &modeLeft, &modeRight, &inputLevels, &recordLeft, &recordRight })
        buffer->assign (bufferSize, 0.0f);
    onsetSamples.assign (bufferSize + 1, 0);
    grainLaneSums.assign (bufferSize, GrainBank::LaneSums {});
    grainSamples.assign (bufferSize, 0);

    clockResampler.prepare (sampleRate, maxBlockSize);
    // Per-sample pole for a 35 ms glide. At 48 kHz this is exp(-1/1680), about 0.999405.
    clockSmoothing = std::exp (-1.0f / (0.035f * sampleRate));

    microLooper.prepare (sampleRate);
    context.history.prepare ((int) bufferSize);
    context.onsetDetector.prepare (sampleRate);
    // A fixed seed, so every prepare restarts the same noise sequence.
    context.randomState = 12345;

    for (auto& mode : modes)
        mode->prepare (sampleRate);

    // The longest freeze loop is scaled to the rate but never drops below 4096 samples, and the
    // ring holds two of them.
    freezeLongestLoop = std::max ((int) samplesAtRate (131072.0, sampleRate), 4096);
    freezeRingSize = 2 * freezeLongestLoop;
    freezeLeft.assign ((size_t) freezeRingSize, 0.0f);
    freezeRight.assign ((size_t) freezeRingSize, 0.0f);
    freezeWriteIndex = 0;
    vibratoLongestDelay = (float) samplesAtRate (4088.0, sampleRate);
    vibratoRingSize = ringSizeAtRate (4096.0, sampleRate);
    vibratoLeft.assign ((size_t) vibratoRingSize, 0.0f);
    vibratoRight.assign ((size_t) vibratoRingSize, 0.0f);
    vibratoWriteIndex = 0;
    outputStages.prepare (sampleRate);

    for (auto* smoother : { &wetGate, &inputFade, &wetOnGain, &wetOnInputGain })
        smoother->setTimeConstant (0.012f, sampleRate);
    freezeMix.setTimeConstant (0.015f, sampleRate);
    toneFade.setFadeTime (0.01f, sampleRate);
    vibratoFade.setFadeTime (0.01f, sampleRate);

    phraseLooper.prepare (sampleRate);
    motionLfo.prepare (sampleRate);

    {
        const std::lock_guard<std::mutex> lock (looperMemoryMutex);
        // Memory sized for the old rate is rebuilt at the new one, but only if it existed or was
        // asked for. The flag stays set so a failed rebuild is retried later. The pointer is
        // cleared before the owner releases the old record.
        if (looperMemory.load (std::memory_order_acquire) != nullptr || looperMemoryRequested.load())
        {
            looperMemory.exchange (nullptr);
            looperMemoryOwner.reset();
            looperMemoryRequested.store (true);
            allocateLooperMemoryLocked();
        }
    }

    // Runs after all sizing, so the modes, history and smoothers restart at the new rate.
    reset();
}

void SoundEngine::reset()
{
    clockLog2 = 0.0f;
    context.history.clear();
    for (auto& mode : modes)
        mode->reset();
    silenceWetPath (false);

    outputStages.reset();
    for (auto* smoother : { &wetOnGain, &wetOnInputGain, &wetGate, &inputFade })
        smoother->setCurrentAndTarget (1.0f);
    silenceSamples = 0;
    sleeping = false;
    switchFadesSet = false;
}

void SoundEngine::allocateLooperMemory()
{
    // Marks the memory as wanted, so a later prepare rebuilds it even if this attempt fails.
    looperMemoryRequested.exchange (true);
    const std::lock_guard<std::mutex> lock (looperMemoryMutex);
    allocateLooperMemoryLocked();
}

void SoundEngine::allocateLooperMemoryLocked()
{
    // Memory that is already published is kept; prepare clears the pointer first when the rate
    // changes.
    if (looperMemory.load (std::memory_order_acquire) != nullptr)
        return;

    std::unique_ptr<PhraseLooperMemory> memory;
    try
    {
        memory = std::make_unique<PhraseLooperMemory>();
        // The atomic rate: a prepare on another thread may be writing the plain one.
        memory->capacity = (int) (sampleRateAtomic.load (std::memory_order_relaxed) * 60.0f);
        const size_t size = (size_t) memory->capacity + 1024;
        memory->firstLeft.assign (size, 0.0f);
        memory->firstRight.assign (size, 0.0f);
        memory->layerLeft.assign (size, 0.0f);
        memory->layerRight.assign (size, 0.0f);
    }
    catch (const std::bad_alloc&)
    {
        // The partly built record goes with the unique pointer; the timer
        // tries again on its next tick.
        return;
    }

    // The owner takes the record before the release store, so an acquire load on the audio thread
    // sees fully zeroed vectors.
    looperMemoryOwner = std::move (memory);
    looperMemory.store (looperMemoryOwner.get(), std::memory_order_release);
}

void SoundEngine::process (float* left, float* right, int numSamples, const EngineParams& params)
{
    if (numSamples < 1)
        return;

    if (numSamples <= maxBlockSize)
    {
        processChunk (left, right, numSamples, params);
        return;
    }

    // For example, 120 bpm at 48 kHz gives 2 / 48000, or 1/24000 beats per sample.
    const double beatsPerSample = params.bpm / 60.0 / (double) sampleRate;
    forEachSlice (numSamples, maxBlockSize, params, beatsPerSample, [&] (int offset, int length, const EngineParams& chunk) {
        processChunk (left + offset, right + offset, length, chunk);
    });
}

// Smooths in the log2 domain, so the ratio glides by equal musical steps. Smooth mode targets
// 2^(-4(1 - clock)); for example, clock 0.75 gives 0.5. Writes one ratio per sample to ratioBuffer
// and carries the glide across chunks in clockLog2.
void SoundEngine::computeClockRatios (const EngineParams& moved, int n)
{
    const float c = moved.clock;
    float target;
    if (moved.smoothClock)
        target = std::exp2 (-4.0f * (1.0f - c));
    else
        target = clockRatios[std::clamp ((int) std::lround (12.0f * (1.0f - c)), 0, 12)];

    const float logTarget = std::log2 (target);
    const float coefficient = clockSmoothing;
    float value = clockLog2;
    float* ratios = ratioBuffer.data();
    for (int i = 0; i < n; ++i)
    {
        // One-pole step of the log ratio toward the target.
        const float next = (value - logTarget) * coefficient + logTarget;
        if (next == value)
        {
            // Settled: every further step returns the same value.
            std::fill (ratios + i, ratios + n, std::exp2 (value));
            break;
        }
        value = next;
        ratios[i] = std::exp2 (value);
    }
    clockLog2 = value;
}

// The block peak decays inputPeak by 0.9 per chunk. Interval maxima of the channel mean go into
// the telemetry ring.
void SoundEngine::copyDryAndMeter (float* left, float* right, int n, float& blockPeak)
{
    // Nearly every block is in range: one pass copies and measures it.
    float peak, meanPeak;
    const bool inRange = copyAndMeasurePair (left, right, dryLeft.data(), dryRight.data(), n, inputLimit, peak, meanPeak);
    if (! inRange)
    {
        // One non-finite input sample would otherwise sit in every feedback
        // path until the next prepare.
        sanitiseBlock (left, n, inputLimit);
        sanitiseBlock (right, n, inputLimit);
        std::memcpy (dryLeft.data(), left, sizeof (float) * (size_t) n);
        std::memcpy (dryRight.data(), right, sizeof (float) * (size_t) n);
        peak = peakOfPair (left, right, n, 0.0f);
    }
    blockPeak = peak;
    inputPeak = std::max (inputPeak * 0.9f, peak);

    // The level history takes one maximum per interval; an interval rarely
    // ends inside a call, so most calls are one block maximum.
    const int interval = std::max (1, (int) (sampleRate * 6.0f / 192.0f));
    int count = meterCount;
    float maxLevel = meterMax;
    // The fast path is used only when the input needed no sanitising, because meanPeak was
    // measured before any clamping.
    if (inRange && count + n < interval)
    {
        meterCount = count + n;
        meterMax = std::max (maxLevel, meanPeak);
        return;
    }
    for (int i = 0; i < n;)
    {
        // Each pass measures only up to the end of the interval. For example, with an interval of
        // 1500, a count of 1400 and n = 512, the first 100 samples close an entry and the other
        // 412 start the next.
        const int length = std::min (n - i, std::max (1, interval - count));
        maxLevel = peakOfMean (left + i, right + i, length, maxLevel);
        count += length;
        i += length;
        if (count >= interval)
        {
            const int index = telemetry.inputHistoryIndex.load (std::memory_order_relaxed);
            telemetry.inputHistory[index].store (maxLevel);
            // The value is stored before the index moves on, and the index wraps at historySize.
            telemetry.inputHistoryIndex.store ((index + 1) % EngineTelemetry::historySize);
            count = 0;
            maxLevel = 0.0f;
        }
    }
    meterCount = count;
    meterMax = maxLevel;
}

// Spread is switched off while spreadSolo is 1. Step and delay lengths follow the beat when sync
// is on, otherwise the free scales.
ModeParams SoundEngine::buildModeParams (const EngineParams& moved, float lastRatio) const
{
    ModeParams p;
    const float sr = sampleRate;
    const float t = moved.wetTime;
    p.time = t;
    p.modify = moved.wetModify;
    p.activity = moved.activity;
    p.shape = moved.shape;
    p.variation = moved.variation;
    p.reverse = moved.reverse;
    p.freeze = moved.freeze;
    p.spread = moved.spread && moved.spreadSolo != 1;
    p.classic = moved.classic;
    p.sync = moved.sync;
    p.width = moved.width;
    p.sampleRate = sr;
    p.readRateScale = 1.0f;
    p.vibrato = vibratoOn (moved.pitchDepth);
    p.beatLength = beatSamples (moved.bpm, sr, lastRatio);

    if (moved.sync)
        p.stepLength = p.delayLength = syncedSamples (t, p.beatLength);
    else
    {
        p.stepLength = freeStepSamples (t, sr);
        p.delayLength = freeDelaySamples (t, sr);
    }

    if (moved.chSync == 2 && moved.loopOn)
        p.stepLength = p.delayLength = (float) microLooper.loopLength / (float) loopLockedDivisions[std::clamp ((int) (t * 7.99f), 0, 7)];

    // The floors keep step and delay lengths at least 64 and 32 samples long.
    p.stepLength = std::max (p.stepLength, 64.0f);
    p.delayLength = std::max (p.delayLength, 32.0f);
    return p;
}

void SoundEngine::processChunk (float* left, float* right, int n, const EngineParams& params)
{
    // Motion: the moved knob values replace the params for the rest of the call.
    EngineParams moved = params;
    const bool anyRoute = params.mClock || params.mTime || params.mModify || params.mLength || params.mLoopMod || params.mActivity;
    // The LFO restarts on a rising edge of engage, of host play, or of the first motion route.
    if ((params.engage && ! lastEngage) || (params.isPlaying && ! lastPlaying) || (anyRoute && ! lastAnyRoute))
        motionLfo.restart();
    lastEngage = params.engage;
    lastPlaying = params.isPlaying;
    lastAnyRoute = anyRoute;

    const float m = anyRoute ? motionLfo.advance (params, n) : 0.0f;
    float* const targets[6] = { &moved.clock, &moved.wetTime, &moved.wetModify, &moved.loopLength, &moved.loopModify, &moved.activity };
    const bool routes[6] = { params.mClock, params.mTime, params.mModify, params.mLength, params.mLoopMod, params.mActivity };
    for (int i = 0; i < 6; ++i)
    {
        float v = *targets[i];
        if (routes[i])
            v = params.mSweep ? v + (1.0f - v) * m : v * m;
        *targets[i] = v;
        publish (telemetry.motionValue[i], v);
        publish (telemetry.motionActive[i], routes[i]);
    }

    computeClockRatios (moved, n);
    const float lastRatio = ratioBuffer[(size_t) n - 1];
    // The cutoff follows the lower ratio of the chunk's two ends.
    clockResampler.setCutoff (std::min (ratioBuffer[0], lastRatio));
    const bool cubic = ! moved.classic;

    float blockPeak = 0.0f;
    copyDryAndMeter (left, right, n, blockPeak);

    // Switched off, the looper still runs until its playback has faded out.
    PhraseLooperMemory* memory = moved.lpOn || phraseLooper.isAudible() ? looperMemory.load (std::memory_order_acquire) : nullptr;
    bool phraseRanBefore = false;
    // What the wet path hears: before it, the phrase playback is part of it.
    float wetInputPeak = blockPeak;
    if (memory != nullptr && moved.lpPre)
    {
        runPhraseLooper (*memory, left, right, n, moved, true);
        phraseRanBefore = true;
        // The peak is measured again so that sleep sees the looper's playback as input.
        wetInputPeak = peakOfPair (left, right, n, 0.0f);
    }

    const bool engaged = moved.engage && ! moved.lpOnly;
    const bool trailing = ! engaged && moved.trails;
    // Trails keep the wet open while the input fades; turned on behind a
    // closed gate, they open it again with its fade.
    wetGate.target = engaged || trailing ? 1.0f : 0.0f;
    inputFade.target = engaged ? 1.0f : 0.0f;

    // A loop being switched on counts as playing already: the looper only
    // leaves listening in the wet path, which a sleeping engine never runs.
    const bool busy = moved.loopOn || moved.freeze || moved.hold;
    int sleepAfter = (int) (sampleRate * 1.5f);
    // The counter is capped at sleepAfter + 1, so long silence never overflows it. The base wait
    // is 72000 samples at 48 kHz.
    if (wetInputPeak < 1e-5f && wetPeak < 1e-5f && ! busy)
    {
        // Past the usual wait, the wet path may still hold sound that takes
        // longer to come out. Asleep, it holds none.
        if (! sleeping && silenceSamples + n > sleepAfter)
            sleepAfter = std::max (sleepAfter, heldSoundSamples (lastRatio));
        if (silenceSamples <= sleepAfter)
            silenceSamples = std::min (silenceSamples + n, sleepAfter + 1);
    }
    else
    {
        silenceSamples = 0;
    }
    // Behind a closed gate, what is held sounds again when the effect is
    // switched back on, so the wet path runs on.
    const bool gateClosed = ! engaged && ! moved.trails && wetGate.current < 1e-4f;
    const bool asleep = silenceSamples > sleepAfter || (gateClosed && ! busy);
    // The wet path is cleared only when sleep begins. History is forgotten only when the gate is
    // closed.
    if (asleep && ! sleeping)
        silenceWetPath (gateClosed);
    sleeping = asleep;

    const ModeParams modeParams = buildModeParams (moved, lastRatio);

    float* wL = wetLeft.data();
    float* wR = wetRight.data();
    if (asleep)
    {
        std::fill (wL, wL + n, 0.0f);
        std::fill (wR, wR + n, 0.0f);
        // The history keeps pace with the downsampled clock. For example, 64 samples at a ratio of
        // 0.5 advance it by 32, and at least 1.
        context.history.writeSilence (std::max ((int) ((float) n * lastRatio), 1));
        // The gate jumps to its target, so waking starts without a stale fade.
        wetGate.setCurrentAndTarget (wetGate.target);
    }
    else
    {
        const float* inL = left;
        const float* inR = right;
        // Trails fade a copy of the input, which leaves left and right intact for the output mix.
        // Otherwise the fade is still stepped, so its value keeps pace with time.
        if (trailing)
        {
            float* fL = wetInLeft.data();
            float* fR = wetInRight.data();
            for (int i = 0; i < n; ++i)
            {
                const float g = inputFade.step();
                fL[i] = g * left[i];
                fR[i] = g * right[i];
            }
            inL = fL;
            inR = fR;
        }
        else if (inputFade.current != inputFade.target)
        {
            for (int i = 0; i < n; ++i)
                inputFade.step();
        }

        float* dL = downLeft.data();
        float* dR = downRight.data();
        // k is the number of downsampled samples that the wet path works on.
        const int k = clockResampler.down (inL, inR, ratioBuffer.data(), n, dL, dR, cubic);

        if (moved.classic && lastRatio < 0.999f)
        {
            // The noise grows as the clock slows. For example, a ratio of 0.25 gives an amplitude
            // of 0.0009.
            const float amount = (1.0f - lastRatio) * 0.0012f;
            uint32_t state = context.randomState;
            for (int j = 0; j < k; ++j)
            {
                dL[j] += nextBipolarRandom (state) * amount;
                dR[j] += nextBipolarRandom (state) * amount;
            }
            context.randomState = state;
        }

        processWet (k, moved, modeParams, lastRatio);
        clockResampler.up (dL, dR, wL, wR, n, k, cubic);

        // The per-sample gate is skipped while it is fully open and settled.
        if (wetGate.current != 1.0f || wetGate.target != 1.0f)
        {
            for (int i = 0; i < n; ++i)
            {
                const float g = wetGate.step();
                wL[i] *= g;
                wR[i] *= g;
            }
        }
    }

    // A sleeping engine runs no mode, so no mode's duck applies.
    const float duckTarget = (moved.wetOn && engaged && ! asleep && currentMode == 10) ? modes[10]->getDryDuck() : 0.0f;
    outputStages.processFilterAndLevel (wL, wR, n, moved, wetPeak);
    outputStages.processMix (left, right, wL, wR, dryLeft.data(), dryRight.data(), n, moved, duckTarget);
    outputStages.processSpace (left, right, n, moved);

    // After the wet path, the looper records and plays the finished mix.
    if (memory != nullptr && ! phraseRanBefore)
        runPhraseLooper (*memory, left, right, n, moved, false);

    sanitiseBlock (left, n, outputLimit);
    sanitiseBlock (right, n, outputLimit);

    // Telemetry is written only for the last slice of a host block.
    if (moved.endsHostBlock)
        publishTelemetry (moved, lastRatio);
}

void SoundEngine::runPhraseLooper (PhraseLooperMemory& memory, float* left, float* right, int n, const EngineParams& params, bool beforeWetPath)
{
    float* pL = phraseLeft.data();
    float* pR = phraseRight.data();
    phraseLooper.process (memory, left, right, pL, pR, n, params);
    for (int i = 0; i < n; ++i)
    {
        left[i] += pL[i];
        right[i] += pR[i];
    }

    // Before the wet path the playback is part of the dry signal too.
    if (beforeWetPath)
        for (int i = 0; i < n; ++i)
        {
            dryLeft[(size_t) i] += pL[i];
            dryRight[(size_t) i] += pR[i];
        }
}

void SoundEngine::publishTelemetry (const EngineParams& params, float clockRatio)
{
    const auto& history = context.history;
    // Converts history samples to seconds at the clock rate. For example, a ratio of 0.5 at 48 kHz
    // gives 1/24000.
    const float delayScale = 1.0f / (std::max (clockRatio, 0.05f) * sampleRate);
    int count = 0;
    // Visits the active voice bits lowest first, clearing one bit per pass.
    for (uint64_t pending = context.grains.activeVoices(); pending != 0; pending &= pending - 1)
    {
        const auto& voice = context.grains.voices[__builtin_ctzll (pending)];
        // Voices that have not started yet are not published, and at most maxGrains are.
        if (! voice.active || voice.startDelay > 0)
            continue;
        publish (telemetry.grainDelay[count], (float) ((double) history.playClock - voice.position) * delayScale);
        publish (telemetry.grainLevel[count], grainWindow ((float) voice.age / (float) std::max (voice.length, 1), voice.windowSkew) * voice.amplitude);
        publish (telemetry.grainPan[count], (voice.gainRight - voice.gainLeft) * 0.5f);
        if (++count == EngineTelemetry::maxGrains)
            break;
    }
    publish (telemetry.grainCount, count);

    const int loopState = microLooper.state;
    publish (telemetry.microLoopState, loopState);
    float progress = 0.0f;
    if (loopState != microLoopListening)
    {
        const int playMode = microLooper.params.playMode;
        // Progress uses the position of the current play mode.
        const double position = playMode == microLoopEnv ? microLooper.envPosition : (playMode == microLoopTape ? microLooper.tapePosition : microLooper.stretchPosition);
        progress = (float) (position / (double) std::max (microLooper.loopLength, 1));
    }
    publish (telemetry.microLoopProgress, progress);
    // Loop length in host seconds: the loop's samples divided by the clock ratio times the rate.
    publish (telemetry.microLoopSeconds, (float) microLooper.loopLength / (std::max (clockRatio, 0.01f) * microLooper.sampleRate));

    publish (telemetry.phraseLooperState, phraseLooper.state);
    // Without a loop, progress reads 0.
    publish (telemetry.phraseLooperProgress, phraseLooper.length >= 1 ? (float) (phraseLooper.position / (double) phraseLooper.length) : 0.0f);
    publish (telemetry.phraseLooperSeconds, (float) phraseLooper.length / phraseLooper.sampleRate);

    publish (telemetry.clockRatio, clockRatio);
    publish (telemetry.inputPeak, inputPeak);
    publish (telemetry.wetPeak, wetPeak);
}

} // namespace qv
