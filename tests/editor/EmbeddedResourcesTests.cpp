/*
 * Checks the resources compiled into the binary and the artwork decoded from them. A table lists
 * every image with its pixel size. Each image is looked up through BinaryData by its name plus a
 * _png suffix, checked for the PNG signature, then decoded through qv::ui::getEmbeddedImage and
 * measured. Local helpers recompute the lookup's name hash, average a rectangle of pixels and
 * measure RGB distance, so later tests can probe how the lookup behaves and sample the knob, lamp
 * and face pictures at chosen points. The two typefaces are checked as raw bytes and by loading
 * one.
 */
#include "editor/EmbeddedImages.h"
#include "editor/Palette.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cstring>

namespace
{
// One row of the expected table: a name in the form getEmbeddedImage takes, without the _png
// suffix, and the decoded width and height in pixels.
struct ImageSize
{
    const char* name;
    int width, height;
};

// Forty pictures, which together with the two typefaces make the 42 resources counted in the first
// test. The face at 2400 by 1720 pixels is why the face tests below multiply their face-unit
// rectangles by 2.
const ImageSize embeddedImages[] = {
    { "face", 2400, 1720 },
    { "knob_blue_78", 248, 248 },
    { "knob_cream_78", 248, 248 },
    { "knob_vermilion_78", 248, 248 },
    { "knob_mint_56", 178, 178 },
    { "knob_pink_56", 178, 178 },
    { "knob_sun_56", 178, 178 },
    { "knob_violet_56", 178, 178 },
    { "knob_cream_46", 146, 146 },
    { "knob_teal_46", 146, 146 },
    { "knob_ink_116", 370, 370 },
    { "knob_ink_22", 70, 70 },
    { "gloss_116", 370, 370 },
    { "gloss_78", 248, 248 },
    { "gloss_56", 178, 178 },
    { "gloss_46", 146, 146 },
    { "gloss_22", 70, 70 },
    { "button_50_up", 150, 150 },
    { "button_50_down", 150, 150 },
    { "button_40_up", 120, 120 },
    { "button_40_down", 120, 120 },
    { "dip_up", 28, 60 },
    { "dip_down", 28, 60 },
    { "toggle_0", 120, 120 },
    { "toggle_1", 120, 120 },
    { "toggle_2", 120, 120 },
    { "led_blue_on", 70, 70 },
    { "led_blue_off", 70, 70 },
    { "led_mint_on", 70, 70 },
    { "led_mint_off", 70, 70 },
    { "led_pink_on", 70, 70 },
    { "led_pink_off", 70, 70 },
    { "led_teal_on", 70, 70 },
    { "led_teal_off", 70, 70 },
    { "led_vermilion_on", 70, 70 },
    { "led_vermilion_off", 70, 70 },
    { "led_violet_on", 70, 70 },
    { "led_violet_off", 70, 70 },
    { "led_sun_on", 70, 70 },
    { "led_sun_off", 70, 70 },
};

// Compared byte for byte against the start of each image resource.
const unsigned char pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

// The lookup's documented hash, written out independently of the generated code.
int32_t nameHash (const char* name)
{
    // Unsigned arithmetic lets the multiply wrap modulo 2^32 without undefined behaviour. The
    // result is reinterpreted as signed only when it is returned.
    uint32_t h = 0;
    for (auto* p = name; *p != 0; ++p)
        h = h * 31u + (uint32_t) (int32_t) (signed char) *p;
    return (int32_t) h;
}

// Mean colour of a rectangle of pixels, alpha ignored.
juce::Colour meanColour (const juce::Image& image, juce::Rectangle<int> area)
{
    // The sums are doubles so that a large area cannot overflow them. The mean is truncated to 8
    // bits per channel.
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x, ++n)
        {
            const auto c = image.getPixelAt (x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
        }
    return juce::Colour ((juce::uint8) (r / n), (juce::uint8) (g / n), (juce::uint8) (b / n));
}

// Euclidean distance in RGB: 0 for equal colours and about 441.7 for black against white. Alpha
// plays no part.
float distance (juce::Colour a, juce::Colour b)
{
    const auto dr = (float) a.getRed() - (float) b.getRed();
    const auto dg = (float) a.getGreen() - (float) b.getGreen();
    const auto db = (float) a.getBlue() - (float) b.getBlue();
    return std::sqrt (dr * dr + dg * dg + db * db);
}

} // namespace

TEST (EmbeddedResources, EveryImageResolvesAndDecodesAtItsPixelSize)
{
    // The count makes the test fail if a resource is added or removed without the table above
    // being updated.
    EXPECT_EQ (BinaryData::namedResourceListSize, 42);
    for (const auto& expected : embeddedImages)
    {
        // Resource identifiers carry a _png suffix that the names used by getEmbeddedImage leave
        // off.
        const auto identifier = juce::String (expected.name) + "_png";
        int size = 0;
        const auto* data = BinaryData::getNamedResource (identifier.toRawUTF8(), size);
        ASSERT_NE (data, nullptr) << identifier;
        // The size must exceed the signature so that the memcmp below reads only inside the
        // resource.
        ASSERT_GT (size, (int) sizeof (pngSignature)) << identifier;
        EXPECT_EQ (std::memcmp (data, pngSignature, sizeof (pngSignature)), 0) << identifier;

        // Decoding goes through the UI lookup rather than the raw bytes, so its name handling is
        // covered as well.
        const auto image = qv::ui::getEmbeddedImage (expected.name);
        ASSERT_TRUE (image.isValid()) << expected.name;
        EXPECT_EQ (image.getWidth(), expected.width) << expected.name;
        EXPECT_EQ (image.getHeight(), expected.height) << expected.name;
        // Every picture must keep an alpha channel, because the knob and lamp tests below sample
        // alpha.
        EXPECT_TRUE (image.hasAlphaChannel()) << expected.name;
    }
}

TEST (EmbeddedResources, LookupFollowsTheNameHashAlone)
{
    // Pins the helper to the value the lookup uses for this name, so that the collision below
    // means something.
    EXPECT_EQ (nameHash ("face_png"), 497041735);

    int size = -1;
    const auto* face = BinaryData::getNamedResource ("face_png", size);
    ASSERT_NE (face, nullptr);
    // The reported size must be the full length of the resource.
    EXPECT_EQ (size, BinaryData::face_pngSize);

    // Raising one byte by 1 and lowering the next by 31 keeps the hash, so a
    // different spelling lands on the same resource: no name comparison follows.
    ASSERT_EQ (nameHash ("gBce_png"), nameHash ("face_png"));
    // In a name of length n, the first two characters weigh 31^(n-1) and 31^(n-2). Adding 1 to the
    // first adds 31^(n-1), and taking 31 from the second removes exactly the same amount.
    int collidingSize = -1;
    EXPECT_EQ (BinaryData::getNamedResource ("gBce_png", collidingSize), face);
    EXPECT_EQ (collidingSize, size);

    // Empty, unsuffixed, wrongly suffixed and bare typeface names all miss. size is preset to -1
    // so the check proves the lookup writes 0 on a miss.
    for (const char* missing : { "", "face", "face.png", "Jost500Medium" })
    {
        size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (missing, size), nullptr) << missing;
        EXPECT_EQ (size, 0) << missing;
    }
    size = -1;
    // A null name is also a miss, and it also resets size to 0.
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (EmbeddedResources, HyphenatedNamesAndSharedDecodes)
{
    // Hyphens in a name are accepted in place of underscores, and both spellings return equal
    // images.
    const auto plain = qv::ui::getEmbeddedImage ("knob_blue_78");
    const auto hyphenated = qv::ui::getEmbeddedImage ("knob-blue-78");
    ASSERT_TRUE (hyphenated.isValid());
    EXPECT_EQ (hyphenated, plain); // same pixel data: one decode, cached
    EXPECT_EQ (qv::ui::getEmbeddedImage ("led-teal-on"), qv::ui::getEmbeddedImage ("led_teal_on"));

    // Two loads of one lamp share a single decoded image.
    const auto first = qv::ui::getEmbeddedImage ("led_teal_on");
    // Pointer equality of the pixel data below shows that the two Image handles share storage.
    const auto second = qv::ui::getEmbeddedImage ("led_teal_on");
    EXPECT_EQ (first, second);
    EXPECT_EQ (first.getPixelData(), second.getPixelData());
}

TEST (EmbeddedResources, NonImagesAndUnknownNamesGiveNullImages)
{
    // Each of these names has no image: a typeface identifier, its file-style name, an identifier
    // that already carries _png, a knob size that is not drawn, and a lamp without its on/off
    // suffix.
    for (const char* name : { "", "Jost500Medium", "Jost-500-Medium", "face_png", "knob_blue_79", "led_mint" })
        EXPECT_FALSE (qv::ui::getEmbeddedImage (name).isValid()) << name;
}

TEST (EmbeddedResources, BothTypefacesAreEmbeddedTrueTypeFiles)
{
    for (const char* identifier : { "Jost500Medium_ttf", "Jost700Bold_ttf" })
    {
        int size = 0;
        // The resource comes back as a char pointer. The double cast views it as unsigned bytes
        // for memcmp.
        const auto* data = static_cast<const unsigned char*> (static_cast<const void*> (BinaryData::getNamedResource (identifier, size)));
        ASSERT_NE (data, nullptr) << identifier;
        // More than 4096 bytes rules out an empty or cut-short font resource.
        ASSERT_GT (size, 4096) << identifier;
        const unsigned char sfntVersion[] = { 0, 1, 0, 0 };
        EXPECT_EQ (std::memcmp (data, sfntVersion, 4), 0) << identifier;
        // The original file names keep the hyphens that the identifiers drop.
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (identifier),
                      juce::String (identifier).startsWith ("Jost500") ? "Jost-500-Medium.ttf" : "Jost-700-Bold.ttf");
    }
    // A non-null result shows that JUCE can build a typeface from the embedded bold font in
    // memory.
    EXPECT_NE (juce::Typeface::createSystemTypefaceFor (BinaryData::Jost700Bold_ttf, (size_t) BinaryData::Jost700Bold_ttfSize), nullptr);
}

// The knob pictures leave the ring of scale dots (0.375 of the side) clear and
// keep a solid body in the middle; the widgets draw their scale under them.
TEST (EmbeddedArtwork, KnobBodiesLeaveTheScaleVisible)
{
    // All eleven knob pictures. Each is square, so its width serves as the side.
    for (const char* name : { "knob_blue_78", "knob_cream_78", "knob_vermilion_78", "knob_mint_56", "knob_pink_56", "knob_sun_56",
                              "knob_violet_56", "knob_cream_46", "knob_teal_46", "knob_ink_116", "knob_ink_22" })
    {
        const auto image = qv::ui::getEmbeddedImage (name);
        ASSERT_TRUE (image.isValid()) << name;
        const auto side = image.getWidth();
        const auto c = side / 2;
        // The centre must be fully opaque and the corner fully transparent.
        EXPECT_EQ (image.getPixelAt (c, c).getAlpha(), 255) << name;
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << name;

        // For a 248-pixel knob the radius is round(93.0) = 93, so the four samples fall at x or y
        // = 31 and 217 around the centre 124. Each sample must stay below alpha 40.
        const auto dotRadius = juce::roundToInt (0.375 * side);
        for (const auto& [dx, dy] : { std::pair { -1, 0 }, { 1, 0 }, { 0, -1 }, { 0, 1 } })
            EXPECT_LT (image.getPixelAt (c + dx * dotRadius, c + dy * dotRadius).getAlpha(), 40) << name;
    }
}

TEST (EmbeddedArtwork, LitLampsAreBrighterAndGlow)
{
    for (const char* colour : { "blue", "mint", "pink", "teal", "vermilion", "violet", "sun" })
    {
        const auto on = qv::ui::getEmbeddedImage ("led_" + juce::String (colour) + "_on");
        const auto off = qv::ui::getEmbeddedImage ("led_" + juce::String (colour) + "_off");
        ASSERT_TRUE (on.isValid() && off.isValid()) << colour;
        // Pixel (35, 35) is the centre of the 70 by 70 lamp. The lit lamp must be brighter than
        // the unlit one by more than 0.2 on JUCE's 0 to 1 brightness scale.
        EXPECT_GT (on.getPixelAt (35, 35).getBrightness(), off.getPixelAt (35, 35).getBrightness() + 0.2f) << colour;
        // The glow reaches beyond the bezel; the unlit lamp has only its shadow there.
        EXPECT_GT (on.getPixelAt (35, 8).getAlpha(), off.getPixelAt (35, 8).getAlpha()) << colour;
    }
}

// The face's header bands sit where the face prints the section titles: the
// top 30 units of each section are tinted in its colour more than the body.
TEST (EmbeddedArtwork, FaceCarriesTheSectionBandsWhereTheHeadersGo)
{
    const auto face = qv::ui::getEmbeddedImage ("face");
    ASSERT_TRUE (face.isValid());

    // One panel section in face units, paired with the palette colour its header band must lean
    // towards.
    struct Section
    {
        juce::Rectangle<int> area;
        juce::Colour colour;
    };
    namespace palette = qv::ui::palette;
    // These rectangles are in face units. Each mean below multiplies its rectangle by 2 to reach
    // pixels of the 2400 by 1720 image.
    const Section sections[] = {
        { { 16, 176, 328, 504 }, palette::vermilion },
        { { 856, 176, 328, 504 }, palette::blue },
        { { 16, 690, 182, 152 }, palette::sun },
        { { 206, 690, 202, 152 }, palette::violet },
        { { 416, 690, 400, 152 }, palette::teal },
        { { 824, 690, 188, 152 }, palette::mint },
        { { 1020, 690, 164, 152 }, palette::pink },
    };

    for (const auto& s : sections)
    {
        // The band starts 20 units in from each side and covers rows 6 to 23 of the section. For
        // the first section that is (36, 182, 288, 18), or (72, 364, 576, 36) in pixels.
        const auto band = meanColour (face, juce::Rectangle<int> (s.area.getX() + 20, s.area.getY() + 6, s.area.getWidth() - 40, 18) * 2);
        // The body is an 8-unit strip ending 16 units above the section's bottom, far from the
        // header.
        const auto body = meanColour (face, juce::Rectangle<int> (s.area.getX() + 20, s.area.getBottom() - 24, s.area.getWidth() - 40, 8) * 2);
        // These are rows 33 to 36, just past the 30-unit band; for the first section they start at
        // y = 209. The check below needs them to differ from the band by more than 12.
        const auto below = meanColour (face, juce::Rectangle<int> (s.area.getX() + 20, s.area.getY() + 33, s.area.getWidth() - 40, 4) * 2);
        // The band must sit closer to the section colour than the body does.
        EXPECT_LT (distance (band, s.colour), distance (body, s.colour)) << s.area.toString();
        EXPECT_GT (distance (band, below), 12.0f) << "band must end at 30 units: " << s.area.toString();
    }

    // Paper shows between the panels, not a blank or dark canvas.
    const auto ground = meanColour (face, { 2 * 600 - 8, 2 * 150, 16, 16 });
    // The ground sample covers pixels (1192, 300) to (1207, 315), which are face units 596 to 603
    // by 150 to 157. That area lies above the sections and between the two top ones, which span 16
    // to 344 and 856 to 1184.
    EXPECT_LT (distance (ground, palette::paper), 24.0f);
}
