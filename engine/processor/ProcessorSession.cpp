// The take, notes and editor properties that a save writes. The message thread owns the notes, the
// note history and the editor's properties and edits them without a lock; hosts may save from
// other threads (autosave, undo snapshots), so those saves start from an immutable copy that the
// message thread publishes whenever it changes.
#include "engine/processor/CorvanteProcessor.h"

bool CorvanteProcessor::waitingResultWillBeInstalled (const std::shared_ptr<crv::Take>& awaited)
{
    return pendingNotesReady && (awaited == nullptr || pendingNotesTake == awaited)
        && pendingNotesTake == getCurrentTake();
}

CorvanteProcessor::SavedSession CorvanteProcessor::sessionOnShow()
{
    // Until the timer installs a new take's notes, the notes are still those of notesTake (also
    // while a restore waits for its take); notes set by hand go with the current take.
    return { notesTake != nullptr ? notesTake : getCurrentTake(), notes, uiState.createCopy(), awaitedAnalysis };
}

CorvanteProcessor::SavedSession CorvanteProcessor::sessionToSave()
{
    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    const juce::ScopedLock lock (notesLock);
    SavedSession session;
    if (onMessageThread)
    {
        session = sessionOnShow();
    }
    else
    {
        std::shared_ptr<const SavedSession> published;
        {
            const juce::SpinLock::ScopedLockType sessionHeld (sessionLock);
            published = publishedSession;
        }
        if (published != nullptr)
        {
            session = *published;
            session.ui = published->ui.createCopy(); // the save adds it to its tree: a tree of its own
        }
    }
    // A result that keeps the notes changes nothing that is saved: its take is the one they were
    // restored with. A result with notes of its own replaces both the take and the notes.
    if (waitingResultWillBeInstalled (session.awaitedAnalysis) && ! pendingKeepNotes)
    {
        session.take = pendingNotesTake;
        session.notes = pendingNotes;
    }
    return session;
}

void CorvanteProcessor::publishSession()
{
    auto take = notesTake != nullptr ? notesTake : getCurrentTake();
    // Only this thread writes publishedSession, so it reads it without the lock.
    if (publishedSession != nullptr && publishedSession->take == take && publishedSession->notes == notes
        && publishedSession->awaitedAnalysis == awaitedAnalysis && publishedSession->ui.isEquivalentTo (uiState))
        return;
    std::shared_ptr<const SavedSession> next = std::make_shared<SavedSession> (
        SavedSession { std::move (take), notes, uiState.createCopy(), awaitedAnalysis });
    const juce::SpinLock::ScopedLockType lock (sessionLock);
    std::swap (publishedSession, next); // the replaced session is released after the lock
}
