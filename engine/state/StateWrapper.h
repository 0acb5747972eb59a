#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace crv::stateWrapper
{
/** Elements may nest at most this deep. The state needs three levels (parameters, notes, note);
    JUCE's XML reader recurses once per level, so an unbounded depth would overflow the stack. */
constexpr int deepestNesting = 32;

/** The XML document inside JUCE's binary wrapper: the magic 0x21324356 and a length word (both
    little-endian 32-bit), then the UTF-8 text. The text runs for the smaller of the length word and
    the bytes that follow it. Null when the bytes are no wrapper (8 bytes or fewer, another magic, a
    length word of 0 or less), the text is not valid UTF-8 or not a plain document, or JUCE cannot
    parse it. */
std::unique_ptr<juce::XmlElement> unwrapStateXml (const void* data, int sizeInBytes);

/** True for the XML that a saved state holds: optional processing instructions (the header), then
    one element made only of start tags, double-quoted attributes with the five named or numeric
    character references, end tags and white space, no deeper than deepestNesting. Anything after
    the root element is ignored, as JUCE's reader ignores it. Comments, CDATA, document type
    declarations and text are refused: JUCE's reader expands entities and skips markup in ways
    whose nesting could not be bounded beforehand. */
bool isPlainXmlDocument (const char* utf8Text);
} // namespace crv::stateWrapper
