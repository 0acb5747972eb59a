#pragma once

#include "engine/model/JobStop.h"
#include "engine/model/Note.h"
#include "engine/model/Take.h"

#include <vector>

namespace crv
{
/** The whole analysis of a take, as the worker runs it: pitch curve, level curve, clean-up,
    pitch marks and, when segmentNotes is set, note segmentation. Fills the take's pitch, rms,
    maxRms and marks and returns the notes (empty when segmentNotes is false). When stop becomes set
    the analysis gives up within milliseconds; the take's curves and the notes are then unfinished. */
std::vector<Note> analyseTake (Take& take, bool segmentNotes, StopFlag stop = nullptr);
} // namespace crv
