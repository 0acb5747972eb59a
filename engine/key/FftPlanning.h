#pragma once

#include <memory>

namespace juce::dsp
{
class FFT;
}

namespace crv
{
/** A juce::dsp::FFT of 2^order points, planned by FFTW. The planner is one per process, shared with the host and
    every other plug-in that uses the library, and not safe to use from two threads at once: before the first
    plan, this makes it take a lock of its own around every plan and destroy, for every user in the process.
    Planning allocates and may wait for another user's plan: never on the audio thread. */
std::unique_ptr<juce::dsp::FFT> makeFft (int order);
} // namespace crv
