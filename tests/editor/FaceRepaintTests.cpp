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
    face.badgeRouting = 1; // as an earlier tick left it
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

TEST_F (FaceRepaints, RoutingBadgesFollowAChangeThatAPartialPaintSawFirst)
{
    const auto badges = qv::ui::layout::routingBadgeArea.toRectangle();
    setPlain (processor, "routing", 1.0f);
    tick();
    tick();
    ASSERT_FALSE (recorder->covers (badges));

    // A click on the switch: it repaints its own bounds, and the face paints
    // only there, before the next tick.
    setPlain (processor, "routing", 0.0f);
    juce::Image image (juce::Image::ARGB, face.getWidth(), face.getHeight(), true);
    juce::Graphics g (image);
    g.reduceClipRegion (face.routingSwitch->getBounds());
    ASSERT_FALSE (g.getClipBounds().contains (badges));
    face.paint (g);

    tick();
    EXPECT_TRUE (recorder->covers (badges));
    tick();
    EXPECT_FALSE (recorder->covers (badges)); // once per change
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
