#pragma once

#include "engine/model/JobStop.h"
#include "engine/model/Note.h"
#include "engine/model/Take.h"

#include <cstdint>
#include <vector>

namespace crv
{
/** Median of the voiced pitch frames from start / 256 through end / 256 (both included, stopping at the end
    of the curve); 60 when there is none or start lies after end. */
float medianPitchBetween (const Take& take, int64_t start, int64_t end);

/** The same, collecting the values in scratch (its capacity is reused, so callers in loops do not allocate). */
float medianPitchBetween (const Take& take, int64_t start, int64_t end, std::vector<float>& scratch);

/** Minimum note length in frames, about 70 ms at the take's rate. */
int minimumNoteFrames (double sampleRate) noexcept;

/** Splits the take's cleaned pitch curve into notes, in time order: each voiced run is cut where the pitch
    leaves its recent median for about 21 ms or more, or where the level drops below 12 % of the run's peak;
    pieces shorter than half the minimum length are dropped and neighbours that nearly touch with nearly the
    same pitch are merged. The lengths of these tests are durations (the frame counts of 48 kHz, scaled
    with the rate and rounded up), so the same singing gives the same notes at any rate. The notes carry the
    neutral edit values. When stop becomes set the segmentation gives up and returns no notes. */
std::vector<Note> segmentNotes (const Take& take, StopFlag stop = nullptr);
} // namespace crv
