/*
 * Runs the analysis stages in order on one take, each reading what the earlier ones wrote into it,
 * and checks the stop flag after the level curve, after clean-up and after the marks, so a stopped
 * run returns no notes.
 */
#include "engine/analysis/TakeAnalysis.h"

#include "engine/analysis/LevelCurve.h"
#include "engine/analysis/NoteSegmentation.h"
#include "engine/analysis/PitchCleanup.h"
#include "engine/analysis/PitchMarks.h"
#include "engine/analysis/PitchTracker.h"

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
