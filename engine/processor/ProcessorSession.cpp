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
    // A project held while its take file cannot be read stays the project until the timer installs
    // another take. Until the timer installs a new take's notes, the notes are still those of
    // notesTake (also while a restore waits for its take); notes set by hand go with the current take.
    if (heldProject != nullptr)
        return { nullptr, {}, uiState.createCopy(), awaitedAnalysis, heldProject, {} };
    return { notesTake != nullptr ? notesTake : getCurrentTake(), notes, uiState.createCopy(), awaitedAnalysis, nullptr, {} };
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
    // As sessionOnShow, compared before anything is copied: this runs at every tick.
    std::shared_ptr<crv::Take> take;
    if (heldProject == nullptr)
        take = notesTake != nullptr ? notesTake : getCurrentTake();
    static const std::vector<crv::Note> noNotes;
    const auto& savedNotes = heldProject != nullptr ? noNotes : notes;
    // The file a save names changes once a take whose file could not be written gets one.
    const auto takeFile = heldProject != nullptr ? heldProject->take->filePath : takeFiles.pathOf (take);
    // Only this thread writes publishedSession, so it reads it without the lock.
    const auto& last = publishedSession;
    const bool savedAlikeButTheFile = last != nullptr && last->take == take && last->notes == savedNotes
                                   && last->held == heldProject && last->ui.isEquivalentTo (uiState);
    const bool savedAlike = savedAlikeButTheFile && last->takeFile == takeFile;
    if (savedAlike && last->awaitedAnalysis == awaitedAnalysis)
        return;
    const bool first = last == nullptr;
    std::shared_ptr<const SavedSession> next = std::make_shared<SavedSession> (
        SavedSession { std::move (take), savedNotes, uiState.createCopy(), awaitedAnalysis, heldProject, takeFile });
    {
        const juce::SpinLock::ScopedLockType lock (sessionLock);
        std::swap (publishedSession, next);
    }
    next = nullptr; // the replaced session, released after the lock

    // A file written late is news only to a host whose saves have not named it yet. The notice is
    // the message thread's: a host that restores a state from a thread of its own already knows
    // what it restored.
    const bool lateFileNamed = savedAlikeButTheFile && ! takeFiles.writtenLateAndUnnamed (publishedSession->take);
    if (! savedAlike && ! first && ! lateFileNamed && juce::MessageManager::existsAndIsCurrentThread())
        sessionChangeUntold = true;
}

void CorvanteProcessor::tellHostOfChanges()
{
    if (hostNoticeHolds > 0 || ! sessionChangeUntold || ! juce::MessageManager::existsAndIsCurrentThread())
        return;
    sessionChangeUntold = false;
    // A host may save at once, from this thread or another.
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

CorvanteProcessor::HostNoticeHold::HostNoticeHold (CorvanteProcessor& owner, bool dropOnRelease)
    : processor (owner), drop (dropOnRelease), active (juce::MessageManager::existsAndIsCurrentThread())
{
    if (active)
        ++processor.hostNoticeHolds;
}

CorvanteProcessor::HostNoticeHold::~HostNoticeHold()
{
    if (! active)
        return;
    --processor.hostNoticeHolds;
    if (drop)
        processor.sessionChangeUntold = false;
}
