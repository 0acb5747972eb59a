#pragma once

#include "engine/processor/CorvanteProcessor.h"

/** The processor's single background thread. The message thread fills the job slots under jobLock
    and signals wakeEvent; each wake runs the jobs it took in the order analysis, key, render, and
    hands every result back into the processor under the processor's locks, one lock at a time.
    Once the thread is asked to exit it starts no job and hands nothing back, and a running job
    gives up within milliseconds, so that the processor can be destroyed at any moment. */
class CorvanteProcessor::Worker : public juce::Thread
{
public:
    explicit Worker (CorvanteProcessor& owner);
    ~Worker() override;

    void run() override;

    CorvanteProcessor& processor;
    juce::WaitableEvent wakeEvent;
    juce::CriticalSection jobLock;
    std::shared_ptr<crv::Take> jobAnalysisTake;
    bool jobKeepNotes = false;
    std::shared_ptr<crv::Take> jobRenderTake;
    std::shared_ptr<crv::Take> jobKeyTake;
    int jobKeyRequest = 0; // the processor's number of the request that jobKeyTake belongs to
    std::vector<crv::Note> jobRenderNotes;
    float jobGlideMs = 40.0f;
    bool jobRenderPending = false;
    std::atomic<bool> restartRender { false };
    std::atomic<bool> stopJobs { false }; // set once, by the destructor: every long job polls it and gives up
    /** The running analysis gives up at its next poll and hands nothing back: set under jobLock by the
        destructor and by a cleared take, and cleared under it when the next analysis is taken. */
    std::atomic<bool> stopAnalysis { false };

    static constexpr int wakeTimeoutMs = 500;
    static constexpr int stopTimeoutMs = 4000; // a stop that takes longer is a fault: a job that missed its polls

private:
    /** The destructor has asked the thread to exit: no job starts and nothing is handed back. */
    bool stopRequested() const { return stopJobs.load() || threadShouldExit(); }

    void analyse (const std::shared_ptr<crv::Take>& take, bool keepNotes);
    void detectKey (std::shared_ptr<crv::Take> take, int request);
    void render (const std::shared_ptr<crv::Take>& take, const std::vector<crv::Note>& renderNotes, float glideMs);

    JUCE_DECLARE_NON_COPYABLE (Worker)
};
