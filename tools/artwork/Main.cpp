// Renders the editor's artwork into a directory: quorvane_artwork <output-dir>
#include "ArtworkCatalogue.h"
#include "tools/WritePng.h"

#include <iostream>

// Exits with 2 on a usage error and with 1 on any failure while creating, rendering or writing.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: quorvane_artwork <output-directory>\n";
        return 2;
    }

    // A relative argument is resolved against the current working directory, while an absolute
    // path is used as given.
    const juce::File outputDir (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    if (! outputDir.createDirectory())
    {
        std::cerr << "cannot create " << outputDir.getFullPathName() << "\n";
        return 1;
    }

    for (const auto& entry : qv::artwork::getArtworkCatalogue())
    {
        const auto image = entry.render();
        // A renderer whose image disagrees with its catalogue size stops the whole run, and files
        // already written stay on disk.
        if (image.getWidth() != entry.width || image.getHeight() != entry.height)
        {
            std::cerr << entry.fileName << ": rendered " << image.getWidth() << "x" << image.getHeight() << "\n";
            return 1;
        }

        if (! qvtools::writePngInPlace (image, outputDir.getChildFile (entry.fileName)))
            return 1;
    }
    return 0;
}
