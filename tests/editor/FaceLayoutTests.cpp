/*
 * Builds a real editor from a QuorvaneProcessor and checks the face it shows against a
 * hand-written map of the front panel. The fixture walks the face's component tree once,
 * collecting every component that carries a help key together with its bounds converted into face
 * coordinates. The tests then look controls up by key to check position, visibility, the parameter
 * each one is bound to, labels, lamps, hover lookup, and the order of the modulated knobs and
 * their depth dials. Standalone tests cover the first editor size, category colours and replacing
 * a help key.
 */
#include "editor/CategoryColour.h"
#include "editor/Face.h"
#include "editor/FaceLayout.h"
#include "editor/HelpKey.h"
#include "editor/InsidePanel.h"
#include "editor/QuorvaneEditor.h"
#include "plugin/QuorvaneProcessor.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

using qv::ui::Face;

// Every keyed component of the face (panels included), by help key, with its
// bounds in face coordinates.
struct KeyedComponent
{
    // The component as found in the tree. It stays null in the fallback entry that find returns
    // for a missing key.
    juce::Component* component = nullptr;
    // Bounds converted from the parent's space into face coordinates, so controls nested in panels
    // compare with the same numbers as top-level ones.
    juce::Rectangle<int> faceBounds;
};

// Walks the tree depth first. A keyed component is recorded and its children are still searched,
// so keyed controls inside keyed panels are found too. The multimap keeps duplicate keys so the
// first test can count them.
void collectKeyed (Face& face, juce::Component& parent, std::multimap<juce::String, KeyedComponent>& out)
{
    for (auto* child : parent.getChildren())
    {
        if (child->getProperties().contains (qv::ui::helpProperty))
        {
            const auto key = child->getProperties()[qv::ui::helpProperty].toString();
            out.insert ({ key, { child, face.getLocalArea (&parent, child->getBounds()) } });
        }
        collectKeyed (face, *child, out);
    }
}

class FaceLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createEditor returns the base editor type. The cast yields null if the processor creates
        // a different type, and the next assertion catches that.
        editor.reset (dynamic_cast<QuorvaneEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
        collectKeyed (face(), face(), keyed);
    }

    Face& face() { return editor->getFace(); }

    // A missing key records a failure but returns a shared empty entry instead of aborting, so
    // loops over many keys keep going.
    const KeyedComponent& find (const juce::String& key)
    {
        auto it = keyed.find (key);
        if (it == keyed.end())
        {
            ADD_FAILURE() << "no component with help key " << key;
            static KeyedComponent none;
            return none;
        }
        return it->second;
    }

    // Declared before editor, so the editor is destroyed first when the members are torn down in
    // reverse order.
    QuorvaneProcessor processor;
    std::unique_ptr<QuorvaneEditor> editor;
    // Filled once per test in SetUp. A key with a :n suffix names one choice of a parameter.
    std::multimap<juce::String, KeyedComponent> keyed;
};

// Picks how the first test checks a control's binding: sliders (knob, dial) by moving their
// parameter, buttons (pad, pill, dip, toggle) by the parameter id they hold, and displays and
// chips by position only.
enum class Kind
{
    knob,
    dial,
    pad,
    pill,
    dip,
    toggle,
    display,
    chip
};

// One panel rectangle in face coordinates, with the help key that names it and the kind of control
// expected there.
struct Expected
{
    const char* key;
    int x, y, w, h;
    Kind kind;
};

// The face's controls as the front panel places them, written out by hand.
const Expected expectedControls[] = {
    // knobs (bounds grown by their margin)
    { "loopLength", 36, 303, 128, 128, Kind::knob },
    { "loopModify", 196, 303, 128, 128, Kind::knob },
    { "wetTime", 886, 207, 128, 128, Kind::knob },
    { "wetModify", 1026, 207, 128, 128, Kind::knob },
    { "activity", 886, 355, 128, 128, Kind::knob },
    { "shape", 1026, 355, 128, 128, Kind::knob },
    { "clock", 504, 482, 192, 192, Kind::knob },
    { "mix", 392, 515, 128, 128, Kind::knob },
    { "filter", 18, 726, 92, 92, Kind::knob },
    { "resonance", 106, 726, 92, 92, Kind::knob },
    { "space", 204, 726, 92, 92, Kind::knob },
    { "lpLevel", 639, 739, 76, 76, Kind::knob },
    { "lpFade", 719, 739, 76, 76, Kind::knob },
    { "mRate", 1014, 726, 92, 92, Kind::knob },
    { "mShape", 1094, 726, 92, 92, Kind::knob },
    { "lfoRate", 820, 726, 92, 92, Kind::knob },
    { "lfoShape", 924, 726, 92, 92, Kind::knob },
    // depth dials of the face's knobs
    { "d_loopLength", 83, 299, 34, 34, Kind::dial },
    { "d_loopModify", 243, 299, 34, 34, Kind::dial },
    { "d_wetTime", 933, 203, 34, 34, Kind::dial },
    { "d_wetModify", 1073, 203, 34, 34, Kind::dial },
    { "d_activity", 933, 351, 34, 34, Kind::dial },
    { "d_shape", 1073, 351, 34, 34, Kind::dial },
    { "d_clock", 583, 484, 34, 34, Kind::dial },
    { "d_mix", 439, 511, 34, 34, Kind::dial },
    { "d_filter", 47, 718, 34, 34, Kind::dial },
    { "d_resonance", 135, 718, 34, 34, Kind::dial },
    { "d_space", 233, 718, 34, 34, Kind::dial },
    { "d_lpLevel", 660, 730, 34, 34, Kind::dial },
    { "d_lpFade", 740, 730, 34, 34, Kind::dial },
    { "d_mRate", 1043, 718, 34, 34, Kind::dial },
    { "d_mShape", 1123, 718, 34, 34, Kind::dial },
    // switches and pads
    { "loopMode", 150, 228, 60, 60, Kind::toggle },
    { "routing", 712, 530, 60, 60, Kind::toggle },
    { "loopOn", 72, 529, 76, 76, Kind::pad },
    { "loopDub", 212, 529, 76, 76, Kind::pad },
    { "wetOn", 892, 557, 76, 76, Kind::pad },
    { "freeze", 982, 557, 76, 76, Kind::pad },
    { "hold", 1072, 557, 76, 76, Kind::pad },
    { "engage", 712, 602, 60, 60, Kind::pad },
    { "lpRec", 426, 742, 60, 60, Kind::pad },
    { "lpStop", 476, 742, 60, 60, Kind::pad },
    { "lpUndo", 526, 742, 60, 60, Kind::pad },
    { "lpClear", 576, 742, 60, 60, Kind::pad },
    // pills
    { "variation:0", 886, 512, 64, 24, Kind::pill },
    { "variation:1", 958, 512, 64, 24, Kind::pill },
    { "variation:2", 1030, 512, 64, 24, Kind::pill },
    { "variation:3", 1102, 512, 64, 24, Kind::pill },
    { "reverse", 888, 646, 124, 24, Kind::pill },
    { "sync", 1028, 646, 124, 24, Kind::pill },
    { "spaceMode:0", 298, 720, 100, 24, Kind::pill },
    { "spaceMode:1", 298, 748, 100, 24, Kind::pill },
    { "spaceMode:2", 298, 776, 100, 24, Kind::pill },
    { "spaceMode:3", 298, 804, 100, 24, Kind::pill },
    { "lpOn", 738, 696, 66, 20, Kind::pill },
    { "lpSpeed:0", 432, 822, 34, 16, Kind::pill },
    { "lpSpeed:1", 468, 822, 34, 16, Kind::pill },
    { "lpSpeed:2", 504, 822, 34, 16, Kind::pill },
    { "lpReverse", 544, 822, 50, 16, Kind::pill },
    { "lpPre", 600, 822, 64, 16, Kind::pill },
    { "lpQuant", 670, 822, 76, 16, Kind::pill },
    { "lpOnly", 752, 822, 48, 16, Kind::pill },
    { "mSync", 1124, 696, 52, 20, Kind::pill },
    { "lfoMode:0", 900, 696, 50, 20, Kind::pill },
    { "lfoMode:1", 954, 696, 50, 20, Kind::pill },
    { "lfoSync", 838, 822, 60, 16, Kind::pill },
    { "lfoRetrig", 906, 822, 92, 16, Kind::pill },
    // DIP rows
    { "mClock", 125, 114, 50, 46, Kind::dip },
    { "mTime", 177, 114, 50, 46, Kind::dip },
    { "mModify", 229, 114, 50, 46, Kind::dip },
    { "mLength", 281, 114, 50, 46, Kind::dip },
    { "mLoopMod", 333, 114, 50, 46, Kind::dip },
    { "mActivity", 385, 114, 50, 46, Kind::dip },
    { "mBounce", 437, 114, 50, 46, Kind::dip },
    { "mSweep", 489, 114, 50, 46, Kind::dip },
    { "spread", 719, 114, 50, 46, Kind::dip },
    { "dryKill", 771, 114, 50, 46, Kind::dip },
    { "trails", 823, 114, 50, 46, Kind::dip },
    { "latch", 875, 114, 50, 46, Kind::dip },
    { "noDub", 927, 114, 50, 46, Kind::dip },
    { "smoothClock", 979, 114, 50, 46, Kind::dip },
    { "classic", 1031, 114, 50, 46, Kind::dip },
    { "loopHalf", 1083, 114, 50, 46, Kind::dip },
    // displays and chips
    { "screen", 356, 180, 488, 186, Kind::display },
    { "loopScreen", 40, 452, 280, 50, Kind::display },
    { "looperStatus", 432, 722, 368, 16, Kind::display },
    { "presetPrev", 226, 14, 28, 32, Kind::chip },
    { "preset", 258, 14, 244, 32, Kind::chip },
    { "presetNext", 506, 14, 28, 32, Kind::chip },
    { "presetSave", 540, 14, 56, 32, Kind::chip },
    { "inside", 492, 54, 104, 32, Kind::chip },
    { "randomize", 226, 54, 168, 32, Kind::chip },
    { "randomBack", 400, 54, 86, 32, Kind::chip },
};

// Reads the parameter id stored in each button type's binding. The dynamic_cast to a reference
// throws std::bad_cast if the component is of another type. Sliders, displays and chips give an
// empty string.
juce::String boundParameterId (juce::Component* c, Kind kind)
{
    switch (kind)
    {
        case Kind::pad:
            return dynamic_cast<qv::ui::PadButton&> (*c).binding.parameter.getParameterID();
        case Kind::pill:
            return dynamic_cast<qv::ui::Pill&> (*c).binding.parameter.getParameterID();
        case Kind::dip:
            return dynamic_cast<qv::ui::Dip&> (*c).binding.parameter.getParameterID();
        case Kind::toggle:
            return dynamic_cast<qv::ui::Toggle3&> (*c).binding.parameter.getParameterID();
        default:
            return {};
    }
}

TEST_F (FaceLayoutTest, EveryControlSitsAtItsRectangleWithItsKeyAndBinding)
{
    for (auto& e : expectedControls)
    {
        SCOPED_TRACE (e.key);
        // Exactly one component per key: zero means the control is absent and two means the key is
        // duplicated.
        EXPECT_EQ (keyed.count (e.key), 1u);
        auto& found = find (e.key);
        // find has already recorded the failure, and nothing further can be checked without a
        // component.
        if (found.component == nullptr)
            continue;
        EXPECT_EQ (found.faceBounds, juce::Rectangle<int> (e.x, e.y, e.w, e.h));
        EXPECT_TRUE (found.component->isVisible());

        const juce::String key (e.key);
        // The parameter id is the key up to any colon. For example, "spaceMode:2" gives spaceMode,
        // and the 2 after the colon is the choice that pill must hold.
        const auto id = key.upToFirstOccurrenceOf (":", false, false);
        switch (e.kind)
        {
            case Kind::knob:
            case Kind::dial:
            {
                // A slider follows its own parameter: move the parameter, the slider must follow.
                auto* slider = dynamic_cast<juce::Slider*> (found.component);
                ASSERT_NE (slider, nullptr);
                auto* parameter = processor.parameters.getParameter (id);
                ASSERT_NE (parameter, nullptr);
                // After setting a normalised value of 0.73, the slider must show the same value in
                // the parameter's own range to within 0.001. The update must therefore have
                // reached the slider before this check runs.
                parameter->setValueNotifyingHost (0.73f);
                EXPECT_NEAR (slider->getValue(), parameter->convertFrom0to1 (parameter->getValue()), 1.0e-3);
                break;
            }
            case Kind::pad:
            case Kind::pill:
            case Kind::dip:
            case Kind::toggle:
                EXPECT_EQ (boundParameterId (found.component, e.kind), id);
                if (e.kind == Kind::pill && key.containsChar (':'))
                    EXPECT_EQ (dynamic_cast<qv::ui::Pill&> (*found.component).choice, key.fromFirstOccurrenceOf (":", false, false).getIntValue());
                break;
            case Kind::display:
            case Kind::chip:
                break;
        }
    }
}

TEST_F (FaceLayoutTest, PillLabelsAndLampsMatchThePanel)
{
    // Pairs of help key and expected label, with each label written as UTF-8 bytes.
    const std::pair<const char*, const char*> labels[] = {
        { "variation:0", "A" },
        { "variation:3", "D" },
        { "reverse", "REVERSE" },
        { "spaceMode:3", "ENDLESS" },
        { "lpSpeed:0", "\xc2\xbd\xc3\x97" },
        { "lpSpeed:2", "2\xc3\x97" },
        { "lpPre", "PRE-FX" },
        { "lfoMode:1", "ENV" },
    };
    for (auto& [key, label] : labels)
    {
        SCOPED_TRACE (key);
        auto* pill = dynamic_cast<qv::ui::Pill*> (find (key).component);
        ASSERT_NE (pill, nullptr);
        EXPECT_EQ (pill->label, juce::String::fromUTF8 (label));
    }
    EXPECT_EQ (juce::String::fromUTF8 ("\xc2\xbd\xc3\x97").length(), 2); // built from UTF-8, not from bytes

    // Only some pills carry a lamp: the spaceMode pills do and the variation pills do not.
    EXPECT_TRUE (dynamic_cast<qv::ui::Pill&> (*find ("spaceMode:1").component).showsLamp);
    EXPECT_FALSE (dynamic_cast<qv::ui::Pill&> (*find ("variation:1").component).showsLamp);
    // The colour is compared exactly, with darker(0.2) applied.
    EXPECT_EQ (dynamic_cast<qv::ui::Pill&> (*find ("lfoRetrig").component).colour, juce::Colour (0xff4fb886).darker (0.2f));
    // A DIP switch's label can differ from its key.
    EXPECT_EQ (dynamic_cast<qv::ui::Dip&> (*find ("mSweep").component).label, "SWEEP UP");
}

// The phrase looper's bottom row of pills stays inside its panel (416..816),
// in order, with even gaps after the speed group.
TEST_F (FaceLayoutTest, PhraseLooperPillsFitTheirPanel)
{
    const char* const row[] = { "lpSpeed:0", "lpSpeed:1", "lpSpeed:2", "lpReverse", "lpPre", "lpQuant", "lpOnly" };
    juce::Array<juce::Rectangle<int>> bounds;
    for (auto* key : row)
        bounds.add (find (key).faceBounds);

    for (auto& b : bounds)
    {
        // The pills must keep a 16-unit margin inside each side of the panel, so x runs from 432
        // to 800. lpSpeed:0 starts at 432 and lpOnly ends at 752 + 48 = 800, both exactly on the
        // limit.
        EXPECT_GE (b.getX(), 416 + 16);
        EXPECT_LE (b.getRight(), 816 - 16);
    }
    // The gap is 2 between the three speed pills and 6 after them. For example, lpSpeed:2 ends at
    // 538 and lpReverse starts at 544.
    for (int i = 1; i < bounds.size(); ++i)
        EXPECT_EQ (bounds[i].getX() - bounds[i - 1].getRight(), i < 3 ? 2 : 6) << row[i];
}

TEST_F (FaceLayoutTest, LampsSitOnTheirCentresAndTakeNoClicks)
{
    // Lamp centres in face units, in the order of face().leds. The first sits at the loopOn pad's
    // horizontal centre, 72 + 76 / 2 = 110. The point (110, 510) lies inside that lamp's square
    // but above the pad's top edge at 529, so hovering there finds no key.
    const juce::Point<int> centres[] = { { 110, 524 }, { 250, 524 }, { 930, 552 }, { 1020, 552 }, { 1110, 552 }, { 778, 632 }, { 888, 705 }, { 322, 191 }, { 1162, 191 } };
    ASSERT_EQ (face().leds.size(), 9);
    for (int i = 0; i < 9; ++i)
    {
        // Each lamp is a 36 by 36 square centred on its point.
        EXPECT_EQ (face().leds[i]->getBounds(), juce::Rectangle<int> (36, 36).withCentre (centres[i]));
        // A lamp carries no help key, so hovering passes through it to whatever lies beneath.
        EXPECT_FALSE (face().leds[i]->getProperties().contains (qv::ui::helpProperty));
    }
    // The loopOn lamp sits over bare face; hovering it finds no control.
    EXPECT_EQ (face().findHelpKeyAt ({ 110, 510 }), "");
}

TEST_F (FaceLayoutTest, ModeChipsAndInsidePanelControlsCarryTheirKeys)
{
    // Every chip from mode:0 to mode:13 must lie inside this rectangle of the mode grid.
    const auto grid = juce::Rectangle<int> (364, 378, 472, 88);
    for (int i = 0; i < 14; ++i)
    {
        auto& chip = find ("mode:" + juce::String (i));
        EXPECT_TRUE (grid.contains (chip.faceBounds)) << i;
    }
    EXPECT_EQ (face().modeGrid->getBounds(), grid);

    // The inside panel starts hidden and shares the screen's top-left corner (356, 180), extending
    // down to 680.
    EXPECT_FALSE (face().insidePanel->isVisible());
    EXPECT_EQ (face().insidePanel->getBounds(), juce::Rectangle<int> (356, 180, 488, 500));
    // First inside knob: core (52, 104) in the panel, grown by 15, dial 0.66 x 46 above its centre.
    EXPECT_EQ (find ("tone").faceBounds, juce::Rectangle<int> (356 + 37, 180 + 89, 76, 76));
    // The knob's core is 46 units square, centred at (75, 127) in the panel. 0.66 x 46 is about
    // 30, so the dial is centred at (75, 97) and its 34-unit square starts at (58, 80).
    EXPECT_EQ (find ("d_tone").faceBounds, juce::Rectangle<int> (356 + 58, 180 + 80, 34, 34));
    // Keyed controls inside the hidden panel are still collected, one for each choice.
    EXPECT_EQ (keyed.count ("chSync:1"), 1u);
    EXPECT_EQ (keyed.count ("spreadSolo:2"), 1u);
}

TEST_F (FaceLayoutTest, TwentyThreeModulatedKnobsInAttachmentOrder)
{
    auto& f = face();
    // modulatedKnobs reports its size as size_t and depthDials as int, hence the two different
    // literals.
    ASSERT_EQ (f.modulatedKnobs.size(), 23u);
    ASSERT_EQ (f.depthDials.size(), 23);

    const char* order[] = { "mix", "clock", "loopLength", "loopModify", "wetTime", "wetModify", "activity", "shape",
                            "filter", "resonance", "space", "lpLevel", "lpFade", "mRate", "mShape",
                            "tone", "width", "levelBal", "directLoop", "loopFade", "pitchDepth", "pitchRate", "wetLevel" };
    // Index i pairs the knob named order[i] with the dial keyed d_ followed by the same name. Both
    // lists must hold the knobs in this order.
    for (size_t i = 0; i < 23; ++i)
    {
        EXPECT_EQ (f.modulatedKnobs[i]->getProperties()[qv::ui::helpProperty].toString(), order[i]) << i;
        EXPECT_TRUE (f.modulatedKnobs[i]->hasDepthDial);
        // Every knob that has a dial also has an lfoRange, which is checked only for presence.
        EXPECT_TRUE ((bool) f.modulatedKnobs[i]->lfoRange);
        EXPECT_EQ (f.depthDials[(int) i]->getProperties()[qv::ui::helpProperty].toString(), juce::String ("d_") + order[i]);
    }

    // The two LFO knobs are keyed but carry neither a depth dial nor an lfoRange.
    for (auto* id : { "lfoRate", "lfoShape" })
    {
        auto* knob = dynamic_cast<qv::ui::Knob*> (find (id).component);
        ASSERT_NE (knob, nullptr);
        EXPECT_FALSE (knob->hasDepthDial);
        EXPECT_FALSE ((bool) knob->lfoRange);
    }

    // The motion section moves exactly these six knobs.
    for (auto* id : { "clock", "wetTime", "wetModify", "loopLength", "loopModify", "activity" })
        EXPECT_TRUE ((bool) dynamic_cast<qv::ui::Knob&> (*find (id).component).motionValue) << id;
    // shape is modulated and has a dial, but it has no motionValue.
    EXPECT_FALSE ((bool) dynamic_cast<qv::ui::Knob&> (*find ("shape").component).motionValue);
}

TEST_F (FaceLayoutTest, AttachingADialToANonTargetDoesNothing)
{
    auto& knob = dynamic_cast<qv::ui::Knob&> (*find ("lfoRate").component);
    // lfoRate is not among the modulated targets, so attaching a dial to it must leave both lists
    // and the knob's flag unchanged.
    qv::ui::attachDepthDial (face(), knob, "lfoRate", { 838, 744, 56, 56 }, face());
    EXPECT_EQ (face().depthDials.size(), 23);
    EXPECT_EQ (face().modulatedKnobs.size(), 23u);
    EXPECT_FALSE (knob.hasDepthDial);
}

TEST_F (FaceLayoutTest, HoverFindsTheTopmostKeyedControl)
{
    auto& f = face();
    // Each point in face units is paired with the key of the topmost keyed component there; an
    // empty key means bare face or an unkeyed component. (677, 733) lies inside both d_lpLevel
    // (660 to 694, 730 to 764) and the looperStatus strip (432 to 800, 722 to 738). The dial must
    // win, so it sits above the strip.
    const std::pair<juce::Point<int>, const char*> cases[] = {
        { { 677, 733 }, "d_lpLevel" }, // top of the dial, under the looper status strip
        { { 757, 733 }, "d_lpFade" },  // likewise
        { { 500, 730 }, "looperStatus" },
        { { 348, 782 }, "spaceMode:2" },
        { { 456, 528 }, "d_mix" },
        { { 100, 50 }, "logo" },
        { { 214, 50 }, "" },
        { { 100, 70 }, "" },
        { { 700, 50 }, "" }, // the information panel takes no clicks
    };
    for (auto& [pos, key] : cases)
        EXPECT_EQ (f.findHelpKeyAt (pos), key) << pos.toString();
}

TEST (FaceFirstSize, FollowsThePrimaryDisplaysUserArea)
{
    using qv::ui::layout::firstEditorSize;
    // Every case fits one pattern: the display height less 90, capped at 860, with the width kept
    // at 1200:860 and rounded down. For example, 800 gives a height of 710, and 710 x 1200 / 860
    // is about 990.7, so 990. No height gives the full 1200 by 860.
    const std::pair<std::optional<int>, juce::Point<int>> cases[] = {
        { std::nullopt, { 1200, 860 } },
        { 950, { 1200, 860 } },
        { 2000, { 1200, 860 } },
        { 900, { 1130, 810 } },
        { 800, { 990, 710 } },
        { 600, { 711, 510 } },
    };
    for (auto& [height, size] : cases)
        EXPECT_EQ (firstEditorSize (height), size) << height.value_or (-1);
}

TEST (FaceCategoryColour, MapsEveryCategory)
{
    // Some categories share a colour in pairs (0 and 10, 1 and 5, 2 and 9, 3 and 8), while 4, 6, 7
    // and 11 each have their own. -1 and 12, outside 0 to 11, get one fallback colour.
    const std::pair<int, juce::uint32> cases[] = {
        { 0, 0xffff549e },
        { 10, 0xffff549e },
        { 1, 0xffff6b36 },
        { 5, 0xffff6b36 },
        { 2, 0xff009494 },
        { 9, 0xff009494 },
        { 3, 0xff785ecc },
        { 8, 0xff785ecc },
        { 4, 0xff2966cc },
        { 6, 0xffffb81a },
        { 7, 0xffd99a00 },
        { 11, 0xff4fb886 },
        { -1, 0xff4a5068 },
        { 12, 0xff4a5068 },
    };
    for (auto& [category, argb] : cases)
        EXPECT_EQ (qv::ui::getCategoryColour (category).getARGB(), argb) << category;
}

TEST (FaceHelpKey, SecondKeyReplacesTheFirst)
{
    // setHelpKey writes one property. A second call overwrites it instead of adding another, so
    // the component's property set stays at size 1.
    juce::Component c;
    qv::ui::setHelpKey (c, "one");
    qv::ui::setHelpKey (c, "two");
    EXPECT_EQ (c.getProperties()[qv::ui::helpProperty].toString(), "two");
    EXPECT_EQ (c.getProperties().size(), 1);
}

} // namespace
