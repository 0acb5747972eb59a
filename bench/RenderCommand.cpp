// corvante_bench render IN.wav OUT.wav [--shift ST] [--formant ST] [--gain DB] [--tune 0..1] [--vibrato 0..2]
//                                      [--time MS] [--glide MS] [--one-note] [--repeat N] [--cancel-trials N]
//                                      [--json OUT.json]
// Analyses the first channel of IN as the worker does (crv::analyseTake), gives every detected note the same
// edits (with --one-note only the middle note, the common case of touching up one word), renders the take
// (crv::renderTake) and writes the result to OUT as mono 24-bit WAV at IN's rate. With --repeat it renders N times
// and reports the fastest render.
// Then it measures how long a running render takes to give up once its restart flag is set: renders are
// started on another thread and the flag is set from this one at several points of the render.
#include "BenchAudioFile.h"
#include "BenchCommand.h"

#include "engine/render/Resynthesis.h"
#include "engine/analysis/TakeAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <iostream>
#include <limits>
#include <memory>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

bool writeWav (const juce::File& file, const std::vector<float>& samples, double sampleRate)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 1, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    const float* channels[] = { samples.data() };
    return writer->writeFromFloatArrays (channels, 1, static_cast<int> (samples.size()));
}

struct CancelTrial
{
    double setAtFraction; // of an uncancelled render's time
    double giveUpMs;      // from setting the flag to renderTake returning
    bool gaveUp;          // false when the render had finished before the flag was set
};

/** Starts a render on another thread and sets its restart flag after the given delay. */
CancelTrial cancelOnce (const crv::Take& take, const std::vector<crv::Note>& notes, float glideMs, double delaySeconds,
                        double fraction)
{
    std::atomic<bool> restart { false };
    std::atomic<bool> started { false };
    Clock::time_point returnedAt;
    bool empty = false;
    std::thread renderer ([&]
    {
        started = true;
        empty = crv::renderTake (take, notes, glideMs, &restart).empty();
        returnedAt = Clock::now();
    });
    while (! started)
        std::this_thread::yield();
    std::this_thread::sleep_for (std::chrono::duration<double> (delaySeconds));
    const auto setAt = Clock::now();
    restart = true;
    renderer.join();
    return { fraction, std::chrono::duration<double, std::milli> (returnedAt - setAt).count(), empty };
}

int render (const juce::StringArray& args)
{
    const juce::StringArray optionsWithValues { "--shift", "--formant", "--gain", "--tune", "--vibrato",
                                                "--time", "--glide", "--repeat", "--cancel-trials", "--json" };
    const auto files = crvbench::positionalArguments (args, optionsWithValues);
    if (files.size() != 2)
    {
        std::cerr << "render: expected an input and an output file\n";
        return 2;
    }
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto inputFile = cwd.getChildFile (files[0]);
    const auto outputFile = cwd.getChildFile (files[1]);
    auto option = [&] (const char* name, float fallback)
    { return crvbench::optionValue (args, name, juce::String (fallback)).getFloatValue(); };
    const float shift = option ("--shift", 0.0f), formant = option ("--formant", 0.0f), gainDb = option ("--gain", 0.0f);
    const float tune = option ("--tune", 0.0f), vibrato = option ("--vibrato", 1.0f), timeMs = option ("--time", 0.0f);
    const float glideMs = option ("--glide", 35.0f);
    const int cancelTrials = crvbench::optionValue (args, "--cancel-trials", "5").getIntValue();
    const bool oneNote = crvbench::hasOption (args, "--one-note");
    const int renderRepeats = std::max (1, crvbench::optionValue (args, "--repeat", "1").getIntValue());

    auto take = std::make_shared<crv::Take>();
    if (! crvbench::readTakeAudio (inputFile, *take))
    {
        std::cerr << "render: cannot read " << inputFile.getFullPathName() << "\n";
        return 1;
    }

    auto started = Clock::now();
    auto notes = crv::analyseTake (*take, true);
    const double analysisSeconds = secondsSince (started);
    const size_t firstEdited = oneNote ? notes.size() / 2 : 0;
    const size_t editedCount = oneNote ? std::min<size_t> (notes.size(), 1) : notes.size();
    for (size_t i = firstEdited; i < firstEdited + editedCount; ++i)
    {
        auto& note = notes[i];
        note.shift = shift;
        note.formant = formant;
        note.gainDb = gainDb;
        note.tune = tune;
        note.vibrato = vibrato;
        note.timeOffsetMs = timeMs;
    }

    // With a flag, as the worker calls it, so that the polling is part of the measured time.
    // On a shared machine the fastest of several renders is the figure least disturbed by others' work.
    std::atomic<bool> neverSet { false };
    std::vector<float> rendered;
    double renderSeconds = std::numeric_limits<double>::max(), renderCpuSeconds = renderSeconds;
    for (int r = 0; r < renderRepeats; ++r)
    {
        rendered = {}; // the previous render's memory goes back first, as between two renders of the worker
        started = Clock::now();
        const auto cpuStarted = std::clock();
        rendered = crv::renderTake (*take, notes, glideMs, &neverSet);
        // Processor time as well: on a busy machine the wall time also counts the time spent waiting for a core.
        renderCpuSeconds = std::min (renderCpuSeconds, static_cast<double> (std::clock() - cpuStarted) / CLOCKS_PER_SEC);
        renderSeconds = std::min (renderSeconds, secondsSince (started));
    }

    if (! writeWav (outputFile, rendered, take->sampleRate))
    {
        std::cerr << "render: cannot write " << outputFile.getFullPathName() << "\n";
        return 1;
    }

    juce::Array<juce::var> trials;
    double worstMs = 0.0, sumMs = 0.0;
    int gaveUp = 0;
    for (int t = 0; t < cancelTrials; ++t)
    {
        const double fraction = (t + 0.5) / cancelTrials;
        const auto trial = cancelOnce (*take, notes, glideMs, renderSeconds * fraction, fraction);
        auto* object = new juce::DynamicObject();
        object->setProperty ("setAtFraction", trial.setAtFraction);
        object->setProperty ("giveUpMs", trial.gaveUp ? juce::var (trial.giveUpMs) : juce::var());
        object->setProperty ("gaveUp", trial.gaveUp);
        trials.add (juce::var (object));
        if (trial.gaveUp)
        {
            ++gaveUp;
            worstMs = std::max (worstMs, trial.giveUpMs);
            sumMs += trial.giveUpMs;
        }
    }

    auto* result = new juce::DynamicObject();
    result->setProperty ("notes", static_cast<int> (notes.size()));
    result->setProperty ("editedNotes", static_cast<int> (editedCount));
    result->setProperty ("analysisSeconds", analysisSeconds);
    result->setProperty ("renderSeconds", renderSeconds);
    result->setProperty ("renderCpuSeconds", renderCpuSeconds);
    result->setProperty ("renderRepeats", renderRepeats);
    result->setProperty ("takeSeconds", static_cast<double> (take->audio.size()) / take->sampleRate);
    result->setProperty ("sampleRate", take->sampleRate);
    result->setProperty ("marks", static_cast<juce::int64> (take->marks.size()));
    result->setProperty ("cancelTrials", trials);
    result->setProperty ("cancelGaveUp", gaveUp);
    result->setProperty ("cancelMaxMs", worstMs);
    result->setProperty ("cancelMeanMs", gaveUp > 0 ? sumMs / gaveUp : 0.0);
    crvbench::emitJson (args, juce::var (result));
    return 0;
}

const crvbench::Registration registration (
    "render",
    "render IN.wav OUT.wav [--shift ST] [--formant ST] [--gain DB] [--tune 0..1] [--vibrato 0..2] [--time MS] "
    "[--glide MS] [--one-note] [--repeat N] [--cancel-trials N] [--json OUT.json]",
    render);
} // namespace
