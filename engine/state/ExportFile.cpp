#include "engine/state/ExportFile.h"

#include "engine/state/NewFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>

namespace crv
{
namespace
{
constexpr int exportBitsPerSample = 24;
/** More exports of one bar in one second than anybody makes by hand. */
constexpr int mostClashes = 1000;

/** The first free name of the bar and second, created empty; null when the folder takes no file. */
std::unique_ptr<NewFile> createExportFile (const juce::File& folder, int bar, juce::Time localTime)
{
    for (int clash = 1; clash <= mostClashes; ++clash)
    {
        const auto candidate = folder.getChildFile (exportFileName (bar, localTime, clash));
        if (auto file = NewFile::create (candidate))
            return file;
        if (! candidate.exists())
            return nullptr; // not a clash: the folder is missing or cannot be written
    }
    return nullptr;
}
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

juce::String exportFileName (int bar, juce::Time localTime, int clash)
{
    return "CORVANTE_compas" + juce::String (bar) + "_" + localTime.formatted ("%H-%M-%S")
           + (clash > 1 ? "_" + juce::String (clash) : juce::String()) + ".wav";
}

double wholeHertz (double sampleRate) noexcept
{
    return std::round (sampleRate);
}

juce::File writeExportFile (const juce::File& folder, int bar, juce::Time localTime, const float* samples, int numSamples,
                            double sampleRate)
{
    auto file = createExportFile (folder, bar, localTime);
    if (file == nullptr)
        return {};

    // The writer gets a stream that leaves the file here, so that its outcome can be learnt.
    auto stream = std::make_unique<BorrowedStream> (*file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), wholeHertz (sampleRate), 1, exportBitsPerSample, {}, 0));
    if (writer == nullptr)
        return {}; // the unfinished file is removed with its NewFile
    stream.release(); // the writer owns it now

    const float* channels[] = { samples };
    if (numSamples > 0 && ! writer->writeFromFloatArrays (channels, 1, numSamples))
        return {};
    writer.reset(); // completes the header
    const auto result = file->getFile();
    if (! file->finish())
        return {};
    return result;
}
} // namespace crv
