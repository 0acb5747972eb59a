#include "editor/painting/PitchDisplay.h"

#include "engine/model/FrameGrid.h"
#include "engine/analysis/Median.h"

#include <array>

namespace crvui
{
void buildPitchDisplay (const crv::Take& take, std::vector<float>& display)
{
    const auto& pitch = take.pitch;
    const auto& rms = take.rms;
    const int n = static_cast<int> (pitch.size());
    display.assign (pitch.size(), -1.0f);

    constexpr int medianReach = 3; // hops on either side
    const float quietBelow = 0.04f * take.maxRms;
    std::array<float, 2 * medianReach + 1> window {};

    for (int i = 0; i < n; ++i)
    {
        // A level curve shorter than the pitch curve gives no level to judge by: draw nothing there.
        if (! crv::isVoiced (pitch[static_cast<size_t> (i)]) || i >= static_cast<int> (rms.size())
            || rms[static_cast<size_t> (i)] < quietBelow)
            continue;
        size_t count = 0;
        for (int j = std::max (0, i - medianReach); j <= std::min (i + medianReach, n - 1); ++j)
            if (crv::isVoiced (pitch[static_cast<size_t> (j)]))
                window[count++] = pitch[static_cast<size_t> (j)];
        display[static_cast<size_t> (i)] = crv::medianInPlace (window.data(), window.data() + count);
    }

    // 1-2-1 smoothing over the medians; `previous` keeps the unsmoothed value of the hop before.
    if (n < 3)
        return;
    float previous = display[0];
    for (int j = 1; j <= n - 2; ++j)
    {
        const float current = display[static_cast<size_t> (j)];
        const float next = display[static_cast<size_t> (j) + 1];
        if (previous > 0.0f && current > 0.0f && next > 0.0f)
            display[static_cast<size_t> (j)] = (previous + 2.0f * current + next) * 0.25f;
        previous = current;
    }
}
} // namespace crvui
