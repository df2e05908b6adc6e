#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace qv
{

// Host blobs and preset files come from outside. JUCE's parser follows DTD
// entities (recursively, and into local files) and recurses once per nesting
// level, so text is screened before it reaches the parser.
constexpr size_t maxXmlTextBytes = 1 << 20;

// The state format nests two levels (root and PARAM); a little slack beyond that.
constexpr int maxXmlDepth = 4;

// True when the text holds no DTD or other "<!" declaration (comments and CDATA
// aside), every markup construct is closed, and elements nest at most maxXmlDepth deep.
bool isSafeXmlText (const char* utf8, size_t numBytes);

// Parses text that passed isSafeXmlText; nullptr otherwise or when it does not parse.
std::unique_ptr<juce::XmlElement> parseSafeXml (const juce::String& text);

// The element of a host state blob ("VC2!", 32-bit length, UTF-8 text); the
// header is checked here before any text is decoded.
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes);

// The element of a preset file of at most maxXmlTextBytes, read into memory
// first so that the parser never opens files itself.
std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file);

// A number stored as attribute text, read with the standard library: JUCE's own
// string-to-double parser overflows a signed int on long digit runs. Leading
// whitespace and a '+' are allowed, and text after the number is ignored, as
// JUCE reads it; nothing when the text does not start with a number or its
// magnitude is beyond a double.
std::optional<double> parseStoredNumber (const juce::String& text);

} // namespace qv
