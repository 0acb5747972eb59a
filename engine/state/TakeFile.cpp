#include "engine/state/TakeFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdio>

namespace crv
{
namespace
{
constexpr int nameAttempts = 16;
constexpr int samplesPerWrite = 1 << 16; // the stop request is polled between these slices

/** Creates an empty file of that name only when none exists, in one step: two writers that draw
    the same name at once (two plug-in instances whose captures end together) never share a file. */
bool createNewFile (const juce::File& file)
{
    std::FILE* handle = std::fopen (file.getFullPathName().toRawUTF8(), "wbx");
    if (handle == nullptr)
        return false;
    std::fclose (handle);
    return true;
}

/** The take file's stream. Once dropped it takes no more data and no flush: the writer of an
    unfinished file then closes without finishing the stream and syncing it to disk first (which
    takes as long as the data written so far), since the file is removed anyway. */
class DroppableFileStream : public juce::OutputStream
{
public:
    explicit DroppableFileStream (const juce::File& file) : stream (file, 32768) {}

    bool openedOk() const noexcept { return stream.openedOk(); }
    void drop() noexcept { dropped = true; }

    void flush() override
    {
        if (! dropped)
            stream.flush();
    }
    bool setPosition (juce::int64 position) override { return dropped || stream.setPosition (position); }
    juce::int64 getPosition() override { return stream.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return dropped || stream.write (data, numBytes); }

private:
    juce::FileOutputStream stream;
    bool dropped = false;
};
} // namespace

juce::String takeFileName (juce::Time time, int randomValue)
{
    // toHexString of a negative int shows its 32-bit two's complement.
    return "Toma_" + time.formatted ("%Y-%m-%d_%H-%M-%S") + "_" + juce::String::toHexString (randomValue) + ".flac";
}

juce::File writeTakeFile (const Take& take, const juce::File& folder, StopFlag stop)
{
    // A generator of this call's own: the shared one is not safe to draw from on two threads.
    juce::Random random;
    return writeTakeFile (take, folder, juce::Time::getCurrentTime(), random, stop);
}

juce::File writeTakeFile (const Take& take, const juce::File& folder, juce::Time time, juce::Random& random, StopFlag stop)
{
    folder.createDirectory();

    // A random name that collides with an existing file gets another draw: that file may belong to
    // a saved project.
    juce::File file;
    for (int attempt = 0; attempt < nameAttempts && file == juce::File(); ++attempt)
    {
        const auto candidate = folder.getChildFile (takeFileName (time, random.nextInt()));
        if (createNewFile (candidate))
            file = candidate;
    }
    if (file == juce::File())
        return {};

    // From here the file is this call's own; whatever goes wrong removes it again.
    auto stream = std::make_unique<DroppableFileStream> (file);
    if (! stream->openedOk())
    {
        stream.reset();
        file.deleteFile();
        return {};
    }

    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (stream.get(), static_cast<double> (juce::roundToInt (take.sampleRate)), 1, 24, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        file.deleteFile();
        return {};
    }
    auto* const writerStream = stream.release(); // the writer owns it now

    const auto numSamples = static_cast<int64_t> (take.audio.size());
    for (int64_t done = 0; done < numSamples; done += samplesPerWrite)
    {
        if (stopRequested (stop))
        {
            writerStream->drop();
            writer.reset();
            file.deleteFile();
            return {};
        }
        const float* channel = take.audio.data() + done;
        writer->writeFromFloatArrays (&channel, 1, static_cast<int> (std::min<int64_t> (samplesPerWrite, numSamples - done)));
    }
    writer.reset(); // finishes and closes the file
    return file;
}
} // namespace crv
