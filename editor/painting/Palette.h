#pragma once

#include <juce_graphics/juce_graphics.h>

namespace crvui
{
// The ten named colours that every painting layer of the surface shares (ARGB).
inline const juce::Colour textColour { 0xfff3e8ffu };     // titles, values, tooltip text
inline const juce::Colour tealColour { 0xff5ff2d6u };     // variant rows
inline const juce::Colour violetColour { 0xff8f5bffu };   // notes
inline const juce::Colour recordColour { 0xffff4a3au };   // capture button, capture view, failure text
inline const juce::Colour mintColour { 0xff7affc4u };     // key-detection button, success texts
inline const juce::Colour pinkColour { 0xffff8bd8u };     // second accent: hover outlines, overview window, selection
inline const juce::Colour amberColour { 0xffffd84au };    // tonic rows
inline const juce::Colour lavenderColour { 0xffc48bffu }; // first accent: labels, indicators, peaks, meters
inline const juce::Colour whiteColour { 0xffffffffu };    // pointers and playheads
inline const juce::Colour dimTextColour { 0x8cd6d0e2u };  // secondary texts
} // namespace crvui
