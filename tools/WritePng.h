#pragma once

#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace qvtools
{

// Writes image to target as a PNG beside it and renames it into place, so a
// failed run leaves no half file; false, with the reason on stderr, on failure.
inline bool writePngInPlace (const juce::Image& image, const juce::File& target)
{
    juce::TemporaryFile temp (target);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
        {
            std::cerr << "cannot write " << target.getFullPathName() << "\n";
            return false;
        }
    }
    if (! temp.overwriteTargetFileWithTemporary())
    {
        std::cerr << "cannot replace " << target.getFullPathName() << "\n";
        return false;
    }
    return true;
}

} // namespace qvtools
