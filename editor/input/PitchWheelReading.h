#pragma once

#include "engine/model/Note.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace crvui
{
/** What the pitch wheel shows: the mean pitch offset of the selected notes. */
struct PitchWheelReading
{
    int selectedCount = 0;
    float meanShift = 0.0f;  // semitones, 0 without a selection
    float wheelValue = 0.5f; // (meanShift + 12) / 24 in 0..1: the wheel sweeps -12 .. +12 semitones
};

/** Reads the wheel from the notes whose selection flag is set; flags beyond the note list, and notes
    beyond the flags, count as not selected. */
PitchWheelReading readPitchWheel (const std::vector<crv::Note>& notes, const std::vector<bool>& selected) noexcept;

/** The wheel's text, such as "+1.50 st", "+0.00 st" or "-0.25 st". */
juce::String pitchWheelText (float meanShift);
} // namespace crvui
