#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace crvui
{
/** Draws many short labels of one font and box size exactly as drawSpacedText draws them (left-aligned,
    vertically centred, no ellipsis, no extra kerning), laying out each distinct text only once.
    JUCE's own layout cache is keyed by the text's position and holds 128 entries, so a paint with
    hundreds of note labels would otherwise lay out and look up every one of them afresh. */
class LabelLayouts
{
public:
    LabelLayouts (const juce::Font& labelFont, float boxWidth, float boxHeight)
        : font (labelFont), width (boxWidth), height (boxHeight) {}

    /** Draws the text in the box whose top-left corner is (x, y). */
    void draw (juce::Graphics& g, const juce::String& text, float x, float y, juce::Colour colour)
    {
        if (text.isEmpty() || ! g.clipRegionIntersects (juce::Rectangle<float> (x, y, width, height).getSmallestIntegerContainer()))
            return;

        const Layout& layout = layoutOf (text);
        g.setColour (colour);
        g.setFont (font);
        // The same sums the justification does, so every glyph lands on the very same position.
        layout.glyphs.draw (g, juce::AffineTransform::translation (x + layout.dx, y + layout.dy));
    }

private:
    struct Layout
    {
        juce::String text;
        juce::GlyphArrangement glyphs; // laid out at the origin, not yet justified
        float dx = 0.0f, dy = 0.0f;    // the justification's move, without the box position
    };

    const Layout& layoutOf (const juce::String& text)
    {
        for (const auto& layout : layouts)
            if (layout.text == text)
                return layout;

        Layout layout;
        layout.text = text;
        layout.glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, width, false);
        if (layout.glyphs.getNumGlyphs() > 0)
        {
            const auto bounds = layout.glyphs.getBoundingBox (0, -1, true);
            layout.dx = -bounds.getX();
            layout.dy = (height - bounds.getHeight()) * 0.5f - bounds.getY();
        }
        layouts.push_back (std::move (layout));
        return layouts.back();
    }

    const juce::Font font;
    const float width, height;
    std::vector<Layout> layouts;
};
} // namespace crvui
