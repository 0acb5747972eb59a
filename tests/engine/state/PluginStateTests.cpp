// Saving and restoring the plug-in state: the stored bytes, round trips through a fresh processor,
// the guards of the restore, and restores that land while the worker still handles an earlier take.
#include "engine/processor/CorvanteProcessor.h"
#include "engine/processor/CorvanteWorker.h"
#include "engine/model/FrameGrid.h"
#include "engine/state/TakeFile.h"

#include "support/HostNotices.h"
#include "support/ProcessorTakes.h"
#include "support/Signals.h"
#include "support/SimulatedHost.h"
#include "support/TakeFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <utility>
#include <thread>

namespace
{
using crvtest::publishTake;
using crvtest::savedTake;
using crvtest::tickUntilReady;

// Rate of every take made by the fixtures here; the restored takes are checked against it, because
// a restore takes the rate from the file it reads.
constexpr double takeRate = 44100.0;
// The grid end is 87 × 256 = 22272, the first multiple of 256 at or past 22050; the note cases
// below use it as the last frame's end.
constexpr double takeSeconds = 0.5; // 22050 samples, frame grid up to 22272

using crvtest::saveState;
using crvtest::restoreState;
// Reads the XML text out of a state block through JUCE's binary wrapper. A block that is not a
// valid wrapper gives a null pointer, so callers assert on the result before they use it.
std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

// Does the reverse of xmlOf: it writes the wrapper's header, the XML text and a trailing zero
// byte. This lets a test edit a saved state as XML and hand it back as bytes.
juce::MemoryBlock wrap (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// Returns the parameter in its own units (for example 47.3 for glide) rather than 0..1, so values
// can be compared across processors. The id must name a parameter of the tree, because the pointer
// is used without a check.
float plainValue (CorvanteProcessor& processor, const char* id)
{
    auto* parameter = processor.parameters.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

/** Notes with every field edited, fractional values included, in time order. */
std::vector<crv::Note> editedNotes()
{
    return {
        { 0, 2560, 57.23f, 0.1f, 0.35f, 0.0f, -2.7f, 3.3f, -12.5f },
        { 2560, 7936, 59.91f, -1.0f, 1.0f, 1.8f, 0.0f, -24.0f, 150.0f },
        { 8192, 11264, 62.004f, 13.37f, 0.05f, 1.0f, 6.0f, 0.0f, 0.0f },
    };
}

// Differs from editedNotes in count and every value, so a check can tell whether a restore
// replaced the notes it found or kept them.
std::vector<crv::Note> otherNotes()
{
    return {
        { 512, 4096, 64.5f, 2.0f, 0.5f, 0.25f, 1.5f, -6.0f, 20.0f },
        { 4096, 9984, 66.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f },
    };
}

// Compares floats exactly, not within a tolerance: every value must come back from the XML text
// bit for bit. A size mismatch returns from this helper only, and the caller's other checks still
// run.
void expectSameNotes (const std::vector<crv::Note>& expected, const std::vector<crv::Note>& actual)
{
    ASSERT_EQ (expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE ("note " + std::to_string (i));
        EXPECT_EQ (expected[i].start, actual[i].start);
        EXPECT_EQ (expected[i].end, actual[i].end);
        EXPECT_EQ (expected[i].pitch, actual[i].pitch);
        EXPECT_EQ (expected[i].shift, actual[i].shift);
        EXPECT_EQ (expected[i].tune, actual[i].tune);
        EXPECT_EQ (expected[i].vibrato, actual[i].vibrato);
        EXPECT_EQ (expected[i].formant, actual[i].formant);
        EXPECT_EQ (expected[i].gainDb, actual[i].gainDb);
        EXPECT_EQ (expected[i].timeOffsetMs, actual[i].timeOffsetMs);
    }
}

/** A processor that holds a saved take, edited notes, non-default parameters and editor properties. */
struct SourceProcessor
{
    // The extra arguments are the host start sample, the tempo and the ppq position, which the
    // round trip checks. The start is far past 32 bits, so a narrowing anywhere in save or restore
    // would show.
    std::shared_ptr<crv::Take> take = savedTake (takeRate, takeSeconds, { 123456789012, 97.5, 13.75 });
    CorvanteProcessor processor;

    SourceProcessor()
    {
        // The take is published before the notes are set, so the notes belong to this take when
        // the state is saved.
        publishTake (processor, take);
        processor.notes = editedNotes();
        processor.setParameterPlain ("root", 3.0f);
        processor.setParameterPlain ("scale", 5.0f);
        processor.setParameterPlain ("glide", 47.3f);
        processor.setParameterPlain ("bypass", 1.0f);
        // The UI property "scale" is separate from the "scale" parameter set above: one is saved
        // in the UI element and the other as a PARAM, and both must round trip.
        processor.uiState.setProperty ("tool", 2, nullptr);
        processor.uiState.setProperty ("view", 1, nullptr);
        processor.uiState.setProperty ("scale", 1.25, nullptr);
    }
};

// Collects the child tag names in document order, so a check can pin the order of the saved
// elements as well as their presence.
std::vector<juce::String> childTypes (const juce::XmlElement& xml)
{
    std::vector<juce::String> types;
    for (auto* child : xml.getChildIterator())
        types.push_back (child->getTagName());
    return types;
}

// Keeps the attributes in their written order; the layout checks and the byte-identical resaves
// depend on that order.
std::vector<juce::String> attributeNames (const juce::XmlElement& xml)
{
    std::vector<juce::String> names;
    for (int i = 0; i < xml.getNumAttributes(); ++i)
        names.push_back (xml.getAttributeName (i));
    return names;
}

// The order in which each saved N element writes its attributes. The note cases show the mapping:
// s and e are start and end, c is pitch, then shift, tune, vibrato, formant, gain and time offset.
const std::vector<juce::String> noteAttributes { "s", "e", "c", "sh", "tu", "vi", "fo", "ga", "ti" };
} // namespace

TEST (PluginState, RoundTripRestoresTakeNotesParametersAndEditorPropertiesAndSavesTheSameBytes)
{
    SourceProcessor source;
    // Every later comparison is made against this one block, including the byte-for-byte resave at
    // the end.
    const auto saved = saveState (source.processor);

    CorvanteProcessor restored;
    restoreState (restored, saved);
    // A restore does not analyse the take at once. It leaves the processor in analysing, and the
    // worker finishes the job while the timer is ticked.
    EXPECT_EQ (restored.captureState.load(), crv::CaptureState::analysing);
    ASSERT_TRUE (tickUntilReady (restored));

    const auto take = restored.getCurrentTake();
    ASSERT_NE (take, nullptr);
    // The check is on pointer identity: the file is read back into a fresh take object, not shared
    // with the source.
    EXPECT_NE (take, source.take) << "a restore always makes a new take";
    EXPECT_EQ (take->filePath, source.take->filePath);
    EXPECT_EQ (take->hostStartSample, 123456789012);
    EXPECT_EQ (take->bpm, 97.5);
    EXPECT_EQ (take->ppq, 13.75);
    EXPECT_EQ (take->sampleRate, takeRate);
    ASSERT_EQ (take->audio.size(), source.take->audio.size());
    float largestDifference = 0.0f;
    for (size_t i = 0; i < take->audio.size(); ++i)
        largestDifference = std::max (largestDifference, std::abs (take->audio[i] - source.take->audio[i]));
    // One step of a 24-bit sample is 1/8388607 of full scale, so this allows at most one step of
    // difference after the write and the read.
    EXPECT_LE (largestDifference, 1.0f / 8388607.0f) << "the file holds the take at 24 bits";
    // The pitch track holds one entry per analysis frame of the audio read back, so it is rebuilt,
    // not copied.
    EXPECT_EQ (take->pitch.size(), static_cast<size_t> (crv::frameCountFor (static_cast<int64_t> (take->audio.size()))))
        << "the restored take is analysed again";

    expectSameNotes (editedNotes(), restored.notes);
    for (const char* id : { "root", "scale", "glide", "bypass" })
        EXPECT_EQ (plainValue (restored, id), plainValue (source.processor, id)) << id;
    EXPECT_TRUE (restored.uiState.isEquivalentTo (source.processor.uiState));

    // Save must be deterministic: the same attribute order, the same number formatting and no
    // timestamps. A restore followed by a save reproduces the original block exactly.
    EXPECT_TRUE (saveState (restored) == saved) << "save, restore, save gives the same bytes";
}

TEST (PluginState, StoredBytesAreTheXmlWrapperWithTakeAndNotesInOrder)
{
    SourceProcessor source;
    // The layout is 4 magic bytes, a 4-byte little-endian length, the XML text and one zero byte.
    // That is why the overhead works out to 9 bytes.
    const auto saved = saveState (source.processor);
    const auto* bytes = static_cast<const char*> (saved.getData());

    // More than 9 bytes guarantees at least one byte of text after the header and before the
    // terminator.
    ASSERT_GT (saved.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ (length, saved.getSize() - 9) << "the final zero byte is not counted";
    EXPECT_EQ (bytes[saved.getSize() - 1], 0);
    // strlen stops at the first zero byte, so an equal result shows there is no embedded zero and
    // the terminator sits exactly at offset 8 + length.
    EXPECT_EQ (std::strlen (bytes + 8), length) << "the length word counts the bytes of the XML text";
    EXPECT_EQ (std::memchr (bytes + 8, '\n', length), nullptr) << "the XML is written on one line";

    const auto xml = xmlOf (saved);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "CORVPARAMS");
    // Four PARAM elements come first, then UI, then TAKE, then NOTES. This order is checked
    // exactly, unlike the order of the PARAM ids.
    const std::vector<juce::String> expectedTypes { "PARAM", "PARAM", "PARAM", "PARAM", "UI", "TAKE", "NOTES" };
    EXPECT_EQ (childTypes (*xml), expectedTypes);

    std::vector<juce::String> ids;
    for (auto* parameter : xml->getChildWithTagNameIterator ("PARAM"))
        ids.push_back (parameter->getStringAttribute ("id"));
    // Sorted because only the set of parameter ids is checked, not the order in which they are
    // written.
    std::sort (ids.begin(), ids.end());
    EXPECT_EQ (ids, (std::vector<juce::String> { "bypass", "glide", "root", "scale" }));

    const auto* ui = xml->getChildByName ("UI");
    EXPECT_EQ (ui->getIntAttribute ("tool"), 2);
    EXPECT_EQ (ui->getDoubleAttribute ("scale"), 1.25);

    const auto* take = xml->getChildByName ("TAKE");
    // The take element holds exactly these five attributes, in this order; anything extra or
    // reordered breaks byte-identical resaves.
    EXPECT_EQ (attributeNames (*take), (std::vector<juce::String> { "file", "start", "sr", "bpm", "ppq" }));
    EXPECT_EQ (take->getStringAttribute ("file"), source.take->filePath);
    // Compared as a string to prove that the 64-bit start is written as plain integer digits, with
    // no exponent or double rounding.
    EXPECT_EQ (take->getStringAttribute ("start"), "123456789012");
    EXPECT_EQ (take->getDoubleAttribute ("sr"), takeRate);

    const auto* notes = xml->getChildByName ("NOTES");
    ASSERT_EQ (notes->getNumChildElements(), 3);
    for (auto* note : notes->getChildIterator())
    {
        EXPECT_EQ (note->getTagName(), "N");
        EXPECT_EQ (attributeNames (*note), noteAttributes);
    }
    // The second note's end, 7936, is written as an integer string, as sample positions are.
    EXPECT_EQ (notes->getChildElement (1)->getStringAttribute ("e"), "7936");
}

TEST (PluginState, WithoutATakeOnlyParametersAndEditorPropertiesAreSaved)
{
    CorvanteProcessor processor;
    // Notes without a take give neither TAKE nor NOTES; only the settings are saved.
    processor.notes = editedNotes(); // notes without a take are not saved
    const auto xml = xmlOf (saveState (processor));
    ASSERT_NE (xml, nullptr);
    // Only the settings appear here: the four parameters and the UI element.
    EXPECT_EQ (childTypes (*xml), (std::vector<juce::String> { "PARAM", "PARAM", "PARAM", "PARAM", "UI" }));
}

TEST (PluginState, ATakeWithoutNotesSavesAnEmptyNotesElement)
{
    SourceProcessor source;
    // Clearing the notes still leaves an empty NOTES element. The notes cases show that an empty
    // and a missing NOTES both load as no notes.
    source.processor.notes.clear();
    const auto xml = xmlOf (saveState (source.processor));
    ASSERT_NE (xml, nullptr);
    const auto* notes = xml->getChildByName ("NOTES");
    ASSERT_NE (notes, nullptr);
    EXPECT_EQ (notes->getNumChildElements(), 0);
}

TEST (PluginState, TakeFilePathWithCharactersThatXmlEscapesRoundTrips)
{
    SourceProcessor source;
    // The name mixes double and single quotes, an ampersand, angle brackets, a tab and non-ASCII
    // UTF-8, so it needs XML escaping and multi-byte handling.
    const auto oddFile = juce::File (source.take->filePath)
                             .getSiblingFile (juce::String::fromUTF8 ("Toma \"1\" & <2> 'a' \xc3\xb1 \t end.flac"));
    // The audio is copied so that the path with the odd name points at a real, readable file, and
    // the restore loads the take instead of holding the project.
    ASSERT_TRUE (juce::File (source.take->filePath).copyFileTo (oddFile));
    // A copy of the source take with only its path changed, published in place of the original so
    // the save names the odd file.
    auto take = std::make_shared<crv::Take> (*source.take);
    take->filePath = oddFile.getFullPathName();
    publishTake (source.processor, take);

    CorvanteProcessor restored;
    restoreState (restored, saveState (source.processor));
    ASSERT_TRUE (tickUntilReady (restored));
    ASSERT_NE (restored.getCurrentTake(), nullptr);
    // The path must come back byte for byte after escaping, unescaping and UTF-8 conversion.
    EXPECT_EQ (restored.getCurrentTake()->filePath, oddFile.getFullPathName());
    expectSameNotes (editedNotes(), restored.notes);
}

//==================================================================================================
// Restores into a processor that already holds a take, notes, parameters and editor properties.
namespace
{
// Each restore case names one of these outcomes, and the guard test checks the parameters, the UI,
// the take, the notes, the capture state and the held project against it.
enum class Outcome
{
    nothingChanges,   // the bytes are ignored
    settingsOnly,     // parameters and editor properties restored; the take and notes stay
    projectHeld,      // settings restored; the named take file cannot be read: no take on show, and
                      // the saved take and notes are kept for the saves
    takeAndNotes      // everything restored, the saved take analysed again
};

struct Target
{
    // The start 1000, tempo 140 and ppq 2 all differ from the source's values, so a kept take and
    // a restored take can be told apart.
    std::shared_ptr<crv::Take> take = savedTake (takeRate, takeSeconds, { 1000, 140.0, 2.0 });
    CorvanteProcessor processor;

    Target()
    {
        publishTake (processor, take);
        processor.notes = otherNotes();
        // Set to ready by hand, without analysis, so a restore that starts analysis shows as a
        // change to analysing.
        processor.captureState.store (crv::CaptureState::ready);
        // The tool value 4 differs from the source's 2, so UI equivalence shows whether the editor
        // properties were restored.
        processor.uiState.setProperty ("tool", 4, nullptr);
    }
};

struct RestoreCase
{
    const char* name;
    // Builds the bytes to restore from a valid save of the source processor.
    std::function<juce::MemoryBlock (const juce::MemoryBlock& valid)> state;
    Outcome outcome;
};

// Parses, edits and rewraps a state. The input must be a valid wrapper, because the parsed pointer
// is used without a check.
juce::MemoryBlock edited (const juce::MemoryBlock& valid, const std::function<void (juce::XmlElement&)>& edit)
{
    auto xml = xmlOf (valid);
    edit (*xml);
    return wrap (*xml);
}

// Rewrites only the take's file attribute. The state must hold a TAKE element, which is
// dereferenced unchecked.
juce::MemoryBlock withTakeFile (const juce::MemoryBlock& valid, const juce::String& file)
{
    return edited (valid, [&] (juce::XmlElement& xml) { xml.getChildByName ("TAKE")->setAttribute ("file", file); });
}

// Overwrites the length word at offset 4 and stores it little-endian whatever the host byte order,
// as the wrapper keeps it.
void setLengthWord (juce::MemoryBlock& block, uint32_t length)
{
    const uint32_t little = juce::ByteOrder::swapIfBigEndian (length);
    std::memcpy (static_cast<char*> (block.getData()) + 4, &little, 4);
}

// A shared folder under the data folder for files the cases create. Names come from
// getNonexistentChildFile, so repeated runs do not collide.
juce::File scratchFolder()
{
    auto folder = CorvanteProcessor::ensureDataFolder().getChildFile ("state-test-scratch");
    folder.createDirectory();
    return folder;
}

// The guards show that the length word must match the text exactly unless it runs past the data,
// that the magic and the root tag are checked (the tag without regard to letter case), that an
// empty or missing file attribute ignores the take, and that any named file that cannot be read
// holds the project.
const std::vector<RestoreCase> restoreCases {
    { "8 bytes", [] (const juce::MemoryBlock& valid) { return juce::MemoryBlock (valid.getData(), 8); },
      Outcome::nothingChanges },
    { "no bytes", [] (const juce::MemoryBlock&) { return juce::MemoryBlock(); }, Outcome::nothingChanges },
    { "length word 0",
      [] (const juce::MemoryBlock& valid) {
          auto block = valid;
          setLengthWord (block, 0);
          return block;
      },
      Outcome::nothingChanges },
    { "negative length word",
      [] (const juce::MemoryBlock& valid) {
          auto block = valid;
          // Read as a signed 32-bit value this word is -16, so it checks that a negative length is
          // refused rather than wrapped.
          setLengthWord (block, 0xfffffff0u);
          return block;
      },
      Outcome::nothingChanges },
    { "length word one short of the text",
      [] (const juce::MemoryBlock& valid) {
          auto block = valid;
          // The true length is size - 9, so size - 10 cuts off the last character of the XML text,
          // which is refused.
          setLengthWord (block, static_cast<uint32_t> (valid.getSize() - 10));
          return block;
      },
      Outcome::nothingChanges },
    { "length word larger than the data",
      [] (const juce::MemoryBlock& valid) {
          auto block = valid;
          // A length word four times the block still restores everything: a length that runs past
          // the data does not reject the state.
          setLengthWord (block, static_cast<uint32_t> (valid.getSize() * 4));
          return block;
      },
      Outcome::takeAndNotes },
    { "another magic",
      [] (const juce::MemoryBlock& valid) {
          auto block = valid;
          // Flipping the lowest bit of the first byte is enough for the magic to be refused.
          static_cast<char*> (block.getData())[0] ^= 1;
          return block;
      },
      Outcome::nothingChanges },
    { "text that is no XML",
      [] (const juce::MemoryBlock&) {
          // Built field by field: the header, a length of 12 that matches the 12-byte text, and
          // the terminator. Only the text, which does not parse as XML, is at fault.
          juce::MemoryBlock block;
          {
              juce::MemoryOutputStream out (block, false);
              out.writeInt (0x21324356);
              out.writeInt (12);
              out.write ("CORVPARAMS !", 12);
              out.writeByte (0);
          }
          return block;
      },
      Outcome::nothingChanges },
    { "another root tag",
      [] (const juce::MemoryBlock& valid) { return edited (valid, [] (juce::XmlElement& xml) { xml.setTagName ("CORVPARAM"); }); },
      Outcome::nothingChanges },
    { "root tag in other letter case",
      [] (const juce::MemoryBlock& valid) { return edited (valid, [] (juce::XmlElement& xml) { xml.setTagName ("corvParams"); }); },
      Outcome::takeAndNotes },
    { "no TAKE",
      [] (const juce::MemoryBlock& valid) {
          // NOTES is removed with TAKE, so what remains holds only parameters and UI. Those are
          // restored, and the target keeps its take and notes.
          return edited (valid, [] (juce::XmlElement& xml) {
              xml.deleteAllChildElementsWithTagName ("TAKE");
              xml.deleteAllChildElementsWithTagName ("NOTES");
          });
      },
      Outcome::settingsOnly },
    { "take file deleted",
      [] (const juce::MemoryBlock& valid) {
          // The file is created and then deleted, so the path is fresh and certainly absent when
          // the restore looks for it.
          const auto copy = scratchFolder().getNonexistentChildFile ("deleted", ".flac");
          copy.replaceWithText ("soon gone");
          copy.deleteFile();
          // A missing file is not treated like an empty attribute: the project is held so that
          // later saves keep the take and notes.
          return withTakeFile (valid, copy.getFullPathName());
      },
      Outcome::projectHeld },
    { "empty file attribute", [] (const juce::MemoryBlock& valid) { return withTakeFile (valid, {}); },
      Outcome::settingsOnly },
    { "file attribute missing",
      [] (const juce::MemoryBlock& valid) {
          // Without a file attribute the TAKE is ignored, the same as an empty one: settings only.
          return edited (valid, [] (juce::XmlElement& xml) { xml.getChildByName ("TAKE")->removeAttribute ("file"); });
      },
      Outcome::settingsOnly },
    { "a folder in place of the file",
      [] (const juce::MemoryBlock& valid) { return withTakeFile (valid, scratchFolder().getFullPathName()); },
      Outcome::projectHeld },
    { "a file that is no audio",
      [] (const juce::MemoryBlock& valid) {
          // The file exists but its contents cannot be read as audio, which also ends in a held
          // project.
          const auto text = scratchFolder().getNonexistentChildFile ("text", ".flac");
          text.replaceWithText ("not a FLAC stream");
          return withTakeFile (valid, text.getFullPathName());
      },
      Outcome::projectHeld },
    { "a relative file path", [] (const juce::MemoryBlock& valid) { return withTakeFile (valid, "Tomas/take.flac"); },
      Outcome::projectHeld },
};
} // namespace

TEST (PluginState, RestoreGuardsAndTheirOutcomes)
{
    SourceProcessor source;
    const auto valid = saveState (source.processor);

    // A new Target is made for each case, so no outcome carries over into the next case.
    for (const auto& testCase : restoreCases)
    {
        SCOPED_TRACE (testCase.name);
        Target target;
        const auto state = testCase.state (valid);
        // Every outcome except nothingChanges restores the parameters and the UI.
        const bool settingsRestored = testCase.outcome != Outcome::nothingChanges;
        std::map<std::string, float> expectedValues;
        for (const char* id : { "root", "scale", "glide", "bypass" })
            expectedValues[id] = plainValue (settingsRestored ? source.processor : target.processor, id);

        restoreState (target.processor, state);

        for (const auto& [id, value] : expectedValues)
            EXPECT_EQ (plainValue (target.processor, id.c_str()), value) << id;
        EXPECT_EQ (target.processor.uiState.isEquivalentTo (source.processor.uiState), settingsRestored);
        // The tree keeps the type CORVPARAMS even after the "corvParams" case, so the root tag's
        // letter case from the bytes is not copied into the state tree.
        EXPECT_EQ (target.processor.parameters.state.getType().toString(), "CORVPARAMS");

        if (testCase.outcome == Outcome::projectHeld)
        {
            EXPECT_EQ (target.processor.getCurrentTake(), nullptr);
            EXPECT_TRUE (target.processor.notes.empty());
            EXPECT_EQ (target.processor.captureState.load(), crv::CaptureState::empty);
            ASSERT_NE (target.processor.heldProject, nullptr);
            const auto named = xmlOf (state)->getChildByName ("TAKE")->getStringAttribute ("file");
            EXPECT_EQ (target.processor.heldProject->take->filePath, named);
            // The held project reports the file as existing only for an absolute path that exists.
            // A folder counts as existing, while the relative path and the deleted file do not.
            EXPECT_EQ (target.processor.heldProject->fileExists, juce::File::isAbsolutePath (named) && juce::File (named).exists());
            const auto resaved = xmlOf (saveState (target.processor));
            ASSERT_NE (resaved, nullptr);
            ASSERT_NE (resaved->getChildByName ("TAKE"), nullptr);
            // isEquivalentTo with false does not ignore attribute order, so the resaved TAKE and
            // NOTES must match the restored ones attribute for attribute, in order.
            EXPECT_TRUE (resaved->getChildByName ("TAKE")->isEquivalentTo (xmlOf (state)->getChildByName ("TAKE"), false));
            ASSERT_NE (resaved->getChildByName ("NOTES"), nullptr);
            EXPECT_TRUE (resaved->getChildByName ("NOTES")->isEquivalentTo (xmlOf (state)->getChildByName ("NOTES"), false));
            continue;
        }
        EXPECT_EQ (target.processor.heldProject, nullptr);
        if (testCase.outcome != Outcome::takeAndNotes)
        {
            // The same take object stays published, the target's own notes stay, and the state
            // stays ready.
            EXPECT_EQ (target.processor.getCurrentTake(), target.take);
            expectSameNotes (otherNotes(), target.processor.notes);
            EXPECT_EQ (target.processor.captureState.load(), crv::CaptureState::ready);
            continue;
        }
        // The saved notes are installed at once, before the analysis ends, and they must still be
        // there once it is done.
        expectSameNotes (editedNotes(), target.processor.notes);
        EXPECT_EQ (target.processor.captureState.load(), crv::CaptureState::analysing);
        ASSERT_TRUE (tickUntilReady (target.processor));
        ASSERT_NE (target.processor.getCurrentTake(), nullptr);
        EXPECT_EQ (target.processor.getCurrentTake()->filePath, source.take->filePath);
        expectSameNotes (editedNotes(), target.processor.notes);
    }
}

TEST (PluginState, MissingEditorPropertiesKeepTheCurrentOnes)
{
    SourceProcessor source;
    const auto state = edited (saveState (source.processor), [] (juce::XmlElement& xml) {
        // Without a UI element the editor properties are left as they were (tool 4), while the
        // parameters are still restored (root 3).
        xml.deleteAllChildElementsWithTagName ("UI");
    });
    Target target;
    restoreState (target.processor, state);
    EXPECT_EQ (static_cast<int> (target.processor.uiState["tool"]), 4);
    EXPECT_EQ (plainValue (target.processor, "root"), 3.0f);
}

//==================================================================================================
// How the saved notes are read.
namespace
{
struct NotesCase
{
    const char* name;
    const char* notesXml; // the NOTES element, or empty for none
    std::vector<crv::Note> expected;
};

// noteA and noteB hold the same values that the NOTE_A and NOTE_B strings write.
const crv::Note noteA { 0, 2560, 57.5f, 1.0f, 0.5f, 0.5f, 1.0f, -3.0f, 10.0f };
const crv::Note noteB { 5120, 7680, 60.25f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f };
#define NOTE_A R"(<N s="0" e="2560" c="57.5" sh="1.0" tu="0.5" vi="0.5" fo="1.0" ga="-3.0" ti="10.0"/>)"
#define NOTE_B R"(<N s="5120" e="7680" c="60.25" sh="0.0" tu="0.0" vi="1.0" fo="0.0" ga="0.0" ti="0.0"/>)"

// Notes are sorted by start, and notes with the same start keep their saved order. Any child tag
// counts, and notes that are empty, reversed, start before zero or end past 15876352 are dropped.
// Missing or non-finite values become 0, or 1 for vibrato, and the ranges are pitch 0..127, shift
// ±127, tune 0..1, vibrato 0..2, formant ±6, gain -24..12 and time ±150. A value such as
// tu="1e300" overflows a float and so reads as neutral.
const std::vector<NotesCase> notesCases {
    { "empty NOTES empties the notes", "<NOTES/>", {} },
    { "no NOTES leaves no notes", "", {} },
    { "sorted by start", "<NOTES>" NOTE_B NOTE_A "</NOTES>", { noteA, noteB } },
    { "notes with one start keep their saved order",
      R"(<NOTES><N s="512" e="768" c="63"/><N s="256" e="512" c="61"/><N s="256" e="1024" c="62"/></NOTES>)",
      { { 256, 512, 61.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f }, { 256, 1024, 62.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f },
        { 512, 768, 63.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f } } },
    { "s equal to e is dropped",
      "<NOTES>" NOTE_A R"(<N s="3000" e="3000" c="60"/>)" NOTE_B "</NOTES>", { noteA, noteB } },
    { "s after e is dropped", "<NOTES>" NOTE_A R"(<N s="4000" e="3000" c="60"/>)" "</NOTES>", { noteA } },
    { "missing vi loads vibrato 1",
      R"(<NOTES><N s="256" e="512" c="61" sh="2" tu="0.25" fo="1" ga="2" ti="5"/></NOTES>)",
      { { 256, 512, 61.0f, 2.0f, 0.25f, 1.0f, 1.0f, 2.0f, 5.0f } } },
    { "missing c loads pitch 0",
      R"(<NOTES><N s="256" e="512" sh="2" tu="0.25" vi="0" fo="1" ga="2" ti="5"/></NOTES>)",
      { { 256, 512, 0.0f, 2.0f, 0.25f, 0.0f, 1.0f, 2.0f, 5.0f } } },
    { "only s and e load neutral edits", R"(<NOTES><N s="256" e="512"/></NOTES>)",
      { { 256, 512, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f } } },
    { "a child of another type loads as a note",
      R"(<NOTES><NOTE s="256" e="512" c="62" vi="1"/><X s="512" e="768" c="63" vi="1"/></NOTES>)",
      { { 256, 512, 62.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f }, { 512, 768, 63.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f } } },
    { "a note reaching the end of the take's last frame loads",
      R"(<NOTES><N s="21760" e="22272" c="60" vi="1"/></NOTES>)",
      { { 21760, 22272, 60.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f } } },
    // A take file may be shorter than the take its notes were made for (cut short by a full disk):
    // its notes are kept as saved, up to the longest take at the file's rate (six minutes at 44100 Hz
    // and the 180 samples more that a capture up to half a hertz above it holds, 15876180 samples,
    // whose frame grid ends at 15876352).
    { "a note past the end of the take's file loads as saved",
      "<NOTES>" NOTE_A R"(<N s="21760" e="22273" c="60"/><N s="88064" e="1000000" c="62"/>)" "</NOTES>",
      { noteA, { 21760, 22273, 60.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f },
        { 88064, 1000000, 62.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f } } },
    { "a note reaching the end of the longest take at the file's rate loads",
      R"(<NOTES><N s="15876096" e="15876352" c="60"/></NOTES>)",
      { { 15876096, 15876352, 60.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f } } },
    { "a note beyond the longest take at the file's rate or before its start is dropped",
      "<NOTES>" NOTE_A R"(<N s="15876096" e="15876353" c="60"/><N s="-256" e="256" c="60"/>)" "</NOTES>", { noteA } },
    { "a value that is no finite float reads as the neutral value",
      R"(<NOTES><N s="256" e="512" c="nan" sh="inf" tu="1e300" vi="-inf" fo="1e99999999999" ga="2" ti="x"/></NOTES>)",
      { { 256, 512, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 2.0f, 0.0f } } },
    { "values above what editing produces are brought to its highest",
      R"(<NOTES><N s="256" e="512" c="1e30" sh="1e6" tu="5" vi="2.5" fo="6.5" ga="1000" ti="1e30"/></NOTES>)",
      { { 256, 512, 127.0f, 127.0f, 1.0f, 2.0f, 6.0f, 12.0f, 150.0f } } },
    { "values below what editing produces are brought to its lowest",
      R"(<NOTES><N s="256" e="512" c="-60" sh="-1e30" tu="-0.5" vi="-1" fo="-100" ga="-1000" ti="-1e30"/></NOTES>)",
      { { 256, 512, 0.0f, -127.0f, 0.0f, 0.0f, -6.0f, -24.0f, -150.0f } } },
    { "the ends of the editing ranges load unchanged",
      R"(<NOTES><N s="256" e="512" c="127" sh="-127" tu="1" vi="2" fo="-6" ga="-24" ti="150"/></NOTES>)",
      { { 256, 512, 127.0f, -127.0f, 1.0f, 2.0f, -6.0f, -24.0f, 150.0f } } },
};
#undef NOTE_A
#undef NOTE_B
} // namespace

TEST (PluginState, SavedNotesAreReadAttributeByAttribute)
{
    SourceProcessor source;
    const auto valid = saveState (source.processor);

    for (const auto& testCase : notesCases)
    {
        SCOPED_TRACE (testCase.name);
        // Only the NOTES element is swapped, so the TAKE stays valid and every case restores the
        // take.
        const auto state = edited (valid, [&] (juce::XmlElement& xml) {
            xml.deleteAllChildElementsWithTagName ("NOTES");
            // An empty string in the case means no NOTES element at all.
            if (*testCase.notesXml != 0)
                xml.addChildElement (juce::parseXML (testCase.notesXml).release());
        });
        Target target;
        restoreState (target.processor, state);
        expectSameNotes (testCase.expected, target.processor.notes);
        // Every case ends in analysing, because the take itself always restores here.
        EXPECT_EQ (target.processor.captureState.load(), crv::CaptureState::analysing);
    }
}

TEST (PluginState, RestoredTakeTakesTheRateOfItsFileAndDefaultsForMissingPlace)
{
    SourceProcessor source;
    const auto state = edited (saveState (source.processor), [] (juce::XmlElement& xml) {
        auto* take = xml.getChildByName ("TAKE");
        // The sr attribute is changed to 96000, but the file is still at 44100, and the file's
        // rate wins.
        take->setAttribute ("sr", 96000.0);
        take->removeAttribute ("bpm");
        take->removeAttribute ("start");
        take->setAttribute ("ppq", "-7.5");
    });
    CorvanteProcessor restored;
    restoreState (restored, state);
    ASSERT_TRUE (tickUntilReady (restored));
    const auto take = restored.getCurrentTake();
    ASSERT_NE (take, nullptr);
    // The rate comes from the audio file, not from the saved attribute.
    EXPECT_EQ (take->sampleRate, takeRate);
    // A missing bpm loads as 120 and a missing start as 0; a negative ppq is kept as written.
    EXPECT_EQ (take->bpm, 120.0);
    EXPECT_EQ (take->hostStartSample, 0);
    EXPECT_EQ (take->ppq, -7.5);
}

TEST (PluginState, RestoredStartBeyondAnyHostPositionIsHeldWithinReachAndPlaysThere)
{
    // 2^53 is 9007199254740992, the point up to which every integer has an exact double. Starts
    // beyond ±2^53 are clamped to it.
    constexpr int64_t farthest = int64_t { 1 } << 53;
    struct Case
    {
        const char* start;
        int64_t expected;
        bool farFromTheTimelineStart;
    };
    // The extremes of int64 and the value one past -2^53 clamp, exactly 2^53 is kept, and an
    // ordinary start and a small negative pre-roll start pass unchanged.
    const Case cases[] = {
        { "-9223372036854775808", -farthest, true },
        { "9223372036854775807", farthest, true },
        { "-9007199254740993", -farthest, true },
        { "9007199254740992", farthest, true },
        { "123456789012", 123456789012, true },
        { "-4410", -4410, false }, // recorded during a host's pre-roll
    };
    SourceProcessor source;
    const auto valid = saveState (source.processor);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.start);
        const auto state = edited (valid, [&] (juce::XmlElement& xml) { xml.getChildByName ("TAKE")->setAttribute ("start", c.start); });
        CorvanteProcessor restored;
        // The simulated host is set up before the restore, at the take's rate with 512-sample
        // blocks.
        crvtest::SimulatedHost host (restored, { takeRate, 512, 2, 2 });
        restoreState (restored, state);
        ASSERT_TRUE (tickUntilReady (restored));
        const auto take = restored.getCurrentTake();
        ASSERT_NE (take, nullptr);
        EXPECT_EQ (take->hostStartSample, c.expected);
        // The saved state has bypass on, so it is turned off before the playback checks, which
        // expect processing.
        restored.setParameterPlain ("bypass", 0.0f); // the saved state has it on

        if (c.farFromTheTimelineStart)
        {
            // From the start of the timeline every block misses the take: the input passes.
            host.play (0);
            // Four blocks of 512 from position 0 lie far before every start in these cases, so the
            // constant input must come out unchanged.
            for (int block = 0; block < 4; ++block)
            {
                const auto& out = host.processConstant (512, 0.25f, -0.25f);
                for (int j = 0; j < 512; ++j)
                {
                    ASSERT_EQ (out.getSample (0, j), 0.25f) << "block " << block << ", sample " << j;
                    ASSERT_EQ (out.getSample (1, j), -0.25f) << "block " << block << ", sample " << j;
                }
            }
        }

        // Blocks across the take's start: the input before it, the take from it on.
        constexpr int64_t lead = 1000;
        // Playback starts 1000 samples before the take. With silent input those first 1000 samples
        // must be exactly zero, and after the take starts it must sound.
        host.play (c.expected - lead);
        std::vector<float> heard;
        for (int block = 0; block < 4; ++block)
        {
            const auto& out = host.processConstant (512, 0.0f, 0.0f);
            heard.insert (heard.end(), out.getReadPointer (0), out.getReadPointer (0) + 512);
        }
        EXPECT_TRUE (std::all_of (heard.begin(), heard.begin() + lead, [] (float v) { return v == 0.0f; }));
        // The first 256 samples after the take's start are left out of the level measure.
        const auto loudest = std::accumulate (heard.begin() + lead + 256, heard.end(), 0.0f,
                                              [] (float m, float v) { return std::max (m, std::abs (v)); });
        EXPECT_GT (loudest, 0.05f) << "the take plays from its start";
    }
}

TEST (PluginState, RestoreWithATakeEmptiesTheNoteHistory)
{
    SourceProcessor source;
    Target target;
    // Two undo steps are pushed and one is undone, so both undo and redo are available before the
    // restore.
    target.processor.pushUndo();
    target.processor.notes.clear();
    target.processor.pushUndo();
    ASSERT_TRUE (target.processor.undo());

    restoreState (target.processor, saveState (source.processor));
    // A restore with a take empties both directions of the history.
    EXPECT_FALSE (target.processor.undo()) << "undo would bring back the replaced take's notes";
    EXPECT_FALSE (target.processor.redo());
    expectSameNotes (editedNotes(), target.processor.notes);
}

TEST (PluginState, SavedNotesWithAbsurdValuesRenderFiniteAudioOfTheWholeTake)
{
    // Finite values that editing never produces: the restored take must still render, and every
    // rendered sample must be a number.
    struct Case
    {
        double takeRateHz;
        const char* attribute;
        const char* value;
    };
    // Each case sets one attribute of the second note to a huge finite value, at rates down to
    // 8000 Hz.
    const Case cases[] = {
        { 44100.0, "ga", "1000" },  { 8000.0, "ti", "-1e30" }, { 16000.0, "ti", "-1e30" },
        { 16000.0, "ti", "1e30" },  { 44100.0, "sh", "-3e38" }, { 44100.0, "c", "3e38" },
        { 44100.0, "fo", "3e38" },  { 44100.0, "vi", "-3e38" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.attribute) + "=" + c.value + " at " + juce::String (c.takeRateHz) + " Hz");
        const auto take = savedTake (c.takeRateHz, 1.0);
        CorvanteProcessor source;
        publishTake (source, take);
        // The two notes cover samples 256..6400; only the second one carries the absurd value.
        source.notes = { { 256, 2560, 57.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f },
                         { 2560, 6400, 57.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f } };
        const auto state = edited (saveState (source), [&] (juce::XmlElement& xml) {
            xml.getChildByName ("NOTES")->getChildElement (1)->setAttribute (c.attribute, c.value);
        });

        CorvanteProcessor restored;
        restoreState (restored, state);
        ASSERT_TRUE (tickUntilReady (restored));
        const auto restoredTake = restored.getCurrentTake();
        ASSERT_NE (restoredTake, nullptr);
        // The check waits until a render exists for this take and no render is still running, so
        // it inspects the finished one.
        ASSERT_TRUE (crvtest::tickUntil (restored, [&] {
            return restored.getRenderForTake (restoredTake) != nullptr && ! restored.rendering.load();
        })) << "the render never arrived";
        const auto rendered = restored.getRenderForTake (restoredTake);
        // The render covers the whole take, one sample for each take sample.
        ASSERT_EQ (rendered->samples.size(), restoredTake->audio.size());
        const auto firstNonFinite = std::find_if (rendered->samples.begin(), rendered->samples.end(),
                                                  [] (float v) { return ! std::isfinite (v); });
        EXPECT_TRUE (firstNonFinite == rendered->samples.end())
            << "sample " << (firstNonFinite - rendered->samples.begin()) << " is not finite";
    }
}

namespace
{
/** Root mean square of samples [from, to) of a block's channel: the test's own level measure. */
double levelOf (const float* samples, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += static_cast<double> (samples[i]) * static_cast<double> (samples[i]);
    // An empty range returns 0 instead of dividing by zero.
    return to > from ? std::sqrt (sum / (to - from)) : 0.0;
}
} // namespace

TEST (PluginState, AFloatTakeFileWithNonFiniteSamplesRestoresCleanedAndPlaysFinite)
{
    // A take file that another program wrote as 32-bit float WAV may hold what no recording keeps:
    // it is cleaned as a recording is, so that the analysis goes on past the sample and every sample
    // of the render and of the host's output is a number.
    constexpr double rate = 44100.0;
    constexpr double seconds = 2.0;
    // 22050 is 0.5 s at 44100 Hz, well inside the 2 s tone.
    constexpr int badSample = 22050; // at 0.5 s
    struct Case
    {
        const char* name;
        float value;
    };
    const Case cases[] { { "NaN", std::numeric_limits<float>::quiet_NaN() },
                         { "infinity", std::numeric_limits<float>::infinity() },
                         { "minus infinity", -std::numeric_limits<float>::infinity() } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto samples = crvtest::harmonicTone (220.0, rate, seconds);
        samples[badSample] = c.value;
        const auto file = scratchFolder().getNonexistentChildFile ("float-take", ".wav");
        {
            juce::WavAudioFormat wav;
            auto stream = file.createOutputStream();
            ASSERT_NE (stream, nullptr);
            // A mono 32-bit WAV, so the file can store NaN and infinity exactly, which the 24-bit
            // take files cannot.
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 32, {}, 0));
            ASSERT_NE (writer, nullptr);
            stream.release(); // the writer owns it now
            const float* channel = samples.data();
            ASSERT_TRUE (writer->writeFromFloatArrays (&channel, 1, static_cast<int> (samples.size())));
        }

        CorvanteProcessor source;
        // This take only provides a valid state; the state's file attribute is then pointed at the
        // float WAV.
        publishTake (source, savedTake (rate, 0.5));
        // One note covering 88064 samples, 344 frames of 256, which ends inside the 2 s file
        // (88200 samples).
        source.notes = { { 0, 88064, 57.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f } };
        const auto state = withTakeFile (saveState (source), file.getFullPathName());
        CorvanteProcessor restored;
        restoreState (restored, state);
        ASSERT_TRUE (tickUntilReady (restored));
        const auto take = restored.getCurrentTake();
        ASSERT_NE (take, nullptr);
        // The length comes from the file read, 2 s, not from the 0.5 s take the state was saved
        // with.
        ASSERT_EQ (take->audio.size(), samples.size());
        EXPECT_EQ (take->audio[badSample], 0.0f) << "cleaned as a recording is";
        EXPECT_TRUE (std::all_of (take->audio.begin(), take->audio.end(), [] (float v) { return std::isfinite (v); }));

        // 22050 / 256 = 86 in integer division, and 86 + 8 = 94, the first frame checked.
        const auto frameAfter = static_cast<size_t> (badSample / 256 + 8); // past the tracker's window
        const auto framesAfter = take->pitch.size() - frameAfter;
        // More than half of the frames after the cleaned sample must be voiced, so the analysis
        // did not stop at the bad value.
        EXPECT_GT (crvtest::voicedFramesIn (take->pitch, frameAfter, take->pitch.size()), static_cast<int> (framesAfter / 2))
            << "of " << framesAfter << " frames after the sample";

        ASSERT_TRUE (crvtest::tickUntil (restored, [&] {
            return restored.getRenderForTake (take) != nullptr && ! restored.rendering.load();
        })) << "the render never arrived";
        const auto rendered = restored.getRenderForTake (take);
        EXPECT_TRUE (std::all_of (rendered->samples.begin(), rendered->samples.end(), [] (float v) { return std::isfinite (v); }));

        // The host plays the take through: every output sample is a number, and the tone goes on
        // after the cleaned sample.
        crvtest::SimulatedHost host (restored, { rate, 512, 2, 2 });
        // Playback starts at the take's start and runs for as many samples as the file holds.
        host.play (take->hostStartSample);
        int nonFinite = 0;
        double levelAfter = 0.0;
        for (int64_t done = 0; done < static_cast<int64_t> (samples.size()); done += 512)
        {
            const auto& block = host.processSilence (512);
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                nonFinite += static_cast<int> (std::count_if (block.getReadPointer (ch), block.getReadPointer (ch) + 512,
                                                              [] (float v) { return ! std::isfinite (v); }));
            // Only blocks starting at least 4096 samples after the bad sample and ending at least
            // 4096 before the end count toward the level.
            if (done >= badSample + 4096 && done + 512 <= static_cast<int64_t> (samples.size()) - 4096)
                levelAfter = std::max (levelAfter, levelOf (block.getReadPointer (0), 0, 512));
        }
        EXPECT_EQ (nonFinite, 0);
        EXPECT_GT (levelAfter, 0.05) << "the take sounds after the cleaned sample";
        file.deleteFile();
    }
}

//==================================================================================================
// A restore that lands while the worker still handles an earlier take: the restored notes must
// only ever be rendered, shown as ready and saved with their own take.
namespace
{
struct EarlierWorkCase
{
    const char* name;
    // False for a take that is already analysed, where there is no hand-back for notesLock to hold
    // back.
    bool handsBackAfterTheRestore; // the worker delivers the earlier take's analysis after the restore landed
    std::function<void (CorvanteProcessor&, const juce::MemoryBlock& earlierState)> start;
};

// Each case leaves the worker busy with an earlier take in a different way before the later state
// is restored.
const std::vector<EarlierWorkCase> earlierWorkCases {
    { "a recording still analysed", true,
      [] (CorvanteProcessor& processor, const juce::MemoryBlock&) {
          auto recording = std::make_shared<crv::Take>();
          recording->sampleRate = takeRate;
          recording->audio = crvtest::harmonicTone (330.0, takeRate, 1.0);
          processor.startAnalysis (std::move (recording), false);
      } },
    { "an earlier restore still analysed", true,
      [] (CorvanteProcessor& processor, const juce::MemoryBlock& earlierState) { restoreState (processor, earlierState); } },
    { "a take published and waiting for its render", false,
      [] (CorvanteProcessor& processor, const juce::MemoryBlock& earlierState) {
          restoreState (processor, earlierState);
          // Waiting for ready means the earlier take is published and its render is still pending.
          tickUntilReady (processor);
      } },
};

template <typename Predicate>
bool waitFor (Predicate done)
{
    // Polls every 2 ms and gives up after 30 s, returning false so the caller's assertion fails
    // instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (! done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

/** A critical section held by the test until released, or until the scope ends (also when an
    assertion leaves the test early, so that the worker is never left blocked). */
class HeldLock
{
public:
    // Only keeps a reference to the lock; nothing is entered until hold is called.
    explicit HeldLock (juce::CriticalSection& lockToHold) : lock (lockToHold) {}
    ~HeldLock() { release(); }
    HeldLock (const HeldLock&) = delete;
    HeldLock& operator= (const HeldLock&) = delete;

    void hold()
    {
        lock.enter();
        held = true;
    }
    void release()
    {
        if (held)
            lock.exit();
        held = false;
    }

private:
    juce::CriticalSection& lock;
    bool held = false;
};

// A copy of the worker's render request: which take, which notes, and whether a render is pending.
struct RenderSlot
{
    std::shared_ptr<crv::Take> take;
    std::vector<crv::Note> notes;
    bool pending = false;
};

RenderSlot renderSlot (CorvanteProcessor& processor)
{
    // juce::CriticalSection is re-entrant, so this can also be called while the test already holds
    // jobLock.
    const juce::ScopedLock lock (processor.worker->jobLock);
    return { processor.worker->jobRenderTake, processor.worker->jobRenderNotes, processor.worker->jobRenderPending };
}
} // namespace

TEST (PluginState, RestoreDuringEarlierWorkKeepsItsNotesWithItsOwnTake)
{
    // The earlier state's notes are otherNotes, so they differ from the later state's editedNotes.
    SourceProcessor earlierSource;
    earlierSource.processor.notes = otherNotes();
    const auto earlierState = saveState (earlierSource.processor);
    SourceProcessor laterSource;
    const auto laterState = saveState (laterSource.processor);
    const auto laterFile = laterSource.take->filePath;

    for (const auto& testCase : earlierWorkCases)
    {
        SCOPED_TRACE (testCase.name);
        CorvanteProcessor processor;
        // Holding notesLock stops the worker at its hand-back, just after it has published the
        // earlier take. The restore's analysis is lifted out of the job slot and handed back only
        // after the checks, so that the earlier result is surely taken first. (The test never takes
        // notesLock while it holds jobLock: the timer takes them in the other order.)
        HeldLock notesHeld (processor.notesLock);
        if (testCase.handsBackAfterTheRestore)
            notesHeld.hold();
        testCase.start (processor, earlierState);
        if (testCase.handsBackAfterTheRestore)
        {
            // Waiting for a current take shows that the worker has published the earlier take and
            // is now blocked at notesLock.
            ASSERT_TRUE (waitFor ([&] { return processor.getCurrentTake() != nullptr; }));
        }

        RenderSlot slotBefore;
        std::shared_ptr<crv::Take> restoredAnalysis;
        {
            // While jobLock is held, the slot is recorded, the restore runs and its analysis job
            // is taken away, so the worker cannot start on the restored take.
            const juce::ScopedLock jobs (processor.worker->jobLock);
            slotBefore = renderSlot (processor);
            restoreState (processor, laterState);
            restoredAnalysis = std::exchange (processor.worker->jobAnalysisTake, nullptr);
        }
        // The restore must have queued an analysis for its take.
        ASSERT_NE (restoredAnalysis, nullptr);
        expectSameNotes (editedNotes(), processor.notes);
        if (testCase.handsBackAfterTheRestore)
        {
            notesHeld.release();
            ASSERT_TRUE (waitFor ([&] {
                const juce::ScopedLock lock (processor.notesLock);
                // pendingNotesReady is read under notesLock and shows that the worker has handed
                // back the earlier take's result.
                return processor.pendingNotesReady;
            }));
        }

        // The earlier take's result arrives, an edit asks for a render, the host saves.
        for (int tick = 0; tick < 3; ++tick)
            processor.timerCallback();
        processor.requestRender();
        expectSameNotes (editedNotes(), processor.notes);
        const auto slotDuring = renderSlot (processor);
        // The request after the ticks must not replace the render slot with one that pairs the
        // restored notes with the earlier take.
        EXPECT_EQ (slotDuring.take.get(), slotBefore.take.get()) << "no render may pair the restored notes with another take";
        EXPECT_EQ (slotDuring.notes, slotBefore.notes);
        EXPECT_EQ (processor.captureState.load(), crv::CaptureState::analysing);
        // The earlier take may be on show, but the restored notes must not be reported as
        // belonging to it.
        if (const auto earlier = processor.getCurrentTake())
        {
            EXPECT_FALSE (processor.notesBelongTo (earlier)) << "the editor must not show the restored notes with the earlier take";
        }
        {
            const auto saved = xmlOf (saveState (processor));
            ASSERT_NE (saved, nullptr);
            EXPECT_EQ (saved->getChildByName ("TAKE")->getStringAttribute ("file"), laterFile)
                << "a save meanwhile writes the restored notes with their own take";
            EXPECT_EQ (saved->getChildByName ("NOTES")->getNumChildElements(), static_cast<int> (editedNotes().size()));
        }

        {
            // The job is handed back with jobKeepNotes set, so the worker analyses the restored
            // take and keeps the restored notes instead of making new ones.
            const juce::ScopedLock jobs (processor.worker->jobLock);
            processor.worker->jobAnalysisTake = std::move (restoredAnalysis);
            processor.worker->jobKeepNotes = true;
            processor.worker->wakeEvent.signal();
        }
        ASSERT_TRUE (tickUntilReady (processor));
        const auto take = processor.getCurrentTake();
        ASSERT_NE (take, nullptr);
        EXPECT_EQ (take->filePath, laterFile);
        expectSameNotes (editedNotes(), processor.notes);
        EXPECT_TRUE (processor.notesBelongTo (take));
        const auto slotAfter = renderSlot (processor);
        EXPECT_EQ (slotAfter.take.get(), take.get()) << "the restored notes are rendered with the restored take";
        expectSameNotes (editedNotes(), slotAfter.notes);
    }
}

TEST (PluginState, RecordingHandedOverAfterARestoreInstallsItsOwnNotes)
{
    SourceProcessor source;
    CorvanteProcessor processor;
    const auto state = saveState (source.processor);
    auto recording = std::make_shared<crv::Take>();
    recording->sampleRate = takeRate;
    recording->audio = crvtest::harmonicTone (330.0, takeRate, 1.0);
    // A raw pointer is kept because the shared pointer is moved into startAnalysis.
    const auto* recorded = recording.get();
    {
        // The restore's take still waits in the slot when the recording replaces it.
        const juce::ScopedLock jobs (processor.worker->jobLock);
        restoreState (processor, state);
        processor.startAnalysis (std::move (recording), false);
    }

    ASSERT_TRUE (tickUntilReady (processor));
    EXPECT_EQ (processor.getCurrentTake().get(), recorded);
    const auto slot = renderSlot (processor);
    EXPECT_EQ (slot.take.get(), recorded);
    // The slot pairs the recording with the notes now installed, not with the restored ones.
    EXPECT_EQ (slot.notes, processor.notes) << "the recording's own notes are rendered with it";
}

TEST (PluginState, NotesPastTheEndOfAShorterTakeFileComeBackAndAreSavedAgain)
{
    // A project whose take file was cut short (0.5 s of a take whose notes reach 2 s): reopening it
    // keeps every note, so that the next save does not make the loss permanent.
    SourceProcessor source;
    // The last note ends at 88064, about 2 s, while the take file holds only 22050 samples.
    const std::vector<crv::Note> notes { { 0, 2560, 57.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f },
                                         { 20480, 30720, 59.0f, 1.0f, 0.5f, 1.0f, 0.0f, -3.0f, 0.0f },
                                         { 40960, 88064, 60.0f, -2.0f, 0.0f, 0.5f, 1.0f, 0.0f, 12.0f } };
    source.processor.notes = notes;
    const auto saved = saveState (source.processor);

    CorvanteProcessor reopened;
    restoreState (reopened, saved);
    // The notes are installed before the analysis ends, and must still be all there after it, past
    // the end of the file.
    expectSameNotes (notes, reopened.notes);
    ASSERT_TRUE (tickUntilReady (reopened));
    expectSameNotes (notes, reopened.notes);
    EXPECT_TRUE (saveState (reopened) == saved) << "the next save keeps them";
}

TEST (PluginState, TakesAtRatesOutsideFlacsSubsetReopenWhole)
{
    // FLAC's streamable subset ends at 655350 Hz and from 65536 Hz on holds only multiples of 10 Hz;
    // takes recorded at the other rates (video pull-up and pull-down rates among them) still get a
    // file that reopens with the take and its notes.
    for (const double rate : { 65536.0, 88288.0, 95904.0, 96096.0, 100001.0, 700000.0, 768000.0 })
    {
        SCOPED_TRACE (std::to_string (rate) + " Hz");
        CorvanteProcessor recording;
        // makeTake sets the start sample to 4800, which the reopened take must keep.
        const auto take = crvtest::makeTake (crvtest::harmonicTone (220.0, rate, 0.3), 4800, rate);
        recording.startAnalysis (take, false);
        ASSERT_TRUE (tickUntilReady (recording));
        ASSERT_EQ (recording.getCurrentTake(), take);
        EXPECT_TRUE (juce::File (take->filePath).existsAsFile()) << take->filePath;
        // An empty string means no folder is reported for the take, so its file was written.
        EXPECT_EQ (recording.takeFiles.unsavedFolderOf (take), juce::String()) << "no folder is blamed";
        ASSERT_FALSE (recording.notes.empty());
        const auto saved = saveState (recording);

        CorvanteProcessor reopened;
        restoreState (reopened, saved);
        ASSERT_TRUE (tickUntilReady (reopened));
        const auto back = reopened.getCurrentTake();
        ASSERT_NE (back, nullptr);
        EXPECT_EQ (back->sampleRate, rate);
        EXPECT_EQ (back->hostStartSample, 4800);
        ASSERT_EQ (back->audio.size(), take->audio.size());
        float largest = 0.0f;
        for (size_t i = 0; i < take->audio.size(); ++i)
            largest = std::max (largest, std::abs (back->audio[i] - take->audio[i]));
        // Allows one 24-bit step of difference, as in the round trip.
        EXPECT_LE (largest, 1.0f / 8388607.0f);
        expectSameNotes (recording.notes, reopened.notes);
    }
}

TEST (PluginState, EveryTakeThatIsRecordedReopensAndNoOtherIsRecorded)
{
    // One span of rates for recording and reopening: a take is recorded only at a rate whose file
    // the restore reads back. The host changes its rate after the capture was armed, as a host may.
    struct Case
    {
        double rate;
        bool recorded;
    };
    // Recording is allowed only from 8000 to 768000 Hz on the actual rate: 7999.6 is refused
    // although it rounds to 8000, 44100.4 records, and 768000.4 is refused.
    const Case cases[] { { 4000.0, false },  { 7999.0, false },  { 7999.6, false },  { 8000.0, true },
                         { 44100.4, true },  { 96096.0, true },  { 768000.0, true }, { 768000.4, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz");
        CorvanteProcessor recording;
        crvtest::SimulatedHost host (recording, { 48000.0, 512, 2, 2 });
        // Capture is armed at 48000 Hz, and only then does the host switch to the case's rate.
        recording.toggleCapture();
        recording.prepareToPlay (c.rate, 512);
        const auto tone = crvtest::harmonicTone (220.0, c.rate, 0.3, 4);
        // Playback starts at 9600, which becomes the take's host start sample.
        host.play (9600);
        for (size_t done = 0; done < tone.size(); done += 512)
            host.processSignal (tone.data() + done, tone.data() + done, static_cast<int> (std::min<size_t> (512, tone.size() - done)));
        host.stop();
        // The stop and a short silent block end the capture, and the tick that follows hands the
        // recording to the worker.
        host.processSilence (64);
        recording.timerCallback();
        if (! c.recorded)
        {
            EXPECT_EQ (recording.captureState.load(), crv::CaptureState::empty) << "no take is analysed";
            const auto xml = xmlOf (saveState (recording));
            ASSERT_NE (xml, nullptr);
            EXPECT_EQ (xml->getChildByName ("TAKE"), nullptr) << "nothing of a take is saved";
            continue;
        }

        ASSERT_TRUE (tickUntilReady (recording));
        const auto take = recording.getCurrentTake();
        ASSERT_NE (take, nullptr);
        EXPECT_EQ (take->sampleRate, c.rate);
        const auto saved = saveState (recording);

        CorvanteProcessor reopened;
        restoreState (reopened, saved);
        ASSERT_TRUE (tickUntilReady (reopened));
        const auto back = reopened.getCurrentTake();
        ASSERT_NE (back, nullptr) << "the recorded take reopens";
        // The take keeps the fractional rate, but the file stores it rounded, so the reopened take
        // has the whole-hertz rate.
        EXPECT_EQ (back->sampleRate, std::round (c.rate));
        EXPECT_EQ (back->hostStartSample, 9600);
        EXPECT_EQ (back->audio.size(), take->audio.size());
        expectSameNotes (recording.notes, reopened.notes);
    }
}

TEST (PluginState, FullTakesAtFractionalRatesReopenWhole)
{
    // A capture holds six minutes at the host's own rate, while its file carries that rate rounded to
    // a whole number of hertz: a take that fills the capture up to half a hertz above the file's rate
    // (a half rounds to the even neighbour) still reopens whole, with its notes. A low rate keeps the
    // take small; the limits at every rate are compared in the take length tests.
    for (const double rate : { 8000.5 })
    {
        SCOPED_TRACE (std::to_string (rate) + " Hz");
        CorvanteProcessor recording;
        constexpr int blockSize = 8192;
        crvtest::SimulatedHost host (recording, { rate, blockSize, 2, 2 });
        recording.toggleCapture();
        ASSERT_TRUE (recording.captureArmed.load());
        // The capture's capacity in samples at the host's rate; a full take must have exactly this
        // length.
        const auto capacity = static_cast<int64_t> (recording.captureBuffer.size());
        // Sung for longer than the capture holds: it ends by itself when it is full.
        const auto tone = crvtest::harmonicTone (220.0, rate, 0.5, 4);
        std::vector<float> block (blockSize);
        host.play (9600);
        int64_t fed = 0;
        // The loop ends once the capture finishes; the fed bound stops it from spinning forever if
        // the capture never does.
        while (! recording.captureFinished.load() && fed <= capacity)
        {
            for (int j = 0; j < blockSize; ++j)
                block[static_cast<size_t> (j)] = tone[static_cast<size_t> ((fed + j) % static_cast<int64_t> (tone.size()))];
            host.processSignal (block.data(), block.data(), blockSize);
            fed += blockSize;
        }
        ASSERT_TRUE (recording.captureFinished.load()) << "the capture ends when it is full";
        host.stop();

        ASSERT_TRUE (tickUntilReady (recording));
        const auto take = recording.getCurrentTake();
        ASSERT_NE (take, nullptr);
        ASSERT_EQ (static_cast<int64_t> (take->audio.size()), capacity) << "a full take";
        // 8000.5 rounds to 8000, since a half rounds to the even neighbour.
        const int fileRate = crv::takeFileRateHz (rate);
        // 8000 × 360 = 2880000, while six minutes at 8000.5 Hz would be 2880180, so the take is
        // longer than six minutes at the file's rate.
        EXPECT_GT (static_cast<int64_t> (take->audio.size()), int64_t { fileRate } * 360) << "longer than six minutes at the file's rate";
        const auto saved = saveState (recording);

        CorvanteProcessor reopened;
        restoreState (reopened, saved);
        // A held project here would mean the restore refused the file because of its length.
        ASSERT_EQ (reopened.heldProject, nullptr) << "the take file is read, not held unread";
        ASSERT_TRUE (tickUntilReady (reopened));
        const auto back = reopened.getCurrentTake();
        ASSERT_NE (back, nullptr);
        EXPECT_EQ (back->sampleRate, fileRate);
        EXPECT_EQ (back->hostStartSample, 9600);
        ASSERT_EQ (back->audio.size(), take->audio.size());
        float largest = 0.0f;
        for (size_t i = 0; i < take->audio.size(); ++i)
            largest = std::max (largest, std::abs (back->audio[i] - take->audio[i]));
        EXPECT_LE (largest, 1.0f / 8388607.0f);
        expectSameNotes (recording.notes, reopened.notes);
        const auto savedAgain = xmlOf (saveState (reopened));
        ASSERT_NE (savedAgain, nullptr);
        ASSERT_NE (savedAgain->getChildByName ("TAKE"), nullptr);
        EXPECT_EQ (savedAgain->getChildByName ("TAKE")->getStringAttribute ("file"), take->filePath)
            << "the next save names the same take file";
    }
}

TEST (PluginState, SaveJustAfterAnAnalysisWritesTheNewTakeWithItsOwnNotes)
{
    // Take A is on show with its edited notes; the worker has just published take B and handed back
    // B's notes, which the timer installs at its next tick. A save in that window writes B with its
    // own notes, the state the next tick shows, whichever thread the host saves from.
    const auto takeA = savedTake (takeRate, takeSeconds);
    const auto takeB = savedTake (takeRate, 1.0, { 96000, 90.0, 4.0 });
    std::vector<crv::Note> notesOfB;
    // Seven notes, each 4096 long and starting every 6144; the last one ends at 40960, inside the
    // 1 s take.
    for (int i = 0; i < 7; ++i)
        notesOfB.push_back ({ i * 6144, i * 6144 + 4096, 60.0f + static_cast<float> (i) });

    struct Case
    {
        const char* name;
        bool saveOnAnotherThread;
    };
    for (const auto& c : { Case { "saved on the message thread", false }, Case { "saved on another thread", true } })
    {
        SCOPED_TRACE (c.name);
        CorvanteProcessor processor;
        // With the worker stopped, the test delivers takes and notes by hand and controls exactly
        // when each one lands.
        crvtest::stopWorker (processor);
        processor.timerCallback(); // the first tick only stores the glide time
        publishTake (processor, takeA);
        // A's first notes are delivered and installed by the next tick, and then replaced by
        // edited notes with an undo step and a render request.
        crvtest::deliverNotes (processor, { { 0, 2560, 57.0f }, { 2560, 7936, 59.0f }, { 8192, 11264, 62.0f } }, false);
        processor.timerCallback();
        processor.pushUndo();
        processor.notes = editedNotes();
        processor.requestRender();

        // B is published and its notes delivered, but there is no tick, so A's notes are still on
        // show when the save runs.
        publishTake (processor, takeB);
        crvtest::deliverNotes (processor, notesOfB, false);
        juce::MemoryBlock inTheWindow;
        if (c.saveOnAnotherThread)
            std::thread ([&] { inTheWindow = saveState (processor); }).join();
        else
            inTheWindow = saveState (processor);

        const auto xml = xmlOf (inTheWindow);
        ASSERT_NE (xml, nullptr);
        ASSERT_NE (xml->getChildByName ("TAKE"), nullptr);
        EXPECT_EQ (xml->getChildByName ("TAKE")->getStringAttribute ("file"), takeB->filePath);
        ASSERT_NE (xml->getChildByName ("NOTES"), nullptr);
        EXPECT_EQ (xml->getChildByName ("NOTES")->getNumChildElements(), 7) << "the take's own notes, not A's 3";

        processor.timerCallback();
        // After the tick installs B's notes, a save gives the same bytes as the save made in the
        // window.
        EXPECT_TRUE (saveState (processor) == inTheWindow) << "the save in the window is the one after the tick";

        CorvanteProcessor reopened;
        restoreState (reopened, inTheWindow);
        ASSERT_TRUE (tickUntilReady (reopened));
        ASSERT_NE (reopened.getCurrentTake(), nullptr);
        EXPECT_EQ (reopened.getCurrentTake()->filePath, takeB->filePath);
        expectSameNotes (notesOfB, reopened.notes);
    }
}

TEST (PluginState, ARestoreWhoseTakeFileIsMissingKeepsTheSavedTakeAndNotesUntilTheFileIsBack)
{
    SourceProcessor source;
    const auto saved = saveState (source.processor);
    const juce::File file (source.take->filePath);
    const auto aside = file.getSiblingFile (file.getFileName() + ".aside");
    // Moving the file aside makes the saved path missing without changing the state block.
    ASSERT_TRUE (file.moveFileTo (aside));

    struct Case
    {
        const char* name;
        bool heldATake; // an instance that showed a take of its own before the restore
    };
    juce::MemoryBlock savedWhileMissing;
    for (const auto& c : { Case { "a new instance", false }, Case { "an instance that held another take", true } })
    {
        SCOPED_TRACE (c.name);
        Target target;
        CorvanteProcessor fresh;
        // Both a fresh processor and one that already shows another take are checked.
        auto& processor = c.heldATake ? target.processor : fresh;
        restoreState (processor, saved);
        // Ten ticks with short sleeps give the worker time to try the file and report that it is
        // missing.
        for (int tick = 0; tick < 10; ++tick)
        {
            processor.timerCallback();
            juce::Thread::sleep (5);
        }

        EXPECT_EQ (processor.getCurrentTake(), nullptr) << "the take held before is not the project's";
        EXPECT_TRUE (processor.notes.empty()) << "no notes on show without their take";
        EXPECT_NE (processor.captureState.load(), crv::CaptureState::analysing);
        ASSERT_NE (processor.heldProject, nullptr) << "the editor names the missing file";
        EXPECT_EQ (processor.heldProject->take->filePath, source.take->filePath);
        EXPECT_FALSE (processor.heldProject->fileExists);
        // The held take and notes are written back exactly as saved, so a save made while the file
        // is missing loses nothing.
        EXPECT_TRUE (saveState (processor) == saved) << "the saved take and notes go back unchanged";
        juce::MemoryBlock savedByTheHostsThread;
        std::thread ([&] { savedByTheHostsThread = saveState (processor); }).join();
        EXPECT_TRUE (savedByTheHostsThread == saved) << "also from a thread of the host's";
        savedWhileMissing = saveState (processor);
    }

    // With the file back, the state saved while it was missing reopens the take and its notes.
    ASSERT_TRUE (aside.moveFileTo (file));
    CorvanteProcessor reopened;
    restoreState (reopened, savedWhileMissing);
    ASSERT_TRUE (tickUntilReady (reopened));
    ASSERT_NE (reopened.getCurrentTake(), nullptr);
    EXPECT_EQ (reopened.getCurrentTake()->filePath, source.take->filePath);
    expectSameNotes (editedNotes(), reopened.notes);
    EXPECT_TRUE (saveState (reopened) == saved) << "the project is whole again";
}

TEST (PluginState, ASaveWhileANewTakeIsAnalysedIsFollowedByANoticeToTheHost)
{
    // Take A is on show; take B has just been recorded and is being analysed when the host saves.
    // That save may name A; the host must then hear that the state changed, so that it saves again.
    SourceProcessor source;
    auto& processor = source.processor;
    crvtest::SimulatedHost host (processor, { takeRate, 512, 2, 2 });
    processor.timerCallback(); // the first tick only stores the glide time
    // Counts the state-change notices sent to the host and how many came from a thread other than
    // the message thread.
    crvtest::HostNotices notices (processor);

    const auto voice = crvtest::harmonicTone (330.0, takeRate, 3.0);
    processor.toggleCapture();
    host.play (0);
    for (size_t done = 0; done < voice.size(); done += 512)
        host.processSignal (voice.data() + done, voice.data() + done, static_cast<int> (std::min<size_t> (512, voice.size() - done)));
    host.stop();
    host.processSilence (512);
    processor.timerCallback(); // the recording becomes take B and goes to analysis
    ASSERT_EQ (processor.captureState.load(), crv::CaptureState::analysing);
    // The pause gives the analysis time to run, so the save below may see either take.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    // This save names A, or B when its analysis has already been handed back; either way the timer
    // installs B only at its next tick, and that is news to the host.
    const auto early = xmlOf (saveState (processor));
    ASSERT_NE (early, nullptr);
    // The count is taken before the take is installed; only notices after this point show the save
    // going out of date.
    const int toldBeforeTheTakeWasInstalled = notices.stateChanges.load();

    ASSERT_TRUE (tickUntilReady (processor));
    const auto takeB = processor.getCurrentTake();
    ASSERT_NE (takeB, nullptr);
    ASSERT_NE (takeB, source.take);
    EXPECT_GT (notices.stateChanges.load(), toldBeforeTheTakeWasInstalled) << "the host is told that its save is out of date";
    // Every notice must have been sent from the message thread.
    EXPECT_EQ (notices.offMessageThread.load(), 0);

    const auto late = xmlOf (saveState (processor));
    ASSERT_NE (late, nullptr);
    ASSERT_NE (late->getChildByName ("TAKE"), nullptr);
    EXPECT_EQ (late->getChildByName ("TAKE")->getStringAttribute ("file"), takeB->filePath) << "the save it prompts holds the new take";
}
