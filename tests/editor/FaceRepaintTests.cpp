#include "editor/Face.h"
#include "editor/FaceLayout.h"
#include "editor/InfoPanel.h"
#include "editor/InsidePanel.h"
#include "editor/VaneDisplay.h"
#include "plugin/QuorvaneProcessor.h"
#include "support/ProcessorTestSupport.h"

#include <gtest/gtest.h>

// What one face tick asks to repaint, read from the face's own dirty areas:
// JUCE hands every repaint of the face and its children to the face's cached
// image, so a recording one sees them all, without a window.
namespace
{
using qvtest::setPlain;

struct RepaintRecorder : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        wholeFace = true;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }
    void releaseResources() override {}

    bool covers (juce::Rectangle<int> target) const
    {
        if (wholeFace)
            return true;
        for (auto& area : areas)
            if (area.contains (target))
                return true;
        return false;
    }
    void clear()
    {
        areas.clear();
        wholeFace = false;
    }

    juce::Array<juce::Rectangle<int>> areas;
    bool wholeFace = false;
};

class FaceRepaints : public ::testing::Test
{
protected:
    void SetUp() override
    {
        face.setVisible (true);
        face.setCachedComponentImage (recorder); // the face owns it from here
        face.mousePositionForHelp = [this] {
            return mouse;
        };
        tick();
    }

    // One tick, after forgetting what the earlier ones asked for.
    void tick()
    {
        recorder->clear();
        face.timerCallback();
    }

    QuorvaneProcessor processor;
    qv::ui::Face face { processor };
    RepaintRecorder* recorder = new RepaintRecorder();
    std::optional<juce::Point<int>> mouse;
};

TEST_F (FaceRepaints, EveryTickRepaintsTheDisplaysAndNothingWholeWithoutCause)
{
    tick();
    EXPECT_FALSE (recorder->wholeFace);
    EXPECT_TRUE (recorder->covers (face.display->getBounds()));
    EXPECT_FALSE (recorder->covers (face.getLocalBounds()));

    setPlain (processor, "mix", 0.25f); // the knob repaints itself; the face does not
    recorder->clear();
    face.timerCallback();
    EXPECT_FALSE (recorder->covers (face.getLocalBounds()));

    setPlain (processor, "wetMode", 6.0f);
    tick();
    EXPECT_TRUE (recorder->covers (face.getLocalBounds()));
}

TEST_F (FaceRepaints, RoutingAndAHostsPresetNameReachTheFace)
{
    const auto badges = qv::ui::layout::routingBadgeArea.toRectangle();
    face.paintedRouting = 1; // as the first paint left it
    setPlain (processor, "routing", 1.0f);
    tick();
    EXPECT_FALSE (recorder->covers (badges)); // nothing moved

    setPlain (processor, "routing", 0.0f); // a click on the switch: no listened parameter
    tick();
    EXPECT_TRUE (recorder->covers (badges));

    face.shownPresetName = processor.getCurrentPresetName();
    tick();
    EXPECT_FALSE (recorder->covers (face.presetChip.getBounds()));
    processor.setCurrentPresetName ("Loaded by the host");
    tick();
    EXPECT_TRUE (recorder->covers (face.presetChip.getBounds()));
}

TEST_F (FaceRepaints, NothingUnderTheOpenInsidePanelIsRepainted)
{
    face.insidePanel->setVisible (true);
    processor.engine.telemetry.motionActive[0].store (true); // the clock knob's arc is live
    processor.engine.telemetry.motionValue[0].store (0.4f);
    tick();
    tick();
    EXPECT_FALSE (recorder->covers (face.display->getBounds()));
    EXPECT_FALSE (recorder->covers (face.knobs[6]->getBounds()));

    // Hidden again, the display and the live knob come back.
    face.insidePanel->setVisible (false);
    tick();
    EXPECT_TRUE (recorder->covers (face.display->getBounds()));
    EXPECT_TRUE (recorder->covers (face.knobs[6]->getBounds()));
}

TEST_F (FaceRepaints, TheInformationPanelRepaintsOnlyWhenItsKeyOrReadoutChanges)
{
    const auto panel = face.infoPanel->getBounds();
    mouse = juce::Point<int> { 456, 579 }; // the mix knob
    tick();
    EXPECT_TRUE (recorder->covers (panel));
    tick();
    EXPECT_FALSE (recorder->covers (panel));

    setPlain (processor, "mix", 0.9f); // a value that moves under the resting mouse
    tick();
    EXPECT_TRUE (recorder->covers (panel));

    mouse.reset(); // the mouse leaves: back to the default at the next tick
    tick();
    EXPECT_TRUE (recorder->covers (panel));
    EXPECT_TRUE (face.infoPanel->hoverKey.isEmpty());
}

} // namespace
