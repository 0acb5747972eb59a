#pragma once

#include "engine/model/Note.h"
#include "engine/model/NoteLimits.h"

#include <algorithm>
#include <cmath>

namespace crvui
{
/** The note sounds on its nearest whole semitone, with the sung drift fully pulled to the centre. */
inline void tuneToCentre (crv::Note& note) noexcept
{
    note.shift = std::round (note.pitch + note.shift) - note.pitch; // halves away from zero
    note.tune = 1.0f;
}

/** A shift moved from `from` to `to` by a step or a gesture, stopped at the note limits: a move outward
    stops at the limit, and a shift already beyond it (a hand-made or old state) is never pulled in by a
    move that goes further out. */
inline float shiftWithinLimits (float from, float to) noexcept
{
    constexpr float limit = crv::noteLimits::largestShift;
    if (to > limit)
        return to < from ? to : std::max (from, limit);
    if (to < -limit)
        return to > from ? to : std::min (from, -limit);
    return to;
}

/** The note moved by a number of semitones (keys and menu steps), stopped at the note limits. */
inline void shiftBy (crv::Note& note, float semitones) noexcept
{
    note.shift = shiftWithinLimits (note.shift, note.shift + semitones);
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
