/*
 * Sorts MIDI rows by their place in the key and scale and colours each kind. rowKindOf reduces a
 * row to its pitch class relative to the root, then tests the tonic, the scale's seven degrees and
 * the variant rules in that order. The colour functions map the resulting kind to the roll tint
 * and the keyboard strip's keys, with `other` falling through to a default.
 */
#include "editor/painting/ScaleRows.h"

#include <algorithm>

namespace crvui
{
bool isScalePitchClass (const ScaleDegrees& degrees, int pc) noexcept
{
    return std::find (degrees.begin(), degrees.end(), pc) != degrees.end();
}

bool isVariantPitchClass (int pc, const ScaleDegrees& degrees) noexcept
{
    if (isScalePitchClass (degrees, pc))
        return false;
    const auto has = [&degrees] (int d) { return isScalePitchClass (degrees, d); };
    // A minor third picks the minor branch: in natural minor 8 and 10 are own degrees, so only 9
    // and 11 come out as variants.
    if (has (3))
        return pc == 8 || pc == 9 || pc == 10 || pc == 11 || (pc == 2 && has (1));
    return pc == 8 || pc == 10 || (pc == 11 && has (10)) || (pc == 5 && has (6));
}

RowKind rowKindOf (int n, int root, const ScaleDegrees& degrees) noexcept
{
    // Row 62 with root 2 gives 0, a tonic row.
    const int pc = relativePitchClass (n, root);
    if (pc == 0)
        return RowKind::tonic;
    if (isScalePitchClass (degrees, pc))
        return RowKind::scale;
    return isVariantPitchClass (pc, degrees) ? RowKind::variant : RowKind::other;
}

juce::Colour rowTint (RowKind kind) noexcept
{
    switch (kind)
    {
        case RowKind::tonic: return juce::Colour (0x0bffd84au); // amber at alpha 0.045
        case RowKind::scale: return juce::Colour (0x09ffffffu);
        case RowKind::variant: return juce::Colour (0x095ff2d6u); // teal at alpha 0.035
        case RowKind::other: break;
    }
    return juce::Colours::transparentBlack;
}

juce::Colour whiteKeyColour (RowKind kind) noexcept
{
    switch (kind)
    {
        case RowKind::tonic: return juce::Colour (0xffffcf2eu);
        case RowKind::scale: return juce::Colour (0xfffff0a8u);
        case RowKind::variant: return juce::Colour (0xffa8f7e6u);
        case RowKind::other: break;
    }
    return juce::Colour (0xffcfc8dcu);
}

juce::Colour blackKeyOverlayColour (RowKind kind) noexcept
{
    switch (kind)
    {
        case RowKind::tonic: return juce::Colour (0xffe0a800u);
        case RowKind::scale: return juce::Colour (0xffb8901au);
        case RowKind::variant: return juce::Colour (0xff1aa58cu);
        case RowKind::other: break;
    }
    return juce::Colour (0xff120f1au);
}
} // namespace crvui
