#pragma once

#include <array>

namespace crv
{
struct Scale
{
    const char* name;               // UTF-8, shown in the scale menu and the header
    std::array<int, 7> degrees;     // semitones above the root, ascending from 0
};

/** Row index = choice index of the `scale` parameter. */
inline constexpr std::array<Scale, 8> scaleTable {{
    { "Mayor", { 0, 2, 4, 5, 7, 9, 11 } },
    { "Menor natural", { 0, 2, 3, 5, 7, 8, 10 } },
    { "Menor arm\xc3\xb3nica", { 0, 2, 3, 5, 7, 8, 11 } },
    { "Menor mel\xc3\xb3" "dica", { 0, 2, 3, 5, 7, 9, 11 } },
    { "D\xc3\xb3rico", { 0, 2, 3, 5, 7, 9, 10 } },
    { "Frigio", { 0, 1, 3, 5, 7, 8, 10 } },
    { "Lidio", { 0, 2, 4, 6, 7, 9, 11 } },
    { "Mixolidio", { 0, 2, 4, 5, 7, 9, 10 } },
}};

/** English note names indexed by pitch class 0 (C) .. 11 (B). */
inline constexpr std::array<const char*, 12> noteNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

/** Reduces any integer into a pitch class 0..11. */
constexpr int pitchClassOf (int n) noexcept { return ((n % 12) + 12) % 12; }
} // namespace crv
