#pragma once

#include <algorithm>
#include <vector>

namespace crv
{
/** Median of the values in [first, last), reordering them: the element of rank count / 2 (0-based) once
    ordered, so an even count gives the upper of the two middle values; -1 for an empty range.
    The in-place form lets hot loops take medians from a fixed scratch array without allocating. */
inline float medianInPlace (float* first, float* last) noexcept
{
    if (first == last)
        return -1.0f;
    float* middle = first + (last - first) / 2;
    std::nth_element (first, middle, last);
    return *middle;
}

/** Median of a set of values (taken by value, so the caller's order is kept); -1 when empty. */
inline float medianOf (std::vector<float> values) noexcept
{
    return medianInPlace (values.data(), values.data() + values.size());
}
} // namespace crv
