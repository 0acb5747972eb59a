#include "editor/surface/LabelLayouts.h"

#include "editor/painting/BeatGrid.h"
#include "editor/painting/NoteDrawing.h"
#include "editor/surface/NoteIndices.h"

#include <utility>

namespace crvui
{
namespace
{
    constexpr float noteNameMinSemitone = 10.0f; // row height needed for the name label

    /** Widths of the texts of one font, each measured once: the notes repeat a few names and gains many times. */
    class TextWidths
    {
    public:
        explicit TextWidths (juce::Font textFont) : font (std::move (textFont)) {}

        juce::Rectangle<float> bounds (const juce::String& text, juce::Rectangle<float> box)
        {
            for (const auto& [known, width] : widths)
                if (known == text)
                    return box.withWidth (width);
            widths.emplace_back (text, stringWidth (font, text));
            return box.withWidth (widths.back().second);
        }

    private:
        const juce::Font font;
        std::vector<std::pair<juce::String, float>> widths;
    };
} // namespace

juce::Rectangle<float> textBounds (const juce::Font& font, const juce::String& text, juce::Rectangle<float> box)
{
    return box.withWidth (stringWidth (font, text));
}

juce::Font barNumberFont (const Assets& assets) { return makeFont (assets, 9.0f); }
juce::Font gainLabelFont (const Assets& assets) { return makeFont (assets, 9.0f); }
juce::Font noteNameFont (const Assets& assets) { return makeFont (assets, 10.0f); }

std::vector<BarNumberLabel> placeBarNumbers (const Assets& assets, const crv::Take& take, const RollMapping& roll,
                                             juce::Rectangle<float> renderingIndicator)
{
    const auto font = barNumberFont (assets);
    PlacedTexts ruler;
    ruler.keep (layout::rulerLegend.rect());
    ruler.keep (renderingIndicator);

    std::vector<BarNumberLabel> labels;
    forEachBeatLine (take.bpm, take.ppq, take.sampleRate, roll.viewStart, roll.viewEnd, [&] (const BeatLine& line)
    {
        if (! line.bar)
            return;
        BarNumberLabel label;
        label.text = juce::String (line.barNumber);
        label.box = layout::barNumberLabel (roll.xOf (line.sample)).rect();
        label.bounds = textBounds (font, label.text, label.box);
        // Drawn past the ruler's end, a number would be cut by the edge of the main area: "14" reads "1".
        if (layout::timeRuler.rect().contains (label.bounds) && ruler.place (label.bounds))
            labels.push_back (std::move (label));
    });
    return labels;
}

std::vector<NoteLabel> placeNoteLabelTexts (const Assets& assets, const std::vector<crv::Note>& notes,
                                            const std::vector<bool>& selected, double sampleRate,
                                            const RollMapping& roll, bool withGains)
{
    const float s = roll.semitoneHeight();
    TextWidths gainWidths (gainLabelFont (assets)), nameWidths (noteNameFont (assets));

    // Every label that could show, whole, in note order.
    std::vector<NoteLabel> labels;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& note = notes[i];
        const auto p = placeNote (note, sampleRate, roll);
        if (! isNoteOnRoll (p))
            continue;
        const bool withName = isFlagSet (selected, i) && s > noteNameMinSemitone;
        // Only a note whose row shows: a label outside the roll would label nothing.
        const float rowTop = p.yc - s * 0.5f, rowBottom = p.yc + s * 0.5f;
        if (! (withGains || withName) || ! (rowBottom > layout::roll.y && rowTop < layout::roll.bottom()))
            continue;

        // A note that starts left of the view is labelled where it comes into view.
        const float xs = std::max (p.xs, RollMapping::left);
        const auto boxes = placeNoteLabels (xs, p.xe, rowTop, rowBottom, withGains, withName);
        if (withGains)
        {
            NoteLabel gain;
            gain.note = i;
            gain.text = gainLabelText (note.gainDb);
            gain.box = boxes.gain;
            gain.bounds = gainWidths.bounds (gain.text, gain.box);
            labels.push_back (std::move (gain));
        }
        if (withName)
        {
            NoteLabel name;
            name.note = i;
            name.isName = true;
            name.text = noteLabelText (note.pitch + note.shift);
            name.box = boxes.name;
            name.bounds = nameWidths.bounds (name.text, name.box);
            labels.push_back (std::move (name));
        }
    }

    // Places a label whole, or a gain label as its number alone, where it lies inside the roll and clears what
    // is drawn and what is kept free; false when neither does. Past the roll's right edge a label would be cut.
    PlacedTexts drawn, keptFree, selectedWhole;
    for (const auto& label : labels)
        if (isFlagSet (selected, label.note))
            selectedWhole.keep (label.bounds);
    const auto place = [&] (NoteLabel& label)
    {
        const auto clears = [&] (juce::Rectangle<float> bounds)
        {
            return layout::roll.rect().contains (bounds) && drawn.clears (bounds) && keptFree.clears (bounds);
        };
        if (! clears (label.bounds))
        {
            if (label.isName)
                return false;
            auto number = gainValueText (notes[label.note].gainDb);
            const auto numberBounds = gainWidths.bounds (number, label.box);
            if (! clears (numberBounds))
                return false;
            label.text = std::move (number);
            label.bounds = numberBounds;
        }
        drawn.keep (label.bounds);
        return true;
    };

    // The selected notes' labels first, from left to right.
    std::vector<bool> shown (labels.size(), false);
    for (size_t k = 0; k < labels.size(); ++k)
        if (isFlagSet (selected, labels[k].note))
            shown[k] = place (labels[k]);
    if (withGains)
    {
        // Then the other notes' gain labels, clear of every selected label's whole room, and last those still
        // missing, in whatever room the selected labels that gave way left free.
        keptFree = selectedWhole;
        for (size_t k = 0; k < labels.size(); ++k)
            if (! isFlagSet (selected, labels[k].note))
                shown[k] = place (labels[k]);
        keptFree = {};
        for (size_t k = 0; k < labels.size(); ++k)
            if (! shown[k] && ! isFlagSet (selected, labels[k].note))
                shown[k] = place (labels[k]);
    }

    size_t kept = 0;
    for (size_t k = 0; k < labels.size(); ++k)
    {
        if (! shown[k])
            continue;
        if (kept != k)
            labels[kept] = std::move (labels[k]);
        ++kept;
    }
    labels.resize (kept);
    return labels;
}
} // namespace crvui
