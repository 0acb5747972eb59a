#pragma once

#include "engine/CorvanteProcessor.h"

/** The processor's single background thread. The message thread fills the job slots under jobLock
    and signals wakeEvent; each wake runs the jobs it took in the order analysis, key, render, and
    hands every result back into the processor under the processor's locks, one lock at a time. */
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
    std::vector<crv::Note> jobRenderNotes;
    float jobGlideMs = 40.0f;
    bool jobRenderPending = false;
    std::atomic<bool> restartRender { false };

    static constexpr int wakeTimeoutMs = 500;
    static constexpr int stopTimeoutMs = 4000;

private:
    void analyse (const std::shared_ptr<crv::Take>& take, bool keepNotes);
    void detectKey (std::shared_ptr<crv::Take> take);
    void render (const std::shared_ptr<crv::Take>& take, const std::vector<crv::Note>& renderNotes, float glideMs);

    JUCE_DECLARE_NON_COPYABLE (Worker)
};
