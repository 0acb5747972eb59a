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
        if (ruler.place (label.bounds))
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

    // Every label that could show, in note order; the selected notes' labels show whatever they meet, so
    // they are placed before the others, which then keep clear of them.
    std::vector<NoteLabel> labels;
    PlacedTexts placed;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& note = notes[i];
        const auto p = placeNote (note, sampleRate, roll);
        if (! isNoteOnRoll (p))
            continue;
        const bool isSelected = isFlagSet (selected, i);
        const bool withName = isSelected && s > noteNameMinSemitone;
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
            if (isSelected)
                placed.keep (gain.bounds);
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
            placed.keep (name.bounds);
            labels.push_back (std::move (name));
        }
    }
    if (! withGains)
        return labels;

    // The other notes' gain labels, from left to right in note order: whole, as the number alone, or not at all.
    size_t kept = 0;
    for (auto& label : labels)
    {
        if (! label.isName && ! isFlagSet (selected, label.note) && ! placed.place (label.bounds))
        {
            auto number = gainValueText (notes[label.note].gainDb);
            const auto numberBounds = gainWidths.bounds (number, label.box);
            if (! placed.place (numberBounds))
                continue;
            label.text = std::move (number);
            label.bounds = numberBounds;
        }
        if (&labels[kept] != &label)
            labels[kept] = std::move (label);
        ++kept;
    }
    labels.resize (kept);
    return labels;
}
} // namespace crvui
