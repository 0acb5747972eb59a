// WAV export: the file's place and name, its format and rate, which samples it holds, exports that
// reach for one name in the same second, and a disk that cannot take the file.
#include "engine/processor/CorvanteProcessor.h"
#include "engine/state/ExportFile.h"

#include "support/FileSizeLimit.h"
#include "support/ProcessorTakes.h"
#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <optional>

namespace
{
// Read-back samples are compared with their source within this tolerance, which covers what
// writing at 24 bits takes off each sample.
constexpr float largestStep24Bit = 1.0f / 8388607.0f; // one step of a 24-bit sample

// Each call builds a new take, so a test can publish several and tell them apart by tone or
// length. The ppq value is the start position that decides the bar number in the export's name.
std::shared_ptr<crv::Take> takeAt (double sampleRate, double ppq, double frequencyHz = 220.0, double seconds = 0.1)
{
    auto take = std::make_shared<crv::Take>();
    take->sampleRate = sampleRate;
    take->ppq = ppq;
    take->audio = crvtest::harmonicTone (frequencyHz, sampleRate, seconds, 8, 0.8f);
    return take;
}

// What readWav reports: the format fields the tests check, and the samples of the first channel
// only.
struct WavContents
{
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
    unsigned int numChannels = 0;
    std::vector<float> samples;
};

// Gives nullopt when no WAV reader could be made for the file. Otherwise it reads the whole file
// into one channel, so a stereo file is caught only by the numChannels check.
std::optional<WavContents> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader is handed the raw stream, and the true flag has it deleted if opening fails, so
    // the stream is owned whichever way this goes.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return std::nullopt;
    WavContents contents;
    contents.sampleRate = reader->sampleRate;
    contents.bitsPerSample = reader->bitsPerSample;
    contents.numChannels = reader->numChannels;
    const auto length = static_cast<int> (reader->lengthInSamples);
    juce::AudioBuffer<float> buffer (1, length);
    // The last two arguments ask for the left channel and not the right, which fills the
    // single-channel buffer.
    reader->read (&buffer, 0, length, 0, true, false);
    contents.samples.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + length);
    return contents;
}

// Compares only up to the shorter length, so callers assert equal sizes first; otherwise a
// truncated file could pass.
float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float largest = 0.0f;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));
    return largest;
}

// The folder the processor writes its exports to. Tests compare parent folders against it and
// delete files in it.
juce::File exportFolder()
{
    return CorvanteProcessor::dataFolder().getChildFile ("Exportados");
}

/** The name's time part is "HH-MM-SS" and lies within a few seconds of now; a later export of the
    same bar in the same second follows it with "_" and its number (2 or more). */
bool hasCurrentTime (const juce::String& name, const juce::String& prefix)
{
    // For "CORVANTE_compas10_14-05-09_2.wav" with prefix "CORVANTE_compas10_" this leaves
    // "14-05-09_2".
    auto time = name.fromFirstOccurrenceOf (prefix, false, false).upToLastOccurrenceOf (".wav", false, false);
    if (time.containsChar ('_'))
    {
        // A suffix of "2" or more passes. "1", "0", a bare "_" (read as 0) or letters fail.
        const auto clash = time.fromFirstOccurrenceOf ("_", false, false);
        if (! clash.containsOnly ("0123456789") || clash.getIntValue() < 2)
            return false;
        time = time.upToFirstOccurrenceOf ("_", false, false);
    }
    // "14-05-09" passes: eight characters, dashes at positions 2 and 5, digits elsewhere.
    if (time.length() != 8 || time[2] != '-' || time[5] != '-' || ! time.removeCharacters ("-").containsOnly ("0123456789"))
        return false;
    const auto now = juce::Time::getCurrentTime();
    // Five seconds are allowed because the export and this check can fall in different seconds. A
    // file named at 14:05:09.9 and checked at 14:05:10.1 matches with secondsAgo = 1.
    for (int secondsAgo = 0; secondsAgo < 5; ++secondsAgo)
        if ((now - juce::RelativeTime::seconds (secondsAgo)).formatted ("%H-%M-%S") == time)
            return true;
    return false;
}
} // namespace

TEST (Export, BarOfTheNameFollowsTheTakesStartingQuarterNote)
{
    struct BarCase
    {
        double ppq;
        int bar;
    };
    // The cases follow bar = floor(ppq / 4) + 1. For 37.5, 37.5 / 4 = 9.375 gives bar 10. For
    // -0.5, floor(-0.125) + 1 = 0, and for -4.01 the bar is -1, so positions before the first bar
    // count down through zero and below.
    const BarCase cases[] { { 0.0, 1 }, { 3.99, 1 }, { 4.0, 2 }, { -0.5, 0 }, { -1.0, 0 }, { -4.01, -1 }, { 37.5, 10 } };

    // One processor serves every case. Each publishTake replaces the current take, and each bar
    // gives its own prefix, so files of different cases do not share a name.
    CorvanteProcessor processor;
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE ("ppq " + std::to_string (testCase.ppq));
        crvtest::publishTake (processor, takeAt (48000.0, testCase.ppq));
        const juce::File file (processor.exportTakeToWav());
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (file.getParentDirectory(), exportFolder());
        const auto prefix = "CORVANTE_compas" + juce::String (testCase.bar) + "_";
        EXPECT_TRUE (file.getFileName().startsWith (prefix)) << file.getFileName();
        EXPECT_TRUE (hasCurrentTime (file.getFileName(), prefix)) << file.getFileName();
        EXPECT_EQ (crv::exportBarNumber (testCase.ppq), testCase.bar);
    }
}

TEST (Export, NameOfATakeAtQuarterNote37Point5ExportedAt14h05m09)
{
    const juce::Time localTime (2024, 4, 17, 14, 5, 9, 0, true);
    // A fixed time makes the name exact; hours, minutes and seconds are zero-padded to two digits.
    EXPECT_EQ (crv::exportFileName (crv::exportBarNumber (37.5), localTime), "CORVANTE_compas10_14-05-09.wav");
}

TEST (Export, PositionsThatAreNoFiniteNumberOrBeyondTheIntRangeGiveABarWithoutOverflow)
{
    // NaN and infinity fall back to bar 1, while huge finite positions saturate instead of
    // overflowing. The low end stops one above int's minimum.
    EXPECT_EQ (crv::exportBarNumber (std::numeric_limits<double>::quiet_NaN()), 1);
    EXPECT_EQ (crv::exportBarNumber (std::numeric_limits<double>::infinity()), 1);
    EXPECT_EQ (crv::exportBarNumber (1.0e30), std::numeric_limits<int>::max());
    EXPECT_EQ (crv::exportBarNumber (-1.0e30), std::numeric_limits<int>::min() + 1);
}

TEST (Export, FileIsMono24BitAtTheTakesRateRoundedToWholeHertz)
{
    struct RateCase
    {
        double takeRate;
        double fileRate;
    };
    // Rates round to the nearest whole hertz, with a half rounding up: 44100.5 gives 44101 and
    // 47999.6 gives 48000.
    const RateCase cases[] { { 44100.4, 44100.0 }, { 47999.6, 48000.0 }, { 44100.5, 44101.0 }, { 96000.0, 96000.0 } };

    CorvanteProcessor processor;
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE ("take rate " + std::to_string (testCase.takeRate));
        // Every case exports bar 1 within moments of the others, so later files may get numbered
        // names; the file is read through the returned path, so that does not matter.
        crvtest::publishTake (processor, takeAt (testCase.takeRate, 0.0));
        const auto contents = readWav (juce::File (processor.exportTakeToWav()));
        ASSERT_TRUE (contents.has_value());
        EXPECT_EQ (contents->sampleRate, testCase.fileRate);
        EXPECT_EQ (contents->bitsPerSample, 24u);
        EXPECT_EQ (contents->numChannels, 1u);
    }
}

TEST (Export, SamplesAreTheRenderOfTheCurrentTakeElseItsRecording)
{
    enum class Render
    {
        none,
        ofTheTake,
        ofAnotherTake
    };
    struct SourceCase
    {
        const char* name;
        Render render;
        bool expectRender;
    };
    const SourceCase cases[] { { "before the first render", Render::none, false },
                               { "with the take's render", Render::ofTheTake, true },
                               { "with the previous take's render only", Render::ofAnotherTake, false } };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        // A new processor for each case, so no take or render from an earlier case lingers.
        CorvanteProcessor processor;
        const auto previous = takeAt (48000.0, 0.0, 330.0);
        const auto take = takeAt (48000.0, 0.0, 220.0);
        crvtest::publishTake (processor, take);
        // The render is a different tone (261.6 Hz, 4 harmonics, level 0.6) from either take, so
        // matching the samples shows which source was written.
        const auto rendered = crvtest::harmonicTone (261.6, 48000.0, 0.1, 4, 0.6f);
        if (testCase.render == Render::ofTheTake)
            crvtest::publishRender (processor, rendered, take);
        if (testCase.render == Render::ofAnotherTake)
            crvtest::publishRender (processor, rendered, previous);

        const auto contents = readWav (juce::File (processor.exportTakeToWav()));
        ASSERT_TRUE (contents.has_value());
        // A render published against the previous take does not count for the current one; then
        // the recording is expected.
        const auto& expected = testCase.expectRender ? rendered : take->audio;
        ASSERT_EQ (contents->samples.size(), expected.size());
        EXPECT_LE (largestDifference (contents->samples, expected), largestStep24Bit);
    }
}

TEST (Export, WithoutATakeNothingIsWrittenAndNoFolderIsMade)
{
    const auto quendal = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("QUENDAL");
    // Cleared first, so that if the folder exists afterwards the failed export made it.
    quendal.deleteRecursively();
    ASSERT_FALSE (quendal.exists());

    CorvanteProcessor processor;
    // An empty string is the processor's answer when nothing was written.
    EXPECT_EQ (processor.exportTakeToWav(), juce::String());
    EXPECT_FALSE (quendal.exists());
}

TEST (Export, AnExportFolderThatCannotBeWrittenGivesAnEmptyResult)
{
    CorvanteProcessor processor;
    crvtest::publishTake (processor, takeAt (48000.0, 0.0));
    const auto folder = exportFolder();
    folder.deleteRecursively();
    // A plain file in the folder's place stops the folder from being made. It is deleted
    // afterwards so later tests can export again.
    ASSERT_TRUE (folder.replaceWithText ("a file where the folder should be"));

    EXPECT_EQ (processor.exportTakeToWav(), juce::String());
    folder.deleteFile();
}

/** The file holds exactly one WAV: its RIFF size covers every byte and nothing follows. */
void expectOneWholeWav (const juce::File& file)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    ASSERT_GE (bytes.getSize(), 8u);
    EXPECT_EQ (std::memcmp (bytes.getData(), "RIFF", 4), 0);
    // The RIFF size counts every byte after its own eight-byte header, so a 1000-byte file must
    // hold 992 there.
    const auto riffSize = juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + 4);
    EXPECT_EQ (riffSize + 8u, bytes.getSize()) << "the file holds exactly one WAV, nothing after it";
}

TEST (Export, TwoInstancesExportingInTheSameSecondWriteTwoFilesEachWithItsOwnAudio)
{
    CorvanteProcessor first, second;
    // Both takes start at ppq 5 so both names carry bar 2. Their lengths (0.5 s and 0.05 s)
    // differ, so a file holding the other's audio fails the size check.
    const auto firstTake = takeAt (48000.0, 5.0, 220.0, 0.5);
    const auto secondTake = takeAt (48000.0, 5.0, 330.0, 0.05);
    crvtest::publishTake (first, firstTake);
    crvtest::publishTake (second, secondTake);

    // Both exports must fall in the same second to reach for one name; try again when a second
    // boundary fell between them.
    juce::File firstFile, secondFile;
    constexpr int attempts = 5;
    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        firstFile = juce::File (first.exportTakeToWav());
        secondFile = juce::File (second.exportTakeToWav());
        // The second name starts with the first name minus ".wav" only when both fell in one
        // second. On the last attempt the loop stops anyway, so the assertion below reports it.
        if (secondFile.getFileName().startsWith (firstFile.getFileNameWithoutExtension()) || attempt == attempts)
            break;
        // Gone before the next try, so that their names are free again and do not number the next pair.
        firstFile.deleteFile();
        secondFile.deleteFile();
    }
    ASSERT_TRUE (firstFile.existsAsFile());
    ASSERT_TRUE (secondFile.existsAsFile());
    ASSERT_TRUE (secondFile.getFileName().startsWith (firstFile.getFileNameWithoutExtension()))
        << firstFile.getFileName() << " and " << secondFile.getFileName() << " were never made in one second";
    EXPECT_NE (firstFile, secondFile);
    // The second export of a name gets "_2" before the extension.
    EXPECT_EQ (secondFile.getFileName(), firstFile.getFileNameWithoutExtension() + "_2.wav");

    const std::pair<juce::File, std::shared_ptr<crv::Take>> exports[] { { firstFile, firstTake }, { secondFile, secondTake } };
    for (const auto& [file, take] : exports)
    {
        SCOPED_TRACE (file.getFileName());
        expectOneWholeWav (file);
        const auto contents = readWav (file);
        ASSERT_TRUE (contents.has_value());
        ASSERT_EQ (contents->samples.size(), take->audio.size());
        EXPECT_LE (largestDifference (contents->samples, take->audio), largestStep24Bit);
    }
}

TEST (Export, ANameThatIsTakenGetsTheNextFreeNumberAndTheFileInItStays)
{
    const juce::Time localTime (2024, 4, 17, 14, 5, 9, 0, true);
    const auto folder = exportFolder();
    folder.createDirectory();
    // Clearing all three names that this test can produce keeps the numbering the same from run to
    // run.
    for (const auto* name : { "CORVANTE_compas10_14-05-09.wav", "CORVANTE_compas10_14-05-09_2.wav", "CORVANTE_compas10_14-05-09_3.wav" })
        folder.getChildFile (name).deleteFile();
    const auto taken = folder.getChildFile ("CORVANTE_compas10_14-05-09.wav");
    ASSERT_TRUE (taken.replaceWithText ("an export the user keeps"));

    const auto samples = crvtest::harmonicTone (220.0, 48000.0, 0.1, 8, 0.8f);
    // Writing straight to the folder with bar 10 and a fixed time forces the clash with the kept
    // file, without a processor or the clock.
    const auto second = crv::writeExportFile (folder, 10, localTime, samples.data(), static_cast<int> (samples.size()), 48000.0);
    const auto third = crv::writeExportFile (folder, 10, localTime, samples.data(), static_cast<int> (samples.size()), 48000.0);
    EXPECT_EQ (second.getFileName(), "CORVANTE_compas10_14-05-09_2.wav");
    EXPECT_EQ (third.getFileName(), "CORVANTE_compas10_14-05-09_3.wav");
    // The clashing file is left as it was, not overwritten.
    EXPECT_EQ (taken.loadFileAsString(), "an export the user keeps");
    for (const auto& file : { second, third })
    {
        expectOneWholeWav (file);
        const auto contents = readWav (file);
        ASSERT_TRUE (contents.has_value());
        EXPECT_LE (largestDifference (contents->samples, samples), largestStep24Bit);
        file.deleteFile();
    }
    taken.deleteFile();
}

TEST (Export, AnExportThatTheDiskCutsShortLeavesNoFileAndNoPath)
{
    CorvanteProcessor processor;
    crvtest::publishTake (processor, takeAt (48000.0, 0.0, 220.0, 1.0));
    // Counts the files before, so a partial file left behind by the failed write shows as one
    // more.
    const auto before = exportFolder().findChildFiles (juce::File::findFiles, false).size();
    juce::String result;
    {
        // One second at 48 kHz and 3 bytes per sample needs 144000 bytes, far over the 16 KiB
        // limit, so the write fails partway. The limit ends with this block, before the checks
        // run.
        const crvtest::FileSizeLimit full (16 * 1024); // a second of 24-bit audio needs 144000 bytes
        result = processor.exportTakeToWav();
    }
    EXPECT_EQ (result, juce::String());
    EXPECT_EQ (exportFolder().findChildFiles (juce::File::findFiles, false).size(), before);
}
