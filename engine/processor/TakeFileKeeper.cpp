/*
 * Keeps a record of which take's file failed to write and which was written on a later try, so
 * that any thread can find or retry a take's file. The worker calls writeNewTake first. The record
 * holds weak references, so it never keeps a take alive. writeLate lets one retry run at a time
 * under writeLock and touches the record only briefly under recordLock. Only one unsaved take and
 * one late-written take are remembered: a newer one replaces the older.
 */
#include "engine/processor/TakeFileKeeper.h"

#include "engine/state/TakeFile.h"

namespace
{
/** Whether a remembered take is this one: the same object, compared by ownership so that a take
    that is gone never matches a new one. */
bool isSameTake (const std::weak_ptr<const crv::Take>& remembered, const std::shared_ptr<const crv::Take>& take)
{
    // When both owner_before checks fail, the two share one control block. An expired weak pointer
    // still compares by its old block, so a new take at a reused address does not match.
    return take != nullptr && ! remembered.owner_before (take) && ! take.owner_before (remembered);
}
} // namespace

void TakeFileKeeper::writeNewTake (const std::shared_ptr<crv::Take>& take, const juce::File& folder, crv::StopFlag stop)
{
    const auto file = crv::writeTakeFile (*take, folder, stop);
    if (file != juce::File())
    {
        take->filePath = file.getFullPathName();
        return;
    }
    if (crv::stopRequested (stop))
        return;
    const juce::SpinLock::ScopedLockType lock (recordLock);
    // This replaces any earlier unsaved take, so only the latest one is retried.
    unsavedTake = take;
    unsavedFolder = folder;
}

juce::String TakeFileKeeper::pathOf (const std::shared_ptr<const crv::Take>& take) const
{
    if (take == nullptr)
        return {};
    if (take->filePath.isNotEmpty())
        return take->filePath;
    const juce::SpinLock::ScopedLockType lock (recordLock);
    return isSameTake (lateTake, take) ? latePath : juce::String();
}

juce::String TakeFileKeeper::writeIfUnsaved (const std::shared_ptr<const crv::Take>& take, crv::StopFlag stop)
{
    return writeLate (take, stop, false);
}

juce::String TakeFileKeeper::fileForSave (const std::shared_ptr<const crv::Take>& take)
{
    return writeLate (take, nullptr, true);
}

juce::String TakeFileKeeper::writeLate (const std::shared_ptr<const crv::Take>& take, crv::StopFlag stop, bool forSave)
{
    // This path skips writeLock: the take is not waiting for a retry, so its own path or the late
    // one answers.
    if (unsavedFolderOf (take).isEmpty())
    {
        const juce::SpinLock::ScopedLockType lock (recordLock);
        if (take != nullptr && take->filePath.isNotEmpty())
            return take->filePath;
        if (! isSameTake (lateTake, take))
            return {};
        latePathNamed = latePathNamed || forSave;
        return latePath;
    }

    // A second caller waits here and then finds the file that the first one wrote.
    const juce::ScopedLock serialised (writeLock);
    juce::File folder;
    {
        const juce::SpinLock::ScopedLockType lock (recordLock);
        if (! isSameTake (unsavedTake, take))
        {
            if (! isSameTake (lateTake, take))
                return {};
            latePathNamed = latePathNamed || forSave;
            return latePath;
        }
        folder = unsavedFolder;
    }

    // The file is written with only writeLock held; recordLock is never held across disk work.
    const auto file = crv::writeTakeFile (*take, folder, stop);
    // A failed retry leaves the record as it was, so a later call tries again.
    if (file == juce::File())
        return {};
    const juce::SpinLock::ScopedLockType lock (recordLock);
    // The worker may have remembered a newer take while this one was written: that one still
    // waits for its file.
    if (isSameTake (unsavedTake, take))
    {
        unsavedTake.reset();
        unsavedFolder = juce::File();
    }
    // Only one late path is kept: a retry of another take replaces it, and pathOf then finds none
    // for this take unless its filePath is set.
    lateTake = take;
    latePath = file.getFullPathName();
    latePathNamed = forSave;
    return latePath;
}

bool TakeFileKeeper::writtenLateAndUnnamed (const std::shared_ptr<const crv::Take>& take) const
{
    const juce::SpinLock::ScopedLockType lock (recordLock);
    return isSameTake (lateTake, take) && ! latePathNamed;
}

juce::String TakeFileKeeper::unsavedFolderOf (const std::shared_ptr<const crv::Take>& take) const
{
    const juce::SpinLock::ScopedLockType lock (recordLock);
    return isSameTake (unsavedTake, take) ? unsavedFolder.getFullPathName() : juce::String();
}
