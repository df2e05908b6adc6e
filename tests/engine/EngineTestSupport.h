#pragma once

#include "SoundEngine.h"
#include "modes/WetMode.h"
#include "support/ScopedFlushDenormals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace qv
{

// Reaches the engine's internals that the tests observe or replace.
struct SoundEngineTestAccess
{
    static void replaceMode (SoundEngine& engine, int index, std::unique_ptr<WetMode> mode)
    {
        mode->prepare (engine.sampleRate);
        mode->reset();
        engine.modes[(size_t) index] = std::move (mode);
    }
    static int silenceSamples (const SoundEngine& engine) { return engine.silenceSamples; }
    static bool asleep (const SoundEngine& engine) { return engine.sleeping; }
    // Before a call: the engine counts no silence so far, so it stays awake.
    static void keepAwake (SoundEngine& engine) { engine.silenceSamples = 0; }
    static const HistoryBuffer& history (const SoundEngine& engine) { return engine.context.history; }
    static PhraseLooperMemory* looperMemory (SoundEngine& engine) { return engine.looperMemory.load(); }
    // False when the published memory is not the one the engine owns (freed or lost).
    static bool ownsPublishedMemory (SoundEngine& engine) { return engine.looperMemory.load() == engine.looperMemoryOwner.get(); }
    static WetContext& context (SoundEngine& engine) { return engine.context; }
};

// A mode that emits a value the test controls, counting its calls.
class ScriptedMode : public WetMode
{
public:
    enum Kind
    {
        constant,
        passThrough,
        sine
    };

    ScriptedMode (Kind k, float v = 0.0f, float periodSamples = 96.0f)
        : kind (k)
        , value (v)
        , period (periodSamples)
    {
    }

    void reset() override { ++resets; }
    void process (float inL, float inR, WetContext&, float& outL, float& outR) override
    {
        ++calls;
        if (kind == passThrough)
        {
            outL = inL;
            outR = inR;
        }
        else if (kind == sine)
        {
            outL = outR = value * (float) std::sin (6.283185307179586 * (double) phase / (double) period);
            phase = (phase + 1) % (long) std::lround (period);
        }
        else
        {
            outL = outR = value;
        }
    }

    Kind kind;
    float value;
    float period;
    long phase = 0;
    long calls = 0;
    int resets = 0;
};

// Puts a scripted mode at an index and returns a handle to it.
inline ScriptedMode* installMode (SoundEngine& engine, int index, ScriptedMode::Kind kind, float value = 0.0f, float period = 96.0f)
{
    auto mode = std::make_unique<ScriptedMode> (kind, value, period);
    auto* raw = mode.get();
    SoundEngineTestAccess::replaceMode (engine, index, std::move (mode));
    return raw;
}

// Engine tests run at 48 kHz with denormals flushed, as the processor does.
class EngineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        flush.emplace();
        freshEngine();
    }

    void TearDown() override { flush.reset(); }

    // A newly prepared engine and default params, for each case of a table.
    void freshEngine()
    {
        engine = std::make_unique<SoundEngine>();
        engine->prepare (48000.0, 64);
        params = EngineParams {};
        // An exact wet path: clock at full rate, picked samples, wet only.
        params.classic = true;
        params.mix = 1.0f;
        params.dryKill = true;
    }

    // A press reaches the first call only, as the processor hands it on.
    void releaseLooperPresses() { params.lpRecTrigger = params.lpStopTrigger = params.lpUndoTrigger = params.lpClearTrigger = 0; }

    // Runs numSamples of a constant stereo input through in 64-sample calls and
    // returns the left output.
    std::vector<float> run (int numSamples, float input = 0.0f)
    {
        std::vector<float> out;
        out.reserve ((size_t) numSamples);
        float l[64], r[64];
        for (int done = 0; done < numSamples; done += 64)
        {
            const int n = std::min (64, numSamples - done);
            std::fill (l, l + n, input);
            std::fill (r, r + n, input);
            engine->process (l, r, n, params);
            releaseLooperPresses();
            out.insert (out.end(), l, l + n);
        }
        return out;
    }

    std::vector<float> runSignal (const std::vector<float>& input)
    {
        std::vector<float> out (input.size());
        float l[64], r[64];
        for (size_t done = 0; done < input.size(); done += 64)
        {
            const int n = (int) std::min<size_t> (64, input.size() - done);
            std::copy (input.begin() + (long) done, input.begin() + (long) done + n, l);
            std::copy (l, l + n, r);
            engine->process (l, r, n, params);
            releaseLooperPresses();
            std::copy (l, l + n, out.begin() + (long) done);
        }
        return out;
    }

    std::unique_ptr<SoundEngine> engine;
    EngineParams params;
    std::optional<qvsupport::ScopedFlushDenormals> flush;
};

} // namespace qv
