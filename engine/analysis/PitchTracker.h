#pragma once

#include "engine/analysis/AnalysisKernels.h"
#include "engine/analysis/Biquad.h"
#include "engine/model/JobStop.h"
#include "engine/model/Take.h"

#include <array>
#include <cstdint>
#include <vector>

namespace crv
{
/** YIN pitch estimator (cumulative mean normalised difference, absolute threshold, parabolic refinement)
    running on a copy of the take decimated to about 11 kHz and band-limited to the voice range.
    Built afresh for every take; one pass over the samples writes one estimate per 256-sample frame. */
class PitchTracker
{
public:
    static constexpr int ringSize = 1024;      // decimated samples kept for the analysis window
    static constexpr int windowSamples = squaredDifferenceWindow; // decimated samples compared per lag

    explicit PitchTracker (double sampleRate, KernelForm kernelForm = bestKernelForm());

    /** Feeds the take's samples in order and writes the estimate current half a window after each frame's
        first sample into pitch[frame]; frames whose placement sample lies beyond the take are left as they are.
        When stop becomes set it gives up and the rest is left as it was. */
    void process (const float* samples, int64_t numSamples, float* pitch, int64_t numFrames, StopFlag stop = nullptr);

    /** One analysis of the newest decimated samples in the ring; updates the estimate. */
    void analyse();

    // Set-up, fixed for the take.
    const KernelForm kernel;  // form of the difference kernel
    const double sampleRate;
    const int decimation;       // take samples per decimated sample
    const double analysisRate;  // Hz of the decimated signal
    Biquad antiAlias1, antiAlias2; // run at the take's rate
    Biquad highPass;               // run at analysisRate
    const int hop;    // decimated samples between analyses
    const int minLag; // shortest period searched, decimated samples
    const int maxLag; // longest period searched, decimated samples

    // State.
    std::array<float, ringSize> ring {};
    int ringPos = 0;
    int decimationCount = 0;
    int hopCount = 0;
    std::vector<float> cmnd;           // maxLag + 2 normalised differences, one per lag
    bool voiced = false;
    float period = 0.0f;               // take samples
    std::array<float, 3> periodHistory {}; // last three raw periods, oldest first
    int unvoicedCount = 0;
    float estimate = -1.0f;            // MIDI note number, -1 unvoiced

private:
    float pitchFromPeriod (float periodSamples) const noexcept;
    void differenceFunction() noexcept;

    std::vector<float> reversedWindow;  // newest decimated sample first, zero padding for the kernel
    std::vector<double> differences;    // d(l) per lag
};

/** Sets the take's pitch curve to one value per frame (-1 unvoiced) from its samples. When stop becomes
    set the tracking gives up and the rest of the curve stays unvoiced. */
void trackPitch (Take& take, KernelForm kernelForm = bestKernelForm(), StopFlag stop = nullptr);
} // namespace crv
