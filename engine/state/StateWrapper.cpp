#include "engine/state/StateWrapper.h"

#include <cstring>

namespace crv::stateWrapper
{
namespace
{
constexpr uint32_t wrapperMagic = 0x21324356; // "VC2!"
constexpr int wrapperHeaderBytes = 8;

bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/** The ASCII characters JUCE's reader accepts in tag and attribute names. */
bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
        || c == ':' || c == '.';
}

bool isHexDigit (char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool startsWithIgnoringCase (const char* text, const char* prefix) noexcept
{
    for (; *prefix != 0; ++text, ++prefix)
        if (juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (*text)) != *prefix)
            return false;
    return true;
}

/** Walks the text once, iteratively, following the same steps as JUCE's reader does on the plain
    form, and refuses everything else. */
class PlainXmlScanner
{
public:
    explicit PlainXmlScanner (const char* text) noexcept : c (text) {}

    bool scanDocument() noexcept
    {
        if (! skipSpaceAndInstructions() || c[0] != '<' || ! isNameChar (c[1]))
            return false;

        int depth = 0;
        for (;;)
        {
            // A start tag: c is at its '<'.
            ++c;
            skipName();
            bool hasContent = false;
            for (;;)
            {
                skipSpace();
                if (c[0] == '/' && c[1] == '>')
                {
                    c += 2;
                    break;
                }
                if (c[0] == '>')
                {
                    ++c;
                    hasContent = true;
                    break;
                }
                if (! isNameChar (*c))
                    return false;
                skipName();
                if (*c++ != '=' || *c++ != '"' || ! skipAttributeValue())
                    return false;
            }

            if (hasContent && ++depth > deepestNesting)
                return false;
            if (depth == 0)
                return true; // an empty root element

            // Content up to the next start tag: white space, instructions and end tags only.
            for (;;)
            {
                if (! skipSpaceAndInstructions() || c[0] != '<')
                    return false;
                if (c[1] != '/')
                    break;
                c += 2;
                if (! isNameChar (*c))
                    return false;
                skipName();
                skipSpace();
                if (*c++ != '>')
                    return false;
                if (--depth == 0)
                    return true;
            }
            if (! isNameChar (c[1]))
                return false;
        }
    }

private:
    const char* c;

    void skipSpace() noexcept
    {
        while (isSpace (*c))
            ++c;
    }

    void skipName() noexcept
    {
        while (isNameChar (*c))
            ++c;
    }

    /** White space and "<?...?>" instructions, which JUCE's reader skips wherever white space may
        stand. False when an instruction is not terminated. */
    bool skipSpaceAndInstructions() noexcept
    {
        for (;;)
        {
            skipSpace();
            if (c[0] != '<' || c[1] != '?')
                return true;
            const char* end = std::strstr (c + 2, "?>");
            if (end == nullptr)
                return false;
            c = end + 2;
        }
    }

    /** After the opening quote: up to and past the closing one. */
    bool skipAttributeValue() noexcept
    {
        for (;;)
        {
            const char ch = *c++;
            if (ch == '"')
                return true;
            if (ch == 0)
                return false;
            if (ch == '&' && ! skipReference())
                return false;
        }
    }

    /** After an '&': a named reference JUCE knows, or a numeric one of the length it accepts. */
    bool skipReference() noexcept
    {
        for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (startsWithIgnoringCase (c, name))
            {
                c += std::strlen (name);
                return true;
            }
        }
        if (*c != '#')
            return false;
        ++c;
        const bool hex = *c == 'x' || *c == 'X';
        if (hex)
            ++c;
        const int longest = hex ? 8 : 12;
        int digits = 0;
        while (hex ? isHexDigit (*c) : (*c >= '0' && *c <= '9'))
        {
            if (++digits > longest)
                return false;
            ++c;
        }
        if (digits == 0 || *c != ';')
            return false;
        ++c;
        return true;
    }
};
} // namespace

bool isPlainXmlDocument (const char* utf8Text)
{
    return utf8Text != nullptr && PlainXmlScanner (utf8Text).scanDocument();
}

std::unique_ptr<juce::XmlElement> unwrapStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= wrapperHeaderBytes)
        return nullptr;
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != wrapperMagic)
        return nullptr;
    const auto length = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length <= 0)
        return nullptr;

    const int textBytes = juce::jmin (length, sizeInBytes - wrapperHeaderBytes);
    const char* text = bytes + wrapperHeaderBytes;
    if (! juce::CharPointer_UTF8::isValidString (text, textBytes))
        return nullptr;
    const auto document = juce::String::fromUTF8 (text, textBytes);
    if (! isPlainXmlDocument (document.toRawUTF8()))
        return nullptr;
    return juce::parseXML (document);
}
} // namespace crv::stateWrapper
