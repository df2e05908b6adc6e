/*
 * Tests the engine's handling of each process() call through the fixture's engine and params.
 * Calls longer than the prepared block size run as chunks, each with its own telemetry update,
 * looper trigger handling and host position. The engine publishes an input peak, a clock ratio and
 * an input history, and sleeps after a stretch of silence until sound or a held state wakes it.
 * Other tests cover the engage gate with and without trails, the output guard, and looper memory.
 * Loops call freshEngine() so that each case starts from a new engine.
 */
#include "EngineTestSupport.h"

#include <cmath>
#include <limits>

using namespace qv;

using SoundEngineTest = EngineFixture;

TEST_F (SoundEngineTest, ZeroSamplesLeavesBuffersAndTelemetryAlone)
{
    float l[4] = { 0.5f, 0.5f, 0.5f, 0.5f }, r[4] = { 0.5f, 0.5f, 0.5f, 0.5f };
    params.clock = 0.0f;
    // With no samples, telemetry keeps its starting values: the clock of 0 would otherwise start
    // the ratio gliding away from 1.
    engine->process (l, r, 0, params);
    EXPECT_EQ (l[0], 0.5f);
    EXPECT_EQ (engine->telemetry.inputPeak.load(), 0.0f);
    EXPECT_EQ (engine->telemetry.clockRatio.load(), 1.0f);
}

TEST_F (SoundEngineTest, LongCallsRunInChunksOfTheBlockSize)
{
    // 3 × 64 + 1 samples: four chunks, so the held input peak decays three times.
    std::vector<float> l (193, 0.0f), r (193, 0.0f);
    l[0] = 1.0f;
    engine->process (l.data(), r.data(), 193, params);
    // The peak of 1.0 from the first chunk decays by 0.9 in each of the three later chunks: 0.9³ =
    // 0.729.
    EXPECT_NEAR (engine->telemetry.inputPeak.load(), 0.729f, 1e-6f);

    SoundEngine single;
    // A 256-sample block takes all 193 samples as one chunk, so no decay follows the peak.
    single.prepare (48000.0, 256);
    std::vector<float> l2 (193, 0.0f), r2 (193, 0.0f);
    l2[0] = 1.0f;
    single.process (l2.data(), r2.data(), 193, params);
    EXPECT_FLOAT_EQ (single.telemetry.inputPeak.load(), 1.0f);
}

TEST_F (SoundEngineTest, ChunkedCallFiresALooperTriggerOnce)
{
    engine->allocateLooperMemory();
    params.lpOn = true;
    params.lpQuant = false;
    // The trigger stays set in params for every chunk of the call, yet must act only once.
    params.lpRecTrigger = 1;
    std::vector<float> l (193, 0.1f), r (193, 0.1f);
    engine->process (l.data(), r.data(), 193, params);
    // One press: empty → recording. Repeated per chunk it would close the
    // loop and start an overdub.
    EXPECT_EQ (engine->telemetry.phraseLooperState.load(), (int) phraseRecording);
}

TEST_F (SoundEngineTest, ChunksCarryTheirOwnHostPosition)
{
    engine->allocateLooperMemory();
    params.lpOn = true;
    params.isPlaying = true;
    params.bpm = 120.0;
    params.lpRecTrigger = 1;
    params.ppqPosition = 1.0; // mid-bar: the press arms the looper
    params.ppqPositionOfLastBarStart = 0.0;
    run (64);
    ASSERT_EQ (engine->telemetry.phraseLooperState.load(), (int) phraseArmed);

    // The next bar line falls 150 samples into a 193-sample call, in its
    // third chunk.
    params.lpRecTrigger = 0;
    // At 120 bpm a sample is 2 / 48000 quarter notes, so position 4.0 (the next bar) lies 150
    // samples in, inside the chunk covering samples 128 to 191. Recording starts only if that
    // chunk's position has moved past the call's start.
    const double quarterNotesPerSample = 120.0 / 60.0 / 48000.0;
    params.ppqPosition = 4.0 - 150.0 * quarterNotesPerSample;
    std::vector<float> l (193, 0.1f), r (193, 0.1f);
    engine->process (l.data(), r.data(), 193, params);
    EXPECT_EQ (engine->telemetry.phraseLooperState.load(), (int) phraseRecording);
}

TEST_F (SoundEngineTest, ClockRatioStartsAtOneAndGlidesInTheLogDomain)
{
    params.clock = 0.0f;
    run (64);
    // Clock 0 targets a ratio of 2^-4. The log2 ratio follows a one-pole with a 35 ms time
    // constant (1680 samples), so after one 64-sample block it has moved 1 − c^64 of the way.
    const float c = std::exp (-1.0f / (0.035f * 48000.0f));
    EXPECT_NEAR (engine->telemetry.clockRatio.load(), std::exp2 (-4.0f * (1.0f - std::pow (c, 64.0f))), 1e-4f);

    // 35 ms later the log ratio has covered 1 - 1/e of the way.
    run (1680 - 64);
    EXPECT_NEAR (std::log2 (engine->telemetry.clockRatio.load()), -4.0f * (1.0f - std::exp (-1.0f)), 0.01f);
    run (48000);
    EXPECT_NEAR (engine->telemetry.clockRatio.load(), 1.0f / 16.0f, 1e-5f);
}

TEST_F (SoundEngineTest, StepsAndSmoothCurveSettleOnTheirRatios)
{
    struct Case
    {
        float clock;
        bool smooth;
        float ratio;
    };
    // Smooth maps clock to 2^(−4(1 − clock)). Stepped rounds 12(1 − clock) to a step; 12.4 steps
    // and clock −1 (24 steps) both give the 1/16 floor.
    const Case cases[] = {
        { 1.0f, false, 1.0f },
        { 0.9583333f, false, 0.75f }, // 12 (1 - c) = 0.5 rounds away from zero
        { 0.5f, false, 0.25f },
        { 1.0f - 12.4f / 12.0f, false, 1.0f / 16.0f },
        { -1.0f, false, 1.0f / 16.0f },
        { 0.75f, true, 0.5f },
        { 0.5f, true, 0.25f },
        { 0.0f, true, 1.0f / 16.0f },
    };
    for (const auto& c : cases)
    {
        freshEngine();
        params.clock = c.clock;
        params.smoothClock = c.smooth;
        // Half a second lets the glide settle within the tolerance.
        run (24000);
        EXPECT_NEAR (engine->telemetry.clockRatio.load(), c.ratio, 1e-4f) << c.clock << (c.smooth ? " smooth" : " stepped");
    }
}

TEST_F (SoundEngineTest, InputHistoryStoresTheLargestLevelPerInterval)
{
    // 48 kHz: one entry every 1500 input samples.
    std::vector<float> input (1499, 0.1f);
    input[700] = 0.8f;
    runSignal (input);
    // 1499 samples do not complete the first 1500-sample interval, so no entry is written yet.
    EXPECT_EQ (engine->telemetry.inputHistoryIndex.load(), 0);
    runSignal ({ 0.0f });
    EXPECT_EQ (engine->telemetry.inputHistoryIndex.load(), 1);
    // The entry keeps the interval's largest level, 0.8, not the steady 0.1.
    EXPECT_FLOAT_EQ (engine->telemetry.inputHistory[0].load(), 0.8f);

    run (1500 * 192);
    // 192 silent intervals bring the index back to 1, so the history wraps after 192 entries,
    // overwriting entry 0 with silence.
    EXPECT_EQ (engine->telemetry.inputHistoryIndex.load(), 1);
    EXPECT_EQ (engine->telemetry.inputHistory[0].load(), 0.0f);
}

TEST_F (SoundEngineTest, InputPeakHoldsAndDecaysPerCall)
{
    runSignal (std::vector<float> (64, -0.5f));
    EXPECT_FLOAT_EQ (engine->telemetry.inputPeak.load(), 0.5f);
    run (64);
    // Negative input counts by magnitude; a silent call decays the held 0.5 by 0.9.
    EXPECT_FLOAT_EQ (engine->telemetry.inputPeak.load(), 0.45f);
}

TEST_F (SoundEngineTest, SleepsAfterOneAndAHalfSecondsOfSilence)
{
    auto* mode = installMode (*engine, 0, ScriptedMode::passThrough);
    // 72000 samples are the 1.5 s of silence the engine counts before sleeping.
    run (72000);
    const long awakeCalls = mode->calls;
    EXPECT_GE (awakeCalls, 71000);
    run (6400);
    EXPECT_LE (mode->calls - awakeCalls, 128); // asleep within the first call past the limit
    const long asleep = mode->calls;
    run (6400);
    EXPECT_EQ (mode->calls, asleep);

    // The history keeps time while the wet path sleeps.
    const auto clock = SoundEngineTestAccess::history (*engine).playClock;
    run (640);
    EXPECT_EQ (SoundEngineTestAccess::history (*engine).playClock, clock + 640);

    // Sound wakes it at once.
    run (64, 0.5f);
    // The call that carries sound runs the mode on all 64 samples, not from the next call.
    EXPECT_EQ (mode->calls, asleep + 64);
}

TEST_F (SoundEngineTest, FreezeHoldOrALoopWakeTheSleepingEngine)
{
    for (int which = 0; which < 3; ++which)
    {
        freshEngine();
        auto* mode = installMode (*engine, 0, ScriptedMode::passThrough);
        run (96000);
        const long asleep = mode->calls;
        run (640);
        ASSERT_EQ (mode->calls, asleep);

        params.freeze = which == 0;
        params.hold = which == 1;
        params.loopOn = which == 2;
        run (64);
        EXPECT_EQ (mode->calls, asleep + 64) << which;
        // Waking also resets the silence count, so the full 1.5 s must pass before the engine
        // sleeps again.
        EXPECT_EQ (SoundEngineTestAccess::silenceSamples (*engine), 0);
    }
}

TEST_F (SoundEngineTest, SilenceCountStopsPastTheSleepThreshold)
{
    run (48000 * 10);
    // The count stops one sample past the 72000 threshold instead of growing with each silent
    // call.
    EXPECT_EQ (SoundEngineTestAccess::silenceSamples (*engine), 72001);
}

TEST_F (SoundEngineTest, EngageOffWithoutTrailsClosesTheGateThenSleeps)
{
    auto* mode = installMode (*engine, 0, ScriptedMode::constant, 0.25f);
    params.trails = false;
    run (4800, 0.1f);
    EXPECT_NEAR (run (64, 0.1f).back(), 0.25f, 1e-6f);

    params.engage = false;
    const auto out = run (9600, 0.1f);
    // The 12 ms gate: about 1/e after 576 samples.
    EXPECT_NEAR (out[576 + 4] / 0.25f, std::exp (-1.0f), 0.02f);
    EXPECT_LT (std::abs (out.back()), 1e-5f);
    const long calls = mode->calls;
    // Input of 0.1 still plays, yet the closed gate lets the engine sleep.
    run (640, 0.1f);
    EXPECT_EQ (mode->calls, calls);

    params.engage = true;
    run (64, 0.1f);
    EXPECT_EQ (mode->calls, calls + 64);
}

TEST_F (SoundEngineTest, EngageOffWithTrailsLetsTheWetPathRingOn)
{
    auto* constant = installMode (*engine, 0, ScriptedMode::constant, 0.25f);
    run (4800, 0.1f);
    params.engage = false;
    const auto out = run (9600, 0.1f);
    // With trails on, the mode's output is not gated after engage goes off.
    EXPECT_NEAR (out.back(), 0.25f, 1e-6f); // ungated
    // 14400 samples were played; the mode ran for nearly all of them, so the engine did not sleep.
    EXPECT_GT (constant->calls, 14000);

    // The wet path's input fades out over about 12 ms.
    freshEngine();
    installMode (*engine, 0, ScriptedMode::passThrough);
    run (4800, 0.5f);
    params.engage = false;
    const auto faded = run (9600, 0.5f);
    // Passed through, the faded input shows the same 1/e point that the gate showed.
    EXPECT_NEAR (faded[576 + 4] / 0.5f, std::exp (-1.0f), 0.02f);
    EXPECT_LT (std::abs (faded.back()), 1e-4f);
}

TEST_F (SoundEngineTest, PhraseLooperOnlyMutesTheWetPathLikeEngageOff)
{
    installMode (*engine, 0, ScriptedMode::constant, 0.25f);
    params.trails = false;
    run (4800);
    params.lpOnly = true;
    // With trails off, lpOnly closes the wet gate as engage off does.
    EXPECT_LT (std::abs (run (9600).back()), 1e-5f);
}

TEST_F (SoundEngineTest, OutputGuardZeroesNonFiniteAndClampsToFour)
{
    params.mix = 0.0f;
    params.dryKill = false;
    // Mix 0 passes the dry signal, which the guard clamps to ±4.
    const auto out = runSignal ({ 7.5f, -7.5f, 3.0f });
    EXPECT_EQ (out[0], 4.0f);
    EXPECT_EQ (out[1], -4.0f);
    EXPECT_EQ (out[2], 3.0f);

    // A non-finite value produced inside the chain.
    freshEngine();
    installMode (*engine, 0, ScriptedMode::constant, std::numeric_limits<float>::quiet_NaN());
    for (float v : run (256))
        ASSERT_EQ (v, 0.0f);
}

TEST_F (SoundEngineTest, NonFiniteInputIsSilencedAtTheDryCopy)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
    for (float value : bad)
    {
        freshEngine();
        // With classic off, a non-finite input is tested at the dry copy alone.
        params.classic = false; // the anti-alias filters would keep a NaN forever
        params.mix = 0.5f;
        params.dryKill = false;
        installMode (*engine, 0, ScriptedMode::passThrough);
        std::vector<float> input (24000, 0.25f);
        input[12000] = value;
        const auto out = runSignal (input);
        // The dry sample is 0; the wet part still carries the earlier input.
        EXPECT_NEAR (out[12000], 0.25f, 0.01f) << value;
        // Dry plus the wet copy of the input, both at full gain at mix 0.5.
        EXPECT_NEAR (out.back(), 0.5f, 1e-3f) << value;
        // The wet peak meter must not pick up the non-finite sample.
        EXPECT_TRUE (std::isfinite (engine->telemetry.wetPeak.load()));
    }
}

TEST_F (SoundEngineTest, NonFiniteInputAtMixZeroComesOutAsSilence)
{
    params.mix = 0.0f;
    params.dryKill = false;
    const auto out = runSignal ({ 0.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f });
    EXPECT_EQ (out[0], 0.5f);
    // At mix 0 the output is the dry copy, where the non-finite sample was replaced by 0.
    EXPECT_EQ (out[1], 0.0f);
    EXPECT_EQ (out[2], 0.5f);
}

TEST_F (SoundEngineTest, LooperMemoryIsPublishedOnceAndRenewedByPrepare)
{
    EXPECT_FALSE (engine->hasLooperMemory());
    engine->allocateLooperMemory();
    ASSERT_TRUE (engine->hasLooperMemory());
    engine->allocateLooperMemory(); // exists: nothing happens
    EXPECT_TRUE (engine->hasLooperMemory());

    // Preparing at a new rate keeps the looper memory and updates getSampleRate().
    engine->prepare (96000.0, 128);
    EXPECT_TRUE (engine->hasLooperMemory());
    EXPECT_FLOAT_EQ (engine->getSampleRate(), 96000.0f);
}
