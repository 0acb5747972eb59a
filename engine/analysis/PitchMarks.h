#pragma once

#include "engine/analysis/AnalysisKernels.h"
#include "engine/model/JobStop.h"
#include "engine/model/Take.h"

#include <cstdint>

namespace crv
{
/** Period in samples that the take's pitch curve gives at sample position s (its frame clamped to the
    curve), or -1 where the curve is unvoiced or empty. */
float periodAt (const Take& take, int64_t s) noexcept;

/** Replaces the take's pitch marks: one per pitch period in voiced stretches, each at the waveform point
    that best repeats its predecessor one period later, and a fixed 5 ms spacing in unvoiced stretches.
    A take of fewer than 64 samples gets none. When stop becomes set the marking gives up and the
    marks end where it stopped. */
void placePitchMarks (Take& take, KernelForm kernelForm = bestKernelForm(), StopFlag stop = nullptr);
} // namespace crv
