#include "TransientDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
TransientDetector makeDetector (float sensitivity)
{
    TransientDetector detector;
    detector.sensitivity = sensitivity;
    detector.prepare (48000.0f);
    return detector;
}

// Detections on a train of 1 ms clicks over quiet noise.
std::vector<int> detectClickTrain (TransientDetector& detector, int spacing, int clicks)
{
    std::vector<int> hits;
    uint32_t noise = 1;
    for (int i = 0; i < spacing * clicks; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        float x = ((float) (noise >> 8) / 16777216.0f - 0.5f) * 0.002f;
        if (i % spacing < 48)
            x += (i % 2 == 0 ? 0.8f : -0.8f) * std::exp (-(float) (i % spacing) / 12.0f);
        if (detector.process (x))
            hits.push_back (i);
    }
    return hits;
}
} // namespace

TEST (TransientDetector, FindsEveryClickOfATrainOnce)
{
    auto detector = makeDetector (0.5f);
    const int spacing = 12000; // 250 ms
    const auto hits = detectClickTrain (detector, spacing, 8);
    ASSERT_EQ (hits.size(), 8u);
    for (size_t c = 0; c < hits.size(); ++c)
    {
        EXPECT_GE (hits[c], (int) c * spacing);
        EXPECT_LT (hits[c], (int) c * spacing + 48);
    }
}

TEST (TransientDetector, HoldOffSuppressesAClickInsideSeventyMilliseconds)
{
    auto detector = makeDetector (0.5f);
    EXPECT_EQ (detector.holdSamples, 3360);
    const auto hits = detectClickTrain (detector, 2400, 8); // 50 ms apart
    // Every other click falls inside the hold time of the previous detection.
    ASSERT_EQ (hits.size(), 4u);
    for (size_t i = 1; i < hits.size(); ++i)
        EXPECT_GE (hits[i] - hits[i - 1], detector.holdSamples);
}

TEST (TransientDetector, SteadySignalsAreNeverReported)
{
    // A steady tone at the engine's sensitivity.
    auto detector = makeDetector (0.55f);
    int late = 0;
    for (int i = 0; i < 96000; ++i)
    {
        const float x = 0.5f * std::sin (2.0f * 3.14159265f * 440.0f * (float) i / 48000.0f);
        if (detector.process (x) && i > 24000)
            ++late;
    }
    EXPECT_EQ (late, 0);

    // A constant input at any sensitivity, once the envelopes have settled.
    for (float sensitivity : { 0.0f, 0.55f, 1.0f })
    {
        auto dc = makeDetector (sensitivity);
        int dcHits = 0;
        for (int i = 0; i < 96000; ++i)
            dcHits += dc.process (0.3f) && i > 48000 ? 1 : 0;
        EXPECT_EQ (dcHits, 0);
    }
}

TEST (TransientDetector, LevelFollowsTheMagnitude)
{
    auto detector = makeDetector (0.5f);
    for (int i = 0; i < 4800; ++i)
        detector.process (i % 2 == 0 ? 0.25f : -0.25f);
    EXPECT_NEAR (detector.level, 0.25f, 1e-3f);
    // Release with a 120 ms time constant.
    for (int i = 0; i < 5760; ++i)
        detector.process (0.0f);
    EXPECT_NEAR (detector.level, 0.25f * std::exp (-1.0f), 2e-3f);
}
