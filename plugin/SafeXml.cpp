/*
 * Screens XML text before JUCE's parser sees it, and wraps the parser for raw text, host state
 * blobs and preset files. The screen is one linear pass: it skips comments, CDATA and processing
 * instructions, refuses every other "<!" declaration, tracks element nesting and fails on anything
 * left open. Only text that passes is parsed, and binary attributes are then stripped from the
 * whole tree. parseStoredNumber stands apart and reads attribute numbers with std::from_chars.
 */
#include "plugin/SafeXml.h"

#include <charconv>
#include <cstring>

namespace qv
{
namespace
{
// The length check keeps memcmp inside the buffer when few bytes remain.
bool startsWith (const char* text, size_t remaining, const char* prefix)
{
    const auto length = std::strlen (prefix);
    return remaining >= length && std::memcmp (text, prefix, length) == 0;
}

// Offset just past the terminator, or 0 when it never comes.
size_t skipPast (const char* text, size_t from, size_t numBytes, const char* terminator)
{
    const auto length = std::strlen (terminator);
    // The bound stops where the terminator no longer fits before numBytes. Returning 0 for "not
    // found" is unambiguous because callers always search from past a '<', so a found terminator
    // ends after offset 0.
    for (size_t i = from; i + length <= numBytes; ++i)
        if (std::memcmp (text + i, terminator, length) == 0)
            return i + length;
    return 0;
}

// JUCE turns an attribute named "base64:..." into a binary property and sizes
// it from the number in its text, unchecked; the state format has none.
void dropBinaryAttributes (juce::XmlElement& element)
{
    // Counts down so that removing an attribute never shifts the indices still to be visited.
    for (int i = element.getNumAttributes(); --i >= 0;)
        if (element.getAttributeName (i).startsWith ("base64:"))
            element.removeAttribute (element.getAttributeName (i));

    // Children are cleaned the same way, down the whole tree.
    for (auto* child : element.getChildIterator())
        dropBinaryAttributes (*child);
}
} // namespace

bool isSafeXmlText (const char* text, size_t numBytes)
{
    // A null pointer or text over the 1 MiB cap fails at once; empty text passes.
    if (text == nullptr || numBytes > maxXmlTextBytes)
        return false;

    // Counts at least as deep as the parser recurses: every start tag that is not
    // self-closing opens a level, every end tag closes at most one.
    int depth = 0;
    size_t i = 0;

    while (i < numBytes)
    {
        // Character data between tags is stepped over byte by byte; only '<' starts markup.
        if (text[i] != '<')
        {
            ++i;
            continue;
        }

        const char* here = text + i;
        const size_t remaining = numBytes - i;

        // "<!--" and "<![CDATA[" are tested before the bare "<!" because both also begin with it,
        // and "<!" alone means a declaration, which is refused.
        if (startsWith (here, remaining, "<!--"))
            i = skipPast (text, i + 4, numBytes, "-->");
        else if (startsWith (here, remaining, "<![CDATA["))
            i = skipPast (text, i + 9, numBytes, "]]>");
        else if (startsWith (here, remaining, "<!"))
            return false; // DOCTYPE, ENTITY and every other declaration
        else if (startsWith (here, remaining, "<?"))
            i = skipPast (text, i + 2, numBytes, "?>");
        else if (startsWith (here, remaining, "</"))
        {
            // An end tag closes one level but never goes below zero, so stray end tags cannot buy
            // extra depth for later start tags.
            i = skipPast (text, i + 2, numBytes, ">");
            depth = std::max (0, depth - 1);
        }
        else
        {
            // A start tag: the scan looks for its closing '>' while skipping quoted attribute
            // values. For example, <a b=">"> ends at its last '>'.
            char quote = 0;
            size_t end = i + 1;
            for (; end < numBytes; ++end)
            {
                const char c = text[end];
                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
            }

            // The text ran out inside the tag or inside an open quote.
            if (end >= numBytes)
                return false;

            const bool selfClosing = text[end - 1] == '/';
            // This is checked before the self-closing test, so even a self-closing element must
            // fit the limit; with maxXmlDepth 4, a fifth nested start tag fails.
            if (depth + 1 > maxXmlDepth)
                return false;
            if (! selfClosing)
                ++depth;
            i = end + 1;
        }

        // skipPast reports a missing terminator as 0, and no other branch leaves i at 0.
        if (i == 0)
            return false; // an unterminated comment, CDATA section or tag
    }

    return true;
}

std::unique_ptr<juce::XmlElement> parseSafeXml (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    // Returns nullptr without parsing when the screen fails; text that passes but does not parse
    // also ends as nullptr.
    if (! isSafeXmlText (utf8, std::strlen (utf8)))
        return {};

    auto xml = juce::parseXML (text);
    if (xml != nullptr)
        dropBinaryAttributes (*xml);
    return xml;
}

std::optional<double> parseStoredNumber (const juce::String& text)
{
    const auto* begin = text.toRawUTF8();
    const auto* end = begin + std::strlen (begin);

    // std::from_chars accepts neither leading whitespace nor a '+' sign, so both are stepped over
    // here first.
    while (begin != end && juce::CharacterFunctions::isWhitespace (*begin))
        ++begin;
    if (begin != end && *begin == '+')
        ++begin;

    double value = 0.0;
    const auto [next, error] = std::from_chars (begin, end, value);
    // A magnitude beyond a double comes back as result_out_of_range and yields nothing, as does
    // text with no number at its start.
    if (error != std::errc() || next == begin)
        return std::nullopt;
    return value;
}

std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"

    // The header is 8 bytes (magic, then length), so a blob of 8 bytes or fewer carries no text.
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return {};

    // The length is read unsigned and cast to int; zero, or a value that turns negative, is
    // refused.
    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (declaredLength <= 0)
        return {};

    // A declared length beyond the blob is cut to the bytes present, and bytes past the declared
    // length are ignored. A 100-byte blob declaring 500 yields 92 bytes of text.
    const auto textBytes = (size_t) std::min (declaredLength, sizeInBytes - 8);
    if (textBytes > maxXmlTextBytes)
        return {};

    return parseSafeXml (juce::String::fromUTF8 (bytes + 8, (int) textBytes));
}

std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file)
{
    // Checking the size first spares opening an oversized file at all.
    if (! file.existsAsFile() || file.getSize() > (juce::int64) maxXmlTextBytes)
        return {};

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};

    // The size is read again here: the file may have grown since it was checked.
    juce::MemoryBlock content;
    // Asks for one byte more than the cap, so that a file that grew past it shows up as oversized
    // rather than being cut to a parsable prefix.
    in.readIntoMemoryBlock (content, (ssize_t) maxXmlTextBytes + 1);
    if (content.getSize() > maxXmlTextBytes)
        return {};

    return parseSafeXml (juce::String::createStringFromData (content.getData(), (int) content.getSize()));
}

} // namespace qv
