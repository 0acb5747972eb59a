#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace crv::stateNumbers
{
/** Longest attribute text that is read as a number. The state only ever holds numbers that JUCE
    wrote (at most about 25 characters); longer texts are treated as missing. */
constexpr int longestNumberText = 64;

/** A saved 64-bit integer, converted as JUCE's var converts text (leading white space, an optional
    minus sign, the decimal digits up to the first other character, wrapping on overflow) but
    without the undefined negation that JUCE's conversion performs on the lowest value.
    Empty when the text is too long to be a number. */
std::optional<int64_t> readInt64 (const juce::String& text);

/** A saved double, converted with JUCE's var conversion. Empty when the text is too long to be a
    number or carries an exponent of more than six digits (JUCE would overflow an int reading it). */
std::optional<double> readDouble (const juce::String& text);

/** A saved float field: the double narrowed to float. Empty when it is missing, not finite, or
    outside the float range. */
std::optional<float> readFiniteFloat (const juce::String& text);
} // namespace crv::stateNumbers
