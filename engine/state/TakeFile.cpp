#include "engine/state/TakeFile.h"

#include "engine/state/NewFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace crv
{
namespace
{
constexpr int nameAttempts = 16;
constexpr int samplesPerWrite = 1 << 16; // the stop request is polled between these slices
constexpr int takeFileBits = 24;

std::unique_ptr<juce::AudioFormatWriter> makeWriter (TakeFileFormat format, juce::OutputStream* stream, double wholeRate)
{
    if (format == TakeFileFormat::wav)
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatWriter> (wav.createWriterFor (stream, wholeRate, 1, takeFileBits, {}, 0));
    }
    juce::FlacAudioFormat flac;
    return std::unique_ptr<juce::AudioFormatWriter> (flac.createWriterFor (stream, wholeRate, 1, takeFileBits, {}, 0));
}
} // namespace

int takeFileRateHz (double sampleRate) noexcept
{
    return juce::roundToInt (sampleRate);
}

TakeFileFormat takeFileFormatFor (double sampleRate) noexcept
{
    return isFlacSubsetRate (takeFileRateHz (sampleRate)) ? TakeFileFormat::flac : TakeFileFormat::wav;
}

juce::String takeFileName (juce::Time time, int randomValue, TakeFileFormat format)
{
    // toHexString of a negative int shows its 32-bit two's complement.
    return "Toma_" + time.formatted ("%Y-%m-%d_%H-%M-%S") + "_" + juce::String::toHexString (randomValue)
           + (format == TakeFileFormat::wav ? ".wav" : ".flac");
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
    const auto format = takeFileFormatFor (take.sampleRate);

    // A random name that collides with an existing file gets another draw: that file may belong to
    // a saved project.
    std::unique_ptr<NewFile> file;
    for (int attempt = 0; attempt < nameAttempts && file == nullptr; ++attempt)
        file = NewFile::create (folder.getChildFile (takeFileName (time, random.nextInt(), format)));
    if (file == nullptr)
        return {};

    // From here the file is this call's own; whatever goes wrong removes it again (the NewFile does
    // when it is dropped unfinished). The writer gets a stream that leaves the file with this call.
    auto stream = std::make_unique<BorrowedStream> (*file);
    auto writer = makeWriter (format, stream.get(), static_cast<double> (takeFileRateHz (take.sampleRate)));
    if (writer == nullptr)
        return {};
    stream.release(); // the writer owns it now

    bool written = true;
    const auto numSamples = static_cast<int64_t> (take.audio.size());
    for (int64_t done = 0; done < numSamples && written; done += samplesPerWrite)
    {
        if (stopRequested (stop))
        {
            // Dropped without finishing the stream and syncing it to disk first (which takes as long
            // as the data written so far): the file is removed anyway.
            file->discard();
            return {};
        }
        const float* channel = take.audio.data() + done;
        written = writer->writeFromFloatArrays (&channel, 1, static_cast<int> (std::min<int64_t> (samplesPerWrite, numSamples - done)));
    }
    if (! written)
        return {};
    writer.reset(); // finishes the stream: the header's lengths are written last
    const auto result = file->getFile();
    if (! file->finish())
        return {};
    return result;
}
} // namespace crv
