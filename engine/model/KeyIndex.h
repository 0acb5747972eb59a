#pragma once

namespace crv
{
/** Key index: -1 none; 0..11 the major key on that tonic pitch class; 12..23 the minor key on tonic index - 12. */
constexpr int noKey = -1;

constexpr bool isMajorKey (int key) noexcept { return key >= 0 && key < 12; }
constexpr bool isMinorKey (int key) noexcept { return key >= 12 && key < 24; }
constexpr int keyTonic (int key) noexcept { return key % 12; }

/** Relative minor of a major key, relative major of a minor key. */
constexpr int relativeKey (int key) noexcept
{
    return key < 12 ? 12 + (key + 9) % 12 : (key - 12 + 3) % 12;
}

/** The `root` and `scale` parameter values a key index becomes: scale 0 "Mayor" or 1 "Menor natural". */
constexpr int rootForKey (int key) noexcept { return key % 12; }
constexpr int scaleForKey (int key) noexcept { return key < 12 ? 0 : 1; }
} // namespace crv
