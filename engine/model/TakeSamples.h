#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace crv
{
/** Cleans a take's samples before anything reads them, whether they come from a recording or from
    a take file: every NaN or infinity becomes 0. One such sample would stay in every filter state it
    reaches, so the analysis, the take file and the render would lose everything after it. */
inline void cleanTakeSamples (std::vector<float>& samples) noexcept
{
    std::replace_if (samples.begin(), samples.end(), [] (float v) { return ! std::isfinite (v); }, 0.0f);
}
} // namespace crv
