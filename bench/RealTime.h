#pragma once

#include <benchmark/benchmark.h>

// Reports how many seconds of audio one CPU second processes.
inline void reportRealTimeRatio (benchmark::State& state, double sampleRate, int samplesPerIteration)
{
    state.counters["realtime"] = benchmark::Counter ((double) samplesPerIteration / sampleRate,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
