// The message-thread side of the processor: the 50 ms timer that consumes what the audio thread
// and the worker hand back, the job requests, capture arming and the note history.
#include "engine/processor/CorvanteProcessor.h"

#include "engine/processor/CorvanteWorker.h"
#include "engine/model/SampleRate.h"
#include "engine/model/TakeSamples.h"
#include "engine/state/TakeLength.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float glideChangeForRenderMs = 0.05f;

/** Drops the entries that only the list still holds; the others keep their order. */
template <typename Pointer>
void releaseUnshared (std::vector<Pointer>& list)
{
    list.erase (std::remove_if (list.begin(), list.end(), [] (const Pointer& p) { return p.use_count() == 1; }),
                list.end());
}
} // namespace

void CorvanteProcessor::timerCallback()
{
    takeFinishedRecording();

    {
        const juce::ScopedLock lock (notesLock);
        if (pendingNotesReady)
        {
            const bool install = waitingResultWillBeInstalled (awaitedAnalysis);
            pendingNotesReady = false;
            const auto deliveredTake = std::move (pendingNotesTake);
            pendingNotesTake = nullptr;
            if (! install)
            {
                // A take handed over before the state restore that replaced it: its notes (or the
                // restored ones, when it was an earlier restore) must not meet it. Or a take that
                // was cleared since it was published: its notes would stay without a take.
                pendingNotes.clear();
                if (deliveredTake == awaitedAnalysis)
                    awaitedAnalysis = nullptr;
            }
            else
            {
                awaitedAnalysis = nullptr;
                if (! pendingKeepNotes)
                {
                    notes = std::move (pendingNotes);
                    pendingNotes.clear();
                    ++notesGeneration;
                    // Snapshots taken while the take was analysed hold the earlier take's notes:
                    // undoing into them would put those on this take.
                    undoStack.clear();
                    redoStack.clear();
                }
                notesTake = deliveredTake;
                heldProject = nullptr; // a project held without its take file is replaced by this take
                showTakeSideState (crv::CaptureState::ready);
                requestRender();
            }
        }
        // Also picks up the editor's edits that have not asked for a render yet.
        publishSession();
    }

    const int key = detectedKey.load();
    if (key >= 0)
    {
        const int applied = detectedKey.exchange (crv::noKey);
        if (applied >= 0)
        {
            setParameterPlain ("root", static_cast<float> (crv::rootForKey (applied)));
            setParameterPlain ("scale", static_cast<float> (crv::scaleForKey (applied)));
        }
    }

    const float glide = glideValue->load();
    if (std::abs (glide - lastGlide) > glideChangeForRenderMs)
    {
        if (lastGlide >= 0.0f)
            requestRender();
        lastGlide = glide;
    }

    pruneRetireLists();
}

void CorvanteProcessor::takeFinishedRecording()
{
    if (! captureFinished.exchange (false))
        return;

    // A take is recorded only at a rate that its file reopens at: one span of rates for both. The
    // host may have changed its rate since the capture was armed.
    if (! crv::isTakeSampleRate (captureSampleRate))
    {
        std::vector<float>().swap (captureBuffer);
        captureLength.store (0);
        captureRefused = true;
        refusedCaptureRate = captureSampleRate;
        showTakeSideState (restingCaptureState());
        return;
    }

    auto take = std::make_shared<crv::Take>();
    take->sampleRate = captureSampleRate;
    take->hostStartSample = captureStartSample;
    take->bpm = captureBpm;
    take->ppq = capturePpq;
    const auto capacity = static_cast<int64_t> (captureBuffer.size());
    const auto recorded = std::min (capacity, captureLength.load());
    // A buffer that filled before six minutes at the recording's rate cut the singing off: the
    // editor says where.
    captureCutShortSeconds = recorded > 0 && recorded == capacity && capacity < crv::captureCapacitySamples (captureSampleRate)
                                 ? static_cast<double> (recorded) / captureSampleRate
                                 : 0.0;
    take->audio.assign (captureBuffer.begin(), captureBuffer.begin() + recorded);
    // Cleaned here, off the audio thread.
    crv::cleanTakeSamples (take->audio);

    std::vector<float>().swap (captureBuffer);
    captureLength.store (0);

    if (static_cast<int64_t> (take->audio.size()) < shortestTakeSamples)
    {
        showTakeSideState (restingCaptureState());
        return;
    }
    undoStack.clear();
    redoStack.clear();
    startAnalysis (std::move (take), false);
}

void CorvanteProcessor::pruneRetireLists()
{
    {
        const juce::SpinLock::ScopedLockType lock (renderLock);
        releaseUnshared (retiredRenders);
    }
    {
        const juce::SpinLock::ScopedLockType lock (takeLock);
        releaseUnshared (retiredTakes);
    }
}

void CorvanteProcessor::requestRender()
{
    // Every note edit ends here, undo and redo too: saves on other threads see it from now on.
    publishSession();
    // Restored notes wait for their own take: the timer requests their render when it arrives.
    if (awaitedAnalysis != nullptr)
        return;
    auto take = getCurrentTake();
    if (take == nullptr || static_cast<int64_t> (take->audio.size()) < shortestTakeSamples)
        return;
    const float glide = glideValue->load();
    auto notesCopy = notes;

    const juce::ScopedLock lock (worker->jobLock);
    worker->jobRenderTake = std::move (take);
    worker->jobRenderNotes = std::move (notesCopy);
    worker->jobGlideMs = glide;
    worker->jobRenderPending = true;
    worker->restartRender.exchange (true);
    worker->wakeEvent.signal();
}

void CorvanteProcessor::startAnalysis (std::shared_ptr<crv::Take> take, bool keepNotes)
{
    // Kept notes belong to this take from now on; a later analysis supersedes a restore still awaited.
    if (keepNotes || awaitedAnalysis != nullptr)
        awaitedAnalysis = take;
    publishSession();
    showTakeSideState (crv::CaptureState::analysing);
    const juce::ScopedLock lock (worker->jobLock);
    worker->jobAnalysisTake = std::move (take);
    worker->jobKeepNotes = keepNotes;
    worker->wakeEvent.signal();
}

void CorvanteProcessor::requestKeyDetection()
{
    auto take = getCurrentTake();
    if (take == nullptr)
        return;
    keyDetectStatus.store (crv::KeyDetectStatus::listening);
    detectedKey.store (crv::noKey);
    const juce::ScopedLock lock (worker->jobLock);
    worker->jobKeyTake = std::move (take);
    worker->wakeEvent.signal();
}

void CorvanteProcessor::toggleCapture()
{
    if (! captureArmed.load() && ! captureRecording.load())
    {
        // A finished recording that still waits for the timer becomes its take first, so that
        // the new recording never writes into storage the waiting one is about to be read from.
        takeFinishedRecording();
        // Checked, sized and armed in one hold of the lock that a host preparing another rate takes
        // (from whichever thread it prepares on), so that the capture always holds six minutes at
        // the rate the host plays.
        const juce::ScopedLock lock (captureStorageLock);
        // No take is recorded at a rate that its file could not be reopened at: the capture is
        // refused, and the editor says at which rate.
        if (! crv::isTakeSampleRate (sampleRate))
        {
            captureRefused = true;
            refusedCaptureRate = sampleRate;
            return;
        }
        captureRefused = false;
        captureCutShortSeconds = 0.0;
        captureBuffer.assign (static_cast<size_t> (crv::captureCapacitySamples (sampleRate)), 0.0f);
        captureLength.store (0);
        captureArmed.store (true);
        captureState.store (crv::CaptureState::armed);
        return;
    }

    captureArmed.store (false);
    if (! captureRecording.load())
        captureState.store (restingCaptureState());
}

void CorvanteProcessor::showTakeSideState (int state)
{
    takeSideState = state;
    // Only this thread arms, and the audio thread records only while armed: with both flags clear
    // no capture can start before the store. A recording that has just ended is taken by timer
    // step 1, which then shows its own outcome.
    if (! captureArmed.load() && ! captureRecording.load())
        captureState.store (state);
}

int CorvanteProcessor::restingCaptureState()
{
    if (takeSideState == crv::CaptureState::analysing)
        return crv::CaptureState::analysing;
    return getCurrentTake() != nullptr ? crv::CaptureState::ready : crv::CaptureState::empty;
}

void CorvanteProcessor::clearTake()
{
    previewPosition.store (-1);
    {
        // The take's analysis ends: a waiting one never starts, a running one gives up and
        // publishes nothing (the worker checks under takeLock, which the clear takes below).
        const juce::ScopedLock lock (worker->jobLock);
        worker->jobAnalysisTake = nullptr;
        worker->stopAnalysis.store (true);
    }
    {
        // A result already handed back belongs to the cleared take or to one before it.
        const juce::ScopedLock lock (notesLock);
        pendingNotesReady = false;
        pendingNotes.clear();
        pendingNotesTake = nullptr;
    }
    awaitedAnalysis = nullptr;
    heldProject = nullptr;
    {
        const juce::SpinLock::ScopedLockType lock (takeLock);
        if (currentTake != nullptr)
            retiredTakes.push_back (std::move (currentTake));
        currentTake = nullptr;
    }
    {
        const juce::SpinLock::ScopedLockType lock (renderLock);
        if (renderedAudio != nullptr)
            retiredRenders.push_back (std::move (renderedAudio));
        renderedAudio = nullptr;
    }
    notes.clear();
    ++notesGeneration;
    notesTake = nullptr;
    undoStack.clear();
    redoStack.clear();
    showTakeSideState (crv::CaptureState::empty);
    publishSession();
}

bool CorvanteProcessor::notesBelongTo (const std::shared_ptr<crv::Take>& take) const noexcept
{
    return notesTake == nullptr || notesTake == take;
}

void CorvanteProcessor::pushUndo() { pushUndo (notes); }

void CorvanteProcessor::pushUndo (std::vector<crv::Note> notesBefore)
{
    undoStack.push_back (std::move (notesBefore));
    if (undoStack.size() > static_cast<size_t> (undoLimit))
        undoStack.erase (undoStack.begin());
    redoStack.clear();
}

bool CorvanteProcessor::undo()
{
    if (undoStack.empty())
        return false;
    redoStack.push_back (notes);
    notes = std::move (undoStack.back());
    undoStack.pop_back();
    requestRender();
    return true;
}

bool CorvanteProcessor::redo()
{
    if (redoStack.empty())
        return false;
    undoStack.push_back (notes);
    notes = std::move (redoStack.back());
    redoStack.pop_back();
    requestRender();
    return true;
}
