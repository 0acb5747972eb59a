#include "engine/key/FftPlanning.h"

#include <juce_dsp/juce_dsp.h>

#include <fftw3.h>

#include <mutex>

namespace crv
{
namespace
{
void makeSharedPlannerThreadSafe()
{
    // The library installs its lock once per process, whoever asks first (another plug-in may have).
    static std::once_flag once;
    std::call_once (once, [] { fftwf_make_planner_thread_safe(); });
}
} // namespace

std::unique_ptr<juce::dsp::FFT> makeFft (int order)
{
    makeSharedPlannerThreadSafe();
    return std::make_unique<juce::dsp::FFT> (order);
}
} // namespace crv
