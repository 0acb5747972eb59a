// The worker thread with real jobs on long takes: a processor destroyed while any job runs goes
// at once (the stop costs the worker and the destroying thread little CPU time, far inside the
// worker's stop time-out, so JUCE never has to kill the thread) and hands nothing back; a render overtaken by a newer request publishes nothing stale; the key job stores
// its key before its status, which always ends at found or notFound.
#include "engine/processor/CorvanteProcessor.h"
#include "engine/processor/CorvanteWorker.h"
#include "engine/model/FrameGrid.h"
#include "engine/analysis/NoteSegmentation.h"
#include "engine/analysis/TakeAnalysis.h"
#include "engine/key/TakeKeyDetection.h"
#include "support/DippedTone.h"
#include "support/MelodySignals.h"
#include "support/ProcessorHandOff.h"
#include "support/Signals.h"
#include "support/ThreadCpuTime.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// A stopped worker must leave well inside its 4000 ms stop time-out. The stops are measured in CPU
// time (what the worker runs after the stop request, and what the destroying thread runs), which a
// busy machine does not lengthen: a job that ran on would spend seconds of it, while a job that
// stops at its next poll spends milliseconds (about 800 ms at most under ThreadSanitizer). How long
// a stop takes on the clock is the benchmark's figure (corvante_bench unload).
constexpr crvtest::CpuMilliseconds stopCpuBound { CorvanteProcessor::Worker::stopTimeoutMs / 2 };
const juce::String workerThreadName = "CORVANTE worker";

/** A processor whose worker thread is known by its kernel id, so that its CPU time can be followed. */
struct WatchedProcessor
{
    std::unique_ptr<CorvanteProcessor> processor;
    int workerThread = -1;

    WatchedProcessor()
    {
        const auto known = crvtest::threadsNamed (workerThreadName);
        processor = std::make_unique<CorvanteProcessor>();
        workerThread = crvtest::newThreadNamed (workerThreadName, known);
    }
};

/** What a stop costs: the CPU time the worker runs after the request and the CPU time of the
    thread that stops it, and how long it took on the clock (reported, not bounded). */
struct StopCost
{
    crvtest::CpuMilliseconds cpu;
    std::chrono::milliseconds clock;
};

/** Also records both figures in the test report (the XML output), under the case's name. */
template <typename Stop>
StopCost stopCost (int workerThread, const std::string& name, Stop stop)
{
    crvtest::ThreadCpuWatch worker (workerThread);
    const auto ownBefore = crvtest::callingThreadCpuTime();
    const auto start = Clock::now();
    stop();
    const auto clock = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start);
    const auto own = crvtest::callingThreadCpuTime() - ownBefore;
    const StopCost cost { worker.finish() + own, clock };
    ::testing::Test::RecordProperty (name + ": stop CPU ms", static_cast<int> (std::ceil (cost.cpu.count())));
    ::testing::Test::RecordProperty (name + ": stop clock ms", static_cast<int> (cost.clock.count()));
    return cost;
}

constexpr double longRate = 96000.0;
constexpr double longSeconds = 360.0;
constexpr double toneHz = 220.0;

/** Six minutes of a harmonic tone at 96 kHz (one second of it, repeated), shared by the tests. */
const std::vector<float>& longTone()
{
    static const std::vector<float> tone = [] {
        const auto second = crvtest::harmonicTone (toneHz, longRate, 1.0);
        std::vector<float> all;
        all.reserve (static_cast<size_t> (longRate * longSeconds));
        for (int s = 0; s < static_cast<int> (longSeconds); ++s)
            all.insert (all.end(), second.begin(), second.end());
        return all;
    }();
    return tone;
}

/** The long tone as a freshly captured take (no file yet). */
std::shared_ptr<crv::Take> longCapturedTake()
{
    return crvtest::makeTake (longTone(), 0, longRate);
}

/** The long tone as an analysed take: a pitch curve at the tone's pitch and one mark per period. */
std::shared_ptr<crv::Take> longAnalysedTake()
{
    auto take = longCapturedTake();
    const auto numSamples = static_cast<int64_t> (take->audio.size());
    const auto midi = static_cast<float> (69.0 + 12.0 * std::log2 (toneHz / 440.0));
    take->pitch.assign (static_cast<size_t> (crv::frameCountFor (numSamples)), midi);
    take->rms.assign (take->pitch.size(), 0.3f);
    const double period = longRate / toneHz;
    for (int64_t k = 0; static_cast<double> (k) * period < static_cast<double> (numSamples); ++k)
    {
        const auto position = static_cast<int64_t> (std::llround (static_cast<double> (k) * period));
        take->marks.push_back ({ position, static_cast<float> (period), true });
    }
    take->filePath = "/nowhere/Toma_restored.flac";
    return take;
}

/** One note over the whole take, raised by a whole tone: every grain of the take is rebuilt. */
std::vector<crv::Note> raisedWholeTake (const crv::Take& take)
{
    crv::Note note;
    note.start = 0;
    note.end = static_cast<int64_t> (take.audio.size());
    note.pitch = take.pitch.empty() ? 60.0f : take.pitch.front();
    note.shift = 2.0f;
    return { note };
}

/** Thousands of raised notes, each over a third of the take, with starts spread over the rest. */
std::vector<crv::Note> overlappingNotes (const crv::Take& take)
{
    constexpr int count = 3000;
    const auto numSamples = static_cast<int64_t> (take.audio.size());
    std::vector<crv::Note> notes;
    for (int k = 0; k < count; ++k)
    {
        crv::Note note;
        note.start = numSamples * 2 / 3 * k / count;
        note.end = note.start + numSamples / 3;
        note.pitch = take.pitch.empty() ? 60.0f : take.pitch.front();
        note.shift = 2.0f;
        notes.push_back (note);
    }
    return notes;
}

/** Six minutes of a held note whose level dips every 100 ms, at 48 kHz, as a restored take (it has a file, so
    its analysis writes none): segmentation cuts it at every dip and merges every piece back into one note. */
std::shared_ptr<crv::Take> dippedRestoredTake()
{
    static const std::vector<float> tone = crvtest::dippedTone (toneHz, 48000.0, longSeconds);
    auto take = crvtest::makeTake (tone, 0, 48000.0);
    take->filePath = "/nowhere/Toma_dipped.flac";
    return take;
}

template <typename Action>
std::chrono::milliseconds timed (Action action)
{
    const auto start = Clock::now();
    action();
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start);
}

/** How long the worker's analysis of the dipped take runs before its note segmentation, and how long the
    segmentation takes, measured once on the calling thread. */
struct AnalysisPhases
{
    std::chrono::milliseconds beforeSegmentation, segmentation;
};

const AnalysisPhases& dippedTakePhases()
{
    static const AnalysisPhases phases = [] {
        auto take = dippedRestoredTake();
        AnalysisPhases measured;
        measured.beforeSegmentation = timed ([&] { crv::analyseTake (*take, false); });
        measured.segmentation = timed ([&] { crv::segmentNotes (*take); });
        return measured;
    }();
    return phases;
}

juce::File takeFolder()
{
    return CorvanteProcessor::dataFolder().getChildFile ("Tomas");
}

juce::Array<juce::File> takeFiles()
{
    return takeFolder().findChildFiles (juce::File::findFiles, false, "*.flac");
}

int64_t flacLength (const juce::File& file)
{
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (file.createInputStream().release(), true));
    return reader != nullptr ? reader->lengthInSamples : -1;
}

bool slotTaken (CorvanteProcessor& processor, std::shared_ptr<crv::Take> CorvanteProcessor::Worker::*slot)
{
    const juce::ScopedLock lock (processor.worker->jobLock);
    return (*processor.worker).*slot == nullptr;
}

enum class Job
{
    takeFile, // a captured take: the analysis job first writes its FLAC copy
    analysis, // a restored take: the analysis job goes straight to the pitch curve
    key,
    render,
    curves // a render of thousands of overlapping notes, as a restored state can hold: first its edit curves
};

struct JobCase
{
    const char* name;
    Job job;
};

const JobCase jobCases[] { { "writing the take file", Job::takeFile },
                           { "analysing", Job::analysis },
                           { "detecting the key", Job::key },
                           { "rendering", Job::render },
                           { "building the edit curves of overlapping notes", Job::curves } };

/** Hands the worker the job and returns its take once the job runs, or null when it was never
    seen running. Holding the take keeps its freeing (the host's cost whether or not a job runs)
    out of the stop times. */
std::shared_ptr<crv::Take> startJob (CorvanteProcessor& processor, Job job, const juce::Array<juce::File>& filesBefore)
{
    std::function<bool()> running;
    std::shared_ptr<crv::Take> take;
    switch (job)
    {
        case Job::takeFile:
            take = longCapturedTake();
            processor.startAnalysis (take, false);
            // The file exists from the moment the writing starts.
            running = [&] { return takeFiles().size() > filesBefore.size(); };
            break;
        case Job::analysis:
            take = longAnalysedTake();
            processor.startAnalysis (take, true);
            running = [&] { return slotTaken (processor, &CorvanteProcessor::Worker::jobAnalysisTake); };
            break;
        case Job::key:
            take = longCapturedTake();
            crvtest::publishTake (processor, take);
            processor.requestKeyDetection();
            running = [&] { return slotTaken (processor, &CorvanteProcessor::Worker::jobKeyTake); };
            break;
        case Job::render:
            take = longAnalysedTake();
            crvtest::publishTake (processor, take);
            processor.notes = raisedWholeTake (*take);
            processor.requestRender();
            running = [&] { return processor.rendering.load(); };
            break;
        case Job::curves:
            take = longAnalysedTake();
            crvtest::publishTake (processor, take);
            processor.notes = overlappingNotes (*take);
            processor.requestRender();
            running = [&] { return processor.rendering.load(); };
            break;
    }
    return running != nullptr && crvtest::waitUntil (running, 20000) ? take : nullptr;
}

/** Take files that appeared since filesBefore and do not hold the whole long take. */
juce::StringArray unfinishedTakeFiles (const juce::Array<juce::File>& filesBefore)
{
    juce::StringArray unfinished;
    for (const auto& file : takeFiles())
        if (! filesBefore.contains (file) && flacLength (file) != static_cast<int64_t> (longTone().size()))
            unfinished.add (file.getFileName());
    return unfinished;
}

/** Moments within the note segmentation of the dipped take, as fractions of its measured length. */
struct SegmentationMoment
{
    const char* name;
    double fraction;
};

/** A user waits for nothing: the processor goes within a quarter of a second whatever the worker is doing
    (corvante_bench unload measures it on the clock). Here a quarter of a second of CPU time bounds it, which
    only a job that misses its polls spends. The sanitizer builds run everything many times slower, so there
    the common bound holds, and each moment of the segmentation, which first analyses six minutes of audio,
    costs half a minute: one moment does. */
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr auto responsiveStopCpuBound = stopCpuBound;
const SegmentationMoment segmentationMoments[] { { "segmenting notes, a third in", 0.33 } };
#else
constexpr crvtest::CpuMilliseconds responsiveStopCpuBound { 250.0 };
const SegmentationMoment segmentationMoments[] { { "segmenting notes, just begun", 0.05 },
                                                 { "segmenting notes, a third in", 0.33 },
                                                 { "segmenting notes, two thirds in", 0.67 } };
#endif
} // namespace

TEST (WorkerStop, DestroyingTheProcessorWhileAJobRunsEndsWithinTheBound)
{
    for (const auto& moment : segmentationMoments)
    {
        const auto& phases = dippedTakePhases();
        const auto take = dippedRestoredTake();
        WatchedProcessor watched;
        ASSERT_GE (watched.workerThread, 0) << moment.name;
        auto& processor = watched.processor;
        processor->startAnalysis (take, false);
        ASSERT_TRUE (crvtest::waitUntil ([&] { return slotTaken (*processor, &CorvanteProcessor::Worker::jobAnalysisTake); }, 20000))
            << moment.name;
        std::this_thread::sleep_for (phases.beforeSegmentation
                                     + std::chrono::milliseconds (std::llround (moment.fraction * static_cast<double> (phases.segmentation.count()))));

        const auto cost = stopCost (watched.workerThread, moment.name, [&] { processor.reset(); });
        EXPECT_LT (cost.cpu.count(), responsiveStopCpuBound.count())
            << moment.name << " (ms of CPU time; " << cost.clock.count() << " ms on the clock; the segmentation alone takes "
            << phases.segmentation.count() << " ms)";
    }

    for (const auto& c : jobCases)
    {
        const auto filesBefore = takeFiles();
        WatchedProcessor watched;
        ASSERT_GE (watched.workerThread, 0) << c.name;
        auto& processor = watched.processor;
        const auto take = startJob (*processor, c.job, filesBefore);
        ASSERT_NE (take, nullptr) << c.name;

        const auto cost = stopCost (watched.workerThread, std::string ("destroyed while ") + c.name, [&] { processor.reset(); });
        EXPECT_LT (cost.cpu.count(), responsiveStopCpuBound.count())
            << c.name << " (ms of CPU time; " << cost.clock.count() << " ms on the clock)";
        EXPECT_TRUE (unfinishedTakeFiles (filesBefore).isEmpty())
            << c.name << ": " << unfinishedTakeFiles (filesBefore).joinIntoString (", ").toStdString();
    }
}

TEST (WorkerStop, AWorkerStoppedDuringAJobHandsNothingBack)
{
    for (const auto& c : jobCases)
    {
        const auto filesBefore = takeFiles();
        WatchedProcessor watched;
        ASSERT_GE (watched.workerThread, 0) << c.name;
        auto& processor = *watched.processor;
        const auto take = startJob (processor, c.job, filesBefore);
        ASSERT_NE (take, nullptr) << c.name;
        const auto takeBefore = processor.getCurrentTake();

        // The processor's destructor stops its worker this way, before any other member goes.
        const auto cost = stopCost (watched.workerThread, std::string ("worker stopped while ") + c.name, [&] { processor.worker.reset(); });
        EXPECT_LT (cost.cpu.count(), responsiveStopCpuBound.count())
            << c.name << " (ms of CPU time; " << cost.clock.count() << " ms on the clock)";

        EXPECT_EQ (processor.getCurrentTake(), takeBefore) << c.name;
        {
            const juce::ScopedLock lock (processor.notesLock);
            EXPECT_FALSE (processor.pendingNotesReady) << c.name;
        }
        EXPECT_EQ (processor.renderedAudio, nullptr) << c.name;
        EXPECT_FALSE (processor.rendering.load()) << c.name;
        EXPECT_EQ (processor.detectedKey.load(), crv::noKey) << c.name;
        EXPECT_EQ (processor.keyDetectStatus.load(), c.job == Job::key ? crv::KeyDetectStatus::listening : crv::KeyDetectStatus::idle)
            << c.name;
        EXPECT_TRUE (unfinishedTakeFiles (filesBefore).isEmpty()) << c.name;
    }
}

TEST (WorkerRender, ARenderOvertakenByANewerRequestPublishesNothingStale)
{
    CorvanteProcessor processor;
    const auto take = longAnalysedTake();
    crvtest::publishTake (processor, take);

    // A long render of raised notes; while it runs the notes go back to none, whose render is
    // the recording itself.
    processor.notes = raisedWholeTake (*take);
    processor.requestRender();
    ASSERT_TRUE (crvtest::waitUntil ([&] { return processor.rendering.load(); }, 20000));
    processor.notes.clear();
    processor.requestRender();

    ASSERT_TRUE (crvtest::waitUntil (
        [&] {
            const juce::SpinLock::ScopedLockType lock (processor.renderLock);
            return processor.renderedAudio != nullptr;
        },
        60000));
    ASSERT_TRUE (crvtest::waitUntil ([&] { return ! processor.rendering.load(); }, 60000));
    crvtest::stopWorker (processor); // nothing more can arrive

    const juce::SpinLock::ScopedLockType lock (processor.renderLock);
    EXPECT_TRUE (processor.retiredRenders.empty()) << "the overtaken render was published before the newer one";
    EXPECT_EQ (processor.renderedAudio->take, take);
    EXPECT_TRUE (processor.renderedAudio->samples == take->audio) << "the published render is the newer request's";
}

TEST (WorkerKey, TheKeyIsStoredBeforeTheStatusAndTheStatusEndsFoundOrNotFound)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        std::vector<float> audio;
    };
    const Case cases[] { { "a melody in E minor", 48000.0, crvtest::keyMelody (16, 48000.0, 20.0) },
                         { "silence", 48000.0, std::vector<float> (20 * 48000, 0.0f) },
                         { "no sample rate", 0.0, crvtest::keyMelody (16, 48000.0, 2.0) } };

    for (const auto& c : cases)
    {
        CorvanteProcessor processor;
        auto take = crvtest::makeTake (c.audio, 0, c.sampleRate);
        const int expectedKey = crv::detectTakeKey (*take);
        crvtest::publishTake (processor, take);
        processor.requestKeyDetection();
        // A job with nothing to listen to may already have ended; it never reads idle again.
        ASSERT_NE (processor.keyDetectStatus.load(), crv::KeyDetectStatus::idle) << c.name;

        // Watch without pause: a status that ever shows found must find its key already stored.
        int status = crv::KeyDetectStatus::listening;
        int keyWithStatus = crv::noKey;
        bool foundBeforeKey = false;
        const auto deadline = Clock::now() + std::chrono::seconds (60);
        while (Clock::now() < deadline)
        {
            status = processor.keyDetectStatus.load();
            keyWithStatus = processor.detectedKey.load();
            if (status == crv::KeyDetectStatus::found && keyWithStatus == crv::noKey)
                foundBeforeKey = true;
            if (status != crv::KeyDetectStatus::listening)
                break;
        }

        EXPECT_FALSE (foundBeforeKey) << c.name;
        EXPECT_EQ (status, expectedKey >= 0 ? crv::KeyDetectStatus::found : crv::KeyDetectStatus::notFound) << c.name;
        EXPECT_EQ (keyWithStatus, expectedKey) << c.name;
        // Nothing changes them afterwards.
        juce::Thread::sleep (50);
        EXPECT_EQ (processor.keyDetectStatus.load(), status) << c.name;
        EXPECT_EQ (processor.detectedKey.load(), expectedKey) << c.name;
    }
    EXPECT_GE (crv::detectTakeKey (*crvtest::makeTake (crvtest::keyMelody (16, 48000.0, 20.0), 0)), 0)
        << "the melody has a key to find";
}
