#pragma once

#include "engine/model/JobStop.h"
#include "engine/model/Take.h"

namespace crv
{
/** Sets the take's level curve: the root mean square of each 256-sample frame (0 for the empty last frame).
    When stop becomes set the rest of the curve stays 0. */
void computeLevelCurve (Take& take, StopFlag stop = nullptr);
} // namespace crv
