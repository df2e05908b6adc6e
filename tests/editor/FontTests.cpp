/*
 * Checks the editor's font helpers: the shared embedded typefaces and their glyph coverage, how
 * embedded fallbacks scale their height, exact family matching, and how each font role chooses
 * between a system family and the embedded face. The probe test checks the role getters against
 * this process's environment, and the fallback test reruns only that probe in child processes with
 * the override variable set to a value and set but empty. Two rendering tests draw into off-screen
 * images and measure ink columns, for tracked text and the left arrow. Two more sample pixels of
 * the display background.
 */
#include "editor/Fonts.h"

#include <gtest/gtest.h>

namespace
{
// One font role as this test expects it: the getter under test, the family it prefers, whether its
// embedded fallback is the bold face, and the factor and horizontal scale that fallback takes.
struct Getter
{
    const char* name;
    juce::Font (*get) (float);
    const char* family;
    bool bold;
    // Multiplied by the requested height and divided by 0.484 to give the embedded height, as the
    // probe computes it.
    float factor;
    // Only checked on the embedded branch; the system-family branch of the probe checks name and
    // height alone.
    float horizontalScale;
};

// The role table, written out independently of the one the getters use.
const Getter getters[] = {
    { "CondensedExtraBold", qv::ui::getCondensedExtraBoldFont, "Futura", true, 0.597f, 0.772f },
    { "CondensedMedium", qv::ui::getCondensedMediumFont, "Avenir Next Condensed", false, 0.518f, 0.74f },
    { "CondensedDemiBold", qv::ui::getCondensedDemiBoldFont, "Avenir Next Condensed", true, 0.518f, 0.722f },
    { "Medium", qv::ui::getMediumFont, "Avenir Next", false, 0.518f, 1.0f },
};

// Reads an empty default, so an unset variable and one set to empty both count as not forced,
// which the child-process test relies on.
bool fallbackForcedHere()
{
    return juce::SystemStats::getEnvironmentVariable ("QUORVANE_FONT_FALLBACK", {}).isNotEmpty();
}

// Compares typefaces by pointer, which holds only because getEmbeddedTypeface hands out one shared
// instance per weight; what labels any failure.
void expectEmbedded (const juce::Font& font, bool bold, float height, float horizontalScale, const char* what)
{
    EXPECT_EQ (font.getTypefacePtr(), qv::ui::getEmbeddedTypeface (bold)) << what;
    EXPECT_NEAR (font.getHeight(), height, 1.0e-3f) << what;
    EXPECT_NEAR (font.getHorizontalScale(), horizontalScale, 1.0e-6f) << what;
}

// The leftmost and rightmost columns holding any ink.
juce::Range<int> inkColumns (const juce::Image& image)
{
    int first = image.getWidth(), last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                first = juce::jmin (first, x);
                last = juce::jmax (last, x);
            }
    // Any pixel with nonzero alpha counts, faint antialiasing included; the end is exclusive,
    // hence last + 1.
    return { first, last + 1 };
}
} // namespace

// A second call for the same weight must return the same pointer, which is what lets
// expectEmbedded compare typefaces by identity.
TEST (FontEmbedded, TypefacesAreJostAndShared)
{
    auto medium = qv::ui::getEmbeddedTypeface (false);
    auto bold = qv::ui::getEmbeddedTypeface (true);
    ASSERT_NE (medium, nullptr);
    ASSERT_NE (bold, nullptr);
    EXPECT_NE (medium, bold);
    EXPECT_EQ (medium, qv::ui::getEmbeddedTypeface (false));
    EXPECT_TRUE (medium->getName().containsIgnoreCase ("Jost")) << medium->getName();
    EXPECT_TRUE (bold->getName().containsIgnoreCase ("Jost")) << bold->getName();
}

TEST (FontEmbedded, CoversTheEditorsNonAsciiTexts)
{
    // Chevrons, middle dot, one half and times, as the editor builds them from UTF-8.
    const auto text = juce::String::fromUTF8 ("\xe2\x80\xb9\xe2\x80\xba\xc2\xb7\xc2\xbd\xc3\x97");
    // The bytes must decode to five characters, or the glyph check below would test the wrong
    // text.
    ASSERT_EQ (text.length(), 5);
    for (bool bold : { false, true })
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        qv::ui::getEmbeddedTypeface (bold)->getGlyphPositions (text, glyphs, offsets);
        ASSERT_EQ (glyphs.size(), 5);
        // Glyph index 0 is a font's missing-glyph slot, so a nonzero index means the embedded face
        // draws that character.
        for (int i = 0; i < glyphs.size(); ++i)
            EXPECT_NE (glyphs[i], 0) << "character " << i << (bold ? " bold" : " medium");
    }
}

TEST (FontEmbedded, HeightIsScaledToThePreferredFamilysSize)
{
    // 12 x 0.518 / 0.484 and 20 x 0.597 / 0.484.
    expectEmbedded (qv::ui::getEmbeddedFont (true, 12.0f, 0.518f, 0.722f), true, 12.843f, 0.722f, "demi bold 12");
    expectEmbedded (qv::ui::getEmbeddedFont (true, 20.0f, 0.597f, 0.772f), true, 24.669f, 0.772f, "extra bold 20");
    // 10 x 0.518 / 0.484 = 10.702; a horizontal scale of 1.0 passes through unchanged.
    expectEmbedded (qv::ui::getEmbeddedFont (false, 10.0f, 0.518f, 1.0f), false, 10.702f, 1.0f, "medium 10");
}

// Case variants are only checked when they are not installed families in their own right, and the
// test skips when no family exists or the fallback is forced, since then nothing reads as
// installed.
TEST (FontFamilies, MatchIsExactAndCaseSensitive)
{
    const auto& families = qv::ui::installedFontFamilies();
    EXPECT_FALSE (qv::ui::isFontFamilyInstalled ("No Such Family Anywhere"));
    if (families.isEmpty() || fallbackForcedHere())
        GTEST_SKIP() << "needs an installed family and no forced fallback";

    const auto family = families[0];
    EXPECT_TRUE (qv::ui::isFontFamilyInstalled (family));
    if (! families.contains (family.toUpperCase()))
        EXPECT_FALSE (qv::ui::isFontFamilyInstalled (family.toUpperCase()));
    if (! families.contains (family.toLowerCase()))
        EXPECT_FALSE (qv::ui::isFontFamilyInstalled (family.toLowerCase()));
}

// makeRoleFont takes the installed flag as an argument, so both branches are checked on any
// machine. Installed gives the named family and style at the requested height with scale 1.0. Not
// installed gives the bold embedded face, because the role's bold flag is true, at 12 x 0.518 /
// 0.484 = 12.843 with the role's 0.722 scale.
TEST (FontRoles, InstalledFamilyGivesTheSystemFontOtherwiseTheEmbeddedOne)
{
    const qv::ui::FontRole role { "Some Family", "Demi Bold", true, 0.518f, 0.722f };
    const auto system = qv::ui::makeRoleFont (role, true, 12.0f);
    EXPECT_EQ (system.getTypefaceName(), "Some Family");
    EXPECT_EQ (system.getTypefaceStyle(), "Demi Bold");
    EXPECT_FLOAT_EQ (system.getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (system.getHorizontalScale(), 1.0f);

    expectEmbedded (qv::ui::makeRoleFont (role, false, 12.0f), true, 12.843f, 0.722f, "not installed");
}

// Runs in this process with whatever the environment holds, and again in
// child processes below with the variable set, and set but empty.
TEST (FontFallbackProbe, GettersFollowTheEnvironment)
{
    const bool forced = fallbackForcedHere();
    for (const auto& g : getters)
    {
        // installed comes from the raw family list, so isFontFamilyInstalled must agree with it
        // only while the fallback is not forced.
        const bool installed = qv::ui::installedFontFamilies().contains (g.family);
        EXPECT_EQ (qv::ui::isFontFamilyInstalled (g.family), installed && ! forced) << g.name;

        const auto font = g.get (20.0f);
        if (forced || ! installed)
        {
            // For the extra bold role: 20 x 0.597 / 0.484 = 24.669.
            expectEmbedded (font, g.bold, 20.0f * g.factor / 0.484f, g.horizontalScale, g.name);
        }
        else
        {
            EXPECT_EQ (font.getTypefaceName(), g.family) << g.name;
            EXPECT_FLOAT_EQ (font.getHeight(), 20.0f) << g.name;
        }
    }

    // The forced flag must hide even a family the list shows as installed.
    const auto& families = qv::ui::installedFontFamilies();
    if (! families.isEmpty())
        EXPECT_EQ (qv::ui::isFontFamilyInstalled (families[0]), ! forced);
}

// Each child must exit with 0 and report one passed test, so the probe ran rather than being
// skipped or filtered away; the empty setting must then behave exactly like an unset variable.
TEST (FontFallback, EnvironmentVariableForcesEmbeddedFacesOnlyWhenNotEmpty)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    for (const char* setting : { "QUORVANE_FONT_FALLBACK=1", "QUORVANE_FONT_FALLBACK=" })
    {
        juce::ChildProcess child;
        // env sets the variable for the child alone, leaving this process's environment as it was.
        ASSERT_TRUE (child.start (juce::StringArray { "/usr/bin/env", setting, self, "--gtest_filter=FontFallbackProbe.*" }));
        const auto output = child.readAllProcessOutput();
        EXPECT_EQ (child.getExitCode(), 0u) << setting << "\n"
                                            << output;
        EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << setting << "\n"
                                                              << output;
    }
}

TEST (FontTracking, WidensTheTextAndRestoresTheFont)
{
    // Besides the ink width, each draw checks that drawTrackedText leaves the context's font
    // unchanged, with no extra kerning left behind.
    auto draw = [] (float spacing) {
        juce::Image image (juce::Image::ARGB, 300, 40, true);
        juce::Graphics g (image);
        const auto font = qv::ui::getEmbeddedFont (true, 20.0f, 0.518f, 1.0f);
        g.setFont (font);
        g.setColour (juce::Colours::black);
        qv::ui::drawTrackedText (g, "SPACING", { 0, 0, 300, 40 }, juce::Justification::centredLeft, spacing);
        EXPECT_TRUE (g.getCurrentFont() == font);
        EXPECT_FLOAT_EQ (g.getCurrentFont().getExtraKerningFactor(), 0.0f);
        return inkColumns (image);
    };

    const auto plain = draw (0.0f);
    const auto tracked = draw (0.15f);
    ASSERT_GT (plain.getLength(), 20);
    // Six gaps of 0.15 x the font height, give or take a pixel per gap.
    const auto height = 20.0f * 0.518f / 0.484f;
    // The height is 20 x 0.518 / 0.484 = 21.40, so the expected widening is 6 x 0.15 x 21.40,
    // about 19.3 pixels, with six pixels of slack.
    EXPECT_NEAR (tracked.getLength() - plain.getLength(), 6 * 0.15f * height, 6.0f);
}

TEST (FontDisplayBackground, DarkGroundLighterAtTheTopWithAnOpenCorner)
{
    juce::Image image (juce::Image::ARGB, 200, 100, true);
    {
        juce::Graphics g (image);
        qv::ui::paintDisplayBackground (g, { 0, 0, 200, 100 }, 10.0f);
    }
    // The corner pixel must stay fully transparent, so the rounded corner leaves it unpainted.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    const auto upper = image.getPixelAt (100, 30);
    const auto lower = image.getPixelAt (100, 90);
    EXPECT_EQ (upper.getAlpha(), 255);
    EXPECT_GT (upper.getBrightness(), lower.getBrightness());
    // Within the dusk-to-navy gradient, plus a faint sheen above.
    EXPECT_NEAR (lower.getRed(), 0x12, 3);
    // Blue is expected a tenth of the way from 0x29 toward 0x40, within four.
    EXPECT_NEAR (lower.getBlue(), 0x29 + (0x40 - 0x29) * 0.1, 4);
    // The shade darkens the first ten pixels below the inner top.
    EXPECT_LT (image.getPixelAt (100, 3).getBrightness(), upper.getBrightness());
}

TEST (FontDisplayBackground, LowAreaDrawsOnlyTheGroundAndRim)
{
    juce::Image image (juce::Image::ARGB, 100, 3, true);
    {
        juce::Graphics g (image);
        qv::ui::paintDisplayBackground (g, { 0, 0, 100, 3 }, 1.0f);
    }
    // The middle row lies between the rim's two edges: bare ground, no gradient.
    EXPECT_EQ (image.getPixelAt (50, 1), juce::Colour (0xff0b0e19));
    // The top row lies on the rim, which must be brighter than the bare ground below it.
    EXPECT_GT (image.getPixelAt (50, 0).getBrightness(), image.getPixelAt (50, 1).getBrightness());
}

// The embedded faces have no U+2190; the inside panel's "LOOP ← WET" must still show its arrow.
TEST (FontTracking, LeftArrowIsDrawnWhateverTheTypeface)
{
    const auto arrow = juce::String::fromUTF8 ("\xe2\x86\x90");
    juce::Image image (juce::Image::ARGB, 80, 40, true);
    {
        juce::Graphics g (image);
        g.setFont (qv::ui::getEmbeddedFont (true, 20.0f, 0.518f, 0.722f));
        g.setColour (juce::Colours::black);
        qv::ui::drawTrackedText (g, arrow, { 0, 0, 80, 40 }, juce::Justification::centred, 0.1f);
    }

    // The shaft: one row of the ink holds a run at least half the ink's width, and the head is at its left.
    int first = image.getWidth(), last = -1;
    // Only alpha above 100 counts, so faint antialiasing does not widen the measured range.
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 100)
                first = juce::jmin (first, x), last = juce::jmax (last, x);
    const juce::Range<int> columns (first, last + 1);
    ASSERT_GT (columns.getLength(), 6);
    int longestRun = 0, rowOfRun = -1;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        int run = 0;
        for (int x = columns.getStart(); x < columns.getEnd(); ++x)
        {
            // The run resets at every gap; the longest run and its row locate the shaft.
            run = image.getPixelAt (x, y).getAlpha() > 100 ? run + 1 : 0;
            if (run > longestRun)
                longestRun = run, rowOfRun = y;
        }
    }
    EXPECT_GE (longestRun, columns.getLength() / 2);
    int inkAboveLeft = 0, inkAboveRight = 0;
    const int third = columns.getLength() / 3;
    // Rows above the shaft, stopping one short of it so that its own antialiased edge is not
    // counted. Ink must appear over the left third, where the head rises, and none over the right
    // third, so the arrow points left.
    for (int y = 0; y < rowOfRun - 1; ++y)
        for (int dx = 0; dx < third; ++dx)
        {
            inkAboveLeft += image.getPixelAt (columns.getStart() + dx, y).getAlpha() > 60 ? 1 : 0;
            inkAboveRight += image.getPixelAt (columns.getEnd() - 1 - dx, y).getAlpha() > 60 ? 1 : 0;
        }
    EXPECT_GT (inkAboveLeft, 0);
    EXPECT_EQ (inkAboveRight, 0);
}
