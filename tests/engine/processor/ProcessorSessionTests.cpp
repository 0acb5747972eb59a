// What the host is told about the saved session: a restore tells it nothing, every later change
// that a save writes is told (a take file written late among them), and no notice reaches the host
// while the processor holds one of its locks.
#include "engine/processor/CorvanteProcessor.h"
#include "engine/processor/CorvanteWorker.h"

#include "support/HostNotices.h"
#include "support/ProcessorTakes.h"
#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double takeRate = 44100.0;

using crvtest::saveState;
using crvtest::restoreState;
/** The take file path that a saved state names ("file" of "TAKE"). */
juce::String savedTakePath (const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    if (xml == nullptr || xml->getChildByName ("TAKE") == nullptr)
        return "<no TAKE>";
    return xml->getChildByName ("TAKE")->getStringAttribute ("file");
}

juce::MemoryBlock withTakeFile (const juce::MemoryBlock& state, const juce::String& file)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    xml->getChildByName ("TAKE")->setAttribute ("file", file);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

/** A sung-like recording of a few notes, as a capture hands it to the analysis. */
std::shared_ptr<crv::Take> recordedTake (double seconds, double rate = takeRate)
{
    auto audio = crvtest::harmonicToneFollowing ([] (double t) { return 57.0 + 2.0 * std::floor (t / 0.5); }, rate, seconds);
    return crvtest::makeTake (std::move (audio), 0, rate);
}

/** Hands a recording to the analysis as the timer does and ticks until its notes are installed. */
std::shared_ptr<crv::Take> recordAndAnalyse (CorvanteProcessor& processor, std::shared_ptr<crv::Take> take)
{
    processor.startAnalysis (std::move (take), false);
    if (! crvtest::tickUntilReady (processor))
        return nullptr;
    return processor.getCurrentTake();
}

/** Ticks the timer for a while without waiting for anything in particular. */
void tickFor (CorvanteProcessor& processor, std::chrono::milliseconds time)
{
    crvtest::tickUntil (processor, [] { return false; }, time);
}

/** A project as a host holds it: a saved take with edited notes, the key set by hand. */
juce::MemoryBlock savedProject()
{
    CorvanteProcessor source;
    const auto take = crvtest::savedTake (takeRate, 0.5, { 48000, 100.0, 8.0 });
    crvtest::publishTake (source, take);
    source.notes = { { 0, 5120, 57.0f, 0.5f, 0.2f, 1.0f, 0.0f, -3.0f, 0.0f },
                     { 5120, 12288, 59.0f, -1.0f, 0.0f, 0.5f, 1.0f, 0.0f, 10.0f } };
    source.setParameterPlain ("root", 2.0f);
    source.setParameterPlain ("scale", 3.0f);
    source.uiState.setProperty ("view", 1, nullptr);
    return saveState (source);
}

/** A host whose notice handlers need the processor's locks, as one that saves on a thread of its
    own while it holds a lock of its own that the handlers take. At every notice (the parameters'
    too) another thread takes each lock of the processor; a lock that it cannot take within a second
    is held by the notifying thread, and recorded with the notice. */
class LockProbingHost final : public juce::AudioProcessorListener
{
public:
    explicit LockProbingHost (CorvanteProcessor& p) : processor (p) { processor.addListener (this); }
    ~LockProbingHost() override { processor.removeListener (this); }
    LockProbingHost (const LockProbingHost&) = delete;
    LockProbingHost& operator= (const LockProbingHost&) = delete;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { probe ("a parameter change"); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { probe ("a state change"); }

    int probes = 0;
    std::vector<std::string> heldAtNotices; // "lock during notice", one per lock found held

private:
    void probe (const std::string& notice)
    {
        ++probes;
        struct Lock
        {
            const char* name;
            std::function<bool()> tryEnter;
            std::function<void()> exit;
        };
        auto& worker = *processor.worker;
        const Lock locks[] {
            { "notesLock", [&] { return processor.notesLock.tryEnter(); }, [&] { processor.notesLock.exit(); } },
            { "jobLock", [&] { return worker.jobLock.tryEnter(); }, [&] { worker.jobLock.exit(); } },
            { "takeLock", [&] { return processor.takeLock.tryEnter(); }, [&] { processor.takeLock.exit(); } },
            { "renderLock", [&] { return processor.renderLock.tryEnter(); }, [&] { processor.renderLock.exit(); } },
            { "keyResultLock", [&] { return processor.keyResultLock.tryEnter(); }, [&] { processor.keyResultLock.exit(); } },
            { "sessionLock", [&] { return crvtest::sessionLockOf (processor).tryEnter(); },
              [&] { crvtest::sessionLockOf (processor).exit(); } },
        };
        std::vector<std::string> held;
        std::thread ([&] {
            for (const auto& lock : locks)
            {
                // The worker holds its locks for a few copies at most: only the notifying thread
                // keeps one for a whole second, because it waits for this thread.
                const bool taken = crvtest::waitUntil (lock.tryEnter, 1000);
                if (taken)
                    lock.exit();
                else
                    held.push_back (std::string (lock.name) + " during " + notice);
            }
        }).join();
        heldAtNotices.insert (heldAtNotices.end(), held.begin(), held.end());
    }

    CorvanteProcessor& processor;
};
} // namespace

TEST (HostNotices, ARestoreTellsTheHostNothingAndTheChangesAfterItAreTold)
{
    const auto project = savedProject();
    const auto missingFile = CorvanteProcessor::dataFolder().getChildFile ("Tomas").getNonexistentChildFile ("gone", ".flac");
    const auto heldProject = withTakeFile (project, missingFile.getFullPathName());

    struct Case
    {
        const char* name;
        const juce::MemoryBlock& state;
        bool fileThere;
        bool showsATake; // the instance showed a take of its own before the restore
    };
    const Case cases[] {
        { "a project opened in a new instance", project, true, false },
        { "a project opened where another take was on show", project, true, true },
        { "a project whose take file is missing", heldProject, false, false },
        { "a project whose take file is missing, where another take was on show", heldProject, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CorvanteProcessor processor;
        processor.timerCallback(); // the first tick only stores the glide time
        if (c.showsATake)
        {
            ASSERT_NE (recordAndAnalyse (processor, recordedTake (0.5)), nullptr);
        }
        crvtest::HostNotices notices (processor);

        restoreState (processor, c.state);
        const int toldInTheCall = notices.stateChanges.load();
        if (c.fileThere)
        {
            ASSERT_TRUE (crvtest::tickUntilReady (processor));
        }
        tickFor (processor, std::chrono::milliseconds (100));
        EXPECT_EQ (toldInTheCall, 0) << "inside the host's call";
        EXPECT_EQ (notices.stateChanges.load(), 0) << "what the host restored is what it holds";
        EXPECT_TRUE (saveState (processor) == c.state) << "and what a save gives back";

        // What changes afterwards is news to the host.
        int told = notices.stateChanges.load();
        if (c.fileThere)
        {
            processor.pushUndo();
            processor.notes.front().shift += 1.0f;
            processor.requestRender();
            EXPECT_GT (notices.stateChanges.load(), told) << "an edit";
            told = notices.stateChanges.load();
            ASSERT_TRUE (processor.undo());
            EXPECT_GT (notices.stateChanges.load(), told) << "an undo";
            told = notices.stateChanges.load();
        }
        ASSERT_NE (recordAndAnalyse (processor, recordedTake (0.5)), nullptr);
        EXPECT_GT (notices.stateChanges.load(), told) << "a new take";
        EXPECT_EQ (notices.offMessageThread.load(), 0);
    }
}

TEST (HostNotices, ATakeFileWrittenAfterASaveThatCouldNotNameItIsToldAndReopensWithItsNotes)
{
    struct Case
    {
        const char* name;
        bool writtenByTheWorker; // else by the host's next save, which then names it itself
        double rate;             // 96096 Hz is written as WAV, the others as FLAC
    };
    for (const auto& c : { Case { "written after the worker's next job", true, 44100.0 },
                           Case { "written after the worker's next job, at a pull-up rate", true, 96096.0 },
                           Case { "written after the worker's next job, at 192 kHz", true, 192000.0 },
                           Case { "written by the next save", false, 44100.0 } })
    {
        SCOPED_TRACE (c.name);
        // A regular file where the take folder should be: no user can make the folder.
        const auto folder = CorvanteProcessor::dataFolder().getChildFile ("Tomas");
        folder.deleteRecursively();
        ASSERT_TRUE (folder.replaceWithText ("in the way"));

        CorvanteProcessor processor;
        processor.timerCallback();
        crvtest::HostNotices notices (processor);
        const auto recorded = recordedTake (1.0, c.rate);
        const auto take = recordAndAnalyse (processor, recorded);
        ASSERT_NE (take, nullptr);
        ASSERT_FALSE (processor.notes.empty());
        EXPECT_GT (notices.stateChanges.load(), 0) << "the new take is told";
        const auto unnamed = saveState (processor);
        ASSERT_EQ (savedTakePath (unnamed), juce::String()) << "the save cannot name a file yet";
        tickFor (processor, std::chrono::milliseconds (100));
        const int toldBefore = notices.stateChanges.load();

        ASSERT_TRUE (folder.deleteFile()); // the folder can be made again
        juce::MemoryBlock named;
        if (c.writtenByTheWorker)
        {
            processor.requestKeyDetection(); // a job, after which the worker writes the file
            ASSERT_TRUE (crvtest::tickUntil (processor, [&] { return processor.takeFiles.unsavedFolderOf (take).isEmpty(); }));
            EXPECT_TRUE (crvtest::tickUntil (processor, [&] { return notices.stateChanges.load() > toldBefore; },
                                             std::chrono::seconds (2)))
                << "the host is told, so that its next save names the file";
            named = saveState (processor);
        }
        else
        {
            named = saveState (processor);
            tickFor (processor, std::chrono::milliseconds (200));
            EXPECT_EQ (notices.stateChanges.load(), toldBefore) << "the save that wrote the file named it: nothing is news";
        }
        ASSERT_NE (savedTakePath (named), juce::String());
        EXPECT_TRUE (juce::File (savedTakePath (named)).existsAsFile());
        EXPECT_EQ (notices.offMessageThread.load(), 0);

        CorvanteProcessor reopened;
        restoreState (reopened, named);
        ASSERT_TRUE (crvtest::tickUntilReady (reopened));
        ASSERT_NE (reopened.getCurrentTake(), nullptr) << "the take reopens";
        EXPECT_EQ (reopened.getCurrentTake()->audio.size(), recorded->audio.size());
        EXPECT_EQ (reopened.getCurrentTake()->sampleRate, c.rate);
        EXPECT_TRUE (reopened.notes == processor.notes) << "with its notes";
    }
}

TEST (HostNotices, NoNoticeReachesTheHostWhileALockOfTheProcessorIsHeld)
{
    const auto project = savedProject();
    CorvanteProcessor processor;
    processor.timerCallback();
    LockProbingHost host (processor);

    // A new take: its analysis starts, then the timer installs its notes.
    ASSERT_NE (recordAndAnalyse (processor, recordedTake (1.0)), nullptr);
    const int probesForTheTake = host.probes;
    EXPECT_GE (probesForTheTake, 1) << "the installed notes are told";

    // Edits and the note history.
    processor.pushUndo();
    processor.notes.front().shift = 2.0f;
    processor.requestRender();
    ASSERT_TRUE (processor.undo());
    ASSERT_TRUE (processor.redo());

    // A detected key reaches the parameters.
    processor.setParameterPlain ("root", 0.0f);
    processor.requestKeyDetection();
    ASSERT_TRUE (crvtest::tickUntil (processor, [&] { return processor.keyDetectStatus.load() != crv::KeyDetectStatus::listening; }));
    tickFor (processor, std::chrono::milliseconds (100));

    // A restore, and a cleared take.
    restoreState (processor, project);
    ASSERT_TRUE (crvtest::tickUntilReady (processor));
    processor.clearTake();
    tickFor (processor, std::chrono::milliseconds (100));

    EXPECT_GT (host.probes, probesForTheTake + 4);
    EXPECT_TRUE (host.heldAtNotices.empty()) << host.heldAtNotices.size() << " of " << host.probes
                                              << " notices found a lock held, first: "
                                              << (host.heldAtNotices.empty() ? "" : host.heldAtNotices.front());
}
