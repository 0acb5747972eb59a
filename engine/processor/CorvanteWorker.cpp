#include "engine/processor/CorvanteWorker.h"

#include "engine/render/Resynthesis.h"
#include "engine/analysis/TakeAnalysis.h"
#include "engine/key/TakeKeyDetection.h"

CorvanteProcessor::Worker::Worker (CorvanteProcessor& owner) : juce::Thread ("CORVANTE worker"), processor (owner) {}

CorvanteProcessor::Worker::~Worker()
{
    // A running job gives up at its next poll, so the thread ends long before the stop time-out.
    stopJobs.store (true);
    {
        const juce::ScopedLock lock (jobLock);
        stopAnalysis.store (true);
    }
    signalThreadShouldExit();
    // After the exit signal: a render that the job loop takes after this store (clearing it) is
    // taken after the signal too, and the loop's exit check drops it.
    restartRender.exchange (true);
    wakeEvent.signal();
    // Waited for to its end, however long a busy machine makes that: every job polls its stop, so
    // the thread ends. JUCE's forced stop after a time-out would not end it (a cancellation waits
    // for a point the jobs never reach) and the processor would be freed under the running job.
    waitForThreadToExit (-1);
    stopThread (stopTimeoutMs); // the thread has ended: this only releases its handle
}

void CorvanteProcessor::Worker::run()
{
    const juce::ScopedNoDenormals noDenormals; // the jobs' filters and fades decay into subnormals: flush them to 0
    while (! threadShouldExit())
    {
        wakeEvent.wait (wakeTimeoutMs);

        std::shared_ptr<crv::Take> analysisTake, keyTake, renderTake;
        bool keepNotes = false;
        int keyRequest = 0;
        bool renderTaken = false;
        std::vector<crv::Note> renderNotes;
        float glideMs = 0.0f;
        {
            const juce::ScopedLock lock (jobLock);
            analysisTake = std::move (jobAnalysisTake);
            jobAnalysisTake = nullptr;
            keepNotes = jobKeepNotes;
            if (analysisTake != nullptr)
                stopAnalysis.store (stopJobs.load()); // a take cleared before this one stops only its own analysis
            keyTake = std::move (jobKeyTake);
            jobKeyTake = nullptr;
            keyRequest = jobKeyRequest;
            if (jobRenderPending)
            {
                renderTaken = true;
                renderTake = jobRenderTake;
                renderNotes = jobRenderNotes;
                glideMs = jobGlideMs;
                jobRenderPending = false;
                restartRender.exchange (false);
            }
        }

        if (stopRequested())
            return;

        // A take whose file could not be written is tried again after the next job that follows its
        // analysis: the job shows the user at work, and the disk may have room again.
        const bool retryTakeFile = analysisTake == nullptr && (keyTake != nullptr || renderTaken);
        if (analysisTake != nullptr)
            analyse (analysisTake, keepNotes);
        if (keyTake != nullptr && ! stopRequested())
            detectKey (std::move (keyTake), keyRequest);
        if (renderTaken && renderTake != nullptr && ! stopRequested())
            render (renderTake, renderNotes, glideMs);
        if (retryTakeFile && ! stopRequested())
            processor.takeFiles.writeIfUnsaved (processor.getCurrentTake(), &stopJobs);
    }
}

void CorvanteProcessor::Worker::analyse (const std::shared_ptr<crv::Take>& take, bool keepNotes)
{
    if (take->filePath.isEmpty())
        processor.takeFiles.writeNewTake (take, processor.ensureDataFolder().getChildFile ("Tomas"), &stopJobs);
    if (stopRequested())
        return;

    auto detectedNotes = crv::analyseTake (*take, ! keepNotes, &stopAnalysis);
    if (stopRequested())
        return; // the analysis may have given up half way

    // The take goes first: when the timer sees the notes it requests their render with the
    // current take, which must then be this one.
    {
        const juce::SpinLock::ScopedLockType lock (processor.takeLock);
        // Read under the lock in which clearTake empties the take: a take cleared during its
        // analysis is never published after the clear.
        if (stopAnalysis.load())
            return;
        if (processor.currentTake != nullptr)
            processor.retiredTakes.push_back (processor.currentTake);
        processor.currentTake = take;
    }
    {
        const juce::ScopedLock lock (processor.notesLock);
        processor.pendingNotes = std::move (detectedNotes);
        processor.pendingKeepNotes = keepNotes;
        processor.pendingNotesTake = take;
        processor.pendingNotesReady = true;
    }
}

void CorvanteProcessor::Worker::detectKey (std::shared_ptr<crv::Take> take, int request)
{
    const int key = crv::detectTakeKey (*take, &stopJobs);
    if (stopRequested())
        return; // the detection may have given up half way
    // Checked and handed back in one hold of keyResultLock, in which a restore or a cleared take
    // drops the request: a key of the take they replaced never lands after them.
    std::shared_ptr<crv::Take> replaced; // released after the lock
    const juce::SpinLock::ScopedLockType lock (processor.keyResultLock);
    if (request != processor.wantedKeyRequest)
        return; // dropped, or overtaken by a newer request whose status this one must not end
    replaced = std::move (processor.detectedKeyTake);
    processor.detectedKeyTake = std::move (take);
    // The key is stored before the status, so a reader that sees the status finds the key.
    processor.detectedKey.exchange (key);
    processor.keyDetectStatus.exchange (key >= 0 ? crv::KeyDetectStatus::found : crv::KeyDetectStatus::notFound);
}

void CorvanteProcessor::Worker::render (const std::shared_ptr<crv::Take>& take, const std::vector<crv::Note>& renderNotes,
                                        float glideMs)
{
    processor.rendering.exchange (true);
    auto samples = crv::renderTake (*take, renderNotes, glideMs, &restartRender);
    // A cancelled render, or one that a newer request overtook, publishes nothing.
    if (! samples.empty() && ! restartRender.load() && ! stopRequested())
    {
        auto result = std::make_shared<crv::RenderedAudio>();
        result->samples = std::move (samples);
        result->take = take;
        const juce::SpinLock::ScopedLockType lock (processor.renderLock);
        if (processor.renderedAudio != nullptr)
            processor.retiredRenders.push_back (processor.renderedAudio);
        processor.renderedAudio = std::move (result);
    }
    processor.rendering.exchange (false);
}
