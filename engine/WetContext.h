#pragma once

#include "GrainBank.h"
#include "HistoryBuffer.h"
#include "TransientDetector.h"

#include <cstdint>

namespace qv
{

// Shared machinery every wet mode receives per clocked sample.
struct WetContext
{
    HistoryBuffer history;
    GrainBank grains;
    TransientDetector onsetDetector;
    uint32_t randomState = 12345;
    int64_t onsetPositions[16] {};
    int onsetCount = 0;
    int onsetIndex = 0;
    int64_t lastOnsetPosition = -1;
    float inputLevel = 0.0f;
    float vibratoRatio = 1.0f;

    WetContext() { onsetDetector.sensitivity = 0.5f; }
};

} // namespace qv
