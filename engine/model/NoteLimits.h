#pragma once

#include "engine/model/Note.h"

#include <algorithm>

/** How far editing takes each field of a note. The knobs, the drags and the note operations keep the
    fields inside these ranges, and a restored state is brought into them, so that the renderer only
    ever gets notes that the editor could have made. */
namespace crv::noteLimits
{
// Tune and vibrato start at 0; their knobs span 0 .. the highest value.
constexpr float highestTune = 1.0f;
constexpr float highestVibrato = 2.0f;

// Formant and time offset are symmetric about their neutral 0.
constexpr float largestFormantSt = 6.0f;
constexpr float largestTimeOffsetMs = 150.0f;

// The volume knob spans -12 .. +12 dB; the volume drag reaches down to -24 dB.
constexpr float knobGainRangeDb = 12.0f;
constexpr float lowestGainDb = -24.0f;
constexpr float highestGainDb = knobGainRangeDb;

// The detected pitch comes from the tracker, or is 60 for a note without a voiced frame and 0 for a
// saved note without one: inside the MIDI range. Shifts are free (semitone and octave steps, drags),
// but no shift wider than the MIDI range moves a note anywhere that means something.
constexpr float lowestPitch = 0.0f;
constexpr float highestPitch = 127.0f;
constexpr float largestShift = highestPitch - lowestPitch;

/** The note with its pitch and every edit brought into the ranges above; start and end unchanged. */
inline Note withinEditingRanges (Note note) noexcept
{
    note.pitch = std::clamp (note.pitch, lowestPitch, highestPitch);
    note.shift = std::clamp (note.shift, -largestShift, largestShift);
    note.tune = std::clamp (note.tune, 0.0f, highestTune);
    note.vibrato = std::clamp (note.vibrato, 0.0f, highestVibrato);
    note.formant = std::clamp (note.formant, -largestFormantSt, largestFormantSt);
    note.gainDb = std::clamp (note.gainDb, lowestGainDb, highestGainDb);
    note.timeOffsetMs = std::clamp (note.timeOffsetMs, -largestTimeOffsetMs, largestTimeOffsetMs);
    return note;
}
} // namespace crv::noteLimits
