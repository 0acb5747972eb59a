#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace crvui
{
/** Spanish note names by pitch class, 0 = C. The fonts have no sharp sign: "#" stands for it. */
inline constexpr std::array<const char*, 12> noteNamesEs { "Do", "Do#", "Re", "Re#", "Mi", "Fa",
                                                           "Fa#", "Sol", "Sol#", "La", "La#", "Si" };

/** Lower-case Spanish scale names in the order of the scale table (UTF-8). */
inline constexpr std::array<const char*, 8> scaleNamesLower { "mayor",
                                                              "menor",
                                                              "menor arm\xc3\xb3nica",
                                                              "menor mel\xc3\xb3" "dica",
                                                              "d\xc3\xb3rico",
                                                              "frigio",
                                                              "lidio",
                                                              "mixolidio" };

/** The Spanish name of a key, such as "Sol menor"; any root is reduced into 0..11 and the scale
    index is clamped to 0..7. */
juce::String keyDisplayName (int root, int scaleIndex);
} // namespace crvui
