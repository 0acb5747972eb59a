#pragma once

#include "editor/surface/SurfaceLayout.h"
#include "engine/model/Note.h"

#include <juce_core/juce_core.h>

#include <array>

namespace crvui
{
/** The six knobs of the right-hand panel. Knob 2 drives the `glide` parameter; the others drive one
    field of every selected note (or of all notes when none is selected). A knob value v lies in 0..1
    and is shown as a 270-degree arc. */
constexpr int glideKnob = 2;

/** Knob captions, as the tooltip shows them (UTF-8). */
extern const std::array<const char*, layout::knobCount> knobNames;

/** Knobs 3, 4 and 5 (formant, volume, time) grow from the top in either direction. */
constexpr bool isBipolarKnob (int k) noexcept { return k >= 3; }

/** Knobs 4 and 5 (volume, time) are drawn pink, the others lavender. */
constexpr bool isPinkKnob (int k) noexcept { return k >= 4; }

/** A knob's sweep (and the pitch wheel's) runs clockwise from 12 o'clock, from -135 to +135 degrees. */
constexpr float knobEndRadians = 2.3561945f;
constexpr float knobStartRadians = -knobEndRadians;
constexpr float knobSweepRadians = knobEndRadians - knobStartRadians; // 270 degrees

/** The pitch wheel sweeps -12 .. +12 semitones of mean note shift, with a tick per semitone. */
constexpr int pitchWheelRangeSemitones = 12;

/** Knob value 0..1 as read from a note's field. Not clamped: a field outside the knob's range gives a
    value outside 0..1, which the knob draws at the near end of its sweep and its text tells as it is.
    Not for the glide knob. */
float knobValueFromNote (int k, const crv::Note& note) noexcept;

/** The field of crv::Note that note knob k drives, or null for the glide knob (and any other k). Every
    field grows with its knob's value. */
float crv::Note::*noteFieldOfKnob (int k) noexcept;

/** Writes the field that knob k drives from the knob value a (already clamped to 0..1). Not for the glide knob. */
void writeKnobValueToNote (int k, float a, crv::Note& note) noexcept;

/** The value a note knob shows when there is no note at all: 0 for knob 0, the centre for the others. */
constexpr float knobValueWithoutNotes (int k) noexcept { return k == 0 ? 0.0f : 0.5f; }

/** The value a double click restores: 0 for knob 0, the centre for the others (the glide knob takes
    its parameter's default instead). */
constexpr float knobDefaultValue (int k) noexcept { return k == 0 ? 0.0f : 0.5f; }

/** A written knob value: 0 below 0 (and for NaN), at most 1. */
inline float clampKnobValue (float v) noexcept { return v < 0.0f || v != v ? 0.0f : juce::jmin (v, 1.0f); }

/** The value text of note knob k at value v, such as "50 %", "+3.0 st", "-24.0 dB" or "+1 ms". */
juce::String noteKnobText (int k, float v);

/** The glide knob's text from the parameter's plain value in milliseconds, such as "35 ms". */
juce::String glideKnobText (float glideMs);
} // namespace crvui
