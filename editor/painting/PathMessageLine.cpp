#include "editor/painting/PathMessageLine.h"

#include "editor/painting/SpacedText.h"
#include "editor/window/JuceCompat.h"

namespace crvui
{
namespace
{
    /** Geist Mono's capitals are 710 of the 1300 units that a font height spans: at this height they stand 12
        units tall, 7.2 pixels at the smallest window scale (60 %). */
    constexpr float pathMessageHeight = 22.0f;
} // namespace

juce::Font pathMessageFont (const Assets& assets) { return makeFont (assets, pathMessageHeight); }

juce::String fitPathMessage (const juce::Font& font, const juce::String& lead, const juce::String& path, float width)
{
    const auto fits = [&font, width] (const juce::String& text) { return stringWidth (font, text) <= width; };
    if (fits (lead + path))
        return lead + path;

    // The path with `kept` of its characters: the first half of them, the ellipsis, then the rest from its end
    // (which gets the odd one: the last folder says most).
    const auto ellipsis = juce::String::charToString (0x2026);
    const int length = path.length();
    const auto shortened = [&] (int kept)
    {
        return lead + path.substring (0, kept / 2) + ellipsis + path.substring (length - (kept - kept / 2));
    };
    // The widest that fits: every character kept adds to the width. Nothing of the path, if even that is too wide.
    int fitting = 0, tooWide = length;
    while (tooWide - fitting > 1)
    {
        const int kept = (fitting + tooWide) / 2;
        if (fits (shortened (kept)))
            fitting = kept;
        else
            tooWide = kept;
    }
    return shortened (fitting);
}

void drawPathMessage (juce::Graphics& g, const Assets& assets, const juce::String& lead, const juce::String& path,
                      juce::Rectangle<float> row, juce::Colour colour)
{
    const auto font = pathMessageFont (assets);
    drawSpacedText (g, fitPathMessage (font, lead, path, row.getWidth()), row, font, colour, juce::Justification::centredRight, 0.0f);
}
} // namespace crvui
