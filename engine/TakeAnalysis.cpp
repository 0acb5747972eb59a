#include "engine/TakeAnalysis.h"

#include "engine/LevelCurve.h"
#include "engine/NoteSegmentation.h"
#include "engine/PitchCleanup.h"
#include "engine/PitchMarks.h"
#include "engine/PitchTracker.h"

namespace crv
{
std::vector<Note> analyseTake (Take& take, bool segmentNotes)
{
    trackPitch (take);
    computeLevelCurve (take);
    cleanUpPitch (take);
    placePitchMarks (take);
    if (! segmentNotes)
        return {};
    return crv::segmentNotes (take);
}
} // namespace crv
