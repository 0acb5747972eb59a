// corvante_bench analyse IN.wav [--json OUT.json]
// Runs the worker's whole take analysis (crv::analyseTake) on the first channel of a WAV or FLAC file and
// prints the curves, the mark count, the notes and the analysis wall time.
#include "BenchCommand.h"

#include "engine/TakeAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <iostream>
#include <limits>
#include <memory>

namespace
{
/** Reads channel 0 of an audio file into a new take; false when the file cannot be read. */
bool readTake (const juce::File& file, crv::Take& take)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples < 0
        || reader->lengthInSamples > std::numeric_limits<int>::max())
        return false;

    const auto length = static_cast<int> (reader->lengthInSamples);
    juce::AudioBuffer<float> buffer (1, length);
    if (! reader->read (&buffer, 0, length, 0, true, false))
        return false;

    take.sampleRate = reader->sampleRate;
    take.audio.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + length);
    return true;
}

juce::var floatArray (const std::vector<float>& values)
{
    juce::Array<juce::var> array;
    array.ensureStorageAllocated (static_cast<int> (values.size()));
    for (float v : values)
        array.add (static_cast<double> (v));
    return array;
}

int analyse (const juce::StringArray& args)
{
    const auto inputs = crvbench::positionalArguments (args, { "--json" });
    if (inputs.size() != 1)
    {
        std::cerr << "analyse: expected one input file\n";
        return 2;
    }
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (inputs[0]);
    auto take = std::make_shared<crv::Take>();
    if (! readTake (file, *take))
    {
        std::cerr << "analyse: cannot read " << file.getFullPathName() << "\n";
        return 1;
    }

    const auto started = std::chrono::steady_clock::now();
    const auto notes = crv::analyseTake (*take, true);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;

    juce::Array<juce::var> noteList;
    for (const auto& note : notes)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("start", static_cast<juce::int64> (note.start));
        object->setProperty ("end", static_cast<juce::int64> (note.end));
        object->setProperty ("pitch", static_cast<double> (note.pitch));
        noteList.add (juce::var (object));
    }

    auto* result = new juce::DynamicObject();
    result->setProperty ("sampleRate", take->sampleRate);
    result->setProperty ("samples", static_cast<juce::int64> (take->audio.size()));
    result->setProperty ("frames", static_cast<juce::int64> (take->pitch.size()));
    result->setProperty ("pitch", floatArray (take->pitch));
    result->setProperty ("rms", floatArray (take->rms));
    result->setProperty ("maxRms", static_cast<double> (take->maxRms));
    result->setProperty ("marks", static_cast<juce::int64> (take->marks.size()));
    result->setProperty ("notes", noteList);
    result->setProperty ("seconds", elapsed.count());
    crvbench::emitJson (args, juce::var (result));
    return 0;
}

const crvbench::Registration registration ("analyse", "analyse IN.wav|IN.flac [--json OUT.json]", analyse);
} // namespace
