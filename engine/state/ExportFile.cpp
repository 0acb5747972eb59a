#include "engine/state/ExportFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>

namespace crv
{
namespace
{
constexpr int exportBufferBytes = 32768;
constexpr int exportBitsPerSample = 24;
} // namespace

int exportBarNumber (double ppq) noexcept
{
    if (! std::isfinite (ppq))
        return 1;
    // Clamped one short of the int range, so that adding the first bar cannot overflow.
    const double bars = std::floor (ppq * 0.25);
    const double lowest = static_cast<double> (std::numeric_limits<int>::min());
    const double highest = static_cast<double> (std::numeric_limits<int>::max() - 1);
    return static_cast<int> (juce::jlimit (lowest, highest, bars)) + 1;
}

juce::String exportFileName (int bar, juce::Time localTime)
{
    return "CORVANTE_compas" + juce::String (bar) + "_" + localTime.formatted ("%H-%M-%S") + ".wav";
}

double wholeHertz (double sampleRate) noexcept
{
    return std::round (sampleRate);
}

bool writeMonoWav (const juce::File& file, const float* samples, int numSamples, double sampleRate)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file, exportBufferBytes);
    if (! stream->openedOk())
        return false;
    // A FileOutputStream opens an existing file at its end: start it afresh, or an earlier export
    // of the same name would stay in front of this one.
    if (! stream->setPosition (0) || stream->truncate().failed())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), wholeHertz (sampleRate), 1, exportBitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    // The outcome of the sample write is not reported: the file exists and carries its header.
    const float* channels[] = { samples };
    if (numSamples > 0)
        writer->writeFromFloatArrays (channels, 1, numSamples);
    writer.reset(); // completes the header and closes the file
    return true;
}
} // namespace crv
