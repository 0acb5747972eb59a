/*
 * Turns saved attribute texts into numbers, giving empty for texts longer than longestNumberText.
 * readDouble also runs hasOverlongExponent before JUCE's conversion, and readFiniteFloat is built
 * on readDouble, so a float field passes both text checks before its range is tested.
 */
#include "engine/state/StateNumbers.h"

#include <cmath>
#include <limits>

namespace crv::stateNumbers
{
namespace
{
constexpr int longestExponentDigits = 6;

bool hasOverlongExponent (const juce::String& text)
{
    for (const char* c = text.toRawUTF8(); *c != 0;)
    {
        const char letter = *c++;
        if (letter != 'e' && letter != 'E')
            continue;
        if (*c == '+' || *c == '-')
            ++c;
        // Leading zeros do not count, so "1e-0000007" has one exponent digit and passes, while
        // "1e1234567" has seven and is refused. Every 'e' in the text is checked, wherever it
        // stands.
        while (*c == '0')
            ++c;
        int digits = 0;
        while (*c >= '0' && *c <= '9')
        {
            ++digits;
            ++c;
        }
        if (digits > longestExponentDigits)
            return true;
    }
    return false;
}
} // namespace

std::optional<int64_t> readInt64 (const juce::String& text)
{
    if (text.length() > longestNumberText)
        return std::nullopt;

    auto c = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *c == '-';
    if (negative)
        ++c;

    uint64_t magnitude = 0;
    for (;;)
    {
        // The terminating zero also ends the loop, so "12ab" gives 12, and "" or "-" gives 0.
        const auto digit = c.getAndAdvance();
        if (digit < '0' || digit > '9')
            break;
        magnitude = magnitude * 10u + static_cast<uint64_t> (digit - '0');
    }
    // Unsigned negation wraps where JUCE's signed one is undefined; the result is the same.
    return static_cast<int64_t> (negative ? 0u - magnitude : magnitude);
}

std::optional<double> readDouble (const juce::String& text)
{
    if (text.length() > longestNumberText || hasOverlongExponent (text))
        return std::nullopt;
    return text.getDoubleValue();
}

std::optional<float> readFiniteFloat (const juce::String& text)
{
    const auto value = readDouble (text);
    // Magnitudes above the largest float are refused rather than narrowed to infinity.
    if (! value.has_value() || ! std::isfinite (*value)
        || std::abs (*value) > static_cast<double> (std::numeric_limits<float>::max()))
        return std::nullopt;
    return static_cast<float> (*value);
}
} // namespace crv::stateNumbers
