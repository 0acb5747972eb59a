#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace crvui
{
/** Whether i names an element of a list. A note index handed around (the note a menu opened on, the
    note pressed) may outlive the list it was taken from. */
template <typename Element>
bool isIndexOf (const std::vector<Element>& list, int i) noexcept
{
    return i >= 0 && static_cast<size_t> (i) < list.size();
}

/** Whether selection flag i is set. The flags can be shorter than the note list until the next tick
    (notes installed meanwhile): an index beyond them is not selected. */
inline bool isFlagSet (const std::vector<bool>& flags, size_t i) noexcept { return i < flags.size() && flags[i]; }
inline bool isFlagSet (const std::vector<bool>& flags, int i) noexcept { return i >= 0 && isFlagSet (flags, static_cast<size_t> (i)); }

/** Clears every flag and sets flag i alone, when there is one. */
inline void selectOnly (std::vector<bool>& flags, size_t i)
{
    std::fill (flags.begin(), flags.end(), false);
    if (i < flags.size())
        flags[i] = true;
}
} // namespace crvui
