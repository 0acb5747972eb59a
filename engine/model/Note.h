#pragma once

#include <cstdint>

namespace crv
{
/** One note of a take. The defaults of the edit fields are the neutral values that ask for no change. */
struct Note
{
    int64_t start = 0;        // first take sample of the note
    int64_t end = 0;          // first take sample after the note
    float pitch = 60.0f;      // detected pitch, MIDI note number
    float shift = 0.0f;       // semitones
    float tune = 0.0f;        // 0..1: how far the drift is pulled to the note centre
    float vibrato = 1.0f;     // 0..2: scale of the movement around the local mean
    float formant = 0.0f;     // semitones
    float gainDb = 0.0f;      // decibels
    float timeOffsetMs = 0.0f; // positive sounds later

    bool operator== (const Note& o) const noexcept
    {
        return start == o.start && end == o.end && pitch == o.pitch && shift == o.shift && tune == o.tune
            && vibrato == o.vibrato && formant == o.formant && gainDb == o.gainDb && timeOffsetMs == o.timeOffsetMs;
    }
    bool operator!= (const Note& o) const noexcept { return ! (*this == o); }
};
} // namespace crv
