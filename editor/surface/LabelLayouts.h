#pragma once

#include "editor/surface/SurfaceLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <vector>

namespace crvui
{
/** The label boxes of one note, in the roll's logical units. */
struct NoteLabelBoxes
{
    juce::Rectangle<float> gain; // the volume view's gain label
    juce::Rectangle<float> name; // the name label of a selected note
};

/** Where a note's labels go. Above the note's row the gain label comes first, 15 units up, and the name
    label, 16 units up, or, when both show, stacked above the gain label; a note in the roll's top rows,
    where that would reach into the ruler, has them below its row instead, in the same order. */
inline NoteLabelBoxes placeNoteLabels (float xs, float xe, float rowTop, float rowBottom, bool withGain, bool withName)
{
    constexpr float gainHeight = 13.0f, gainMinimumWidth = 60.0f, gainAboveRow = 15.0f;
    constexpr float nameHeight = 14.0f, nameWidth = 60.0f, nameAboveRow = 16.0f, nameIndent = 2.0f;
    constexpr float stackGap = 1.0f, belowRowGap = 2.0f;
    const float gainWidth = std::max (xe - xs, gainMinimumWidth);

    NoteLabelBoxes boxes;
    const float gainTop = rowTop - gainAboveRow;
    const float nameTop = withGain ? gainTop - stackGap - nameHeight : rowTop - nameAboveRow;
    if ((withName ? nameTop : gainTop) >= layout::roll.y)
    {
        boxes.gain = { xs, gainTop, gainWidth, gainHeight };
        boxes.name = { xs + nameIndent, nameTop, nameWidth, nameHeight };
        return boxes;
    }
    const float gainBelow = rowBottom + belowRowGap;
    boxes.gain = { xs, gainBelow, gainWidth, gainHeight };
    boxes.name = { xs + nameIndent, withGain ? gainBelow + gainHeight + stackGap : gainBelow, nameWidth, nameHeight };
    return boxes;
}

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
