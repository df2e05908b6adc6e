#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cmath>
#include <optional>

// Where every control of the face sits, as data: the face builds itself from
// these tables and the tests read them back. All rectangles are in the
// 1200 x 860 face space.
namespace qv::ui::layout
{

constexpr int faceWidth = 1200;
constexpr int faceHeight = 860;

struct Box
{
    int x, y, w, h;

    juce::Rectangle<int> toRectangle() const { return { x, y, w, h }; }
};

enum class Pointer
{
    cream,
    ink,
    sun
};

struct KnobSpec
{
    const char* parameterId;
    const char* image;
    int size;
    Box core;
    Pointer pointer;
    int motionIndex; // -1 when the motion section never moves this knob
};

inline constexpr std::array<KnobSpec, 17> knobs { {
    { "loopLength", "knob_vermilion_78", 78, { 61, 328, 78, 78 }, Pointer::cream, 3 },
    { "loopModify", "knob_vermilion_78", 78, { 221, 328, 78, 78 }, Pointer::cream, 4 },
    { "wetTime", "knob_blue_78", 78, { 911, 232, 78, 78 }, Pointer::cream, 1 },
    { "wetModify", "knob_blue_78", 78, { 1051, 232, 78, 78 }, Pointer::cream, 2 },
    { "activity", "knob_blue_78", 78, { 911, 380, 78, 78 }, Pointer::cream, 5 },
    { "shape", "knob_blue_78", 78, { 1051, 380, 78, 78 }, Pointer::cream, -1 },
    { "clock", "knob_ink_116", 116, { 542, 520, 116, 116 }, Pointer::sun, 0 },
    { "mix", "knob_cream_78", 78, { 417, 540, 78, 78 }, Pointer::ink, -1 },
    { "filter", "knob_sun_56", 56, { 36, 744, 56, 56 }, Pointer::ink, -1 },
    { "resonance", "knob_sun_56", 56, { 124, 744, 56, 56 }, Pointer::ink, -1 },
    { "space", "knob_violet_56", 56, { 222, 744, 56, 56 }, Pointer::cream, -1 },
    { "lpLevel", "knob_teal_46", 46, { 654, 754, 46, 46 }, Pointer::cream, -1 },
    { "lpFade", "knob_teal_46", 46, { 734, 754, 46, 46 }, Pointer::cream, -1 },
    { "mRate", "knob_pink_56", 56, { 1032, 744, 56, 56 }, Pointer::cream, -1 },
    { "mShape", "knob_pink_56", 56, { 1112, 744, 56, 56 }, Pointer::cream, -1 },
    { "lfoRate", "knob_mint_56", 56, { 838, 744, 56, 56 }, Pointer::ink, -1 },
    { "lfoShape", "knob_mint_56", 56, { 942, 744, 56, 56 }, Pointer::ink, -1 },
} };

// The face's knobs that get an LFO depth dial, in attachment order.
inline constexpr std::array<const char*, 15> depthDialKnobs {
    "mix", "clock", "loopLength", "loopModify", "wetTime", "wetModify", "activity", "shape",
    "filter", "resonance", "space", "lpLevel", "lpFade", "mRate", "mShape"
};

// Motion hooks in the order they are installed; the index is the motion index.
inline constexpr std::array<const char*, 6> motionKnobs {
    "clock", "wetTime", "wetModify", "loopLength", "loopModify", "activity"
};

struct ToggleSpec
{
    const char* parameterId;
    Box bounds;
};

inline constexpr std::array<ToggleSpec, 2> toggles { {
    { "loopMode", { 150, 228, 60, 60 } },
    { "routing", { 712, 530, 60, 60 } },
} };

enum class PadIcon
{
    none,
    power,
    recordPlay,
    stop,
    undo,
    clear
};

struct PadSpec
{
    const char* parameterId;
    int style; // 0 latches (or works momentarily), 1 flips on every press
    int size;
    Box core;
    PadIcon icon;
};

inline constexpr std::array<PadSpec, 10> pads { {
    { "loopOn", 0, 50, { 85, 542, 50, 50 }, PadIcon::none },
    { "loopDub", 0, 50, { 225, 542, 50, 50 }, PadIcon::none },
    { "wetOn", 0, 50, { 905, 570, 50, 50 }, PadIcon::none },
    { "freeze", 0, 50, { 995, 570, 50, 50 }, PadIcon::none },
    { "hold", 0, 50, { 1085, 570, 50, 50 }, PadIcon::none },
    { "engage", 0, 40, { 722, 612, 40, 40 }, PadIcon::power },
    { "lpRec", 1, 40, { 436, 752, 40, 40 }, PadIcon::recordPlay },
    { "lpStop", 1, 40, { 486, 752, 40, 40 }, PadIcon::stop },
    { "lpUndo", 1, 40, { 536, 752, 40, 40 }, PadIcon::undo },
    { "lpClear", 1, 40, { 586, 752, 40, 40 }, PadIcon::clear },
} };

enum class LampSource
{
    microLoop,
    loopDub,
    wetOn,
    freeze,
    hold,
    engage,
    lfo,
    inputLevel,
    wetLevel
};

struct LampSpec
{
    const char* colourWord;
    int centreX, centreY;
    LampSource source;
};

inline constexpr std::array<LampSpec, 9> lamps { {
    { "vermilion", 110, 524, LampSource::microLoop },
    { "pink", 250, 524, LampSource::loopDub },
    { "blue", 930, 552, LampSource::wetOn },
    { "teal", 1020, 552, LampSource::freeze },
    { "violet", 1110, 552, LampSource::hold },
    { "mint", 778, 632, LampSource::engage },
    { "mint", 888, 705, LampSource::lfo },
    { "vermilion", 322, 191, LampSource::inputLevel },
    { "blue", 1162, 191, LampSource::wetLevel },
} };

constexpr int lampSide = 36; // ceil (35.2)

// ARGB of the pill colours; the LFO row uses mint darkened by 0.2.
namespace pillColour
{
constexpr juce::uint32 blue = 0xff2966cc;
constexpr juce::uint32 violet = 0xff785ecc;
constexpr juce::uint32 teal = 0xff009494;
constexpr juce::uint32 pink = 0xffff549e;
constexpr juce::uint32 lfo = 0xff41996f;
} // namespace pillColour

struct PillSpec
{
    const char* parameterId;
    const char* labelUtf8;
    juce::uint32 colour;
    int choice; // -1 for an on/off pill
    Box bounds;
    bool showsLamp;
};

inline constexpr std::array<const char*, 4> spaceModeLabels { "SHORT", "MEDIUM", "LONG", "ENDLESS" };
inline constexpr std::array<const char*, 3> looperSpeedLabels { "\xc2\xbd\xc3\x97", "1\xc3\x97", "2\xc3\x97" }; // ½×, 1×, 2×

// The phrase looper's bottom row runs from 432 to 800, inside its panel's
// 16-px margins (416..816), with 6 px between pills after the speed group.
// The variation pills "A" to "D" come first in the face's pill list and are
// built by their own loop; these are the others, in order.
inline constexpr std::array<PillSpec, 19> otherPills { {
    { "reverse", "REVERSE", pillColour::blue, -1, { 888, 646, 124, 24 }, false },
    { "sync", "SYNC", pillColour::blue, -1, { 1028, 646, 124, 24 }, false },
    { "spaceMode", "SHORT", pillColour::violet, 0, { 298, 720, 100, 24 }, true },
    { "spaceMode", "MEDIUM", pillColour::violet, 1, { 298, 748, 100, 24 }, true },
    { "spaceMode", "LONG", pillColour::violet, 2, { 298, 776, 100, 24 }, true },
    { "spaceMode", "ENDLESS", pillColour::violet, 3, { 298, 804, 100, 24 }, true },
    { "lpOn", "ON", pillColour::teal, -1, { 738, 696, 66, 20 }, false },
    { "lpSpeed", "\xc2\xbd\xc3\x97", pillColour::teal, 0, { 432, 822, 34, 16 }, false },
    { "lpSpeed", "1\xc3\x97", pillColour::teal, 1, { 468, 822, 34, 16 }, false },
    { "lpSpeed", "2\xc3\x97", pillColour::teal, 2, { 504, 822, 34, 16 }, false },
    { "lpReverse", "REV", pillColour::teal, -1, { 544, 822, 50, 16 }, false },
    { "lpPre", "PRE-FX", pillColour::teal, -1, { 600, 822, 64, 16 }, false },
    { "lpQuant", "QUANTIZE", pillColour::teal, -1, { 670, 822, 76, 16 }, false },
    { "lpOnly", "ONLY", pillColour::teal, -1, { 752, 822, 48, 16 }, false },
    { "mSync", "SYNC", pillColour::pink, -1, { 1124, 696, 52, 20 }, false },
    { "lfoMode", "LFO", pillColour::lfo, 0, { 900, 696, 50, 20 }, false },
    { "lfoMode", "ENV", pillColour::lfo, 1, { 954, 696, 50, 20 }, false },
    { "lfoSync", "SYNC", pillColour::lfo, -1, { 838, 822, 60, 16 }, false },
    { "lfoRetrig", "RETRIG", pillColour::lfo, -1, { 906, 822, 92, 16 }, false },
} };

inline Box variationPillBounds (int i)
{
    return { 886 + 72 * i, 512, 64, 24 };
}

struct DipSpec
{
    const char* parameterId;
    const char* label;
};

inline constexpr std::array<DipSpec, 8> motionDestinations { {
    { "mClock", "CLOCK" },
    { "mTime", "TIME" },
    { "mModify", "MODIFY" },
    { "mLength", "LENGTH" },
    { "mLoopMod", "LOOP MOD" },
    { "mActivity", "ACTIVITY" },
    { "mBounce", "BOUNCE" },
    { "mSweep", "SWEEP UP" },
} };

inline constexpr std::array<DipSpec, 8> optionDips { {
    { "spread", "SPREAD" },
    { "dryKill", "DRY KILL" },
    { "trails", "TRAILS" },
    { "latch", "LATCH" },
    { "noDub", "NO DUB" },
    { "smoothClock", "SMOOTH" },
    { "classic", "CLASSIC" },
    { "loopHalf", "HALF LOOP" },
} };

inline Box motionDipBounds (int j)
{
    return { 125 + 52 * j, 114, 50, 46 };
}
inline Box optionDipBounds (int j)
{
    return { 719 + 52 * j, 114, 50, 46 };
}

struct PanelSpec
{
    const char* helpKey; // empty where the component carries no key of its own
    Box bounds;
};

inline constexpr PanelSpec modeGridPanel { "", { 364, 378, 472, 88 } };
inline constexpr PanelSpec displayPanel { "screen", { 356, 180, 488, 186 } };
inline constexpr PanelSpec loopScreenPanel { "loopScreen", { 40, 452, 280, 50 } };
inline constexpr PanelSpec looperStatusPanel { "looperStatus", { 432, 722, 368, 16 } };
inline constexpr PanelSpec infoPanelSpec { "", { 608, 10, 576, 80 } };
inline constexpr PanelSpec insidePanelSpec { "", { 356, 180, 488, 500 } };

// The three routing badges, whatever their text widths.
inline constexpr Box routingBadgeArea { 650, 505, 190, 70 };

struct ChipSpec
{
    const char* helpKey;
    Box bounds;
    bool bold;
};

inline constexpr ChipSpec presetPrevChip { "presetPrev", { 226, 14, 28, 32 }, false };
inline constexpr ChipSpec presetChip { "preset", { 258, 14, 244, 32 }, false };
inline constexpr ChipSpec presetNextChip { "presetNext", { 506, 14, 28, 32 }, false };
inline constexpr ChipSpec presetSaveChip { "presetSave", { 540, 14, 56, 32 }, false };
inline constexpr ChipSpec insideChip { "inside", { 492, 54, 104, 32 }, true };
inline constexpr ChipSpec randomizeChip { "randomize", { 226, 54, 168, 32 }, true };
inline constexpr ChipSpec backChip { "randomBack", { 400, 54, 86, 32 }, false };

// The parameters whose change repaints the whole face.
inline constexpr std::array<const char*, 11> listenedParameterIds {
    "wetMode", "loopMode", "variation", "classic", "sync", "lpOn", "engage", "freeze", "hold", "reverse", "lfoMode"
};

// A knob draws its ring, arcs and scale in a margin around its core.
inline int knobMargin (int size)
{
    return (int) std::ceil ((float) size * 0.32f);
}
inline int padMargin (int size)
{
    return (int) std::ceil ((float) size * 0.25f);
}

inline juce::Rectangle<int> knobBounds (const KnobSpec& k)
{
    return k.core.toRectangle().expanded (knobMargin (k.size));
}
inline juce::Rectangle<int> padBounds (const PadSpec& p)
{
    return p.core.toRectangle().expanded (padMargin (p.size));
}
inline juce::Rectangle<int> lampBounds (const LampSpec& l)
{
    return { l.centreX - lampSide / 2, l.centreY - lampSide / 2, lampSide, lampSide };
}

// The 34 x 34 depth dial sits on top of the knob's LFO arc, 0.66 x the knob's
// size above its centre.
inline juce::Rectangle<int> depthDialBounds (juce::Rectangle<int> knobCore)
{
    const int cx = knobCore.getX() + knobCore.getWidth() / 2;
    const int cy = knobCore.getY() + knobCore.getHeight() / 2;
    const float lift = (float) knobCore.getWidth() * 0.5f * 1.32f;
    return { cx - 17, juce::roundToInt ((float) cy - lift) - 17, 34, 34 };
}

// The editor's first size: as large as the face but no taller than the
// screen's user area less 90 px; full size when no display is known.
inline juce::Point<int> firstEditorSize (std::optional<int> userAreaHeight)
{
    double scale = 1.0;
    if (userAreaHeight.has_value())
        scale = std::min (1.0, ((double) *userAreaHeight - 90.0) / (double) faceHeight);
    return { (int) ((double) faceWidth * scale), (int) ((double) faceHeight * scale) };
}

constexpr double aspectRatio = (double) faceWidth / (double) faceHeight;
constexpr int minimumWidth = 720, minimumHeight = 516, maximumWidth = 1920, maximumHeight = 1376;

} // namespace qv::ui::layout
