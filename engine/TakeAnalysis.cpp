/*
 * Runs a take's analysis in order: pitch, level, pitch cleanup, pitch marks, then optional note
 * segmentation, each stage writing into the take for the next; a stop request returns no notes.
 */
#include "engine/TakeAnalysis.h"

#include "engine/LevelCurve.h"
#include "engine/NoteSegmentation.h"
#include "engine/PitchCleanup.h"
#include "engine/PitchMarks.h"
#include "engine/PitchTracker.h"

namespace crv
{
std::vector<Note> analyseTake (Take& take, bool segmentNotes, StopFlag stop)
{
    trackPitch (take, bestKernelForm(), stop);
    computeLevelCurve (take, stop);
    if (stopRequested (stop))
        return {};
    cleanUpPitch (take, stop);
    if (stopRequested (stop))
        return {};
    placePitchMarks (take, bestKernelForm(), stop);
    if (! segmentNotes || stopRequested (stop))
        return {};
    return crv::segmentNotes (take, stop);
}
} // namespace crv
