/*
 * Benchmarks the grain bank on its own. It first fills a history buffer with noise. Each iteration
 * then tops the sounding voices back up to the requested count, renders one stereo sample and
 * writes it back into the history. The result is reported as a real-time ratio.
 */
#include "../RealTime.h"
#include "GrainBank.h"
#include "HistoryBuffer.h"

#include <memory>

namespace
{
constexpr float sampleRate = 48000.0f;

// The grain bank alone with a given number of voices sounding over a second of
// noise, refilled as they end: plain, filtered (without and with a sweep) or
// crushed. Samples rendered per CPU second, as a real-time ratio.
void grainBankRender (benchmark::State& state)
{
    const int voices = (int) state.range (0);
    const int kind = (int) state.range (1);
    auto history = std::make_unique<qv::HistoryBuffer>();
    history->prepare();
    uint32_t noise = 1;
    // 96000 samples is two seconds at 48 kHz, more than the deepest start below (2000 + 39999
    // behind the play clock).
    for (int i = 0; i < 96000; ++i)
    {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const float u = (float) (noise >> 8) * (1.0f / 16777216.0f) - 0.5f;
        history->write (u, -u);
    }

    auto bank = std::make_unique<qv::GrainBank>();
    int spawned = 0;
    const auto refill = [&] {
        // Counts the set bits of activeVoices as the voices sounding.
        while (__builtin_popcountll (bank->activeVoices()) < voices)
        {
            auto* v = bank->startVoice();
            ++spawned;
            // The prime multipliers scatter each new voice. For example, spawned 1 starts 9919
            // samples back, with length 4331 and age 127.
            v->position = (double) history->playClock - 2000.0 - (double) ((spawned * 7919) % 40000);
            v->length = 4000 + (spawned * 331) % 4000;
            v->age = (spawned * 127) % 1000;
            v->gainLeft = 0.8f;
            v->gainRight = 0.6f;
            if (kind == 1 || kind == 2)
            {
                v->filterMode = 2;
                v->filterStartHz = 800.0f + (float) (spawned % 7) * 300.0f;
                // Kind 2 sweeps down to 300 Hz, while kind 1 holds its start frequency.
                v->filterEndHz = kind == 2 ? 300.0f : v->filterStartHz;
                v->filterQ = 4.0f;
            }
            if (kind == 3)
            {
                v->crushAmount = 0.6f;
                v->holdLength = 4;
            }
        }
    };

    float left = 0.0f, right = 0.0f;
    for (auto _ : state)
    {
        refill();
        bank->render (*history, sampleRate, 1.0f, left, right);
        history->write (left, right);
        benchmark::DoNotOptimize (left);
    }
    // One sample per iteration.
    reportRealTimeRatio (state, sampleRate, 1);
    static const char* const kinds[] = { "plain", "filtered", "swept", "crushed" };
    state.SetLabel (std::to_string (voices) + " voices " + kinds[kind]);
}
} // namespace

// Eight runs: 6 or 40 voices, each with kinds 0 to 3, which index kinds[].
BENCHMARK (grainBankRender)->ArgsProduct ({ { 6, 40 }, { 0, 1, 2, 3 } });
