#pragma once

#include "editor/window/JuceCompat.h"

#include <juce_graphics/juce_graphics.h>

namespace crvui
{
/** Every text of the surface (and of the background picture) goes through here: the colour, the
    font with an extra kerning factor when one is given, and no ellipsis, so a long text is never
    shortened behind the user's back. */
inline void drawSpacedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                            const juce::Font& font, juce::Colour colour, juce::Justification justification,
                            float kerning)
{
    g.setColour (colour);
    g.setFont (kerning > 0.0f ? font.withExtraKerningFactor (kerning) : font);
    g.drawText (text, area, justification, false);
}
} // namespace crvui
