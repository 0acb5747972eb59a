#pragma once

#include "engine/processor/CorvanteProcessor.h"
#include "engine/processor/CorvanteWorker.h"

#include <memory>
#include <vector>

namespace crvtest
{
/** A take of the given samples, recorded at sampleRate, whose first sample sits at hostStartSample. */
std::shared_ptr<crv::Take> makeTake (std::vector<float> audio, int64_t hostStartSample, double sampleRate = 48000.0);

/** Publishes a take as the worker's analysis does: under takeLock, the replaced take to retiredTakes. */
void publishTake (CorvanteProcessor& processor, std::shared_ptr<crv::Take> take);

/** Publishes a render as the worker's render job does: under renderLock, the replaced one to retiredRenders. */
void publishRender (CorvanteProcessor& processor, std::shared_ptr<crv::RenderedAudio> render);
std::shared_ptr<crv::RenderedAudio> publishRender (CorvanteProcessor& processor, std::vector<float> samples,
                                                   std::shared_ptr<crv::Take> take);

/** Hands an analysis result back as the worker does, for the take it has just published (the current take). */
void deliverNotes (CorvanteProcessor& processor, std::vector<crv::Note> notes, bool keepNotes);

/** The lock under which the processor publishes the session that saves on other threads read. */
juce::SpinLock& sessionLockOf (CorvanteProcessor& processor);

/** Ends the worker thread early, so that job slots keep what the requests put there. The worker
    object stays; the processor's destructor then finds its thread already stopped. */
void stopWorker (CorvanteProcessor& processor);

/** Polls on the calling thread (without running the message loop) until done() holds or the
    time-out passes; returns done(). */
template <typename Condition>
bool waitUntil (Condition done, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return done();
        juce::Thread::sleep (2);
    }
    return true;
}

/** Holds the worker's job lock while it lives: the worker takes no job meanwhile. Requests made on
    the holding thread still go through, because the lock is re-entrant. */
class HeldJobSlots
{
public:
    explicit HeldJobSlots (CorvanteProcessor& p) : worker (*p.worker) { worker.jobLock.enter(); }
    ~HeldJobSlots() { worker.jobLock.exit(); }
    HeldJobSlots (const HeldJobSlots&) = delete;
    HeldJobSlots& operator= (const HeldJobSlots&) = delete;

    CorvanteProcessor::Worker& worker;
};
} // namespace crvtest
