#pragma once

#include "editor/window/Assets.h"

#include <juce_graphics/juce_graphics.h>

namespace crvui
{
/** The font of the one-line messages that name a folder or a file under the roll: large enough that its
    capitals stay readable at the smallest window scale. */
juce::Font pathMessageFont (const Assets& assets);

/** The message as it fits a row `width` wide in the font: the lead text, then the path. A path too long for
    the row loses characters from its middle, replaced by an ellipsis, so that its start (where it lives) and
    its end (the folder or file itself) both still show. */
juce::String fitPathMessage (const juce::Font& font, const juce::String& lead, const juce::String& path, float width);

/** Draws the message, fitted to the row, right-aligned in it. */
void drawPathMessage (juce::Graphics& g, const Assets& assets, const juce::String& lead, const juce::String& path,
                      juce::Rectangle<float> row, juce::Colour colour);
} // namespace crvui
