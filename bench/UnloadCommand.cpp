// corvante_bench unload IN.wav|IN.flac [--trials N] [--json OUT.json]
// How long destroying the processor takes while its worker runs a job on the take in IN (channel 0),
// as a host does when it unloads the plug-in. For each job kind (the analysis of a fresh capture,
// which first writes the take file; key detection; the render of every note raised by a whole
// tone) it first times the job to its end, then starts it in N new processors and destroys each one
// at an evenly spread point of that time, timing the destructor (stopMs) and, within it, the stop
// of the worker thread (workerStopMs). The processors keep their take files in a temporary home folder.
// A user should wait for nothing: every stop should end within promptStopMs (250 ms) on the clock,
// which withinPromptStop reports. The unit tests bound the stop's CPU time instead, which a busy
// machine does not lengthen; this is where its time on the clock is measured.
#include "BenchAudioFile.h"
#include "BenchCommand.h"

#include "engine/processor/CorvanteProcessor.h"
#include "engine/processor/CorvanteWorker.h"
#include "engine/analysis/TakeAnalysis.h"
#include "support/ProcessorHandOff.h"
#include "support/TemporaryHome.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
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

void waitFor (const std::function<bool()>& done)
{
    while (! done())
        std::this_thread::sleep_for (std::chrono::microseconds (200));
}

struct JobKind
{
    const char* name;
    std::function<std::shared_ptr<crv::Take>()> take;                      // made before the clock starts
    std::function<void (CorvanteProcessor&, std::shared_ptr<crv::Take>)> start; // hands the job to the worker
    std::function<bool (CorvanteProcessor&)> done;                          // its result has been handed back
};

int unload (const juce::StringArray& args)
{
    const auto inputs = crvbench::positionalArguments (args, { "--trials", "--json" });
    if (inputs.size() != 1)
    {
        std::cerr << "unload: expected one input file\n";
        return 2;
    }
    const int trials = std::max (1, crvbench::optionValue (args, "--trials", "12").getIntValue());

    crv::Take recording;
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (inputs[0]);
    if (! crvbench::readTakeAudio (file, recording))
    {
        std::cerr << "unload: cannot read " << file.getFullPathName() << "\n";
        return 1;
    }
    const crvtest::TemporaryHome home;

    auto analysed = std::make_shared<crv::Take> (recording);
    auto notes = crv::analyseTake (*analysed, true);
    for (auto& note : notes)
        note.shift = 2.0f;

    const JobKind kinds[] {
        { "analysis",
          [&] { return std::make_shared<crv::Take> (recording); },
          [] (CorvanteProcessor& p, std::shared_ptr<crv::Take> take) { p.startAnalysis (std::move (take), false); },
          [] (CorvanteProcessor& p) {
              const juce::ScopedLock lock (p.notesLock);
              return p.pendingNotesReady;
          } },
        { "key",
          [&] { return analysed; },
          [] (CorvanteProcessor& p, std::shared_ptr<crv::Take> take) {
              crvtest::publishTake (p, std::move (take));
              p.requestKeyDetection();
          },
          [] (CorvanteProcessor& p) { return p.keyDetectStatus.load() != crv::KeyDetectStatus::listening; } },
        { "render",
          [&] { return analysed; },
          [&] (CorvanteProcessor& p, std::shared_ptr<crv::Take> take) {
              crvtest::publishTake (p, std::move (take));
              p.notes = notes;
              p.requestRender();
          },
          [] (CorvanteProcessor& p) {
              const juce::SpinLock::ScopedLockType lock (p.renderLock);
              return p.renderedAudio != nullptr;
          } },
    };

    auto* result = new juce::DynamicObject();
    result->setProperty ("takeSeconds", static_cast<double> (recording.audio.size()) / recording.sampleRate);
    result->setProperty ("sampleRate", recording.sampleRate);
    result->setProperty ("stopTimeoutMs", CorvanteProcessor::Worker::stopTimeoutMs);
    double worstOverall = 0.0;
    for (const auto& kind : kinds)
    {
        double jobMs = 0.0;
        {
            auto processor = std::make_unique<CorvanteProcessor>();
            auto take = kind.take();
            const auto started = Clock::now();
            kind.start (*processor, std::move (take));
            waitFor ([&] { return kind.done (*processor); });
            jobMs = millisecondsSince (started);
        }

        juce::Array<juce::var> stops;
        std::vector<double> stopTimes;
        int stoppedDuringJob = 0;
        for (int t = 0; t < trials; ++t)
        {
            auto processor = std::make_unique<CorvanteProcessor>();
            const auto delay = std::chrono::duration<double, std::milli> (jobMs * (t + 0.5) / trials);
            auto take = kind.take();
            const auto started = Clock::now();
            kind.start (*processor, std::move (take));
            std::this_thread::sleep_until (started + std::chrono::duration_cast<Clock::duration> (delay));
            const bool running = ! kind.done (*processor);
            // The destructor's parts: the worker's stop (the processor's destructor does that
            // first), then the rest, which frees the take and its curves.
            const auto destroying = Clock::now();
            processor->stopTimer();
            processor->worker.reset();
            const double workerMs = millisecondsSince (destroying);
            processor.reset();
            const double stopMs = millisecondsSince (destroying);

            auto* trial = new juce::DynamicObject();
            trial->setProperty ("atMs", delay.count());
            trial->setProperty ("jobRunning", running);
            trial->setProperty ("workerStopMs", workerMs);
            trial->setProperty ("stopMs", stopMs);
            stops.add (juce::var (trial));
            if (running)
                ++stoppedDuringJob;
            stopTimes.push_back (stopMs);
        }
        std::sort (stopTimes.begin(), stopTimes.end());
        worstOverall = std::max (worstOverall, stopTimes.back());

        auto* job = new juce::DynamicObject();
        job->setProperty ("jobMs", jobMs);
        job->setProperty ("trials", stops);
        job->setProperty ("stoppedDuringJob", stoppedDuringJob);
        job->setProperty ("maxStopMs", stopTimes.back());
        job->setProperty ("medianStopMs", stopTimes[stopTimes.size() / 2]);
        result->setProperty (kind.name, juce::var (job));
    }
    constexpr double promptStopMs = 250.0;
    result->setProperty ("maxStopMs", worstOverall);
    result->setProperty ("promptStopMs", promptStopMs);
    result->setProperty ("withinPromptStop", worstOverall < promptStopMs);
    crvbench::emitJson (args, juce::var (result));
    return 0;
}

const crvbench::Registration registration ("unload", "unload IN.wav|IN.flac [--trials N] [--json OUT.json]", unload);
} // namespace
