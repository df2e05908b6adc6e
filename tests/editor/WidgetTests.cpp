/*
 * Drives each widget directly with mouse events built by hand and timer calls made by hand,
 * against the parameters of a real processor. A HostView listener attached to a parameter records
 * what a host would receive: how many gestures began and ended, and each value in plain units.
 * Pixel checks paint a component into an offscreen image through pixelAt. Each WidgetTest fixture
 * holds its own processor, so parameter changes from one test never reach another.
 */
#include "editor/HelpKey.h"
#include "editor/widgets/Chip.h"
#include "editor/widgets/DepthDial.h"
#include "editor/widgets/Dip.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Led.h"
#include "editor/widgets/ModeGrid.h"
#include "editor/widgets/PadButton.h"
#include "editor/widgets/Pill.h"
#include "editor/widgets/Toggle3.h"
#include "plugin/QuorvaneProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Records what a host would see of one parameter: gesture edges and values.
struct HostView : juce::AudioProcessorParameter::Listener
{
    // Starts listening at construction and stops in the destructor, so a HostView must not outlive
    // the parameter it watches; changes made before it exists are not recorded.
    explicit HostView (juce::RangedAudioParameter& p)
        : parameter (p)
    {
        parameter.addListener (this);
    }
    ~HostView() override { parameter.removeListener (this); }

    // The listener receives a normalised value; it is converted back to plain units so that tests
    // can compare choice indices and on/off values directly.
    void parameterValueChanged (int, float newValue) override { values.push_back (parameter.convertFrom0to1 (newValue)); }
    // Counts gesture starts and ends separately, so a test can check that every begin has a
    // matching end.
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }

    juce::RangedAudioParameter& parameter;
    int begins = 0;
    int ends = 0;
    std::vector<float> values;
};

// Builds an event aimed at the component with the same time for the press and the event; the last
// argument marks it as a drag whenever the position differs from the press position.
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition, int clicks = 1,
                          juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
             &component, &component, now, downPosition, now, clicks, position != downPosition };
}

// A click that stays at one point, so it never counts as a drag.
juce::MouseEvent clickAt (juce::Component& component, float x, float y)
{
    return mouseAt (component, { x, y }, { x, y });
}

class WidgetTest : public ::testing::Test
{
protected:
    // Adds a test failure when the id is unknown, so a misspelt id shows up by name.
    juce::RangedAudioParameter& param (const char* id)
    {
        auto* p = processor.parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // Goes through setValueNotifyingHost, the path a host or automation takes, so widgets bound to
    // the parameter see the change as they would in use.
    void setPlain (const char* id, float plainValue)
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }

    QuorvaneProcessor processor;
};

// Paints into a new transparent image on each call, so changes to fields such as dimmed show up
// without a repaint; alpha 0 means nothing was drawn at that pixel.
juce::Colour pixelAt (juce::Component& component, int x, int y)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image.getPixelAt (x, y);
}
} // namespace

// --- Pills, DIP switches, toggles -------------------------------------------

TEST_F (WidgetTest, OnOffPillClickedTwiceSendsTwoCompleteGestures)
{
    // A choice of -1 makes the pill an on/off switch: its help key is the bare parameter id, and
    // each press flips it.
    qv::ui::Pill pill (param ("reverse"), "REVERSE", juce::Colours::blue, -1);
    HostView host (param ("reverse"));
    EXPECT_EQ (pill.getProperties()[qv::ui::helpProperty].toString(), "reverse");
    EXPECT_FALSE (pill.isOn());

    // The value changes on mouseDown itself; no mouseUp is needed for the gesture to finish.
    pill.mouseDown (clickAt (pill, 1, 1));
    EXPECT_TRUE (pill.isOn());
    pill.mouseDown (clickAt (pill, 1, 1));
    EXPECT_FALSE (pill.isOn());

    EXPECT_EQ (host.begins, 2);
    EXPECT_EQ (host.ends, 2);
    // Each press is a complete gesture, begun and ended, carrying one value: first 1 and then 0.
    EXPECT_EQ (host.values, (std::vector<float> { 1.0f, 0.0f }));
}

TEST_F (WidgetTest, RadioPillIsLitOnlyForItsChoiceAndClickingItAgainSendsNothing)
{
    // With choice 2 the pill acts as a radio button for that value, and its help key gets ":2"
    // added.
    qv::ui::Pill pill (param ("variation"), "C", juce::Colours::blue, 2);
    EXPECT_EQ (pill.getProperties()[qv::ui::helpProperty].toString(), "variation:2");

    for (int v = 0; v < 4; ++v)
    {
        // Setting the value from the host side must update the pill's lit state with no mouse
        // input.
        setPlain ("variation", (float) v);
        EXPECT_EQ (pill.isOn(), v == 2) << v;
    }

    setPlain ("variation", 0.0f);
    HostView host (param ("variation"));
    // The first press selects 2 and the second finds 2 already set, so only one gesture and one
    // value reach the host.
    pill.mouseDown (clickAt (pill, 1, 1));
    pill.mouseDown (clickAt (pill, 1, 1));
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (host.values, (std::vector<float> { 2.0f }));
}

TEST_F (WidgetTest, WidgetBuiltWhileParameterIsOnStartsLit)
{
    setPlain ("sync", 1.0f);
    qv::ui::Pill pill (param ("sync"), "SYNC", juce::Colours::blue, -1);
    // The binding reads the parameter when it is built, so a pill created while the parameter is
    // on is drawn lit from its first paint.
    EXPECT_FLOAT_EQ (pill.binding.value, 1.0f);
    EXPECT_TRUE (pill.isOn());
}

TEST_F (WidgetTest, DimmedLitPillFillsAtReducedAlpha)
{
    setPlain ("reverse", 1.0f);
    // An empty label keeps text away from the pixel being sampled; (20, 12) lies inside the fill
    // of a 124x24 pill.
    qv::ui::Pill pill (param ("reverse"), "", juce::Colour (0xff2966cc), -1);
    pill.setSize (124, 24);

    EXPECT_EQ (pixelAt (pill, 20, 12).getAlpha(), 255);
    pill.dimmed = true;
    // Dimmed fills at 45% alpha, about 115 out of 255; ±2 allows for rounding.
    EXPECT_NEAR (pixelAt (pill, 20, 12).getAlpha(), 0.45 * 255, 2);
}

TEST_F (WidgetTest, DipClickFlipsItsParameter)
{
    // A dip flips its parameter on each press in the same way as an on/off pill: two presses give
    // two full gestures, 1 then 0.
    qv::ui::Dip dip (param ("spread"), "SPREAD");
    HostView host (param ("spread"));
    dip.mouseDown (clickAt (dip, 1, 1));
    dip.mouseDown (clickAt (dip, 1, 1));
    EXPECT_EQ (host.begins, 2);
    EXPECT_EQ (host.ends, 2);
    EXPECT_EQ (host.values, (std::vector<float> { 1.0f, 0.0f }));
}

TEST_F (WidgetTest, ThreeWayToggleSelectsTheThirdThatWasClicked)
{
    struct Case
    {
        int x, width, position;
    };
    // At width 60 the thirds split at 22 and 39: x from 0 to 21 gives 0, 22 to 38 gives 1 and 39
    // to 59 gives 2; at width 100, x=50 falls in the middle third.
    for (auto c : { Case { 0, 60, 0 }, Case { 21, 60, 0 }, Case { 22, 60, 1 }, Case { 30, 60, 1 }, Case { 38, 60, 1 },
                    Case { 39, 60, 2 }, Case { 59, 60, 2 }, Case { 50, 100, 1 } })
        EXPECT_EQ (qv::ui::Toggle3::positionForClick (c.x, c.width), c.position) << c.x << " of " << c.width;

    qv::ui::Toggle3 toggle (param ("routing"));
    toggle.setSize (60, 60);
    setPlain ("routing", 2.0f);
    HostView host (param ("routing"));
    // A press at x=5 of 60 selects position 0 from 2 in a single gesture, with no stops at the
    // positions in between.
    toggle.mouseDown (clickAt (toggle, 5, 30));
    EXPECT_EQ (host.values, (std::vector<float> { 0.0f }));
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
}

// --- Pads --------------------------------------------------------------------

class WidgetPadTest : public WidgetTest
{
protected:
    // Runs one complete press: the hold timer is fired by hand in place of waiting for it, and the
    // release is sent far outside the pad to show that leaving the pad does not cancel it.
    void press (qv::ui::PadButton& pad, bool heldLong)
    {
        pad.mouseDown (clickAt (pad, 30, 30));
        if (heldLong)
            pad.timerCallback(); // the 400 ms hold timer firing
        // Released away from the pad: the release rules still apply.
        pad.mouseUp (clickAt (pad, 500, -40));
    }
};

TEST_F (WidgetPadTest, LatchingPadFollowsTheTapAndHoldRules)
{
    struct Case
    {
        float before;
        bool heldLong;
        std::vector<float> sent;
        float after;
    };
    const Case cases[] = {
        { 0.0f, false, { 1.0f }, 1.0f },      // tap on an off pad latches it on
        { 0.0f, true, { 1.0f, 0.0f }, 0.0f }, // holding an off pad is momentary
        { 1.0f, false, { 0.0f }, 0.0f },      // tap on an on pad turns it off at release
        { 1.0f, true, {}, 1.0f },             // holding an on pad leaves it on and sends nothing
    };

    for (const auto& c : cases)
    {
        setPlain ("freeze", c.before);
        // The latch hook returns true, so the pad latches; each case builds a new pad after
        // setting the starting value.
        qv::ui::PadButton pad (param ("freeze"), 0, 50, [] { return true; });
        HostView host (param ("freeze"));
        press (pad, c.heldLong);
        EXPECT_EQ (host.values, c.sent) << c.before << " long " << c.heldLong;
        // Every value sent is a gesture of its own, so the number of begins and ends equals the
        // number of values.
        EXPECT_EQ (host.begins, (int) c.sent.size());
        EXPECT_EQ (host.ends, (int) c.sent.size());
        EXPECT_FLOAT_EQ (param ("freeze").convertFrom0to1 (param ("freeze").getValue()), c.after);
        // After any press the pad is released and its hold timer has stopped, so nothing fires
        // later.
        EXPECT_FALSE (pad.pressed);
        EXPECT_FALSE (pad.isTimerRunning());
    }
}

TEST_F (WidgetPadTest, EmptyLatchHookCountsAsLatching)
{
    // An empty latch hook is treated as latching, so a tap leaves the parameter on at normalised
    // 1.
    qv::ui::PadButton pad (param ("hold"), 0, 50, {});
    press (pad, false);
    EXPECT_FLOAT_EQ (param ("hold").getValue(), 1.0f);
}

TEST_F (WidgetPadTest, WithLatchOffEveryPressIsMomentary)
{
    for (bool heldLong : { false, true })
    {
        // With the hook returning false the pad is momentary: it goes on at press and off at
        // release, whether or not it was held.
        qv::ui::PadButton pad (param ("hold"), 0, 50, [] { return false; });
        HostView host (param ("hold"));
        pad.mouseDown (clickAt (pad, 30, 30));
        EXPECT_TRUE (pad.pressed);
        if (heldLong)
            pad.timerCallback();
        pad.mouseUp (clickAt (pad, 30, 30));
        // Two gestures, 1 at press and 0 at release, are sent for both the short and the long
        // press.
        EXPECT_EQ (host.values, (std::vector<float> { 1.0f, 0.0f })) << heldLong;
        EXPECT_EQ (host.begins, 2);
        EXPECT_EQ (host.ends, 2);
    }
}

TEST_F (WidgetPadTest, FlippingPadChangesOnEveryPressAndIgnoresReleases)
{
    // Built with 1 as its second argument, the pad flips its value on each press, starts no hold
    // timer and sends nothing at release: two presses give 1 then 0.
    qv::ui::PadButton pad (param ("lpRec"), 1, 40, [] { return true; });
    HostView host (param ("lpRec"));
    for (int i = 0; i < 2; ++i)
    {
        pad.mouseDown (clickAt (pad, 30, 30));
        EXPECT_FALSE (pad.isTimerRunning());
        pad.mouseUp (clickAt (pad, 30, 30));
    }
    EXPECT_EQ (host.values, (std::vector<float> { 1.0f, 0.0f }));
    EXPECT_EQ (host.begins, 2);
    EXPECT_EQ (host.ends, 2);
}

TEST_F (WidgetPadTest, IconAreaIsTheCentredSquareAndSinksWhilePressed)
{
    qv::ui::PadButton pad (param ("engage"), 0, 40, {});
    pad.setSize (60, 60);
    // The icon area is 36% of the 60 px side, 21.6 px, centred at (60-21.6)/2 = 19.2.
    EXPECT_EQ (pad.getIconArea(), juce::Rectangle<float> (19.2f, 19.2f, 21.6f, 21.6f));
    pad.mouseDown (clickAt (pad, 30, 30));
    // While pressed, the icon area moves down by exactly 1 px and keeps its size.
    EXPECT_EQ (pad.getIconArea(), juce::Rectangle<float> (19.2f, 20.2f, 21.6f, 21.6f));
    pad.mouseUp (clickAt (pad, 30, 30));
}

// --- Knobs and depth dials ------------------------------------------------------

TEST_F (WidgetTest, KnobDragIsOneGestureOverTheDragDistance)
{
    qv::ui::Knob knob (param ("mix"), "knob_cream_78", 78, juce::Colours::black);
    knob.setSize (128, 128);
    setPlain ("mix", 0.0f);
    HostView host (param ("mix"));

    // The drag goes up from the centre in 5 px steps, and the release comes at 65 px; one gesture
    // covers the whole drag.
    const juce::Point<float> start (64, 64);
    knob.mouseDown (mouseAt (knob, start, start));
    for (int dy = 10; dy <= 65; dy += 5)
        knob.mouseDrag (mouseAt (knob, start.translated (0, (float) -dy), start));
    knob.mouseUp (mouseAt (knob, start.translated (0, -65), start));

    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    // More than one value means the knob sends updates during the drag, not only at release.
    EXPECT_GT (host.values.size(), 1u);
    // 65 px of the 260 px full-range drag.
    EXPECT_NEAR (param ("mix").getValue(), 0.25f, 0.01f);
}

// A drag of upward segments, each plain or with shift held; returns how far
// the parameter moved, normalised.
float dragSlider (juce::Slider& slider, juce::RangedAudioParameter& parameter,
                  std::initializer_list<std::pair<int, bool>> segments)
{
    // The same 128x128 size and starting point are used each time, so the movement depends only on
    // the pixels dragged and the shift state.
    slider.setSize (128, 128);
    const auto before = parameter.getValue();
    const juce::Point<float> start (64, 64);
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    slider.mouseDown (mouseAt (slider, start, start));
    auto position = start;
    // Each segment moves up in 5 px steps, checking shift on each step; a segment whose length is
    // not a multiple of 5 is rounded up to the next multiple.
    for (const auto& [pixels, withShift] : segments)
        for (int moved = 0; moved < pixels; moved += 5)
        {
            position = position.translated (0, -5);
            slider.mouseDrag (mouseAt (slider, position, start, 1, withShift ? shift : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
        }
    slider.mouseUp (mouseAt (slider, position, start));
    // The result is the change in the normalised value, so it compares across parameters with
    // different plain ranges.
    return parameter.getValue() - before;
}

TEST_F (WidgetTest, ShiftDragMovesKnobsAndDialsATenthAsFar)
{
    struct Case
    {
        const char* label;
        std::initializer_list<std::pair<int, bool>> segments;
        float fineFactor; // the movement as a share of the plain drag of the same pixels
    };
    // A full-range drag is 260 px for a knob and 180 px for a depth dial; 60 px gives 60/260 ≈
    // 0.231 on the knob and 60/180 ≈ 0.333 on the dial.
    const Case cases[] {
        { "plain", { { 60, false } }, 1.0f },
        { "shift", { { 60, true } }, 0.1f },
        // Pressing and releasing shift mid-drag continues from where the value is.
        { "plain, shift, plain", { { 20, false }, { 20, true }, { 20, false } }, 0.7f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Values are reset before each case and a new knob and dial are built, so no case depends
        // on the one before it.
        setPlain ("mix", 0.2f);
        qv::ui::Knob knob (param ("mix"), "knob_cream_78", 78, juce::Colours::black);
        EXPECT_NEAR (dragSlider (knob, param ("mix"), c.segments), c.fineFactor * 60.0f / 260.0f, 1.0e-4f);

        setPlain ("d_mix", -0.5f);
        qv::ui::DepthDial dial (param ("d_mix"));
        EXPECT_NEAR (dragSlider (dial, param ("d_mix"), c.segments), c.fineFactor * 60.0f / 180.0f, 1.0e-4f);
    }
}

TEST_F (WidgetTest, DoubleClickResetsKnobToDefaultAndDialToZeroAsOneGesture)
{
    auto& mix = param ("mix");
    qv::ui::Knob knob (mix, "knob_cream_78", 78, juce::Colours::black);
    setPlain ("mix", 1.0f);
    {
        HostView host (mix);
        // A double click resets the knob to the parameter's default in one gesture.
        knob.mouseDoubleClick (clickAt (knob, 10, 10));
        EXPECT_EQ (host.begins, 1);
        EXPECT_EQ (host.ends, 1);
        EXPECT_NEAR (mix.getValue(), mix.getDefaultValue(), 1.0e-6f);
    }

    auto& depth = param ("d_mix");
    qv::ui::DepthDial dial (depth);
    EXPECT_EQ (dial.getProperties()[qv::ui::helpProperty].toString(), "d_mix");
    setPlain ("d_mix", -0.7f);
    HostView host (depth);
    // The dial resets to plain zero, not to the parameter's default, again in one gesture; its
    // help key is its parameter id.
    dial.mouseDoubleClick (clickAt (dial, 10, 10));
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_NEAR (depth.convertFrom0to1 (depth.getValue()), 0.0f, 1.0e-6f);
}

TEST_F (WidgetTest, KnobWithDepthDialLeavesOutTheMiddleScaleDot)
{
    // A missing image name and an emptied gloss image leave only the scale dots and the pointer,
    // so the sampled pixel shows just the dot.
    qv::ui::Knob knob (param ("mix"), "no_such_image", 78, juce::Colours::black);
    knob.glossImage = {};
    knob.setSize (128, 128);
    // The middle dot sits at 12 o'clock on radius 0.6 x size; without the
    // images only the dots and the pointer are drawn.
    const int x = 64, y = 64 - (int) std::round (0.6 * 78);
    EXPECT_GT (pixelAt (knob, x, y).getAlpha(), 50);
    knob.hasDepthDial = true;
    EXPECT_EQ (pixelAt (knob, x, y).getAlpha(), 0);
}

TEST_F (WidgetTest, KnobRepaintsOnceMoreWhenItsOverlayGoesIdle)
{
    qv::ui::Knob knob (param ("clock"), "knob_ink_116", 116, juce::Colours::black);
    // With no overlay hooks set there is nothing to draw, so refreshOverlay asks for no repaint.
    EXPECT_FALSE (knob.refreshOverlay());

    bool lfoLive = true;
    float motion = 0.4f;
    // The hook fills in the range and position of the LFO and returns whether it is active; the
    // range is fixed here and only the return value changes.
    knob.lfoRange = [&] (float& from, float& to, float& now) {
        from = 0.2f;
        to = 0.6f;
        now = 0.3f;
        return lfoLive;
    };
    // A negative motion value is treated as idle, as the steps below show.
    knob.motionValue = [&] {
        return motion;
    };

    EXPECT_TRUE (knob.refreshOverlay());
    lfoLive = false;
    EXPECT_TRUE (knob.refreshOverlay()); // motion still live
    motion = -1.0f;
    // When both overlays have gone idle, one more repaint is needed to clear the arcs that are
    // still drawn; after that, repaints stop.
    EXPECT_TRUE (knob.refreshOverlay()); // the change to idle clears the last arcs
    EXPECT_FALSE (knob.refreshOverlay());
    EXPECT_FALSE (knob.refreshOverlay());
}

// --- LEDs ----------------------------------------------------------------------

TEST (WidgetLed, RepaintsOnlyForMovesAboveTheThreshold)
{
    float level = 0.5f;
    // The LED ignores the mouse for itself and its children, so clicks reach the component
    // underneath it.
    qv::ui::Led led ("teal", [&] { return level; });
    bool clicks = true, childClicks = true;
    led.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);
    EXPECT_TRUE (led.refresh()); // first tick always paints
    EXPECT_FLOAT_EQ (led.lastValue, 0.5f);
    level = 0.515f;
    // A move of 0.015 is below the threshold: no repaint, and lastValue stays at the value last
    // painted.
    EXPECT_FALSE (led.refresh());
    EXPECT_FLOAT_EQ (led.lastValue, 0.5f);
    // The threshold is measured from the last painted value, 0.5, so 0.53 repaints although it is
    // only 0.015 above the last reading.
    level = 0.53f;
    EXPECT_TRUE (led.refresh());
    level = 1.7f;
    EXPECT_TRUE (led.refresh());
    // Values above 1 are stored as they are, not clipped, in lastValue.
    EXPECT_FLOAT_EQ (led.lastValue, 1.7f);

    // An LED with no hook reads 0 and still paints on its first tick.
    qv::ui::Led empty ("mint", {});
    EXPECT_TRUE (empty.refresh());
    EXPECT_FLOAT_EQ (empty.lastValue, 0.0f);
}

// --- Mode grid -------------------------------------------------------------------

TEST_F (WidgetTest, ModeGridLaysOutFiveColumnsAndSelectsByClick)
{
    qv::ui::ModeGrid grid (param ("wetMode"));
    grid.setSize (472, 88);
    // ASSERT stops the test here before the loops below index chips past the end.
    ASSERT_EQ (grid.chips.size(), 14);

    // Chips are 88x21 in five columns, three per column and two in the last; the column x
    // positions 3, 97, 191, 286 and 380 step by 94 or 95 because 472/5 = 94.4 is rounded.
    const juce::Rectangle<int> expected[] = {
        { 3, 18, 88, 21 }, { 3, 41, 88, 21 }, { 3, 64, 88, 21 }, { 97, 18, 88, 21 }, { 97, 41, 88, 21 }, { 97, 64, 88, 21 }, { 191, 18, 88, 21 }, { 191, 41, 88, 21 }, { 191, 64, 88, 21 }, { 286, 18, 88, 21 }, { 286, 41, 88, 21 }, { 286, 64, 88, 21 }, { 380, 18, 88, 21 }, { 380, 41, 88, 21 }
    };
    for (int i = 0; i < 14; ++i)
    {
        EXPECT_EQ (grid.chips[i]->getBounds(), expected[i]) << i;
        EXPECT_EQ (grid.chips[i]->getProperties()[qv::ui::helpProperty].toString(), "mode:" + juce::String (i));
    }

    HostView host (param ("wetMode"));
    auto& tunnel = *grid.chips[7];
    // Clicking the chip that is already selected sends nothing, so the two clicks give one gesture
    // with value 7.
    tunnel.mouseDown (clickAt (tunnel, 5, 5));
    tunnel.mouseDown (clickAt (tunnel, 5, 5));
    EXPECT_EQ (host.values, (std::vector<float> { 7.0f }));
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    // Selecting one chip clears all the others; only index 7 is selected.
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ (grid.chips[i]->isSelected(), i == 7) << i;

    // A host change reaches the grid through the binding.
    setPlain ("wetMode", 12.0f);
    // Setting 12 from the host side moves the selection with no click.
    EXPECT_TRUE (grid.chips[12]->isSelected());
    EXPECT_FALSE (tunnel.isSelected());
}

// --- Chip --------------------------------------------------------------------------

TEST (WidgetChip, ActsOnlyOnClickableReleasesInside)
{
    qv::ui::Chip chip;
    chip.setSize (56, 32);
    // A release with no onClick hook must do nothing.
    chip.mouseUp (clickAt (chip, 10, 10)); // no hook: nothing to run

    int clicks = 0;
    bool clickable = true;
    chip.onClick = [&] {
        ++clicks;
    };
    chip.isClickable = [&] {
        return clickable;
    };

    struct Case
    {
        float x, y;
        bool runs;
    };
    // Inside means x from 0 to 55 and y from 0 to 31 for a 56x32 chip; a release at x=56, at y=32
    // or at x=-1 is outside and runs nothing.
    for (auto c : { Case { 0, 0, true }, Case { 55, 31, true }, Case { 56, 10, false }, Case { 10, 32, false }, Case { -1, 10, false } })
    {
        clicks = 0;
        // Every case presses at (10, 10) and releases at the case's point, so only the release
        // position decides.
        chip.mouseUp (mouseAt (chip, { c.x, c.y }, { 10, 10 }));
        EXPECT_EQ (clicks, c.runs ? 1 : 0) << c.x << "," << c.y;
    }

    clickable = false;
    clicks = 0;
    // With isClickable returning false, a release inside runs nothing.
    chip.mouseUp (clickAt (chip, 10, 10));
    EXPECT_EQ (clicks, 0);
}

TEST (WidgetChip, ActiveChipIsFilledWithInk)
{
    qv::ui::Chip chip;
    chip.setSize (104, 32);
    chip.isActive = [] {
        return true;
    };
    // Pixel (4, 16) lies inside the chip's fill, which takes the ink colour only while isActive
    // returns true.
    EXPECT_EQ (pixelAt (chip, 4, 16), juce::Colour (0xff212638));
    chip.isActive = [] {
        return false;
    };
    EXPECT_NE (pixelAt (chip, 4, 16), juce::Colour (0xff212638));
}
