/*
 * Checks the starting values of the engine's telemetry and parameter records: a clock ratio of
 * one, zero counts and history, no active motion, and a stopped 4/4 host at 120 with no looper
 * press set.
 */
#include "EngineParams.h"
#include "EngineTelemetry.h"

#include <gtest/gtest.h>

TEST (EngineTelemetry, StartsZeroedWithUnitClockRatio)
{
    EngineTelemetry telemetry;
    EXPECT_FLOAT_EQ (telemetry.clockRatio.load(), 1.0f);
    EXPECT_EQ (telemetry.grainCount.load(), 0);
    EXPECT_EQ (telemetry.onsetCount.load(), 0);
    for (auto& entry : telemetry.inputHistory)
        EXPECT_EQ (entry.load(), 0.0f);
    for (auto& active : telemetry.motionActive)
        EXPECT_FALSE (active.load());
}

TEST (EngineParams, HostFieldsDefaultToStoppedFourFourAt120)
{
    EngineParams params;
    EXPECT_DOUBLE_EQ (params.bpm, 120.0);
    EXPECT_EQ (params.timeSigNumerator, 4);
    EXPECT_EQ (params.timeSigDenominator, 4);
    EXPECT_FALSE (params.isPlaying);
    // Summing the four looper press fields checks in one assertion that none is set by default.
    EXPECT_EQ (params.lpRecTrigger + params.lpStopTrigger + params.lpUndoTrigger + params.lpClearTrigger, 0);
}
