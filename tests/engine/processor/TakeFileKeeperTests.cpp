// A take whose file the disk does not take: nothing cut short stays behind or is saved, the processor
// says which folder failed, and the file is written later, after the worker's next job or at the
// next save, so that the project reopens with the whole take.
#include "engine/processor/CorvanteProcessor.h"

#include "support/FileSizeLimit.h"
#include "support/ProcessorTakes.h"
#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <thread>

namespace
{
constexpr double takeRate = 48000.0;
constexpr float oneStepOf24Bits = 1.0f / 8388607.0f;

juce::File takeFolder() { return CorvanteProcessor::dataFolder().getChildFile ("Tomas"); }

std::set<juce::String> filesIn (const juce::File& folder)
{
    std::set<juce::String> names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        names.insert (file.getFullPathName());
    return names;
}

std::vector<juce::String> newFiles (const std::set<juce::String>& before)
{
    std::vector<juce::String> added;
    for (const auto& name : filesIn (takeFolder()))
        if (before.count (name) == 0)
            added.push_back (name);
    return added;
}

using crvtest::saveState;
/** The take file path that a saved state names ("file" of "TAKE"). */
juce::String savedTakePath (const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    if (xml == nullptr || xml->getChildByName ("TAKE") == nullptr)
        return "<no TAKE>";
    return xml->getChildByName ("TAKE")->getStringAttribute ("file");
}

/** A sung-like take of a few notes, as a recording hands it to the analysis. */
std::shared_ptr<crv::Take> recordedTake (double seconds)
{
    auto audio = crvtest::harmonicToneFollowing ([] (double t) { return 57.0 + 2.0 * std::floor (t / 0.5); }, takeRate, seconds);
    return crvtest::makeTake (std::move (audio), 0, takeRate);
}

/** The current take once its analysis has run, as after a recording. */
std::shared_ptr<crv::Take> recordAndAnalyse (CorvanteProcessor& processor, std::shared_ptr<crv::Take> take)
{
    processor.startAnalysis (std::move (take), false);
    if (! crvtest::tickUntilReady (processor))
        return nullptr;
    return processor.getCurrentTake();
}

/** Reopens a saved state in a new processor and checks that it brings back every sample and note. */
void expectReopensWhole (const juce::MemoryBlock& state, const crv::Take& take, const std::vector<crv::Note>& notes)
{
    CorvanteProcessor reopened;
    reopened.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_TRUE (crvtest::tickUntilReady (reopened));
    const auto back = reopened.getCurrentTake();
    ASSERT_NE (back, nullptr) << "the project reopens with its take";
    ASSERT_EQ (back->audio.size(), take.audio.size());
    float largest = 0.0f;
    for (size_t i = 0; i < take.audio.size(); ++i)
        largest = std::max (largest, std::abs (back->audio[i] - take.audio[i]));
    EXPECT_LE (largest, oneStepOf24Bits);
    ASSERT_EQ (reopened.notes.size(), notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_EQ (reopened.notes[i].start, notes[i].start) << "note " << i;
        EXPECT_EQ (reopened.notes[i].end, notes[i].end) << "note " << i;
    }
}
} // namespace

TEST (UnsavedTake, AFullDiskKeepsNoPathToAShortFileAndTheNextSaveWritesTheWholeTake)
{
    CorvanteProcessor processor;
    const auto before = filesIn (takeFolder());
    const auto recorded = recordedTake (3.0);
    std::shared_ptr<crv::Take> take;
    {
        // A disk with room for a small part of the take's file.
        const crvtest::FileSizeLimit full (16 * 1024);
        take = recordAndAnalyse (processor, recorded);
        ASSERT_NE (take, nullptr) << "the take is analysed and shown all the same";
        // From here only the saves write: the worker's own retry is another test's.
        crvtest::stopWorker (processor);
        EXPECT_TRUE (newFiles (before).empty()) << "no file cut short stays behind";
        EXPECT_EQ (take->filePath, juce::String());
        EXPECT_EQ (savedTakePath (saveState (processor)), juce::String()) << "a save while the disk is full names no file";
        EXPECT_EQ (processor.takeFiles.unsavedFolderOf (take), takeFolder().getFullPathName());
        EXPECT_TRUE (newFiles (before).empty());
    }
    ASSERT_FALSE (processor.notes.empty());

    // Room again: the next save writes the take and names its file.
    const auto state = saveState (processor);
    const auto added = newFiles (before);
    ASSERT_EQ (added.size(), 1u);
    EXPECT_EQ (savedTakePath (state), added.front());
    EXPECT_EQ (processor.takeFiles.unsavedFolderOf (take), juce::String()) << "nothing is left to tell the user";
    EXPECT_EQ (savedTakePath (saveState (processor)), added.front()) << "a later save names the same file";
    EXPECT_EQ (newFiles (before).size(), 1u) << "and writes no second one";
    expectReopensWhole (state, *recorded, processor.notes);
}

TEST (UnsavedTake, AnUnwritableTakeFolderIsWrittenAfterTheNextJob)
{
    // A regular file where the take folder should be: no user can make the folder, the super-user
    // included.
    const auto folder = takeFolder();
    folder.deleteRecursively();
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    CorvanteProcessor processor;
    const auto recorded = recordedTake (2.0);
    const auto take = recordAndAnalyse (processor, recorded);
    ASSERT_NE (take, nullptr);
    EXPECT_EQ (take->filePath, juce::String());
    EXPECT_EQ (savedTakePath (saveState (processor)), juce::String());
    EXPECT_EQ (processor.takeFiles.unsavedFolderOf (take), folder.getFullPathName());

    // The folder can be made again; the next job (here a key detection) is followed by the write.
    ASSERT_TRUE (folder.deleteFile());
    processor.requestKeyDetection();
    EXPECT_TRUE (crvtest::tickUntil (processor, [&] { return filesIn (folder).size() == 1; })) << "written without a save";
    EXPECT_TRUE (crvtest::tickUntil (processor, [&] { return processor.takeFiles.unsavedFolderOf (take).isEmpty(); }));

    const auto state = saveState (processor);
    ASSERT_EQ (filesIn (folder).size(), 1u);
    EXPECT_EQ (savedTakePath (state), *filesIn (folder).begin());
    expectReopensWhole (state, *recorded, processor.notes);
}

TEST (UnsavedTake, ANewTakeOrAClearedTakeIsNoLongerReportedUnsaved)
{
    const auto folder = takeFolder();
    folder.deleteRecursively();
    ASSERT_TRUE (folder.replaceWithText ("in the way"));
    CorvanteProcessor processor;
    const auto first = recordAndAnalyse (processor, recordedTake (1.0));
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (processor.takeFiles.unsavedFolderOf (processor.getCurrentTake()), folder.getFullPathName());
    ASSERT_TRUE (folder.deleteFile());

    const auto second = recordAndAnalyse (processor, recordedTake (1.0));
    ASSERT_NE (second, nullptr);
    ASSERT_NE (second, first);
    EXPECT_NE (second->filePath, juce::String());
    EXPECT_EQ (processor.takeFiles.unsavedFolderOf (processor.getCurrentTake()), juce::String());

    processor.clearTake();
    EXPECT_EQ (processor.takeFiles.unsavedFolderOf (processor.getCurrentTake()), juce::String());
}

TEST (UnsavedTake, ASaveWhileTheWorkerWritesTheTakeAgainLeavesOneFile)
{
    // The worker's retry after a job and a save's own retry can run at once: between them they
    // write one file, and the save names it.
    const auto folder = takeFolder();
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        folder.deleteRecursively();
        ASSERT_TRUE (folder.replaceWithText ("in the way"));
        CorvanteProcessor processor;
        const auto take = recordAndAnalyse (processor, recordedTake (1.0));
        ASSERT_NE (take, nullptr);
        ASSERT_TRUE (folder.deleteFile());

        processor.requestKeyDetection();
        if (round % 2 == 1)
            juce::Thread::sleep (round); // let the key job run for a moment first
        const auto path = savedTakePath (saveState (processor));
        // Whichever wrote first, the other waited for it and found its file.
        ASSERT_EQ (filesIn (folder).size(), 1u);
        EXPECT_EQ (path, *filesIn (folder).begin());

        // The worker's retry, if it has not run yet, finds the file too.
        ASSERT_TRUE (crvtest::tickUntil (processor, [&] { return processor.keyDetectStatus.load() >= crv::KeyDetectStatus::found; }));
        juce::Thread::sleep (50);
        ASSERT_EQ (filesIn (folder).size(), 1u);
        EXPECT_EQ (path, *filesIn (folder).begin());
        EXPECT_EQ (processor.takeFiles.pathOf (take), path);
    }
}

TEST (UnsavedTake, ALateWriteOfAnOlderTakeLeavesTheNewerUnsavedTakeWaiting)
{
    // A save writes take A late, which takes a while for a long take; meanwhile the worker's write of
    // the newer take B fails. A's write must leave B remembered: B is retried and the editor keeps
    // naming its folder.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto folderOfA = home.getChildFile ("late-take-a");
    const auto folderOfB = home.getChildFile ("late-take-b");
    for (const auto& folder : { folderOfA, folderOfB })
    {
        folder.deleteRecursively();
        ASSERT_TRUE (folder.replaceWithText ("in the way"));
    }

    TakeFileKeeper keeper;
    const std::shared_ptr<crv::Take> takeA = recordedTake (60.0);
    const std::shared_ptr<crv::Take> takeB = recordedTake (1.0);
    keeper.writeNewTake (takeA, folderOfA, nullptr);
    ASSERT_EQ (keeper.unsavedFolderOf (takeA), folderOfA.getFullPathName());
    ASSERT_TRUE (folderOfA.deleteFile());

    std::atomic<bool> lateWriteDone { false };
    juce::String pathOfA;
    std::thread save ([&] {
        pathOfA = keeper.writeIfUnsaved (takeA);
        lateWriteDone.store (true);
    });
    // B fails while A's file is being written (its name is taken before its samples go in).
    while (! lateWriteDone.load() && folderOfA.getNumberOfChildFiles (juce::File::findFiles) == 0)
        std::this_thread::yield();
    keeper.writeNewTake (takeB, folderOfB, nullptr);
    save.join();

    ASSERT_NE (pathOfA, juce::String());
    EXPECT_EQ (keeper.pathOf (takeA), pathOfA);
    EXPECT_EQ (keeper.unsavedFolderOf (takeA), juce::String());
    EXPECT_EQ (keeper.unsavedFolderOf (takeB), folderOfB.getFullPathName()) << "B still waits for its file";

    // The next retry writes B.
    ASSERT_TRUE (folderOfB.deleteFile());
    const auto pathOfB = keeper.writeIfUnsaved (takeB);
    EXPECT_NE (pathOfB, juce::String());
    EXPECT_TRUE (juce::File (pathOfB).existsAsFile());
    EXPECT_EQ (keeper.unsavedFolderOf (takeB), juce::String());
    EXPECT_EQ (keeper.pathOf (takeB), pathOfB);
    for (const auto& folder : { folderOfA, folderOfB })
        folder.deleteRecursively();
}
