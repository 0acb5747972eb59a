#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace crvui
{
using ScaleDegrees = std::array<int, 7>;

/** pc (a pitch class relative to the key) is one of the scale's seven degrees. */
bool isScalePitchClass (const ScaleDegrees& degrees, int pc) noexcept;

/** pc is a common altered degree of the scale (a "variant"), never one of its own degrees: with a minor
    third the sixth and seventh in both forms and, in a scale with a minor second, the major second; with
    a major third the minor sixth and seventh, the major seventh when the scale has a minor seventh, and
    the fourth when the scale has a raised fourth. */
bool isVariantPitchClass (int pc, const ScaleDegrees& degrees) noexcept;

/** Place of a pitch row in the current key and scale. */
enum class RowKind { tonic, scale, variant, other };

/** Row kind of MIDI row n for the key root (pitch class 0..11, any integer is reduced) and scale. */
RowKind rowKindOf (int n, int root, const ScaleDegrees& degrees) noexcept;

/** Pitch class 0..11 of a row relative to the root. */
constexpr int relativePitchClass (int n, int root) noexcept { return (((n - root) % 12) + 12) % 12; }

/** Black keys of the keyboard strip: C#, D#, F#, G#, A#. */
constexpr bool isBlackKey (int absolutePitchClass) noexcept
{
    return absolutePitchClass == 1 || absolutePitchClass == 3 || absolutePitchClass == 6 || absolutePitchClass == 8
        || absolutePitchClass == 10;
}

/** Tint of a roll row; transparent for rows outside the scale that are no variants. */
juce::Colour rowTint (RowKind kind) noexcept;

/** Fill of a white key of the keyboard strip. */
juce::Colour whiteKeyColour (RowKind kind) noexcept;

/** The overlay that colours a black key of the keyboard strip. */
juce::Colour blackKeyOverlayColour (RowKind kind) noexcept;
} // namespace crvui
