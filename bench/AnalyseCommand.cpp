// corvante_bench analyse IN.wav [--json OUT.json]
// Runs the worker's whole take analysis (crv::analyseTake) on the first channel of a WAV or FLAC file and
// prints the curves, the mark count and digest, the notes and the analysis wall time.
#include "BenchAudioFile.h"
#include "BenchCommand.h"

#include "engine/analysis/TakeAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>

namespace
{
juce::var floatArray (const std::vector<float>& values)
{
    juce::Array<juce::var> array;
    array.ensureStorageAllocated (static_cast<int> (values.size()));
    for (float v : values)
        array.add (static_cast<double> (v));
    return array;
}

/** FNV-1a over every mark's position, period bits and voiced flag: equal digests mean equal marks, so a faster
    build can be checked against a slower one without printing every mark. */
juce::String markDigest (const std::vector<crv::PitchMark>& marks)
{
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash] (uint64_t v)
    {
        for (int byte = 0; byte < 8; ++byte)
            hash = (hash ^ ((v >> (8 * byte)) & 0xffu)) * 1099511628211ull;
    };
    for (const auto& mark : marks)
    {
        uint32_t periodBits = 0;
        std::memcpy (&periodBits, &mark.period, sizeof (periodBits));
        mix (static_cast<uint64_t> (mark.position));
        mix (periodBits);
        mix (mark.voiced ? 1u : 0u);
    }
    return juce::String::toHexString (static_cast<juce::int64> (hash));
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
    if (! crvbench::readTakeAudio (file, *take))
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
    result->setProperty ("markDigest", markDigest (take->marks));
    result->setProperty ("notes", noteList);
    result->setProperty ("seconds", elapsed.count());
    crvbench::emitJson (args, juce::var (result));
    return 0;
}

const crvbench::Registration registration ("analyse", "analyse IN.wav|IN.flac [--json OUT.json]", analyse);
} // namespace
