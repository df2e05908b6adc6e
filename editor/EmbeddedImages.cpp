#include "EmbeddedImages.h"

#include <BinaryData.h>

namespace qv::ui
{
juce::Image getEmbeddedImage (const juce::String& name)
{
    const auto identifier = name.replaceCharacter ('-', '_') + "_png";
    int size = 0;
    const auto* data = BinaryData::getNamedResource (identifier.toRawUTF8(), size);
    if (data == nullptr || size <= 0)
        return {};

    // The cache is keyed by the data's address, so every caller shares one decode.
    return juce::ImageCache::getFromMemory (data, size);
}

} // namespace qv::ui
