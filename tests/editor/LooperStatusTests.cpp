#include "editor/Face.h"
#include "editor/LooperStatus.h"
#include "plugin/QuorvaneProcessor.h"
#include "support/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using qvtest::plain;
using qvtest::setPlain;

void processSeconds (QuorvaneProcessor& processor, double seconds)
{
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    for (int b = 0; b < (int) std::lround (seconds * 100.0); ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 480; ++i)
                buffer.setSample (ch, i, 0.3f * std::sin (0.03f * (float) (b * 480 + i)));
        processor.processBlock (buffer, midi);
    }
}

// Flips a looper switch the way the face's pads do.
void press (QuorvaneProcessor& processor, const char* id)
{
    setPlain (processor, id, plain (processor, id) > 0.5f ? 0.0f : 1.0f);
}

enum class Paint
{
    background,
    teal,
    pink,
    light
};

// What the strip shows at a point of its own 368 x 16 space.
Paint paintAt (qv::ui::Face& face, int x, int y)
{
    const auto image = face.looperStatus->createComponentSnapshot (face.looperStatus->getLocalBounds());
    const auto c = image.getPixelAt (x, y);
    const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
    if (r > 150 && g > 150)
        return Paint::light;
    if (g > r + 30 && b > r + 20)
        return Paint::teal;
    if (r > g + 40)
        return Paint::pink;
    return Paint::background;
}

struct LooperStatusTest : public ::testing::Test
{
    LooperStatusTest()
    {
        processor.prepareToPlay (48000.0, 480);
        face.setBounds (0, 0, 1200, 860);
        setPlain (processor, "lpQuant", 0.0f);
        setPlain (processor, "lpOn", 1.0f);
    }

    // Whether any text is drawn where the loop length goes.
    bool lengthShown()
    {
        for (int x = 318; x < 346; ++x)
            for (int y = 4; y < 13; ++y)
                if (paintAt (face, x, y) == Paint::light)
                    return true;
        return false;
    }

    QuorvaneProcessor processor;
    qv::ui::Face face { processor };
};
} // namespace

TEST_F (LooperStatusTest, FollowsTheRunningLooper)
{
    static_cast<juce::Timer&> (processor).timerCallback();
    processSeconds (processor, 0.1);
    press (processor, "lpRec");
    processSeconds (processor, 2.0);
    EXPECT_FALSE (lengthShown()) << "recording";

    // Half-way through the 2 s loop the teal fill reaches the strip's middle.
    press (processor, "lpRec");
    processSeconds (processor, 1.0);
    EXPECT_EQ (paintAt (face, 150, 8), Paint::teal);
    EXPECT_EQ (paintAt (face, 210, 8), Paint::background);
    EXPECT_TRUE (lengthShown());

    press (processor, "lpRec");
    processSeconds (processor, 0.5);
    EXPECT_EQ (paintAt (face, 250, 8), Paint::pink) << "overdub at three quarters";
    EXPECT_EQ (paintAt (face, 300, 8), Paint::background);

    press (processor, "lpStop");
    processSeconds (processor, 0.1);
    EXPECT_EQ (paintAt (face, 150, 8), Paint::background) << "stopped";
    EXPECT_TRUE (lengthShown());

    press (processor, "lpClear");
    processSeconds (processor, 0.1);
    EXPECT_FALSE (lengthShown()) << "cleared";
}

TEST_F (LooperStatusTest, WithoutItsMemoryShowsNoLoop)
{
    // A loop the telemetry still reports from before a prepare that could not
    // allocate the memory: the strip says it is preparing, and nothing more.
    auto& telemetry = processor.engine.telemetry;
    telemetry.phraseLooperState = 3;
    telemetry.phraseLooperProgress = 1.0f;
    telemetry.phraseLooperSeconds = 4.0f;
    ASSERT_FALSE (processor.engine.hasLooperMemory());
    EXPECT_EQ (paintAt (face, 150, 8), Paint::background);
    EXPECT_FALSE (lengthShown());
}
