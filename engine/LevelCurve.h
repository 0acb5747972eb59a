#pragma once

#include "engine/Take.h"

namespace crv
{
/** Sets the take's level curve: the root mean square of each 256-sample frame (0 for the empty last frame). */
void computeLevelCurve (Take& take);
} // namespace crv
