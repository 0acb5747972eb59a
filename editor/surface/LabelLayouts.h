#pragma once

#include "editor/surface/RollMapping.h"
#include "editor/surface/SurfaceLayout.h"
#include "editor/window/Assets.h"
#include "engine/model/Note.h"
#include "engine/model/Take.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <vector>

namespace crvui
{
/** Space kept sideways between two texts of the surface. */
constexpr float textClearance = 4.0f;

/** Whether a text clears another: their boxes (each the stretch its text takes, at the height of its line)
    stay textClearance apart sideways, or do not share a line at all. An empty box is cleared by anything. */
inline bool clearsText (juce::Rectangle<float> text, juce::Rectangle<float> other) noexcept
{
    return ! text.expanded (textClearance, 0.0f).intersects (other);
}

/** The texts placed on one picture so far (or the room kept for some). A text kept stays whatever it meets,
    such as a fixed caption; any other is placed only where it clears all of them, so that no two texts are
    drawn over each other. */
class PlacedTexts
{
public:
    void keep (juce::Rectangle<float> text)
    {
        if (! text.isEmpty())
            texts.push_back (text);
    }

    bool clears (juce::Rectangle<float> text) const noexcept
    {
        return std::all_of (texts.begin(), texts.end(), [text] (juce::Rectangle<float> other) { return clearsText (text, other); });
    }

    /** Keeps the text and returns true when it clears the others; otherwise leaves it out. */
    bool place (juce::Rectangle<float> text)
    {
        if (! clears (text))
            return false;
        keep (text);
        return true;
    }

private:
    std::vector<juce::Rectangle<float>> texts;
};

/** The stretch of its box that a left-aligned one-line text takes. */
juce::Rectangle<float> textBounds (const juce::Font& font, const juce::String& text, juce::Rectangle<float> box);

/** The fonts of the ruler's bar numbers and of the notes' gain and name labels. */
juce::Font barNumberFont (const Assets& assets);
juce::Font gainLabelFont (const Assets& assets);
juce::Font noteNameFont (const Assets& assets);

/** A bar number of the ruler, left-aligned in its box. */
struct BarNumberLabel
{
    juce::String text;
    juce::Rectangle<float> box;
    juce::Rectangle<float> bounds; // what the text takes of the box
};

/** The bar numbers that the ruler shows over the roll's view of the take, from left to right. A number
    shows only where it lies whole inside the ruler and clears the legend, the rendering indicator (empty
    while none shows) and the number shown before it: when bars lie closer than their numbers are wide, a
    long view numbers every 2nd, 3rd, 4th, ... bar instead of running the numbers into one another, and a
    bar that starts too near the ruler's right end to hold its number shows none rather than a cut one. */
std::vector<BarNumberLabel> placeBarNumbers (const Assets& assets, const crv::Take& take, const RollMapping& roll,
                                             juce::Rectangle<float> renderingIndicator);

/** A label that a note of the roll shows, left-aligned in its box. */
struct NoteLabel
{
    size_t note = 0;     // index of the note in the note list
    bool isName = false; // the name label of a selected note; otherwise the volume view's gain label
    juce::String text;
    juce::Rectangle<float> box;
    juce::Rectangle<float> bounds; // what the text takes of the box
};

/** The labels that the notes show over the roll, in note order and, for one note, the gain label before the
    name label, no two of them drawn over each other. The labels start at the visible start of their note.
    A selected note has a name label when a semitone is taller than 10 units and a gain label with
    `withGains` (the volume view); any other note has its gain label alone. The selected notes' labels are
    placed first, from left to right, then the other notes' gain labels: each shows whole where it lies
    inside the roll and clears the labels already placed, or else, for a gain label, as its number alone
    where that does, or not at all. The other notes' gain labels first keep clear of where every selected
    note's whole label would go, also of those that gave way, so that a crowded selection does not change
    which other notes are labelled; only then do those still missing take the room that the selection left
    free. */
std::vector<NoteLabel> placeNoteLabelTexts (const Assets& assets, const std::vector<crv::Note>& notes,
                                            const std::vector<bool>& selected, double sampleRate,
                                            const RollMapping& roll, bool withGains);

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
