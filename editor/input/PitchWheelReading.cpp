/*
 * Averages the shift of the selected notes, maps that mean onto the pitch wheel's 0..1 sweep, and
 * formats it as signed semitone text.
 */
#include "editor/input/PitchWheelReading.h"

#include "editor/surface/KnobTable.h"

#include <algorithm>

namespace crvui
{
PitchWheelReading readPitchWheel (const std::vector<crv::Note>& notes, const std::vector<bool>& selected) noexcept
{
    PitchWheelReading r;
    double sum = 0.0;
    // The shorter of the two lists bounds the loop, so unmatched notes or flags count as
    // unselected.
    const size_t n = std::min (notes.size(), selected.size());
    for (size_t i = 0; i < n; ++i)
    {
        if (selected[i])
        {
            sum += static_cast<double> (notes[i].shift);
            ++r.selectedCount;
        }
    }
    if (r.selectedCount > 0)
        r.meanShift = static_cast<float> (sum / r.selectedCount);
    constexpr auto rangeSt = static_cast<float> (pitchWheelRangeSemitones);
    // A mean beyond the sweep pins the wheel at its end; with no selection the mean stays 0,
    // giving 0.5.
    r.wheelValue = juce::jlimit (0.0f, 1.0f, (r.meanShift + rangeSt) / (2.0f * rangeSt));
    return r;
}

juce::String pitchWheelText (float meanShift)
{
    // Adding 0.0f turns -0.0 into +0.0, so the text reads "+0.00 st" rather than "+-0.00 st".
    return juce::String (meanShift >= 0.0f ? "+" : "") + juce::String (meanShift + 0.0f, 2) + " st";
}
} // namespace crvui
