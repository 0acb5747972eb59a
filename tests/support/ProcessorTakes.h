#pragma once

#include "engine/processor/CorvanteProcessor.h"
#include "support/ProcessorHandOff.h" // publishTake

#include <chrono>
#include <functional>
#include <memory>

namespace crvtest
{
/** Where a test take sits on the host's timeline. */
struct TakePlace
{
    int64_t hostStartSample = 0;
    double bpm = 120.0;
    double ppq = 0.0;
};

/** A take of a sung-like harmonic tone, saved as a FLAC take file in the data folder's "Tomas" the
    way the worker saves it; its filePath names the file. */
std::shared_ptr<crv::Take> savedTake (double sampleRate, double seconds, TakePlace place = {});

/** Runs the processor's timer on this thread (the message thread of the tests) until done() holds
    or the timeout passes, and returns done(). */
bool tickUntil (CorvanteProcessor& processor, const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds (30));

/** Ticks until the processor shows a ready take again after a restore or a recording. */
bool tickUntilReady (CorvanteProcessor& processor);

/** The state a host would save, and its restore, as a host calls them. */
juce::MemoryBlock saveState (CorvanteProcessor& processor);
void restoreState (CorvanteProcessor& processor, const juce::MemoryBlock& block);
} // namespace crvtest
