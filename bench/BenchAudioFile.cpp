/*
 * Decodes the file with JUCE's basic formats straight into the take's sample vector, keeping only
 * the first channel.
 */
#include "BenchAudioFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <memory>

namespace crvbench
{
bool readTakeAudio (const juce::File& file, crv::Take& take)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // Lengths above the int range are refused because the buffer and read calls take int sample
    // counts.
    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples < 0
        || reader->lengthInSamples > std::numeric_limits<int>::max())
        return false;

    const auto length = static_cast<int> (reader->lengthInSamples);
    take.audio.assign (static_cast<size_t> (length), 0.0f);
    if (length > 0)
    {
        // The one-channel buffer wraps take.audio's own storage, so read writes channel 0 in place
        // with no copy.
        float* channels[] = { take.audio.data() };
        juce::AudioBuffer<float> destination (channels, 1, length);
        if (! reader->read (&destination, 0, length, 0, true, false))
            return false;
    }
    take.sampleRate = reader->sampleRate;
    return true;
}
} // namespace crvbench
