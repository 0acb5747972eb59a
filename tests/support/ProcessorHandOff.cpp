#include "support/ProcessorHandOff.h"

/** Named a friend by the processor: hands over the take a result belongs to, as the worker does. */
struct ProcessorHandOffAccess
{
    static void setDeliveredTake (CorvanteProcessor& processor, std::shared_ptr<crv::Take> take)
    {
        processor.pendingNotesTake = std::move (take);
    }

    // Returns the processor's own sessionLock by reference, so sessionLockOf hands tests the very
    // lock the processor uses.
    static juce::SpinLock& sessionLock (CorvanteProcessor& processor) { return processor.sessionLock; }
};

namespace crvtest
{
std::shared_ptr<crv::Take> makeTake (std::vector<float> audio, int64_t hostStartSample, double sampleRate)
{
    // Only audio, start sample and rate are set; every other field keeps crv::Take's default.
    auto take = std::make_shared<crv::Take>();
    take->audio = std::move (audio);
    take->hostStartSample = hostStartSample;
    take->sampleRate = sampleRate;
    return take;
}

void publishTake (CorvanteProcessor& processor, std::shared_ptr<crv::Take> take)
{
    // The old take is retired before currentTake is overwritten, both under takeLock; a null
    // current take is not retired.
    const juce::SpinLock::ScopedLockType lock (processor.takeLock);
    if (processor.currentTake != nullptr)
        processor.retiredTakes.push_back (processor.currentTake);
    processor.currentTake = std::move (take);
}

void publishRender (CorvanteProcessor& processor, std::shared_ptr<crv::RenderedAudio> render)
{
    const juce::SpinLock::ScopedLockType lock (processor.renderLock);
    // Same pattern as publishTake, under renderLock; a null render is not pushed to
    // retiredRenders.
    if (processor.renderedAudio != nullptr)
        processor.retiredRenders.push_back (processor.renderedAudio);
    processor.renderedAudio = std::move (render);
}

std::shared_ptr<crv::RenderedAudio> publishRender (CorvanteProcessor& processor, std::vector<float> samples,
                                                   std::shared_ptr<crv::Take> take)
{
    // Wraps the samples with the take they were rendered from, publishes the result and returns
    // it, so the test can compare it with what the processor holds.
    auto render = std::make_shared<crv::RenderedAudio>();
    render->samples = std::move (samples);
    render->take = std::move (take);
    publishRender (processor, render);
    return render;
}

void deliverNotes (CorvanteProcessor& processor, std::vector<crv::Note> notes, bool keepNotes)
{
    // The current take is read before notesLock is taken, so this function never holds both locks
    // at once.
    auto take = processor.getCurrentTake(); // the worker publishes the analysed take first
    const juce::ScopedLock lock (processor.notesLock);
    processor.pendingNotes = std::move (notes);
    processor.pendingKeepNotes = keepNotes;
    ProcessorHandOffAccess::setDeliveredTake (processor, std::move (take));
    // The ready flag is set last, under notesLock, after the notes, the keep flag and the take are
    // all in place.
    processor.pendingNotesReady = true;
}

juce::SpinLock& sessionLockOf (CorvanteProcessor& processor) { return ProcessorHandOffAccess::sessionLock (processor); }

void stopWorker (CorvanteProcessor& processor)
{
    auto& worker = *processor.worker;
    // Signalling wakeEvent after the exit request lets a worker blocked on that event see it;
    // stopThread then waits up to the worker's own stop time-out.
    worker.signalThreadShouldExit();
    worker.wakeEvent.signal();
    worker.stopThread (CorvanteProcessor::Worker::stopTimeoutMs);
}
} // namespace crvtest
