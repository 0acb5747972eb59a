#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <memory>

namespace crv
{
/** A file that this program creates under a name nobody holds yet, written through a stream that
    notices every failure: a full disk or a size limit shows as a failed write, seek, flush or
    close, never as a shorter file that looks finished.

    The name is taken by exclusive creation, in one step: two writers that reach for the same name
    at once (two plug-in instances, in one process or two) never share a file, and a file that
    already exists is never appended to or overwritten. */
class NewFile : public juce::OutputStream
{
public:
    /** Creates the file, empty; null when a file of that name exists or the file cannot be made
        (a missing or unwritable folder). */
    static std::unique_ptr<NewFile> create (const juce::File& file);

    ~NewFile() override; // an unfinished file is closed and removed

    const juce::File& getFile() const noexcept { return file; }

    /** Writes what is still buffered, makes it durable on the disk and closes the file. False when
        this or any earlier write, seek or flush failed: the file, which then does not hold what was
        written, is removed. */
    bool finish();

    /** Closes the file without syncing it and removes it. Writes after this are ignored. */
    void discard();

    bool hasFailed() const noexcept { return failed; }

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override;
    bool write (const void* data, size_t numBytes) override;

private:
    NewFile (const juce::File& file, std::FILE* handle);

    enum class Stage
    {
        open,
        finished,
        discarded
    };

    juce::File file;
    std::FILE* handle = nullptr;
    juce::int64 position = 0;
    bool failed = false;
    Stage stage = Stage::open;

    JUCE_DECLARE_NON_COPYABLE (NewFile)
};

/** Forwards to a stream that it does not own. An audio format writer deletes the stream it is given;
    handing it this instead keeps the NewFile with its caller, who then finishes it and learns whether
    everything reached the disk. */
class BorrowedStream : public juce::OutputStream
{
public:
    explicit BorrowedStream (juce::OutputStream& stream) : target (stream) {}

    void flush() override { target.flush(); }
    bool setPosition (juce::int64 newPosition) override { return target.setPosition (newPosition); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }

private:
    juce::OutputStream& target;
};
} // namespace crv
