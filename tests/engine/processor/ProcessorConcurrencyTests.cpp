// The three threads together: the audio thread runs blocks without pause while the message thread
// arms, disarms, clears, edits, auditions, requests jobs and ticks the timer, and a third thread
// publishes takes and renders the way the worker does. Also the worker's own job loop and
// hand-back. Meant to run under ThreadSanitizer as well.
#include "engine/processor/CorvanteProcessor.h"
#include "engine/processor/CorvanteWorker.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorHandOff.h"
#include "support/ProcessorTakes.h"
#include "support/Signals.h"
#include "support/SimulatedHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
/** Records on which thread takes and rendered buffers are released. */
struct ReleaseLog
{
    std::atomic<std::thread::id> audioThread {};
    std::atomic<int> onAudioThread { 0 };
    std::atomic<int> total { 0 };

    void released()
    {
        if (std::this_thread::get_id() == audioThread.load())
            ++onAudioThread;
        ++total;
    }
};

std::shared_ptr<crv::Take> trackedTake (ReleaseLog& log)
{
    return std::shared_ptr<crv::Take> (new crv::Take, [&log] (crv::Take* t) {
        log.released();
        delete t;
    });
}

std::shared_ptr<crv::RenderedAudio> trackedRender (ReleaseLog& log, std::vector<float> samples,
                                                   std::shared_ptr<crv::Take> take)
{
    return std::shared_ptr<crv::RenderedAudio> (new crv::RenderedAudio { std::move (samples), std::move (take) },
                                                [&log] (crv::RenderedAudio* r) {
                                                    log.released();
                                                    delete r;
                                                });
}

int countFiles (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFiles, "*.flac");
}

/** Puts a note list into the shape every edit of the save test leaves: note i at 256 i, each with
    the list's length as its shift and the number of the take it belongs to as its pitch. */
void makeWhole (std::vector<crv::Note>& notes, int takeNumber)
{
    for (size_t i = 0; i < notes.size(); ++i)
    {
        notes[i].start = static_cast<int64_t> (i) * 256;
        notes[i].end = notes[i].start + 200;
        notes[i].shift = static_cast<float> (notes.size());
        notes[i].pitch = static_cast<float> (takeNumber);
    }
}

juce::String takeFileFor (int takeNumber) { return "/takes/take-" + juce::String (takeNumber) + ".flac"; }

/** What is wrong with a saved state that the edits of the save test never leave between two
    operations, or an empty text: a torn note list, notes of another take, torn editor properties. */
juce::String flawOf (const juce::MemoryBlock& saved)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    if (xml == nullptr)
        return "no state";
    const auto* ui = xml->getChildByName ("UI");
    if (ui == nullptr || ui->getIntAttribute ("tool", -1) != ui->getIntAttribute ("view", -1))
        return "editor properties from two moments";
    const auto* take = xml->getChildByName ("TAKE");
    const auto* notes = xml->getChildByName ("NOTES");
    if (take == nullptr)
        return notes == nullptr ? juce::String() : "notes without a take";
    if (notes == nullptr)
        return "a take without notes";
    const int takeNumber = take->getStringAttribute ("file").fromLastOccurrenceOf ("take-", false, false).getIntValue();
    const int count = notes->getNumChildElements();
    for (int i = 0; i < count; ++i)
    {
        const auto* note = notes->getChildElement (i);
        if (note->getStringAttribute ("s").getLargeIntValue() != static_cast<juce::int64> (i) * 256
            || note->getDoubleAttribute ("sh") != static_cast<double> (count))
            return "a note list caught in the middle of an edit";
        if (note->getDoubleAttribute ("c") != static_cast<double> (takeNumber))
            return "notes of take " + note->getStringAttribute ("c") + " saved with take " + juce::String (takeNumber);
    }
    return {};
}
} // namespace

TEST (ProcessorConcurrency, AudioThreadNeverReleasesOrAllocatesWhileTheOthersWork)
{
    constexpr int runMs = 2500;
    constexpr int blockSize = 256;
    ReleaseLog log; // outlives the processor, whose destructor releases the last entries
    CorvanteProcessor processor;
    crvtest::SimulatedHost host (processor, { 8000.0, blockSize, 2, 2 });

    std::atomic<bool> running { true };
    std::atomic<int64_t> audioAllocations { -1 }, audioFrees { -1 }, blocks { 0 }, blocksPlayingTake { 0 };

    std::thread audio ([&] {
        log.audioThread.store (std::this_thread::get_id());
        host.processSilence (blockSize); // warm-up
        const crvtest::AllocationCounter counter;
        int64_t cycle = 0;
        int64_t position = 0;
        while (running.load())
        {
            // Play 40 blocks, stop for 10, then start again somewhere else (ending any recording).
            const auto phase = cycle % 50;
            if (phase == 0)
                host.play (position);
            else if (phase == 40)
                host.stop();
            else if (phase == 45)
                position = host.transport().timeInSamples + (cycle % 3 == 0 ? 100000 : 0);
            ++cycle;

            auto& out = host.processConstant (blockSize, 0.125f, -0.125f);
            if (out.getSample (0, blockSize / 2) != 0.125f)
                ++blocksPlayingTake;
            ++blocks;
        }
        audioAllocations.store (counter.allocations());
        audioFrees.store (counter.frees());
    });

    std::thread publisher ([&] {
        int round = 0;
        while (running.load())
        {
            // A take around where the host plays now, then its render, as the worker hands them back.
            auto take = trackedTake (log);
            take->sampleRate = 8000.0;
            take->audio.assign (static_cast<size_t> (3000 + (round % 5) * 1000), 0.25f + 0.01f * static_cast<float> (round % 7));
            take->hostStartSample = processor.hostSamplePosition.load() - 500;
            crvtest::publishTake (processor, take);
            if (round % 4 == 0)
                crvtest::deliverNotes (processor, { crv::Note { 0, 1024 } }, round % 8 == 0);
            std::this_thread::sleep_for (std::chrono::microseconds (300));
            crvtest::publishRender (processor, trackedRender (log, std::vector<float> (take->audio.size(), -0.5f), take));
            if (round % 16 == 0)
                processor.detectedKey.exchange (round % 24);
            take.reset();
            std::this_thread::sleep_for (std::chrono::microseconds (700));
            ++round;
        }
    });

    // This thread is the message thread: editor actions and timer ticks.
    const auto end = juce::Time::getMillisecondCounter() + runMs;
    int step = 0;
    while (juce::Time::getMillisecondCounter() < end)
    {
        switch (step % 12)
        {
            case 0: processor.toggleCapture(); break;
            case 1: processor.requestRender(); break;
            case 2: processor.pushUndo(); processor.notes.push_back ({ 256 * step, 256 * step + 128 }); break;
            case 3: processor.undo(); break;
            case 4:
                // The editor starts an audition: position first, then the fade counter.
                processor.previewPosition.store (step % 500);
                processor.previewFadeCount = 0;
                break;
            case 5: processor.redo(); break;
            case 6: if (step % 36 == 6) processor.requestKeyDetection(); break;
            case 7: if (step % 48 == 7) processor.clearTake(); break;
            case 8: processor.setParameterPlain ("glide", static_cast<float> (step % 400) * 0.5f); break;
            case 9: processor.toggleCapture(); break;
            case 10: if (step % 60 == 10) processor.setParameterPlain ("bypass", step % 120 == 10 ? 1.0f : 0.0f); break;
            default: break;
        }
        processor.timerCallback();
        (void) processor.getCurrentTake();
        ++step;
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }

    running.store (false);
    audio.join();
    publisher.join();
    processor.setParameterPlain ("bypass", 0.0f);

    const int releasedDuringRun = log.total.load();
    EXPECT_EQ (log.onAudioThread.load(), 0) << "a take or rendered buffer was released on the audio thread";
    EXPECT_EQ (audioFrees.load(), 0) << "the audio thread freed memory";
    EXPECT_EQ (audioAllocations.load(), 0) << "the audio thread allocated memory";
    EXPECT_GT (releasedDuringRun, 10) << "the retire lists released objects on the message thread";
    EXPECT_GT (blocks.load(), 1000);
    EXPECT_GT (blocksPlayingTake.load(), 10) << "blocks played a take or an audition";
}

TEST (ProcessorConcurrency, SaveFromAnotherThreadReadsAWholeStateWhileTheMessageThreadEdits)
{
    // Hosts save from their own threads (autosave, undo snapshots) while the editor edits on the
    // message thread and the worker hands new takes back.
    constexpr int runMs = 1500;
    CorvanteProcessor processor;
    crvtest::stopWorker (processor);
    std::atomic<bool> running { true };

    std::atomic<int> savesElsewhere { 0 };
    std::atomic<int> flawedElsewhere { 0 };
    juce::CriticalSection firstFlawLock;
    juce::String firstFlaw;
    std::thread saver ([&] {
        while (running.load())
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            ++savesElsewhere;
            const auto flaw = flawOf (saved);
            if (flaw.isNotEmpty() && flawedElsewhere++ == 0)
            {
                const juce::ScopedLock lock (firstFlawLock);
                firstFlaw = flaw;
            }
        }
    });

    std::thread analyses ([&] {
        // Each take is published, then its notes are handed back, as the worker's analysis does.
        for (int takeNumber = 1; running.load(); ++takeNumber)
        {
            auto take = crvtest::makeTake (std::vector<float> (2048, 0.25f), 0);
            take->filePath = takeFileFor (takeNumber);
            crvtest::publishTake (processor, std::move (take));
            std::vector<crv::Note> found (static_cast<size_t> (1 + takeNumber % 4));
            makeWhole (found, takeNumber);
            crvtest::deliverNotes (processor, std::move (found), false);
            std::this_thread::sleep_for (std::chrono::milliseconds (4));
        }
    });

    // This thread is the message thread: the editor's note edits, undo steps and property changes,
    // the timer, and the host's saves from here.
    int savesHere = 0, flawedHere = 0;
    const auto end = juce::Time::getMillisecondCounter() + runMs;
    for (int step = 0; juce::Time::getMillisecondCounter() < end; ++step)
    {
        auto& notes = processor.notes;
        const int takeNumber = notes.empty() ? 0 : static_cast<int> (notes.front().pitch);
        switch (step % 8)
        {
            case 0:
            case 1:
                if (notes.empty())
                    break;
                processor.pushUndo();
                if (notes.size() < 48)
                    notes.push_back ({});
                else
                    notes.erase (notes.begin());
                makeWhole (notes, takeNumber);
                processor.uiState.setProperty ("tool", step % 3, nullptr);
                processor.uiState.setProperty ("view", step % 3, nullptr);
                processor.requestRender();
                break;
            case 2:
                if (notes.size() > 1)
                {
                    processor.pushUndo();
                    notes.erase (notes.begin());
                    makeWhole (notes, takeNumber);
                    processor.requestRender();
                }
                break;
            case 3: processor.undo(); break;
            case 4: processor.redo(); break;
            case 5:
                processor.uiState.setProperty ("tool", (step / 8) % 3, nullptr);
                processor.uiState.setProperty ("view", (step / 8) % 3, nullptr);
                break;
            case 6:
            {
                juce::MemoryBlock saved;
                processor.getStateInformation (saved);
                ++savesHere;
                const auto flaw = flawOf (saved);
                EXPECT_TRUE (flaw.isEmpty()) << "saved on the message thread: " << flaw;
                flawedHere += flaw.isNotEmpty() ? 1 : 0;
                break;
            }
            default: processor.timerCallback(); break;
        }
        if (flawedHere > 3)
            break;
    }

    running.store (false);
    saver.join();
    analyses.join();

    EXPECT_EQ (flawedElsewhere.load(), 0) << "first flaw saved on another thread: " << firstFlaw;
    EXPECT_GT (savesElsewhere.load(), 20);
    EXPECT_GT (savesHere, 20);
}

//==================================================================================================
// The worker's job loop and hand-back

TEST (ProcessorConcurrency, AHostPreparingOnItsOwnThreadWhileTheUserArmsLeavesSixMinutesAtItsRate)
{
    // Some hosts prepare on a thread of their own (with their audio stopped) while the user presses
    // the capture button on the message thread: neither sees the other's storage half made, and the
    // armed capture then holds six minutes at the rate the host prepares. Low rates keep the buffers
    // small; an odd count of presses leaves the capture armed.
    CorvanteProcessor p;
    crvtest::stopWorker (p);
    constexpr int rounds = 3;
    const double rates[] { 8000.0, 12000.0 };
    std::atomic<bool> go { false };
    std::thread host ([&] {
        while (! go.load())
            std::this_thread::yield();
        for (int i = 0; i < rounds; ++i)
            p.prepareToPlay (rates[i % 2], 512);
    });
    go.store (true);
    for (int i = 0; i < rounds; ++i)
        p.toggleCapture();
    host.join();
    ASSERT_TRUE (p.captureArmed.load());
    EXPECT_EQ (p.captureBuffer.size(), static_cast<size_t> (rates[(rounds - 1) % 2] * 360.0))
        << "six minutes at the rate prepared last";

    p.prepareToPlay (8000.5, 512);
    EXPECT_TRUE (p.captureArmed.load());
    EXPECT_EQ (p.captureState.load(), crv::CaptureState::armed);
    EXPECT_EQ (p.captureBuffer.size(), static_cast<size_t> (8000.5 * 360.0));
}

TEST (WorkerJobLoop, OnlyTheLaterOfTwoWaitingAnalysesRunsAndItsTakeComesBeforeItsNotes)
{
    CorvanteProcessor processor;
    const auto tomas = CorvanteProcessor::dataFolder().getChildFile ("Tomas");
    const int filesBefore = countFiles (tomas);

    auto earlier = crvtest::makeTake (crvtest::sine (220.0, 48000.0, 0.25), 0);
    const auto later = crvtest::makeTake (crvtest::sine (330.0, 48000.0, 0.25), 96000);
    std::weak_ptr<crv::Take> earlierWatch = earlier;
    {
        crvtest::HeldJobSlots held (processor);
        processor.startAnalysis (std::move (earlier), false);
        processor.startAnalysis (later, false);
        EXPECT_EQ (processor.captureState.load(), crv::CaptureState::analysing);
    }
    EXPECT_TRUE (earlierWatch.expired()) << "the replaced request is released at once";

    ASSERT_TRUE (crvtest::waitUntil (
        [&] {
            const juce::ScopedLock lock (processor.notesLock);
            return processor.pendingNotesReady;
        },
        20000));
    EXPECT_EQ (processor.getCurrentTake(), later) << "the take is published before the notes";
    EXPECT_EQ (processor.captureState.load(), crv::CaptureState::analysing) << "the worker leaves the state to the timer";
    {
        const juce::ScopedLock lock (processor.notesLock);
        EXPECT_FALSE (processor.pendingKeepNotes);
    }
    EXPECT_FALSE (later->filePath.isEmpty());
    EXPECT_TRUE (juce::File (later->filePath).existsAsFile());
    EXPECT_EQ (juce::File (later->filePath).getParentDirectory(), tomas);
    EXPECT_EQ (countFiles (tomas), filesBefore + 1) << "one take file: the earlier take was never analysed";

    // The timer installs the result and requests the render of that take.
    crvtest::HeldJobSlots held (processor);
    processor.timerCallback();
    EXPECT_EQ (processor.captureState.load(), crv::CaptureState::ready);
    EXPECT_TRUE (held.worker.jobRenderPending);
    EXPECT_EQ (held.worker.jobRenderTake, later);
}

TEST (WorkerJobLoop, RestoredTakeKeepsItsFileAndItsNotes)
{
    CorvanteProcessor processor;
    const auto tomas = CorvanteProcessor::dataFolder().getChildFile ("Tomas");
    const int filesBefore = countFiles (tomas);
    auto restored = crvtest::makeTake (crvtest::sine (220.0, 44100.0, 0.25), 0, 44100.0);
    restored->filePath = tomas.getChildFile ("Toma_saved.flac").getFullPathName();
    processor.notes = { crv::Note { 0, 2048 } };

    processor.startAnalysis (restored, true);
    ASSERT_TRUE (crvtest::waitUntil (
        [&] {
            const juce::ScopedLock lock (processor.notesLock);
            return processor.pendingNotesReady;
        },
        20000));
    {
        const juce::ScopedLock lock (processor.notesLock);
        EXPECT_TRUE (processor.pendingKeepNotes);
        EXPECT_TRUE (processor.pendingNotes.empty());
    }
    EXPECT_EQ (processor.getCurrentTake(), restored);
    EXPECT_EQ (restored->filePath, tomas.getChildFile ("Toma_saved.flac").getFullPathName());
    EXPECT_EQ (countFiles (tomas), filesBefore) << "no new file for a restored take";

    processor.timerCallback();
    EXPECT_EQ (processor.notes.size(), 1u) << "the restored notes stay";
    EXPECT_EQ (processor.captureState.load(), crv::CaptureState::ready);
}

TEST (WorkerJobLoop, TakeWhoseFileCannotBeWrittenIsStillAnalysed)
{
    // A plain file where the take folder belongs: the folder cannot be made.
    const auto tomas = CorvanteProcessor::dataFolder().getChildFile ("Tomas");
    const auto moved = tomas.getSiblingFile ("Tomas-aside");
    ASSERT_TRUE (! tomas.exists() || tomas.moveFileTo (moved));
    ASSERT_TRUE (tomas.replaceWithText ("not a folder"));

    CorvanteProcessor processor;
    const auto take = crvtest::makeTake (crvtest::sine (220.0, 48000.0, 0.25), 0);
    processor.startAnalysis (take, false);
    const bool delivered = crvtest::waitUntil (
        [&] {
            const juce::ScopedLock lock (processor.notesLock);
            return processor.pendingNotesReady;
        },
        20000);

    tomas.deleteFile();
    if (moved.exists())
        moved.moveFileTo (tomas);

    ASSERT_TRUE (delivered);
    EXPECT_EQ (processor.getCurrentTake(), take);
    EXPECT_TRUE (take->filePath.isEmpty());
}

TEST (WorkerJobLoop, RoadOfOneCapture)
{
    CorvanteProcessor processor;
    crvtest::SimulatedHost host (processor, { 16000.0, 512, 2, 2 });
    processor.timerCallback();

    const auto voice = crvtest::harmonicTone (196.0, 16000.0, 0.5);
    processor.toggleCapture();
    host.play (480000);
    for (size_t done = 0; done < voice.size(); done += 512)
        host.processSignal (voice.data() + done, voice.data() + done,
                            static_cast<int> (std::min<size_t> (512, voice.size() - done)));
    host.stop();
    host.processSilence (512);
    processor.timerCallback();
    EXPECT_EQ (processor.captureState.load(), crv::CaptureState::analysing);

    ASSERT_TRUE (crvtest::waitUntil ([&] { return processor.getCurrentTake() != nullptr; }, 20000));
    const auto take = processor.getCurrentTake();
    EXPECT_EQ (take->audio, voice);
    EXPECT_EQ (take->hostStartSample, 480000);
    ASSERT_TRUE (crvtest::waitUntil (
        [&] {
            const juce::ScopedLock lock (processor.notesLock);
            return processor.pendingNotesReady;
        },
        20000));

    crvtest::HeldJobSlots held (processor);
    processor.timerCallback();
    EXPECT_EQ (processor.captureState.load(), crv::CaptureState::ready);
    EXPECT_TRUE (held.worker.jobRenderPending);
    EXPECT_EQ (held.worker.jobRenderTake, take);
    EXPECT_EQ (held.worker.jobRenderNotes, processor.notes);
}

TEST (WorkerJobLoop, ClearingATakeDuringItsAnalysisEndsItAndNothingOfItComesBack)
{
    struct Case
    {
        const char* name;
        bool restored; // a restored take keeps its saved notes; a recording gets notes of its own
    };
    for (const auto& c : { Case { "a recording", false }, Case { "a restored take", true } })
    {
        SCOPED_TRACE (c.name);
        CorvanteProcessor processor;
        processor.timerCallback(); // the first tick only stores the glide time

        // A minute of voice: its analysis runs far longer than the steps below take.
        auto cleared = crvtest::makeTake (crvtest::harmonicTone (220.0, 48000.0, 60.0), 0);
        if (c.restored)
        {
            cleared->filePath = "/nowhere/Toma_cleared.flac";
            processor.notes = { crv::Note { 0, 4096, 57.0f }, crv::Note { 4096, 8192, 59.0f } };
        }
        processor.startAnalysis (cleared, c.restored);
        ASSERT_TRUE (crvtest::waitUntil (
            [&] {
                const juce::ScopedLock lock (processor.worker->jobLock);
                return processor.worker->jobAnalysisTake == nullptr;
            },
            20000));
        processor.clearTake();
        {
            const juce::SpinLock::ScopedLockType lock (processor.takeLock);
            ASSERT_EQ (std::count (processor.retiredTakes.begin(), processor.retiredTakes.end(), cleared), 0)
                << "the analysis ended before the take was cleared";
        }

        // The next recording marks the end: the worker runs its analysis after the cleared one's.
        const auto next = crvtest::makeTake (crvtest::harmonicTone (330.0, 48000.0, 0.5), 96000);
        processor.startAnalysis (next, false);
        bool clearedCameBack = false;
        juce::String savedFile;
        ASSERT_TRUE (crvtest::tickUntil (
            processor,
            [&] {
                const auto current = processor.getCurrentTake();
                clearedCameBack = clearedCameBack || current == cleared;
                juce::MemoryBlock saved;
                processor.getStateInformation (saved);
                const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
                if (xml != nullptr && xml->getChildByName ("TAKE") != nullptr
                    && xml->getChildByName ("TAKE")->getStringAttribute ("file") == cleared->filePath && cleared->filePath.isNotEmpty())
                    savedFile = cleared->filePath;
                return current == next && processor.captureState.load() == crv::CaptureState::ready;
            },
            std::chrono::minutes (5)));

        EXPECT_FALSE (clearedCameBack) << "the cleared take was on show again";
        EXPECT_EQ (savedFile, juce::String()) << "a save named the cleared take";
        {
            const juce::SpinLock::ScopedLockType lock (processor.takeLock);
            EXPECT_EQ (std::count (processor.retiredTakes.begin(), processor.retiredTakes.end(), cleared), 0)
                << "the cleared take was published after the clear";
        }
        EXPECT_FALSE (processor.notes.empty()) << "the next take's own notes";
    }
}
