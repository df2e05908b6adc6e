#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

// Every image the editor embeds: its file name, pixel size and how to draw it.
namespace qv::artwork
{
struct ArtworkEntry
{
    juce::String fileName;
    int width = 0, height = 0;
    std::function<juce::Image()> render;
};

std::vector<ArtworkEntry> getArtworkCatalogue();

} // namespace qv::artwork
