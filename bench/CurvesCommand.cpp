// corvante_bench curves IN.wav|IN.flac [--notes N] [--span FRACTION] [--repeat N] [--trials N] [--json OUT.json]
// How long building the edit curves takes for many overlapping notes, as a restored state can hold them.
// Analyses channel 0 of IN as the worker does, then lays N notes with evenly spread starts, each as long as
// FRACTION of the take (0.8 by default; N = 1 gives one note over the whole take), every one raised by a
// whole tone, and times crv::buildEditCurves (the fastest of --repeat runs). Then it starts the render of
// those notes in --trials new processors and destroys each one at an evenly spread point of the curve
// building time, timing the destructor (stopMs).
#include "BenchAudioFile.h"
#include "BenchCommand.h"

#include "engine/processor/CorvanteProcessor.h"
#include "engine/processor/CorvanteWorker.h"
#include "engine/analysis/TakeAnalysis.h"
#include "engine/render/EditCurves.h"
#include "support/ProcessorHandOff.h"
#include "support/TemporaryHome.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** count notes, each spanFraction of the take long, with starts spread evenly so that they overlap. */
std::vector<crv::Note> overlappingNotes (const crv::Take& take, int count, double spanFraction)
{
    const auto numSamples = static_cast<int64_t> (take.audio.size());
    const auto span = count == 1 ? numSamples : static_cast<int64_t> (static_cast<double> (numSamples) * spanFraction);
    std::vector<crv::Note> notes;
    for (int k = 0; k < count; ++k)
    {
        crv::Note note;
        note.start = static_cast<int64_t> (static_cast<double> (numSamples - span) * k / std::max (count - 1, 1));
        note.end = std::min (note.start + span, numSamples);
        note.pitch = 55.0f + static_cast<float> (k % 12);
        note.shift = 2.0f;
        notes.push_back (note);
    }
    return notes;
}

int curves (const juce::StringArray& args)
{
    const auto inputs = crvbench::positionalArguments (args, { "--notes", "--span", "--repeat", "--trials", "--json" });
    if (inputs.size() != 1)
    {
        std::cerr << "curves: expected one input file\n";
        return 2;
    }
    const int noteCount = std::max (1, crvbench::optionValue (args, "--notes", "2000").getIntValue());
    const double span = juce::jlimit (0.0, 1.0, crvbench::optionValue (args, "--span", "0.8").getDoubleValue());
    const int repeats = std::max (1, crvbench::optionValue (args, "--repeat", "3").getIntValue());
    const int trials = std::max (0, crvbench::optionValue (args, "--trials", "8").getIntValue());

    auto take = std::make_shared<crv::Take>();
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (inputs[0]);
    if (! crvbench::readTakeAudio (file, *take))
    {
        std::cerr << "curves: cannot read " << file.getFullPathName() << "\n";
        return 1;
    }
    crv::analyseTake (*take, false);
    take->filePath = "/nowhere/Toma_bench.flac"; // as restored: the processor writes no take file
    const auto notes = overlappingNotes (*take, noteCount, span);
    const float glideMs = 35.0f;

    double buildMs = std::numeric_limits<double>::max();
    for (int r = 0; r < repeats; ++r)
    {
        const auto started = Clock::now();
        const auto built = crv::buildEditCurves (*take, notes, glideMs);
        buildMs = std::min (buildMs, millisecondsSince (started));
        if (built.frameCount() != static_cast<int64_t> (take->pitch.size()))
            return 1;
    }

    const crvtest::TemporaryHome home;
    juce::Array<juce::var> stops;
    double worstMs = 0.0;
    for (int t = 0; t < trials; ++t)
    {
        auto processor = std::make_unique<CorvanteProcessor>();
        crvtest::publishTake (*processor, take);
        processor->notes = notes;
        processor->requestRender();
        crvtest::waitUntil ([&] { return processor->rendering.load(); }, 20000);
        const auto delay = std::chrono::duration<double, std::milli> (buildMs * (t + 0.5) / trials);
        std::this_thread::sleep_for (delay);
        const auto destroying = Clock::now();
        processor.reset();
        const double stopMs = millisecondsSince (destroying);

        auto* trial = new juce::DynamicObject();
        trial->setProperty ("atMs", delay.count());
        trial->setProperty ("stopMs", stopMs);
        stops.add (juce::var (trial));
        worstMs = std::max (worstMs, stopMs);
    }

    auto* result = new juce::DynamicObject();
    result->setProperty ("takeSeconds", static_cast<double> (take->audio.size()) / take->sampleRate);
    result->setProperty ("sampleRate", take->sampleRate);
    result->setProperty ("frames", static_cast<juce::int64> (take->pitch.size()));
    result->setProperty ("notes", noteCount);
    result->setProperty ("noteSpanFraction", noteCount == 1 ? 1.0 : span);
    result->setProperty ("buildMs", buildMs);
    result->setProperty ("buildRepeats", repeats);
    result->setProperty ("destroyTrials", stops);
    result->setProperty ("maxDestroyMs", worstMs);
    crvbench::emitJson (args, juce::var (result));
    return 0;
}

const crvbench::Registration registration (
    "curves", "curves IN.wav|IN.flac [--notes 2000] [--span 0.8] [--repeat 3] [--trials 8] [--json OUT.json]", curves);
} // namespace
