#pragma once

#include "engine/model/JobStop.h"
#include "engine/model/Take.h"

#include <vector>

namespace crv
{
/** Median of the voiced values of each frame's five-frame neighbourhood (when at least three are voiced);
    reads an unchanged copy, so the filter is not recursive. */
void smoothPitchMedianOfFive (std::vector<float>& pitch);

/** Fills holes of one to three unvoiced frames with the value before the hole, when the first voiced
    frame after it (within three frames) lies less than 1.5 semitones from that value. */
void fillPitchHoles (std::vector<float>& pitch);

/** Moves frames lying more than 9 semitones off the median of their 21-frame neighbourhood by whole
    octaves toward it, then unvoices frames still more than 4 semitones off. Frames with fewer than
    five voiced neighbours (themselves included) are left alone. When stop becomes set the correction
    gives up and the rest of the curve stays as it was. */
void correctOctaveErrors (std::vector<float>& pitch, StopFlag stop = nullptr);

/** Sets maxRms from the level curve and unvoices frames quieter than 2 % of it. */
void gatePitchByLevel (Take& take);

/** The whole clean-up of a tracked pitch curve, in order: median of five, hole filling, octave
    correction, then maxRms and the level gate. When stop becomes set the clean-up gives up and the
    curve is left half cleaned. */
void cleanUpPitch (Take& take, StopFlag stop = nullptr);
} // namespace crv
