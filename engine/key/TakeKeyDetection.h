#pragma once

#include "engine/model/JobStop.h"
#include "engine/key/KeyDetector.h"
#include "engine/model/Take.h"

namespace crv
{
/** Runs a fresh key detector over the whole take, from its first sample, in consecutive blocks of
    4096 samples (the last one shorter), in the given KeyDetector::Mode, and returns the published result.
    When stop becomes set it gives up between two blocks and returns an empty result (no key). */
KeyResult analyseTakeKey (const Take& take, int mode, StopFlag stop = nullptr);

/** The key job's detection: melody mode. Returns the key index 0..23, or -1 when no key was found
    (also for a take without samples or at a rate outside the span of take rates, and when stop became set). */
int detectTakeKey (const Take& take, StopFlag stop = nullptr);
} // namespace crv
