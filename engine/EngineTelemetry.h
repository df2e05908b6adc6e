#pragma once

#include <atomic>

// What the engine publishes besides audio. The audio thread is the only writer
// (sequentially consistent stores, an atomic add for the onset count); the
// editor polls it without locks and may see two publish steps mixed.
struct EngineTelemetry
{
    static constexpr int historySize = 192;
    static constexpr int maxGrains = 40;
    static constexpr int motionTargets = 6;

    std::atomic<float> inputHistory[historySize] {};
    std::atomic<int> inputHistoryIndex { 0 };
    std::atomic<float> grainDelay[maxGrains] {};
    std::atomic<float> grainLevel[maxGrains] {};
    std::atomic<float> grainPan[maxGrains] {};
    std::atomic<int> grainCount { 0 };
    std::atomic<float> motionValue[motionTargets] {};
    std::atomic<bool> motionActive[motionTargets] {};
    std::atomic<int> microLoopState { 0 };
    std::atomic<float> microLoopProgress { 0.0f };
    std::atomic<float> microLoopSeconds { 0.0f };
    std::atomic<int> phraseLooperState { 0 };
    std::atomic<float> phraseLooperProgress { 0.0f };
    std::atomic<float> phraseLooperSeconds { 0.0f };
    std::atomic<float> clockRatio { 1.0f };
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> wetPeak { 0.0f };
    std::atomic<int> onsetCount { 0 };
};
