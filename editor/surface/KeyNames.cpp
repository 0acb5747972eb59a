/*
 * Builds a key's Spanish display name from the root's pitch class and the scale name.
 */
#include "editor/surface/KeyNames.h"

#include <algorithm>

namespace crvui
{
juce::String keyDisplayName (int root, int scaleIndex)
{
    // Double modulo keeps negative roots in 0..11: -1 gives 11, "Si".
    const int pitchClass = ((root % 12) + 12) % 12;
    const int scale = std::clamp (scaleIndex, 0, static_cast<int> (scaleNamesLower.size()) - 1);
    return juce::String (noteNamesEs[static_cast<size_t> (pitchClass)]) + " "
         + juce::String::fromUTF8 (scaleNamesLower[static_cast<size_t> (scale)]);
}
} // namespace crvui
