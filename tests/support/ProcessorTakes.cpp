/*
 * Helpers for tests that drive CorvanteProcessor on the test thread: a take of a 220 Hz harmonic
 * tone written as a take file, polling loops that call the processor's timer callback directly,
 * and a save and restore through the host state calls. Anything the processor does on its timer
 * happens only while these loops tick.
 */
#include "support/ProcessorTakes.h"

#include "support/Signals.h"

#include "engine/state/TakeFile.h"

#include <thread>

namespace crvtest
{
std::shared_ptr<crv::Take> savedTake (double sampleRate, double seconds, TakePlace place)
{
    auto take = std::make_shared<crv::Take>();
    take->sampleRate = sampleRate;
    take->audio = harmonicTone (220.0, sampleRate, seconds);
    take->hostStartSample = place.hostStartSample;
    take->bpm = place.bpm;
    take->ppq = place.ppq;
    // The file is written after every field is set, into the data folder's "Tomas" child; filePath
    // then records where it landed.
    const auto file = crv::writeTakeFile (*take, CorvanteProcessor::ensureDataFolder().getChildFile ("Tomas"));
    take->filePath = file.getFullPathName();
    return take;
}

bool tickUntil (CorvanteProcessor& processor, const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        // The timer runs before the first check, so done() always sees at least one tick; after
        // the deadline one more tick and check happen before giving up.
        processor.timerCallback();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

bool tickUntilReady (CorvanteProcessor& processor)
{
    return tickUntil (processor, [&] { return processor.captureState.load() == crv::CaptureState::ready; });
}

juce::MemoryBlock saveState (CorvanteProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restoreState (CorvanteProcessor& processor, const juce::MemoryBlock& block)
{
    // The block size is narrowed to int, the type setStateInformation takes.
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}
} // namespace crvtest
