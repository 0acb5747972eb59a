#include "engine/TakeFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace crv
{
juce::String takeFileName (juce::Time time, int randomValue)
{
    // toHexString of a negative int shows its 32-bit two's complement.
    return "Toma_" + time.formatted ("%Y-%m-%d_%H-%M-%S") + "_" + juce::String::toHexString (randomValue) + ".flac";
}

juce::File writeTakeFile (const Take& take, const juce::File& folder)
{
    folder.createDirectory();

    // A random name that collides with an existing take file gets another draw: that file may
    // belong to a saved project.
    juce::File file;
    for (int attempt = 0; attempt < 16 && file == juce::File(); ++attempt)
    {
        const auto candidate = folder.getChildFile (takeFileName (juce::Time::getCurrentTime(),
                                                                  juce::Random::getSystemRandom().nextInt()));
        if (! candidate.exists())
            file = candidate;
    }
    if (file == juce::File())
        return {};

    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (! stream->openedOk())
        return {};
    // Whatever was there is gone: the file holds exactly one FLAC stream.
    stream->setPosition (0);
    stream->truncate();

    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (stream.get(), static_cast<double> (juce::roundToInt (take.sampleRate)), 1, 24, {}, 0));
    if (writer == nullptr)
        return {};
    stream.release(); // the writer owns it now

    const auto numSamples = static_cast<int> (take.audio.size());
    juce::AudioBuffer<float> buffer (1, numSamples);
    if (numSamples > 0)
        buffer.copyFrom (0, 0, take.audio.data(), numSamples);
    writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    writer.reset(); // finishes and closes the file
    return file;
}
} // namespace crv
