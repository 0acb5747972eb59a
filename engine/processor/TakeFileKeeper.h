#pragma once

#include "engine/model/JobStop.h"
#include "engine/model/Take.h"

#include <memory>

/** Sees that each take reaches the disk. The worker writes a new take's file before it publishes the
    take; when that fails (a full disk, a folder that cannot be written) the take is remembered here
    as unsaved, and its file is tried again later, by the worker after its next job and by the next
    save, until one write succeeds. Since a published take never changes, the path of a file written
    that late is kept here, not in the take. Any thread. */
class TakeFileKeeper
{
public:
    /** Worker, before the take is published: writes its file into folder and sets its filePath, or,
        when that fails, remembers it as unsaved. A stop request gives up without remembering. */
    void writeNewTake (const std::shared_ptr<crv::Take>& take, const juce::File& folder, crv::StopFlag stop);

    /** The full path of the take's file: its own, or the one written later; empty when it has none. */
    juce::String pathOf (const std::shared_ptr<const crv::Take>& take) const;

    /** When the take is the one remembered as unsaved, tries once more to write its file; then
        pathOf. Callers on two threads at once write one file between them. */
    juce::String writeIfUnsaved (const std::shared_ptr<const crv::Take>& take, crv::StopFlag stop = nullptr);

    /** writeIfUnsaved for a save, which names the file it returns: a file written late counts as
        named from then on. */
    juce::String fileForSave (const std::shared_ptr<const crv::Take>& take);

    /** Whether the take's file was written after it had failed, and no save has named it since. */
    bool writtenLateAndUnnamed (const std::shared_ptr<const crv::Take>& take) const;

    /** The folder that the take's file could not be written into, while the take has no file; an
        empty string for any other take. */
    juce::String unsavedFolderOf (const std::shared_ptr<const crv::Take>& take) const;

private:
    juce::String writeLate (const std::shared_ptr<const crv::Take>& take, crv::StopFlag stop, bool forSave);

    juce::CriticalSection writeLock; // one retry at a time
    mutable juce::SpinLock recordLock; // held only to read or set the record below
    std::weak_ptr<const crv::Take> unsavedTake;
    juce::File unsavedFolder;
    std::weak_ptr<const crv::Take> lateTake; // the take whose file a retry wrote
    juce::String latePath;
    bool latePathNamed = false; // a save has named latePath
};
