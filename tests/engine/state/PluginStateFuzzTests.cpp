// Bad input for the state restore: random, truncated and bit-flipped states built from a valid one,
// and hand-made hostile states. None may crash or hang the processor, and it must stay usable.
#include "engine/processor/CorvanteProcessor.h"
#include "engine/state/StateNumbers.h"
#include "engine/state/StateWrapper.h"

#include "support/ProcessorTakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sys/stat.h>

namespace
{
constexpr double takeRate = 44100.0;
// Written as the first word of each state that wrap builds. The random states in damagedState put
// it in front half the time, so the length and text checks behind it are reached too.
constexpr uint32_t wrapperMagic = 0x21324356;

using crvtest::saveState;
using crvtest::restoreState;
// Lays out a state as the wrapper reads it: the magic, the byte count of the UTF-8 text, the text
// itself, then one zero byte. The whole block is 9 bytes longer than the text.
juce::MemoryBlock wrap (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt (static_cast<int> (wrapperMagic));
        out.writeInt (static_cast<int> (xmlText.getNumBytesAsUTF8()));
        out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
        out.writeByte (0);
    }
    return block;
}

/** A valid state with a saved take, a dozen edited notes and non-default settings. */
struct ValidState
{
    // A take saved to a file, whose filePath the state refers to and which later checks compare
    // against.
    std::shared_ptr<crv::Take> take = crvtest::savedTake (takeRate, 0.25, { 4410, 100.0, 8.0 });
    std::vector<crv::Note> notes;
    juce::MemoryBlock bytes;

    // The state is saved by a real processor, so its bytes are exactly the processor's own format,
    // and a restore can be checked by saving again.
    ValidState()
    {
        CorvanteProcessor source;
        crvtest::publishTake (source, take);
        for (int i = 0; i < 12; ++i)
            notes.push_back ({ i * 768, i * 768 + 512, 60.0f + 0.37f * static_cast<float> (i), 0.25f * static_cast<float> (i),
                               0.5f, 1.5f, -1.0f, 2.5f, 12.0f - static_cast<float> (i) });
        source.notes = notes;
        // Glide 120 and root 9 differ from the defaults of 35 and 7, so the checks can tell a
        // restored state from a refused one.
        source.setParameterPlain ("glide", 120.0f);
        source.setParameterPlain ("root", 9.0f);
        source.uiState.setProperty ("tool", 3, nullptr);
        source.uiState.setProperty ("scale", 0.75, nullptr);
        bytes = saveState (source);
    }

    juce::String xmlText() const
    {
        // Skips the 8-byte header and drops the trailing zero byte, hence size minus 9.
        return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()) + 8, static_cast<int> (bytes.getSize()) - 9);
    }
};

/** The processor answers normally after bad input: every parameter sits in its range, and a valid
    state restores completely and saves back to the same bytes. */
void expectUsable (CorvanteProcessor& processor, const ValidState& valid)
{
    // Damaged values must never leave a parameter outside its normalised range or non-finite.
    for (auto* parameter : processor.getParameters())
    {
        const float value = parameter->getValue();
        EXPECT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f) << parameter->getName (32);
    }
    // A valid restore after damage must bring back the take, the notes and the exact bytes, so
    // nothing from the bad input may linger.
    restoreState (processor, valid.bytes);
    // The restore can take several timer ticks to finish, so the checks run only once the helper
    // reports it ready.
    ASSERT_TRUE (crvtest::tickUntilReady (processor));
    ASSERT_NE (processor.getCurrentTake(), nullptr);
    EXPECT_EQ (processor.getCurrentTake()->filePath, valid.take->filePath);
    EXPECT_EQ (processor.notes, valid.notes);
    EXPECT_TRUE (saveState (processor) == valid.bytes);
}

std::string randomText (std::mt19937& random, size_t length, const char* alphabet)
{
    const size_t letters = std::strlen (alphabet);
    std::string text (length, ' ');
    for (auto& c : text)
        c = alphabet[random() % letters];
    return text;
}

/** One bad state derived from the valid one; the kind of damage rotates with the round. */
juce::MemoryBlock damagedState (const ValidState& valid, int round, std::mt19937& random)
{
    const auto* validBytes = static_cast<const uint8_t*> (valid.bytes.getData());
    const auto validSize = valid.bytes.getSize();
    juce::MemoryBlock block (valid.bytes);
    auto* bytes = static_cast<uint8_t*> (block.getData());

    switch (round % 6)
    {
        case 0: // random bytes, half of them behind a valid magic and a random length word
        {
            // Up to 599 bytes of noise, possibly empty.
            juce::MemoryBlock noise (random() % 600, false);
            for (size_t i = 0; i < noise.getSize(); ++i)
                noise[i] = static_cast<char> (random());
            // At least 8 bytes are needed for the magic and a length word. The length word stays
            // random.
            if (noise.getSize() >= 8 && random() % 2 == 0)
            {
                const uint32_t magic = juce::ByteOrder::swapIfBigEndian (wrapperMagic);
                std::memcpy (noise.getData(), &magic, 4);
            }
            return noise;
        }
        case 1: // truncated anywhere
            // Any prefix from zero bytes up to the whole valid state.
            return juce::MemoryBlock (validBytes, random() % (validSize + 1));
        case 2: // a few flipped bits anywhere
            // One to twelve flips at random positions. A bit flipped twice cancels out.
            for (int flips = 1 + static_cast<int> (random() % 12); flips > 0; --flips)
                bytes[random() % validSize] ^= static_cast<uint8_t> (1u << (random() % 8));
            return block;
        case 3: // a length word of any size: 0, negative, short, or far beyond the data
        {
            // validSize - 9 is the true text length, so the sixth choice claims up to 39 bytes
            // fewer than are there. The seventh claims more bytes than the whole block.
            const uint32_t choices[] = { 0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu,
                                         static_cast<uint32_t> (validSize - 9 - random() % 40),
                                         static_cast<uint32_t> (validSize + random() % 100000), static_cast<uint32_t> (random()) };
            const uint32_t length = juce::ByteOrder::swapIfBigEndian (choices[random() % std::size (choices)]);
            // Bytes 4 to 7 hold the length word, as laid out by wrap.
            std::memcpy (bytes + 4, &length, 4);
            return block;
        }
        case 4: // markup characters written over the XML text
        {
            static const char markup[] = { '<', '>', '"', '\'', '&', '/', '=', ' ', ';', '#', '!', '?', '\0', '\xc3', '\xff' };
            for (int hits = 1 + static_cast<int> (random() % 6); hits > 0; --hits)
                bytes[8 + random() % (validSize - 9)] = static_cast<uint8_t> (markup[random() % sizeof (markup)]);
            return block;
        }
        default: // one attribute of one element replaced by a huge value
        {
            auto xml = juce::parseXML (valid.xmlText());
            // Collects every element breadth-first. The index loop keeps working as the vector
            // grows, where an iterator could be invalidated.
            std::vector<juce::XmlElement*> elements { xml.get() };
            for (size_t i = 0; i < elements.size(); ++i)
                for (auto* child : elements[i]->getChildIterator())
                    elements.push_back (child);
            auto* element = elements[random() % elements.size()];
            // An element without attributes gets a new "s" attribute instead.
            const juce::String name = element->getNumAttributes() > 0
                                          ? element->getAttributeName (static_cast<int> (random() % static_cast<uint32_t> (element->getNumAttributes())))
                                          : juce::String ("s");
            // Between 100 and 20099 characters, enough to overflow any number read from it.
            const size_t length = 100 + random() % 20000;
            const char* alphabets[] = { "0123456789", "0123456789-+.eE", "9", "abcxyz&<>\"' ", "-0123456789e" };
            element->setAttribute (name, juce::String (randomText (random, length, alphabets[random() % std::size (alphabets)])));
            // Wrapped again with a correct header, so only the one attribute is bad.
            return wrap (xml->toString (juce::XmlElement::TextFormat().singleLine()));
        }
    }
}
} // namespace

TEST (PluginStateBadInput, DamagedStatesNeitherCrashNorHangAndLeaveTheProcessorUsable)
{
    const ValidState valid;
    CorvanteProcessor processor;
    // A fixed seed makes every run try the same damaged states, so a failure can be repeated.
    std::mt19937 random (20240611u);
    constexpr int rounds = 3000;
    constexpr int roundsPerTick = 50; // results and renders of damaged notes run too

    for (int round = 0; round < rounds; ++round)
    {
        const auto state = damagedState (valid, round, random);
        // Restored one after another into the same processor, so each bad state meets whatever the
        // previous one left behind.
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        if (round % roundsPerTick == 0)
            processor.timerCallback();
    }
    expectUsable (processor, valid);
}

namespace
{
juce::String repeated (const juce::String& piece, int count)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < count; ++i)
        out << piece;
    return out.toString();
}

/** The valid state's XML with one text replaced. */
juce::MemoryBlock validWith (const ValidState& valid, const juce::String& from, const juce::String& to)
{
    const auto text = valid.xmlText();
    EXPECT_TRUE (text.contains (from)) << from;
    return wrap (text.replaceFirstOccurrenceOf (from, to));
}

juce::String takeFileAttribute (const ValidState& valid)
{
    // Matches the attribute as saved, so replacing it points the state at another file.
    return "file=\"" + valid.take->filePath + "\"";
}

/** A copy of the valid take's FLAC file whose header claims 2^36 - 1 samples. */
juce::File flacClaimingEndlessSamples (const ValidState& valid)
{
    juce::MemoryBlock data;
    juce::File (valid.take->filePath).loadFileAsData (data);
    auto* bytes = static_cast<uint8_t*> (data.getData());
    // STREAMINFO follows "fLaC" and its block header; the 36-bit sample count ends at byte 25.
    bytes[21] |= 0x0f;
    for (int i = 22; i < 26; ++i)
        bytes[i] = 0xff;
    // Written beside the take, so the new path differs from the valid one only in the file name.
    const auto file = juce::File (valid.take->filePath).getSiblingFile ("endless.flac");
    file.replaceWithData (data.getData(), data.getSize());
    return file;
}

struct HostileCase
{
    const char* name;
    std::function<juce::MemoryBlock (const ValidState&)> state;
    std::function<void (CorvanteProcessor&)> check; // what the restore must have done, beyond not crashing
};

float plainValue (CorvanteProcessor& processor, const char* id)
{
    auto* parameter = processor.parameters.getParameter (id);
    // Converts the normalised value back to the parameter's own units, so the checks compare with
    // 35 ms or root 9 directly.
    return parameter->convertFrom0to1 (parameter->getValue());
}

/** Nothing of the state arrived: a fresh processor's root G and glide 35 ms. */
void expectRefused (CorvanteProcessor& processor)
{
    EXPECT_EQ (plainValue (processor, "root"), 7.0f);
    EXPECT_EQ (plainValue (processor, "glide"), 35.0f);
}

/** The state arrived, with the glide value that could not be read left at its default. */
void expectGlideDefaulted (CorvanteProcessor& processor)
{
    EXPECT_EQ (plainValue (processor, "root"), 9.0f);
    EXPECT_EQ (plainValue (processor, "glide"), 35.0f);
}

// Both non-default settings of the valid state came through.
void expectSettingsRestored (CorvanteProcessor& processor)
{
    EXPECT_EQ (plainValue (processor, "root"), 9.0f);
    EXPECT_EQ (plainValue (processor, "glide"), 120.0f);
}

void expectSettingsWithoutTake (CorvanteProcessor& processor)
{
    expectSettingsRestored (processor);
    EXPECT_TRUE (processor.notes.empty());
    // An unreadable take must leave no notes and must not leave the processor stuck analysing.
    EXPECT_NE (processor.captureState.load(), crv::CaptureState::analysing);
}

// Each state is built only when the test runs. Some cases also create files beside the valid take:
// a pipe and a FLAC with a false header.
const std::vector<HostileCase> hostileCases {
    { "elements nested 200000 deep (JUCE's reader would overflow the stack)",
      [] (const ValidState&) { return wrap ("<CORVPARAMS>" + repeated ("<a>", 200000) + repeated ("</a>", 200000) + "</CORVPARAMS>"); },
      expectRefused },
    { "nesting just within the bound",
      [] (const ValidState& valid) {
          // jmax keeps the count from going negative when the bound is small. Two levels are left
          // under the bound, so the inserted elements stay within it.
          const int levels = juce::jmax (0, crv::stateWrapper::deepestNesting - 2);
          return validWith (valid, "<UI ", repeated ("<a>", levels) + repeated ("</a>", levels) + "<UI ");
      },
      expectSettingsRestored },
    { "a document type with a self-referring entity",
      [] (const ValidState& valid) {
          // The document type alone is enough for refusal: plain markup admits no DOCTYPE.
          return wrap ("<!DOCTYPE CORVPARAMS [<!ENTITY a \"&a;&a;\">]>" + valid.xmlText().replace ("value=\"120.0\"", "value=\"&a;\""));
      },
      expectRefused },
    { "an entity that opens elements",
      [] (const ValidState& valid) { return validWith (valid, "<UI ", "&<a><a><a>;<UI "); }, expectRefused },
    { "a comment holding end tags",
      [] (const ValidState& valid) { return validWith (valid, "<UI ", "<!-- </CORVPARAMS> --><UI "); }, expectRefused },
    { "a CDATA section",
      [] (const ValidState& valid) { return validWith (valid, "<UI ", "<![CDATA[<x>]]><UI "); }, expectRefused },
    { "the lowest 64-bit integer and beyond as note bounds",
      [] (const ValidState& valid) {
          // Only the note whose bounds cannot be held is dropped, so 11 of the 12 notes remain.
          return validWith (valid, "<N s=\"0\" e=\"512\"", "<N s=\"-9223372036854775808\" e=\"99999999999999999999999\"");
      },
      [] (CorvanteProcessor& processor) { EXPECT_EQ (processor.notes.size(), 11u); } },
    { "a parameter value with an exponent too long for an int",
      [] (const ValidState& valid) { return validWith (valid, "value=\"120.0\"", "value=\"1e99999999999\""); },
      expectGlideDefaulted },
    { "a parameter value that is not a number",
      [] (const ValidState& valid) { return validWith (valid, "value=\"120.0\"", "value=\"nan\""); }, expectGlideDefaulted },
    { "a parameter value beyond the float range",
      [] (const ValidState& valid) { return validWith (valid, "value=\"120.0\"", "value=\"-1e300\""); }, expectGlideDefaulted },
    { "editor properties beyond the int range or not a number",
      [] (const ValidState& valid) {
          // One below int's minimum is clamped to the minimum, a NaN scale is dropped, and the
          // other property, tool, survives.
          const auto text = valid.xmlText().replace ("<UI ", "<UI view=\"-2147483649\" ").replace ("scale=\"0.75\"", "scale=\"nan\"");
          return wrap (text);
      },
      [] (CorvanteProcessor& processor) {
          EXPECT_EQ (processor.uiState["view"], juce::var (std::numeric_limits<int>::min()));
          EXPECT_FALSE (processor.uiState.hasProperty ("scale"));
          EXPECT_EQ (processor.uiState["tool"], juce::var (3));
      } },
    { "a one-megabyte file name",
      [] (const ValidState& valid) {
          return validWith (valid, takeFileAttribute (valid), "file=\"/" + repeated ("x", 1024 * 1024) + "\"");
      },
      expectSettingsWithoutTake },
    { "a device in place of the take file",
      [] (const ValidState& valid) { return validWith (valid, takeFileAttribute (valid), "file=\"/dev/zero\""); },
      expectSettingsWithoutTake },
    { "a pipe in place of the take file (opening it would block)",
      [] (const ValidState& valid) {
          const auto pipe = juce::File (valid.take->filePath).getSiblingFile ("pipe.flac");
          pipe.deleteFile();
          // Opening a named pipe for reading waits for a writer. This case checks that the restore
          // does not wait on it.
          EXPECT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
          return validWith (valid, takeFileAttribute (valid), "file=\"" + pipe.getFullPathName() + "\"");
      },
      expectSettingsWithoutTake },
    { "a take file whose header claims 2^36 samples",
      [] (const ValidState& valid) {
          return validWith (valid, takeFileAttribute (valid), "file=\"" + flacClaimingEndlessSamples (valid).getFullPathName() + "\"");
      },
      expectSettingsWithoutTake },
    { "twenty thousand notes",
      [] (const ValidState& valid) {
          // Twenty thousand notes plus the twelve saved ones give 20012, so the restore must not
          // cap the note count below that.
          return validWith (valid, "<NOTES>", "<NOTES>" + repeated ("<N s=\"0\" e=\"256\" c=\"60\"/>", 20000));
      },
      [] (CorvanteProcessor& processor) { EXPECT_EQ (processor.notes.size(), 20012u); } },
};
} // namespace

TEST (PluginStateBadInput, HostileStatesAreRefusedOrReadSafely)
{
    const ValidState valid;
    for (const auto& testCase : hostileCases)
    {
        SCOPED_TRACE (testCase.name);
        // A new processor per case, so one case's leftovers cannot hide another's effects.
        CorvanteProcessor processor;
        restoreState (processor, testCase.state (valid));
        testCase.check (processor);
        expectUsable (processor, valid);
    }
}

//==================================================================================================
namespace
{
struct IntegerText
{
    const char* text;
    int64_t expected;
};

// Leading spaces are skipped, and reading stops at the first non-digit ("-42x" gives -42). 2^64 +
// 1 wraps to 1, and empty or non-numeric text gives 0.
const IntegerText integerTexts[] {
    { "0", 0 },
    { "123456789012", 123456789012 },
    { "  -42x", -42 },
    { "9223372036854775807", std::numeric_limits<int64_t>::max() },
    { "-9223372036854775808", std::numeric_limits<int64_t>::min() },
    { "18446744073709551617", 1 }, // wraps as JUCE's conversion does
    { "", 0 },
    { "abc", 0 },
};
} // namespace

TEST (StateNumbers, IntegersReadAsJuceReadsThemWithoutItsOverflow)
{
    for (const auto& entry : integerTexts)
    {
        SCOPED_TRACE (entry.text);
        const auto value = crv::stateNumbers::readInt64 (entry.text);
        ASSERT_TRUE (value.has_value());
        EXPECT_EQ (*value, entry.expected);
    }
    // Sixty-five digits are refused outright instead of being read.
    EXPECT_FALSE (crv::stateNumbers::readInt64 (juce::String::repeatedString ("9", 65)).has_value());
}

TEST (StateNumbers, DoublesReadAsJuceReadsThemUnlessTheExponentCouldOverflow)
{
    // Each accepted text must give exactly what JUCE's own conversion gives, NaN included, even
    // "1e999999".
    for (const char* text : { "0.1000000014901161", "-24.0", "1e-05", "1.25e+300", "1e999999", "nan" })
    {
        SCOPED_TRACE (text);
        const auto value = crv::stateNumbers::readDouble (text);
        ASSERT_TRUE (value.has_value());
        const double expected = juce::String (text).getDoubleValue();
        EXPECT_TRUE (*value == expected || (std::isnan (*value) && std::isnan (expected)));
    }
    // These are refused for the length of the exponent's text, not its value: six exponent digits
    // pass, seven fail, and leading zeros count, so a tiny value like 1E-0...012345678 is refused
    // as well.
    for (const char* text : { "1e9999999", "1E-00000000000000012345678", "2.5e+12345678901" })
        EXPECT_FALSE (crv::stateNumbers::readDouble (text).has_value()) << text;

    // That text is the double nearest the float 0.1f, so it reads back as exactly 0.1f. 1e39 lies
    // above the float range and is refused.
    EXPECT_EQ (crv::stateNumbers::readFiniteFloat ("0.1000000014901161"), 0.1f);
    for (const char* text : { "nan", "inf", "-inf", "1e39", "1e999999" })
        EXPECT_FALSE (crv::stateNumbers::readFiniteFloat (text).has_value()) << text;
}

namespace
{
struct MarkupCase
{
    const char* text;
    bool plain;
};

// Passing takes only elements and double-quoted attributes, with a declaration, processing
// instructions, &amp;, &lt; and numeric references allowed, and text after the root ignored.
// Element text, comments, a DOCTYPE, single quotes, unknown or malformed references, unclosed
// markup and spaces after "<" or around "=" all fail.
const MarkupCase markupCases[] {
    { R"(<?xml version="1.0" encoding="UTF-8"?> <A x="1"><B/><C y="&amp;&lt;&#10;&#x1F600;"></C></A>)", true },
    { R"(<A/>trailing text is ignored)", true },
    { "\n\t<A >\r\n<B a=\"1\"b=\"2\"/>\n</A >", true },
    { R"(<A><?pi inside?><B/></A>)", true },
    { R"(<A>text</A>)", false },
    { R"(<A><!-- comment --></A>)", false },
    { R"(<!DOCTYPE A><A/>)", false },
    { R"(<A x='1'/>)", false },
    { R"(<A x="&unknown;"/>)", false },
    { R"(<A x="&#;"/>)", false },
    { R"(<A x="&#1234567890123;"/>)", false },
    { R"(<A x="1"><B>)", false },
    { R"(<A x="1)", false },
    { R"(< A/>)", false },
    { R"(<A x = "1"/>)", false },
    { "", false },
};
} // namespace

TEST (StateWrapper, OnlyPlainElementAndAttributeMarkupIsParsed)
{
    for (const auto& entry : markupCases)
    {
        SCOPED_TRACE (entry.text);
        EXPECT_EQ (crv::stateWrapper::isPlainXmlDocument (entry.text), entry.plain);
        if (entry.plain)
        {
            // Whatever passes the check must also parse with JUCE, so accepting a state never
            // hands JUCE something it cannot read.
            EXPECT_NE (juce::parseXML (juce::String::fromUTF8 (entry.text)), nullptr) << "JUCE reads what passes";
        }
    }
}
