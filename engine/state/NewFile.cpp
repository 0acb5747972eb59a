/*
 * Creates a file only under a name that is still free, by opening it in the C library's exclusive
 * write mode, then writes it through a fully buffered handle while remembering any failure. Every
 * write, seek and flush first checks the stage: after discard, output is swallowed; after finish,
 * it is refused. finish flushes, syncs and closes, and deletes the file if any step failed at any
 * time. The destructor discards a file left open. The position is tracked here, not asked of the
 * handle.
 */
#include "engine/state/NewFile.h"

#include <limits>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace crv
{
namespace
{
// Size of the stdio buffer given to each handle, so that many small writes become few system
// writes.
constexpr size_t bufferBytes = 32768;

// The "x" flag makes the open fail when the path already exists, so checking the name and creating
// the file are one step.
std::FILE* openExclusively (const juce::File& file)
{
#if JUCE_WINDOWS
    return _wfopen (file.getFullPathName().toWideCharPointer(), L"wbx");
#else
    return std::fopen (file.getFullPathName().toRawUTF8(), "wbx");
#endif
}

/** Asks the system to put the file's data on the disk; a disk that fills only now (delayed
    allocation, network folders) reports it here. */
bool syncToDisk (std::FILE* handle)
{
#if JUCE_WINDOWS
    return _commit (_fileno (handle)) == 0;
#else
    return fsync (fileno (handle)) == 0;
#endif
}
} // namespace

std::unique_ptr<NewFile> NewFile::create (const juce::File& file)
{
    std::FILE* handle = openExclusively (file);
    if (handle == nullptr)
        return nullptr;
    // setvbuf must come before any other operation on the stream; nothing has been written yet
    // here.
    std::setvbuf (handle, nullptr, _IOFBF, bufferBytes);
    return std::unique_ptr<NewFile> (new NewFile (file, handle));
}

NewFile::NewFile (const juce::File& fileToUse, std::FILE* fileHandle) : file (fileToUse), handle (fileHandle) {}

NewFile::~NewFile()
{
    if (stage == Stage::open)
        discard();
}

bool NewFile::write (const void* data, size_t numBytes)
{
    // Reported as success so that a writer still closing out a discarded file does not see an
    // error.
    if (stage == Stage::discarded)
        return true; // the writer's last words go nowhere
    if (stage == Stage::finished)
        return false;
    // A short fwrite sets failed, and failed is never cleared, so every later write returns false
    // and the position stops advancing.
    if (numBytes > 0 && std::fwrite (data, 1, numBytes, handle) != numBytes)
        failed = true;
    if (! failed)
        position += static_cast<juce::int64> (numBytes);
    return ! failed;
}

bool NewFile::setPosition (juce::int64 newPosition)
{
    if (stage == Stage::discarded)
        return true;
    if (stage == Stage::finished)
        return false;
    // fseek takes a long; a position beyond that range (a 32-bit long allows just over 2 GiB) is
    // counted as a failure rather than truncated.
    if (newPosition < 0 || newPosition > std::numeric_limits<long>::max()
        || std::fseek (handle, static_cast<long> (newPosition), SEEK_SET) != 0)
        failed = true;
    else
        position = newPosition;
    return ! failed;
}

juce::int64 NewFile::getPosition() { return position; }

void NewFile::flush()
{
    if (stage == Stage::open && std::fflush (handle) != 0)
        failed = true;
}

bool NewFile::finish()
{
    if (stage != Stage::open)
        return false;
    // The flush must come before the sync so that buffered bytes reach the system first; ferror
    // also catches errors left by earlier buffered writes.
    if (std::fflush (handle) != 0 || std::ferror (handle) != 0 || ! syncToDisk (handle))
        failed = true;
    if (std::fclose (handle) != 0)
        failed = true;
    // The handle is cleared and the stage moved on before any deletion, so the destructor will not
    // discard a second time.
    handle = nullptr;
    stage = Stage::finished;
    if (failed)
        file.deleteFile();
    return ! failed;
}

void NewFile::discard()
{
    if (stage != Stage::open)
        return;
    // The result of fclose is ignored because the file is deleted anyway.
    std::fclose (handle);
    handle = nullptr;
    stage = Stage::discarded;
    file.deleteFile();
}
} // namespace crv
