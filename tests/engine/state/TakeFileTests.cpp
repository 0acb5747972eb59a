// The take file: a FLAC copy of the take under a fresh name, never written over a file that exists,
// a WAV copy at the rates FLAC cannot carry, and no file at all when the disk cannot take it whole.
#include "engine/state/TakeFile.h"

#include "support/FileSizeLimit.h"
#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** A fresh, empty folder under the test's temporary home, removed with the object. */
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                  .getChildFile ("take-file-test-" + juce::String::toHexString (juce::Random().nextInt()));
};

struct ReadBack
{
    double sampleRate = 0.0;
    int channels = 0;
    int bits = 0;
    std::vector<float> samples;
};

/** Everything a reader holds; nothing when there is no reader. */
ReadBack readAll (std::unique_ptr<juce::AudioFormatReader> reader)
{
    if (reader == nullptr)
        return {};
    ReadBack back { reader->sampleRate, static_cast<int> (reader->numChannels), static_cast<int> (reader->bitsPerSample), {} };
    juce::AudioBuffer<float> buffer (1, static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
    back.samples.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
    return back;
}

ReadBack readTakeFile (const juce::File& file)
{
    juce::FlacAudioFormat flac;
    return readAll (std::unique_ptr<juce::AudioFormatReader> (flac.createReaderFor (file.createInputStream().release(), true)));
}

/** Reads a take file the way a restore does: by JUCE's basic formats, whichever the file is. */
ReadBack readAnyAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return readAll (std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file)));
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 1.0e9f;
    float largest = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));
    return largest;
}

constexpr float oneStepOf24Bits = 1.0f / 8388608.0f;

crv::Take toneTake (double sampleRate, double seconds, double hz = 220.0)
{
    crv::Take take;
    take.sampleRate = sampleRate;
    take.audio = crvtest::sine (hz, sampleRate, seconds);
    return take;
}

const juce::Time aFixedTime (2024, 4, 9, 17, 3, 21, 0, false);
} // namespace

TEST (TakeFile, HoldsTheTakeAsMono24BitFlacAtItsRoundedRate)
{
    ScratchFolder scratch;
    // Longer than the writer's slices, and not a multiple of them.
    const auto take = toneTake (44100.4, 3.1);
    const auto file = crv::writeTakeFile (take, scratch.folder);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory(), scratch.folder);
    EXPECT_TRUE (file.getFileName().matchesWildcard ("Toma_*-*-*_*-*-*_*.flac", false)) << file.getFileName();

    const auto back = readTakeFile (file);
    EXPECT_EQ (back.sampleRate, 44100.0);
    EXPECT_EQ (back.channels, 1);
    EXPECT_EQ (back.bits, 24);
    EXPECT_LE (largestDifference (back.samples, take.audio), oneStepOf24Bits);
}

TEST (TakeFile, ANameThatExistsIsNeverAppendedToOrOverwritten)
{
    struct Case
    {
        const char* name;
        int namesTaken; // of the first draws, these names already exist
        bool written;
    };
    const Case cases[] { { "the first name exists", 1, true },
                         { "fifteen names exist", 15, true },
                         { "every name the writer tries exists", 16, false } };

    const auto take = toneTake (48000.0, 0.5);
    for (const auto& c : cases)
    {
        ScratchFolder scratch;
        constexpr juce::int64 seed = 20240409;
        juce::Random draws (seed);
        juce::StringArray existing;
        for (int i = 0; i < c.namesTaken; ++i)
        {
            const auto existingFile = scratch.folder.getChildFile (crv::takeFileName (aFixedTime, draws.nextInt()));
            ASSERT_TRUE (existingFile.replaceWithText ("a take of a saved project " + juce::String (i)));
            existing.add (existingFile.getFileName());
        }

        juce::Random random (seed);
        const auto file = crv::writeTakeFile (take, scratch.folder, aFixedTime, random);

        for (int i = 0; i < existing.size(); ++i)
            EXPECT_EQ (scratch.folder.getChildFile (existing[i]).loadFileAsString(), "a take of a saved project " + juce::String (i))
                << c.name;
        if (c.written)
        {
            EXPECT_EQ (file.getFileName(), crv::takeFileName (aFixedTime, draws.nextInt())) << c.name << ": the next draw";
            EXPECT_LE (largestDifference (readTakeFile (file).samples, take.audio), oneStepOf24Bits) << c.name;
        }
        else
        {
            EXPECT_EQ (file.getFullPathName(), juce::String()) << c.name;
        }
        EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles), c.namesTaken + (c.written ? 1 : 0)) << c.name;
    }
}

TEST (TakeFile, TwoWritersThatDrawTheSameNamesAtOnceNeverShareAFile)
{
    // Two instances of the plug-in whose captures end together write their takes in the same second;
    // drawing from one shared generator at once can give both the same number.
    constexpr int rounds = 40;
    const std::array<crv::Take, 2> takes { toneTake (48000.0, 0.2, 220.0), toneTake (48000.0, 0.2, 330.0) };
    for (int round = 0; round < rounds; ++round)
    {
        ScratchFolder scratch;
        std::atomic<int> ready { 0 };
        std::array<juce::File, 2> files;
        auto writer = [&] (size_t which) {
            juce::Random random (round);
            ++ready;
            while (ready.load() < 2)
            {
            }
            files[which] = crv::writeTakeFile (takes[which], scratch.folder, aFixedTime, random);
        };
        std::thread first (writer, size_t (0));
        std::thread second (writer, size_t (1));
        first.join();
        second.join();

        ASSERT_NE (files[0].getFullPathName(), files[1].getFullPathName()) << "round " << round;
        for (size_t which = 0; which < 2; ++which)
            EXPECT_LE (largestDifference (readTakeFile (files[which]).samples, takes[which].audio), oneStepOf24Bits)
                << "round " << round << ", writer " << which;
    }
}

TEST (TakeFile, AStopRequestLeavesNoUnfinishedFile)
{
    ScratchFolder scratch;
    const auto take = toneTake (96000.0, 4.0);
    const std::atomic<bool> stop { true };
    EXPECT_EQ (crv::writeTakeFile (take, scratch.folder, &stop).getFullPathName(), juce::String());
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST (TakeFile, EveryTakeRateGetsAFileThatReadsBackAtThatRate)
{
    // FLAC's streamable subset, which JUCE's FLAC writer keeps to, carries rates up to 655350 Hz and,
    // from 65536 Hz on, only multiples of 10 Hz; the other rates (video pull-up and pull-down rates
    // among them) are kept as 24-bit WAV, which the restore reads through the same basic formats.
    struct Case
    {
        double rate;
        const char* extension;
    };
    const Case cases[] { { 8000.0, ".flac" },   { 44100.0, ".flac" },  { 65535.0, ".flac" },  { 65536.0, ".wav" },
                         { 65540.0, ".flac" },  { 88288.0, ".wav" },   { 95904.0, ".wav" },   { 96000.0, ".flac" },
                         { 96096.0, ".wav" },   { 96095.6, ".wav" },   { 100001.0, ".wav" },  { 192000.0, ".flac" },
                         { 655350.0, ".flac" }, { 655350.4, ".flac" }, { 655351.0, ".wav" },  { 655360.0, ".wav" },
                         { 700000.0, ".wav" },  { 768000.0, ".wav" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz");
        ScratchFolder scratch;
        const auto take = toneTake (c.rate, 0.25, 1000.0);
        const auto file = crv::writeTakeFile (take, scratch.folder);
        if (! file.existsAsFile())
        {
            ADD_FAILURE() << "no take file";
            continue;
        }
        EXPECT_EQ (file.getFileExtension(), juce::String (c.extension));
        EXPECT_TRUE (file.getFileName().matchesWildcard ("Toma_*-*-*_*-*-*_*", false)) << file.getFileName();
        const auto back = readAnyAudioFile (file);
        EXPECT_EQ (back.sampleRate, std::round (c.rate));
        EXPECT_EQ (back.channels, 1);
        EXPECT_EQ (back.bits, 24);
        EXPECT_LE (largestDifference (back.samples, take.audio), oneStepOf24Bits);
    }
}

TEST (TakeFile, TheFlacRuleIsTheRuleOfJucesFlacWriter)
{
    // Whichever rates the take file sends to FLAC, JUCE's writer takes, and the others it refuses:
    // the rule is FLAC's own, not a cut-off that happens to fit the rates tried.
    std::vector<int> rates { 1, 8000, 44100, 48000, 65535, 65536, 65537, 65540, 88200, 88288, 95904, 96000,
                             96096, 100001, 176400, 192000, 352800, 384000, 655349, 655350, 655360, 705600, 768000 };
    juce::Random random (20241213);
    for (int i = 0; i < 200; ++i)
        rates.push_back (1 + random.nextInt (800000));
    for (const int rate : rates)
    {
        juce::FlacAudioFormat flac;
        auto* stream = new juce::MemoryOutputStream();
        const std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream, rate, 1, 24, {}, 0));
        if (writer == nullptr)
            delete stream; // a writer that is not made does not take the stream
        EXPECT_EQ (writer != nullptr, crv::isFlacSubsetRate (rate)) << rate << " Hz";
        EXPECT_EQ (crv::takeFileFormatFor (rate) == crv::TakeFileFormat::flac, crv::isFlacSubsetRate (rate)) << rate << " Hz";
    }
}

TEST (TakeFile, AWriteThatTheDiskCutsShortLeavesNoFile)
{
    // The file system takes this many bytes of one file and no more, as a disk that fills does:
    // nothing may stay behind that looks like a take, and no file is returned.
    constexpr std::uint64_t allButTheLastByte = ~std::uint64_t { 0 };
    struct Case
    {
        const char* name;
        double rate;
        std::uint64_t bytesThatFit;
    };
    const Case cases[] { { "FLAC, nothing fits", 48000.0, 0 },
                         { "FLAC, the header fits", 48000.0, 200 },
                         { "FLAC, part of the samples fit", 48000.0, 16 * 1024 },
                         { "FLAC, all but the last byte fits", 48000.0, allButTheLastByte },
                         { "WAV, part of the samples fit", 700000.0, 64 * 1024 },
                         { "WAV, all but the last byte fits", 700000.0, allButTheLastByte } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScratchFolder scratch;
        const auto take = toneTake (c.rate, 2.0);

        // The whole file's size, from a write without a limit.
        const auto whole = crv::writeTakeFile (take, scratch.folder);
        ASSERT_TRUE (whole.existsAsFile());
        const auto wholeBytes = static_cast<std::uint64_t> (whole.getSize());
        ASSERT_TRUE (whole.deleteFile());
        const auto limit = c.bytesThatFit == allButTheLastByte ? wholeBytes - 1 : c.bytesThatFit;
        ASSERT_LT (limit, wholeBytes);

        juce::File file;
        {
            const crvtest::FileSizeLimit full (limit);
            file = crv::writeTakeFile (take, scratch.folder);
        }
        EXPECT_EQ (file.getFullPathName(), juce::String());
        EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles), 0);
    }
}

TEST (TakeFile, AFolderThatCannotBeMadeGivesNoFile)
{
    // A regular file where a folder of the path should be stops every user, the super-user too.
    ScratchFolder scratch;
    const auto blocker = scratch.folder.getChildFile ("not a folder");
    ASSERT_TRUE (blocker.replaceWithText ("a file"));
    EXPECT_EQ (crv::writeTakeFile (toneTake (48000.0, 0.5), blocker.getChildFile ("Tomas")).getFullPathName(), juce::String());
    EXPECT_EQ (blocker.loadFileAsString(), "a file");
}
