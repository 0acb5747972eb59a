#pragma once

#include "editor/surface/RollMapping.h"
#include "engine/model/Note.h"
#include "engine/model/Take.h"

#include <juce_graphics/juce_graphics.h>

namespace crvui
{
/** Where a note lies on the roll: its drawn time span (with its time offset) and the centre line of the
    row of its sounding pitch. */
struct NotePlacement
{
    float xs = 0.0f;    // x of start + offset
    float xe = 0.0f;    // x of end + offset
    float yc = 0.0f;    // y of pitch + shift + 0.5
    float yDetected = 0.0f; // y of pitch + 0.5: centre of the row the note was sung in
};

/** A note's time offset in take samples. */
inline double noteOffsetSamples (const crv::Note& note, double sampleRate) noexcept
{
    return static_cast<double> (note.timeOffsetMs) * 0.001 * sampleRate;
}

NotePlacement placeNote (const crv::Note& note, double sampleRate, const RollMapping& roll) noexcept;

/** The note lies at least partly across the roll's width. */
inline bool isNoteOnRoll (const NotePlacement& p) noexcept { return ! (p.xe < RollMapping::left || p.xs > RollMapping::right); }

/** Linear gain of the note, 0 for -100 dB and below. */
float noteGainFactor (float gainDb) noexcept;

/** Builds the note's block into `shape` (cleared first): its half height at each point follows the sung
    level at the note's own hops (without the time offset), scaled by the note's gain and tapered towards
    both ends; it is never thinner than 0.18 x 0.47 of a semitone on either side. Points outside the roll's width
    (plus a margin) are left out: they would be clipped anyway, and a long note seen close up would
    otherwise cost thousands of points. */
void buildNoteShape (juce::Path& shape, const crv::Note& note, const crv::Take& take, const NotePlacement& p,
                     float semitoneHeight);

/** The pitch the edits make of the sung pitch v inside the note, as the roll shows it: the deviation from the
    note's pitch is scaled by (1 - tune) and by a vibrato factor from 0.5 (vibrato 0) to 1 (vibrato 1 or
    more), around the note's pitch plus its shift. */
inline float correctedDisplayPitch (float v, const crv::Note& note) noexcept
{
    return (v - note.pitch) * (1.0f - note.tune) * (std::min (note.vibrato, 1.0f) * 0.5f + 0.5f) + note.pitch + note.shift;
}

/** Name of the nearest note to a pitch, such as "C4" for MIDI 60 or "A#3". */
juce::String noteLabelText (float midiPitch);

/** Gain label of the volume view, such as "+0.0 dB" or "-3.5 dB". */
juce::String gainLabelText (float gainDb);

/** The number of the gain label alone, such as "+0.0" or "-3.5": the label where the whole one has no room. */
juce::String gainValueText (float gainDb);
} // namespace crvui
