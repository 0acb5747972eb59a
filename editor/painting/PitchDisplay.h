#pragma once

#include "engine/model/Take.h"

#include <vector>

namespace crvui
{
/** Fills `display` with the pitch the roll draws for the take: one value per hop of its pitch curve, -1 where
    no curve is drawn (unvoiced hops and hops quieter than 4 % of the loudest), elsewhere the median of the
    voiced pitches within three hops on either side, then smoothed 1-2-1 where three neighbours are drawn.
    Reuses the vector's storage. Built once per take: a take's pitch curve never changes. */
void buildPitchDisplay (const crv::Take& take, std::vector<float>& display);
} // namespace crvui
