/*
 * Picks the fonts for the editor's four text roles and draws text and display grounds with them.
 * Each role getter checks once whether its preferred system family is installed, unless the
 * fallback environment variable is set, and caches that answer. Without the family it builds a
 * font from the embedded Jost medium or bold typeface, scaled so its letters match the preferred
 * family's size. The embedded typefaces are created on first use and then shared. drawTrackedText
 * adds letter spacing to the context's current font and, because the embedded faces lack U+2190,
 * draws each left arrow as a stroked path between runs of text.
 */
#include "editor/Fonts.h"

#include "editor/Palette.h"

#include <BinaryData.h>

namespace qv::ui
{
namespace
{
// The embedded faces are drawn at this proportion of the preferred families' size.
constexpr float embeddedHeightDivisor = 0.484f;

constexpr FontRole condensedExtraBold { "Futura", "Condensed ExtraBold", true, 0.597f, 0.772f };
constexpr FontRole condensedMedium { "Avenir Next Condensed", "Medium", false, 0.518f, 0.74f };
constexpr FontRole condensedDemiBold { "Avenir Next Condensed", "Demi Bold", true, 0.518f, 0.722f };
// A horizontal scale of 1.0 leaves the embedded face at its own width; the three condensed roles
// narrow it to between 72% and 77%.
constexpr FontRole medium { "Avenir Next", "Medium", false, 0.518f, 1.0f };

struct EmbeddedTypefaces
{
    // Each typeface is built from the font data compiled into the binary when the struct is
    // constructed.
    juce::Typeface::Ptr medium = juce::Typeface::createSystemTypefaceFor (BinaryData::Jost500Medium_ttf, (size_t) BinaryData::Jost500Medium_ttfSize);
    juce::Typeface::Ptr bold = juce::Typeface::createSystemTypefaceFor (BinaryData::Jost700Bold_ttf, (size_t) BinaryData::Jost700Bold_ttfSize);
};

const EmbeddedTypefaces& embeddedTypefaces()
{
    // A function-local static, so both typefaces are created on the first call only, and C++ makes
    // that first construction thread-safe.
    static const EmbeddedTypefaces typefaces;
    return typefaces;
}

// U+2190, which the embedded faces lack: drawn as a path wherever it appears.
constexpr juce::juce_wchar leftArrow = 0x2190;

// The arrow's advance is its drawn width, 0.62 of the height scaled horizontally, plus the
// tracking that drawTrackedText adds after each glyph. At height 10, scale 1 and kerning 0.1 it is
// 10 * (0.62 + 0.1) = 7.2.
float arrowAdvance (const juce::Font& font)
{
    return font.getHeight() * (0.62f * font.getHorizontalScale() + font.getExtraKerningFactor());
}

// Strokes the shaft from 92% to 8% of the glyph width, 0.3 of the height above the baseline, then
// two head strokes of 0.17 of the height meeting at the left tip. The stroke is never thinner than
// one pixel.
void drawLeftArrow (juce::Graphics& g, const juce::Font& font, float x, float baseline)
{
    const float h = font.getHeight();
    const float width = 0.62f * h * font.getHorizontalScale();
    const float left = x + 0.08f * width, right = x + width * 0.92f;
    const float y = baseline - 0.3f * h, head = 0.17f * h;
    juce::Path arrow;
    arrow.startNewSubPath (right, y);
    arrow.lineTo (left, y);
    arrow.startNewSubPath (left + head, y - head);
    arrow.lineTo (left, y);
    arrow.lineTo (left + head, y + head);
    g.strokePath (arrow, juce::PathStrokeType (std::max (1.0f, 0.085f * h), juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
}

// One line of text with its arrows drawn as paths, placed as drawText would place the whole line.
void drawTextWithArrows (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                         juce::Justification justification)
{
    // Splitting on the arrow alone, with no quote characters, leaves one piece more than there are
    // arrows, which is why the total counts size minus one advances.
    juce::StringArray pieces;
    pieces.addTokens (text, juce::String::charToString (leftArrow), {});
    float total = arrowAdvance (font) * (float) (pieces.size() - 1);
    for (auto& piece : pieces)
        total += font.getStringWidthFloat (piece);

    float x = area.getX();
    // Places the whole line the way drawText would: centred, right-aligned, or otherwise from the
    // left edge.
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x = area.getCentreX() - total * 0.5f;
    else if (justification.testFlags (juce::Justification::right))
        x = area.getRight() - total;

    // Vertically centred unless the top or bottom flag is set; the baseline then lies one ascent
    // below that top.
    float top = area.getCentreY() - font.getHeight() * 0.5f;
    if (justification.testFlags (juce::Justification::top))
        top = area.getY();
    else if (justification.testFlags (juce::Justification::bottom))
        top = area.getBottom() - font.getHeight();
    const float baseline = top + font.getAscent();

    for (int i = 0; i < pieces.size(); ++i)
    {
        // Every piece after the first is preceded by the arrow its split removed.
        if (i > 0)
        {
            drawLeftArrow (g, font, x, baseline);
            x += arrowAdvance (font);
        }
        const float w = font.getStringWidthFloat (pieces[i]);
        // Only the drawing position is rounded; x keeps accumulating in floats, so rounding does
        // not drift along the line.
        g.drawSingleLineText (pieces[i], juce::roundToInt (x), juce::roundToInt (baseline));
        x += w;
    }
}

bool isFallbackForced()
{
    // Read once per process: any non-empty value forces the embedded faces, and changing the
    // variable later has no effect.
    static const bool forced = juce::SystemStats::getEnvironmentVariable ("QUORVANE_FONT_FALLBACK", {}).isNotEmpty();
    return forced;
}
} // namespace

const juce::StringArray& installedFontFamilies()
{
    static const juce::StringArray families = juce::Font::findAllTypefaceNames();
    return families;
}

bool isFontFamilyInstalled (const juce::String& family)
{
    const bool forced = isFallbackForced();
    const auto& families = installedFontFamilies();
    return ! forced && families.contains (family, false);
}

juce::Typeface::Ptr getEmbeddedTypeface (bool bold)
{
    const auto& typefaces = embeddedTypefaces();
    return bold ? typefaces.bold : typefaces.medium;
}

juce::Font getEmbeddedFont (bool bold, float height, float factor, float horizontalScale)
{
    juce::Font font (getEmbeddedTypeface (bold));
    font.setHeight (height * factor / embeddedHeightDivisor);
    font.setHorizontalScale (horizontalScale);
    return font;
}

juce::Font makeRoleFont (const FontRole& role, bool familyInstalled, float height)
{
    if (familyInstalled)
        return juce::Font (role.family, role.style, height);

    return getEmbeddedFont (role.embeddedBold, height, role.factor, role.horizontalScale);
}

juce::Font getCondensedExtraBoldFont (float height)
{
    // The installed check is cached per role on the first call, so it is only ever made once for
    // each role.
    static const bool installed = isFontFamilyInstalled (condensedExtraBold.family);
    return makeRoleFont (condensedExtraBold, installed, height);
}

juce::Font getCondensedMediumFont (float height)
{
    static const bool installed = isFontFamilyInstalled (condensedMedium.family);
    return makeRoleFont (condensedMedium, installed, height);
}

juce::Font getCondensedDemiBoldFont (float height)
{
    static const bool installed = isFontFamilyInstalled (condensedDemiBold.family);
    return makeRoleFont (condensedDemiBold, installed, height);
}

juce::Font getMediumFont (float height)
{
    static const bool installed = isFontFamilyInstalled (medium.family);
    return makeRoleFont (medium, installed, height);
}

void drawTrackedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                      juce::Justification justification, float extraLetterSpacing)
{
    // The caller's font is kept and restored, so the extra spacing never leaks into later drawing.
    const auto kept = g.getCurrentFont();
    auto tracked = kept;
    tracked.setExtraKerningFactor (extraLetterSpacing);
    g.setFont (tracked);
    if (text.containsChar (leftArrow))
        drawTextWithArrows (g, tracked, text, area, justification);
    else
        g.drawText (text, area, justification, false);
    g.setFont (kept);
}

// Paints in layers: a near-black rounded fill of the whole area, then an area inset by 2 px on
// each side filled with a top-to-bottom gradient, a dark shadow fading out over its top 10 px, and
// a faint white sheen over its upper 42%. A 1 px white outline drawn on half-pixel edges comes
// last. For a 100 by 40 area with corner 6, the inner area is 96 by 36 with corner 4.5 and a sheen
// 15.12 px tall. The clamps keep sizes and corners from going negative on tiny areas.
void paintDisplayBackground (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    const juce::Rectangle<float> inner (x + 2.0f, y + 2.0f, juce::jmax (w - 4.0f, 0.0f), juce::jmax (h - 4.0f, 0.0f));
    const auto innerCorner = juce::jmax (cornerSize - 1.5f, 0.0f);

    g.setColour (juce::Colour (0xff0b0e19));
    g.fillRoundedRectangle (area, cornerSize);

    if (! inner.isEmpty())
    {
        g.setGradientFill (juce::ColourGradient (palette::dusk, inner.getX(), inner.getY(),
                                                 palette::navy, inner.getX(), inner.getBottom(), false));
        g.fillRoundedRectangle (inner, innerCorner);

        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 115), inner.getX(), inner.getY(),
                                                 juce::Colours::transparentBlack, inner.getX(), inner.getY() + 10.0f, false));
        g.fillRoundedRectangle (inner, innerCorner);

        juce::Path sheen;
        sheen.addRoundedRectangle (inner.getX(), inner.getY(), inner.getWidth(), juce::jmax (0.42f * inner.getHeight(), 0.0f), innerCorner);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 6));
        g.fillPath (sheen);
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 20));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), cornerSize, 1.0f);
}
} // namespace qv::ui
