#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qv::ui
{
// The installed font family names, enumerated once per process (slow on every platform).
const juce::StringArray& installedFontFamilies();

// False for every name while "QUORVANE_FONT_FALLBACK" is set and not empty;
// otherwise an exact, case-sensitive match against the installed families.
bool isFontFamilyInstalled (const juce::String& family);

// The shared embedded Jost typeface: medium (bold false) or bold.
juce::Typeface::Ptr getEmbeddedTypeface (bool bold);

// An embedded font whose height is height * factor / 0.484, so its letters
// match the size of the preferred system family at that height.
juce::Font getEmbeddedFont (bool bold, float height, float factor, float horizontalScale);

// The four text roles of the editor; heights in face pixels.
juce::Font getCondensedExtraBoldFont (float height);
juce::Font getCondensedMediumFont (float height);
juce::Font getCondensedDemiBoldFont (float height);
juce::Font getMediumFont (float height);

// One font role: the system family it prefers and the embedded stand-in.
struct FontRole
{
    const char* family;
    const char* style;
    bool embeddedBold;
    float factor;
    float horizontalScale;
};

// The role's font with the installed answer given; the getters pass their cached one.
juce::Font makeRoleFont (const FontRole& role, bool familyInstalled, float height);

// Draws text with extra letter spacing (a proportion of the font height),
// using and afterwards restoring the context's current font.
void drawTrackedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                      juce::Justification justification, float extraLetterSpacing);

// The dark rounded ground shared by the displays and the information panel.
void paintDisplayBackground (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize);
} // namespace qv::ui
