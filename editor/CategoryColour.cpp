/*
 * Maps a help or mode category number to its palette colour, with categories 0 and 10, 1 and 5, 2
 * and 9, and 3 and 8 sharing a colour, and slate for any number outside 0..11, negatives included.
 */
#include "editor/CategoryColour.h"

#include "editor/Palette.h"

namespace qv::ui
{

juce::Colour getCategoryColour (int category)
{
    switch (category)
    {
        case 0:
        case 10:
            return palette::pink;
        case 1:
        case 5:
            return palette::vermilion;
        case 2:
        case 9:
            return palette::teal;
        case 3:
        case 8:
            return palette::violet;
        case 4:
            return palette::blue;
        case 6:
            return palette::sun;
        case 7:
            return juce::Colour (0xffd99a00);
        case 11:
            return palette::mint;
        default:
            return palette::slate;
    }
}

} // namespace qv::ui
