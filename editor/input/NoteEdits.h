#pragma once

#include "engine/model/Note.h"

#include <cmath>

namespace crvui
{
/** The note sounds on its nearest whole semitone, with the sung drift fully pulled to the centre. */
inline void tuneToCentre (crv::Note& note) noexcept
{
    note.shift = std::round (note.pitch + note.shift) - note.pitch; // halves away from zero
    note.tune = 1.0f;
}

/** Every edit field back to its neutral value; start, end and the detected pitch stay. */
inline void resetToAsSung (crv::Note& note) noexcept
{
    note.shift = 0.0f;
    note.tune = 0.0f;
    note.vibrato = 1.0f;
    note.formant = 0.0f;
    note.gainDb = 0.0f;
    note.timeOffsetMs = 0.0f;
}
} // namespace crvui
