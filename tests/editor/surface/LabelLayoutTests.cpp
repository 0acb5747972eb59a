// Texts of the surface that could land on one another: the labels of a selected note, a note in the roll's
// top row against the ruler, the rendering indicator and the legend against the bar numbers, and the
// knob tooltips against the captions under them. Each case is painted whole, at the smallest, the
// default and the largest window scale, and the pixels that one text changes are compared with the
// pixels that another changes. The bar numbers of long views and the labels of close notes are asked of
// the label layout itself, which the painting draws as it places them.
#include "editor/surface/Content.h"
#include "editor/painting/NoteDrawing.h"
#include "editor/surface/LabelLayouts.h"
#include "editor/surface/RollMapping.h"
#include "editor/surface/SurfaceLayout.h"
#include "engine/model/Status.h"
#include "support/SungTake.h"
#include "support/SurfaceFixture.h"
#include "tools/SurfaceScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
using crvtest::noteBetween;
using crvtest::paintAt;
using Pixels = std::set<std::pair<int, int>>;
namespace layout = crvui::layout;

constexpr float scales[] { 0.6f, 0.8f, 1.0f, 1.5f };

constexpr int64_t takeLength = 480000; // 10 s at 48 kHz
constexpr int64_t noteStart = 96000, noteEnd = 192000;
constexpr float notePitch = 64.0f;

/** The physical pixels wholly inside a logical area that differ between two pictures of the same scale.
    (A pixel across the area's edge also shows what lies beyond it, such as the roll's first row under the
    ruler's last pixel at 60 %.) */
Pixels differingPixels (const juce::Image& a, const juce::Image& b, float scale, juce::Rectangle<float> area)
{
    Pixels result;
    const int x0 = std::max (0, static_cast<int> (std::ceil (area.getX() * scale)));
    const int y0 = std::max (0, static_cast<int> (std::ceil (area.getY() * scale)));
    const int x1 = std::min (a.getWidth(), static_cast<int> (std::floor (area.getRight() * scale)));
    const int y1 = std::min (a.getHeight(), static_cast<int> (std::floor (area.getBottom() * scale)));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                result.insert ({ x, y });
    return result;
}

Pixels differingPixels (const juce::Image& a, const juce::Image& b, float scale, std::initializer_list<juce::Rectangle<float>> areas)
{
    Pixels result;
    for (const auto& area : areas)
    {
        const auto some = differingPixels (a, b, scale, area);
        result.insert (some.begin(), some.end());
    }
    return result;
}

size_t commonPixels (const Pixels& a, const Pixels& b)
{
    size_t n = 0;
    for (const auto& p : a)
        n += b.count (p);
    return n;
}

/** Shows the take with its notes as after an analysis, ready to be painted with its notes. */
void showAnalysed (crvtest::SurfaceFixture& f, std::vector<crv::Note> notes)
{
    f.show (crvtest::takeWithFlatPitch (takeLength, 60.0f), std::move (notes));
    f.processor.captureState.store (crv::CaptureState::ready);
}

std::string traceOf (const char* name, float scale) { return std::string (name) + " at scale " + std::to_string (scale); }

} // namespace

TEST (LabelLayout, LabelsOfASelectedNoteStayApartAndInsideTheRoll)
{
    struct Case
    {
        const char* name;
        bool topRow;
    };
    const Case cases[] { { "a note in the middle of the roll", false }, { "a note in the top row", true } };
    for (const auto& c : cases)
    {
        for (float scale : scales)
        {
            const auto trace = traceOf (c.name, scale);
            crvtest::SurfaceFixture f;
            showAnalysed (f, { noteBetween (noteStart, noteEnd, notePitch) });
            f.setView (0.0, 384000.0, 52.0f, 76.0f);
            if (c.topRow)
                crvscene::putNoteInTopRow (f.surface, f.processor.notes[0]);

            const auto paintWith = [&] (int view, bool selected)
            {
                f.surface.view = view;
                f.surface.selected.assign (1, selected);
                return paintAt (f.surface, scale);
            };
            const auto plain = paintWith (0, false), named = paintWith (0, true);
            const auto gained = paintWith (2, false), both = paintWith (2, true);

            // Nothing of the note reaches into the ruler.
            const auto ruler = layout::timeRuler.rect();
            EXPECT_TRUE (differingPixels (plain, named, scale, ruler).empty()) << trace << ": name label or glow in the ruler";
            EXPECT_TRUE (differingPixels (plain, gained, scale, ruler).empty()) << trace << ": gain label in the ruler";
            EXPECT_TRUE (differingPixels (plain, both, scale, ruler).empty()) << trace << ": labels in the ruler";

            // The labels are looked for in the roll above and below the note's row, clear of the glow.
            const crvui::RollMapping roll { f.surface.viewStart, f.surface.viewEnd, f.surface.pitchLow, f.surface.pitchHigh };
            const float rowTop = roll.yOf (notePitch + 1.0f), rowBottom = roll.yOf (notePitch);
            const float glowReach = 6.0f;
            const float x = roll.xOf (static_cast<double> (noteStart)) - 4.0f;
            const juce::Rectangle<float> above (x, layout::roll.y, 160.0f, std::max (0.0f, rowTop - glowReach - layout::roll.y));
            const juce::Rectangle<float> below (x, rowBottom + glowReach, 160.0f, layout::roll.bottom() - rowBottom - glowReach);

            const auto nameAlone = differingPixels (plain, named, scale, { above, below });
            const auto gainPixels = differingPixels (plain, gained, scale, { above, below });
            const auto namePixels = differingPixels (gained, both, scale, { above, below });
            EXPECT_FALSE (nameAlone.empty()) << trace << ": the name label shows in the roll";
            EXPECT_FALSE (gainPixels.empty()) << trace << ": the gain label shows in the roll";
            EXPECT_FALSE (namePixels.empty()) << trace << ": the name label shows beside the gain label";
            EXPECT_EQ (commonPixels (gainPixels, namePixels), 0u) << trace << ": the name label is drawn over the gain label";
        }
    }
}

TEST (LabelLayout, RenderingIndicatorAndLegendHaveTheRulerToThemselves)
{
    crvtest::SurfaceFixture f;
    showAnalysed (f, {});
    // 120 BPM at 48 kHz: a bar every 96000 samples, so 3.68 million samples put a bar number every 30 units.
    f.setView (0.0, 3680000.0, 52.0f, 76.0f);
    crvscene::showRendering (f.processor, f.surface);

    // The ruler without a take has no bar numbers: the indicator and the legend alone.
    const auto shownTake = f.surface.take;
    for (float scale : scales)
    {
        const auto trace = traceOf ("ruler", scale);
        f.surface.take = shownTake;
        const auto withBars = paintAt (f.surface, scale);
        f.surface.take = nullptr;
        const auto withoutBars = paintAt (f.surface, scale);

        const auto ruler = layout::timeRuler;
        EXPECT_FALSE (differingPixels (withBars, withoutBars, scale, { ruler.x, ruler.y, 700.0f, ruler.h }).empty())
            << trace << ": bar numbers show left of the legend";
        const auto legend = layout::rulerLegend;
        EXPECT_TRUE (differingPixels (withBars, withoutBars, scale, legend.rect()).empty()) << trace << ": a bar number in the legend";
        // From the left end of the indicator's text to the ruler's right end.
        const juce::Rectangle<float> indicator (1170.0f, ruler.y, ruler.right() - 1170.0f, ruler.h);
        EXPECT_TRUE (differingPixels (withBars, withoutBars, scale, indicator).empty()) << trace << ": a bar number under PROCESANDO";
    }
    f.surface.take = shownTake;
}

TEST (LabelLayout, KnobTooltipsLeaveTheCaptionsAlone)
{
    crvtest::SurfaceFixture f;
    showAnalysed (f, { noteBetween (48000, 96000, 60.0f), noteBetween (144000, 192000, 62.0f), noteBetween (240000, 288000, 64.0f) });
    f.select ({ 0, 1, 2 }); // the caption reads 3 NOTAS ELEGIDAS
    for (float scale : scales)
    {
        f.surface.hoverZone = -1;
        const auto without = paintAt (f.surface, scale);
        for (int k = 0; k < layout::knobCount; ++k)
        {
            const auto trace = traceOf ("knob", scale) + " " + std::to_string (k);
            crvscene::hoverKnob (f.surface, k);
            const auto with = paintAt (f.surface, scale);
            const auto centre = layout::knobCentre (k);
            EXPECT_FALSE (differingPixels (without, with, scale, juce::Rectangle<float> (centre.x - 80.0f, centre.y + 40.0f, 160.0f, 50.0f)).empty())
                << trace << ": the tooltip shows";
            EXPECT_TRUE (differingPixels (without, with, scale, layout::selectionCaption.rect()).empty())
                << trace << ": the tooltip covers the selection caption";
            for (int j = 0; j < layout::knobCount; ++j)
                EXPECT_TRUE (differingPixels (without, with, scale, layout::art::knobCaption (j).rect()).empty())
                    << trace << ": the tooltip covers the caption of knob " << j;
        }
    }
}

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double samplesPerBar = 4.0 * 60.0 / 120.0 * sampleRate; // 4/4 at the takes' 120 BPM

std::string boxText (juce::Rectangle<float> r) { return r.toString().toStdString(); }
} // namespace

TEST (LabelLayout, BarNumbersClearOneAnotherAndTheLegend)
{
    struct Case
    {
        const char* name;
        double seconds;      // the take, viewed whole
        double viewSeconds;  // 0: the whole take
        bool everyBar;       // bars lie far enough apart for every number to show
    };
    const Case cases[] {
        { "a 6-minute take viewed whole", 360.0, 0.0, false },
        { "a 3-minute take viewed whole", 180.0, 0.0, false },
        { "a 2-minute take viewed whole", 120.0, 0.0, false },
        { "12 seconds, as a new take is fitted", 360.0, 12.0, true },
        { "a minute", 360.0, 60.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        crv::Take take; // recorded at 120 BPM from the song's start; the grid reads nothing else
        take.sampleRate = sampleRate;
        take.bpm = 120.0;
        take.ppq = 0.0;
        const crvui::RollMapping roll { 0.0, (c.viewSeconds > 0.0 ? c.viewSeconds : c.seconds) * sampleRate, 52.0f, 76.0f };

        const auto labels = crvui::placeBarNumbers (*crvui::getSharedAssets(), take, roll, {});
        ASSERT_FALSE (labels.empty());
        EXPECT_EQ (labels.front().text, "1") << "the first bar is numbered";
        const auto legend = layout::rulerLegend.rect();
        const float barSpacing = static_cast<float> (samplesPerBar / (roll.viewEnd - roll.viewStart) * static_cast<double> (layout::roll.w));
        for (size_t i = 0; i < labels.size(); ++i)
        {
            const auto& label = labels[i];
            EXPECT_TRUE (crvui::clearsText (label.bounds, legend)) << "bar " << label.text << " at " << boxText (label.bounds) << " meets the legend";
            EXPECT_GT (label.bounds.getWidth(), 0.0f) << "bar " << label.text;
            EXPECT_EQ (label.bounds.getX(), label.box.getX()) << "bar " << label.text;
            for (size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_TRUE (crvui::clearsText (label.bounds, labels[j].bounds))
                    << "bars " << label.text << " and " << labels[j].text << " at " << boxText (label.bounds) << " and " << boxText (labels[j].bounds);
            if (i + 1 < labels.size())
            {
                const auto& next = labels[i + 1];
                const int step = next.text.getIntValue() - label.text.getIntValue();
                EXPECT_GE (step, 1) << "bar " << label.text << ": numbers in order";
                if (c.everyBar)
                {
                    EXPECT_TRUE (step == 1 || legend.intersects (juce::Rectangle<float> (label.bounds.getX(), legend.getY(), next.bounds.getX() - label.bounds.getX(), 1.0f)))
                        << "bar " << label.text << " is followed by bar " << next.text;
                }
                else if (next.bounds.getX() < legend.getX() || label.bounds.getX() > legend.getRight())
                {
                    // The next number shown is the first that clears this one: the bar before it did not.
                    EXPECT_LT (next.box.getX() - barSpacing, label.bounds.getRight() + crvui::textClearance)
                        << "bar " << label.text << " is followed by bar " << next.text << " although an earlier one had room";
                }
            }
        }
        if (! c.everyBar)
        {
            EXPECT_LT (labels.size(), static_cast<size_t> (c.seconds * sampleRate / samplesPerBar)) << "some bars go unnumbered";
        }
    }
}

TEST (LabelLayout, NoteLabelsClearOneAnotherAndTheSelectedNotesShowTheirs)
{
    // A row of notes of one pitch, starting `spacing` units apart at the default 12-second view.
    constexpr double viewSamples = 12.0 * sampleRate;
    const auto samplesPerUnit = viewSamples / static_cast<double> (layout::roll.w);
    struct Case
    {
        const char* name;
        float spacing;        // units between note starts
        int noteCount;
        int selectedNote;     // -1: none
        double viewStart;     // samples
        bool volumeView;
    };
    const Case cases[] {
        { "a dense row in the volume view", 20.0f, 40, -1, 0.0, true },
        { "a very dense row in the volume view", 8.0f, 100, -1, 0.0, true },
        { "a dense row with a note selected in its middle", 20.0f, 40, 17, 0.0, true },
        { "a row just wide enough for whole labels", 45.0f, 20, -1, 0.0, true },
        { "a selected note starting before the view, volume view", 400.0f, 3, 0, 200.0 * samplesPerUnit, true },
        { "a selected note starting before the view, notes view", 400.0f, 3, 0, 200.0 * samplesPerUnit, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<crv::Note> notes;
        for (int i = 0; i < c.noteCount; ++i)
        {
            const auto start = static_cast<int64_t> (i * static_cast<double> (c.spacing) * samplesPerUnit) + 4800;
            auto note = noteBetween (start, start + static_cast<int64_t> (0.8 * static_cast<double> (c.spacing) * samplesPerUnit), notePitch);
            note.gainDb = -1.5f * static_cast<float> (i % 3);
            notes.push_back (note);
        }
        std::vector<bool> selected (notes.size(), false);
        if (c.selectedNote >= 0)
            selected[static_cast<size_t> (c.selectedNote)] = true;
        const crvui::RollMapping roll { c.viewStart, c.viewStart + viewSamples, 52.0f, 76.0f };
        const auto assets = crvui::getSharedAssets();

        const auto labels = crvui::placeNoteLabelTexts (*assets, notes, selected, sampleRate, roll, c.volumeView);
        for (size_t i = 0; i < labels.size(); ++i)
        {
            EXPECT_TRUE (layout::roll.rect().contains (labels[i].bounds.getTopLeft())) << "note " << labels[i].note << " labelled off the roll";
            for (size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE (labels[i].bounds.intersects (labels[j].bounds))
                    << "labels of notes " << labels[i].note << " and " << labels[j].note << ": " << labels[i].text << " at "
                    << boxText (labels[i].bounds) << ", " << labels[j].text << " at " << boxText (labels[j].bounds);
        }

        const auto labelOf = [&labels] (size_t note, bool isName) -> const crvui::NoteLabel*
        {
            for (const auto& label : labels)
                if (label.note == note && label.isName == isName)
                    return &label;
            return nullptr;
        };
        if (c.selectedNote >= 0)
        {
            // Whole, at the start of the note's visible part.
            const auto& note = notes[static_cast<size_t> (c.selectedNote)];
            const float visibleStart = std::max (roll.xOf (static_cast<double> (note.start)), layout::roll.x);
            const auto* name = labelOf (static_cast<size_t> (c.selectedNote), true);
            ASSERT_NE (name, nullptr) << "the selected note's name";
            EXPECT_EQ (name->text, crvui::noteLabelText (note.pitch));
            EXPECT_FLOAT_EQ (name->box.getX(), visibleStart + 2.0f);
            const auto* gain = labelOf (static_cast<size_t> (c.selectedNote), false);
            if (c.volumeView)
            {
                ASSERT_NE (gain, nullptr) << "the selected note's gain";
                EXPECT_EQ (gain->text, crvui::gainLabelText (note.gainDb));
                EXPECT_FLOAT_EQ (gain->box.getX(), visibleStart);
            }
            else
                EXPECT_EQ (gain, nullptr) << "a gain label outside the volume view";
        }
        if (! c.volumeView)
            continue;

        // Every other note shows its whole label or its number alone, unless neither would clear the labels shown.
        const auto gainFont = crvui::gainLabelFont (*assets);
        size_t shown = 0, others = 0;
        for (size_t i = 0; i < notes.size(); ++i)
        {
            if (selected[i])
                continue;
            const auto p = crvui::placeNote (notes[i], sampleRate, roll);
            if (! crvui::isNoteOnRoll (p))
                continue;
            ++others;
            const float rowTop = p.yc - roll.semitoneHeight() * 0.5f;
            const auto box = crvui::placeNoteLabels (std::max (p.xs, layout::roll.x), p.xe, rowTop, rowTop + roll.semitoneHeight(), true, false).gain;
            if (const auto* gain = labelOf (i, false))
            {
                ++shown;
                EXPECT_TRUE (gain->text == crvui::gainLabelText (notes[i].gainDb) || gain->text == crvui::gainValueText (notes[i].gainDb))
                    << "note " << i << " reads " << gain->text;
                EXPECT_EQ (gain->box, box) << "note " << i;
                continue;
            }
            for (const auto& text : { crvui::gainLabelText (notes[i].gainDb), crvui::gainValueText (notes[i].gainDb) })
            {
                const auto bounds = crvui::textBounds (gainFont, text, box);
                EXPECT_TRUE (std::any_of (labels.begin(), labels.end(), [&] (const crvui::NoteLabel& l) { return ! crvui::clearsText (bounds, l.bounds); }))
                    << "note " << i << " shows no label although " << text << " had room";
            }
        }
        EXPECT_GT (shown, 0u);
        if (c.spacing >= 45.0f)
        {
            EXPECT_EQ (shown, others) << "every note labelled";
        }
    }
}

namespace
{
/** The notes' labels as a candidate before placing: where its whole text and its number alone would go. */
struct LabelCandidate
{
    size_t note;
    bool isName;
    juce::String whole, number; // number: empty for a name label, which has no shorter form
    juce::Rectangle<float> box;
};

/** Every label that the notes could show over the roll, whole, in note order. */
std::vector<LabelCandidate> labelCandidates (const std::vector<crv::Note>& notes, const std::vector<bool>& selected,
                                             const crvui::RollMapping& roll, bool withGains)
{
    const float s = roll.semitoneHeight();
    std::vector<LabelCandidate> result;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto p = crvui::placeNote (notes[i], sampleRate, roll);
        const float rowTop = p.yc - s * 0.5f;
        if (! crvui::isNoteOnRoll (p) || ! (rowTop + s > layout::roll.y && rowTop < layout::roll.bottom()))
            continue;
        const bool withName = selected[i] && s > 10.0f;
        if (! (withGains || withName))
            continue;
        const auto boxes = crvui::placeNoteLabels (std::max (p.xs, layout::roll.x), p.xe, rowTop, rowTop + s, withGains, withName);
        if (withGains)
            result.push_back ({ i, false, crvui::gainLabelText (notes[i].gainDb), crvui::gainValueText (notes[i].gainDb), boxes.gain });
        if (withName)
            result.push_back ({ i, true, crvui::noteLabelText (notes[i].pitch + notes[i].shift), {}, boxes.name });
    }
    return result;
}
} // namespace

TEST (LabelLayout, SelectedNotesLabelsClearOneAnotherAndComeFirst)
{
    struct Case
    {
        const char* name;
        bool wholeTake;  // a 6-minute take viewed whole, every note selected (Ctrl+A); else a dense row, every 2nd note selected
        bool volumeView;
    };
    const Case cases[] {
        { "a 6-minute take viewed whole, every note selected, volume view", true, true },
        { "a 6-minute take viewed whole, every note selected, notes view", true, false },
        { "a dense row with every 2nd note selected, volume view", false, true },
        { "a dense row with every 2nd note selected, notes view", false, false },
    };
    const auto assets = crvui::getSharedAssets();
    const auto gainFont = crvui::gainLabelFont (*assets), nameFont = crvui::noteNameFont (*assets);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<crv::Note> notes;
        std::vector<bool> selected;
        crvui::RollMapping roll { 0.0, 1.0, 52.0f, 76.0f };
        if (c.wholeTake)
        {
            // Syllabic singing, 3 notes a second, in the pitch range that the surface fits to the notes.
            auto sung = crvtest::makeSungTake (360.0, 1080, sampleRate, false);
            for (size_t i = 0; i < sung.notes.size(); ++i)
                sung.notes[i].gainDb = -1.5f * static_cast<float> (i % 3);
            crvtest::SurfaceFixture f;
            const auto length = static_cast<double> (sung.take->audio.size());
            f.show (sung.take, sung.notes);
            roll = { 0.0, length, f.surface.pitchLow, f.surface.pitchHigh };
            notes = sung.notes;
            selected.assign (notes.size(), true);
        }
        else
        {
            constexpr double viewSamples = 12.0 * sampleRate;
            const auto samplesPerUnit = viewSamples / static_cast<double> (layout::roll.w);
            for (int i = 0; i < 40; ++i)
            {
                const auto start = static_cast<int64_t> (i * 12.0 * samplesPerUnit) + 4800; // 12 units apart
                auto note = noteBetween (start, start + static_cast<int64_t> (10.0 * samplesPerUnit), notePitch);
                note.gainDb = -1.5f * static_cast<float> (i % 3);
                notes.push_back (note);
                selected.push_back (i % 2 == 0);
            }
            roll = { 0.0, viewSamples, 52.0f, 76.0f };
        }
        ASSERT_GT (roll.semitoneHeight(), 10.0f) << "selected notes show their names";

        const auto labels = crvui::placeNoteLabelTexts (*assets, notes, selected, sampleRate, roll, c.volumeView);
        ASSERT_FALSE (labels.empty());

        // No two drawn labels overprint (nor stand closer than texts of the surface do).
        size_t overprints = 0;
        for (size_t i = 0; i < labels.size(); ++i)
            for (size_t j = i + 1; j < labels.size(); ++j)
                if (! crvui::clearsText (labels[i].bounds, labels[j].bounds) && ++overprints <= 5)
                    ADD_FAILURE() << "labels of notes " << labels[i].note << " and " << labels[j].note << ": " << labels[i].text
                                  << " at " << boxText (labels[i].bounds) << ", " << labels[j].text << " at " << boxText (labels[j].bounds);
        EXPECT_EQ (overprints, 0u) << "pairs of labels that overprint, of " << labels.size() << " labels";
        for (const auto& label : labels)
            EXPECT_TRUE (layout::roll.rect().contains (label.bounds)) << "note " << label.note << ": " << label.text << " at "
                                                                     << boxText (label.bounds) << " is cut by the roll's edge";

        // Each candidate shows whole where it clears the labels placed before it; otherwise as its number, or
        // not at all. A selected note's label gives way only to another selected note's label.
        const auto shownOf = [&labels] (const LabelCandidate& candidate) -> const crvui::NoteLabel*
        {
            for (const auto& label : labels)
                if (label.note == candidate.note && label.isName == candidate.isName)
                    return &label;
            return nullptr;
        };
        const auto blockers = [&] (const juce::Rectangle<float>& bounds, size_t note)
        {
            std::vector<const crvui::NoteLabel*> result;
            for (const auto& label : labels)
                if (label.note != note && ! crvui::clearsText (bounds, label.bounds))
                    result.push_back (&label);
            return result;
        };
        size_t wholeShown = 0, selectedShown = 0;
        for (const auto& candidate : labelCandidates (notes, selected, roll, c.volumeView))
        {
            const auto& font = candidate.isName ? nameFont : gainFont;
            const auto* shown = shownOf (candidate);
            const bool isSelected = selected[candidate.note];
            if (shown != nullptr)
            {
                EXPECT_EQ (shown->box, candidate.box) << "note " << candidate.note;
                EXPECT_TRUE (shown->text == candidate.whole || (candidate.number.isNotEmpty() && shown->text == candidate.number))
                    << "note " << candidate.note << " reads " << shown->text;
                wholeShown += shown->text == candidate.whole ? 1 : 0;
                selectedShown += isSelected ? 1 : 0;
                if (shown->text == candidate.whole)
                    continue;
            }
            // Not whole: the whole text, and without a label also the number, reaches out of the roll or meets a
            // label that shows.
            juce::StringArray tried { candidate.whole };
            if (shown == nullptr && candidate.number.isNotEmpty())
                tried.add (candidate.number);
            for (const auto& text : tried)
            {
                const auto bounds = crvui::textBounds (font, text, candidate.box);
                const auto inTheWay = blockers (bounds, candidate.note);
                EXPECT_TRUE (! inTheWay.empty() || ! layout::roll.rect().contains (bounds))
                    << "note " << candidate.note << " does not show " << text << " although it had room";
                if (isSelected && ! inTheWay.empty())
                {
                    EXPECT_TRUE (std::any_of (inTheWay.begin(), inTheWay.end(), [&selected] (const crvui::NoteLabel* other) { return selected[other->note]; }))
                        << "selected note " << candidate.note << " gives way to note " << inTheWay.front()->note << ", which is not selected";
                }
            }
        }
        EXPECT_GT (wholeShown, 10u) << "labels show along the roll";
        EXPECT_GT (selectedShown, 10u) << "selected notes show labels";
    }
}

TEST (LabelLayout, BarNumbersAtTheRulersRightEndShowWholeOrNotAtAll)
{
    struct Case
    {
        double fromSeconds, toSeconds;
        int lastBarShown; // the number of the last bar whose number shows
    };
    // 120 BPM from the song's start: bar b starts at 2 (b - 1) seconds, bar 14 at 26 s.
    const Case cases[] {
        { 14.06, 26.06, 13 }, // bar 14's line 6 units before the roll's right edge: its number cannot show whole
        { 14.0, 26.0, 13 },   // bar 14's line on the roll's right edge
        { 14.2, 26.2, 14 },   // room enough for "14"
        { 14.0, 25.9, 13 },   // bar 14 beyond the view
    };
    crv::Take take;
    take.sampleRate = sampleRate;
    take.bpm = 120.0;
    take.ppq = 0.0;
    const auto ruler = layout::timeRuler.rect();
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("view " + std::to_string (c.fromSeconds) + " to " + std::to_string (c.toSeconds) + " s");
        const crvui::RollMapping roll { c.fromSeconds * sampleRate, c.toSeconds * sampleRate, 52.0f, 76.0f };
        const auto labels = crvui::placeBarNumbers (*crvui::getSharedAssets(), take, roll, {});
        ASSERT_FALSE (labels.empty());
        for (const auto& label : labels)
            EXPECT_TRUE (ruler.contains (label.bounds)) << "bar " << label.text << " at " << boxText (label.bounds) << " reaches out of the ruler";
        EXPECT_EQ (labels.back().text, juce::String (c.lastBarShown)) << "the last bar number shown";
    }
}

TEST (LabelLayout, LabelsThatClearedEveryOtherKeepTheirPlace)
{
    // Where the selected notes' labels all showed whatever they met, and the other notes' gain labels went
    // whole, as their number, or not at all around them, a label that stood whole inside the roll, clear of
    // every other, still shows there, as it read.
    struct Case
    {
        const char* name;
        double spacing; // units between note starts at a 12-second view; 0: a 6-minute take viewed whole
        int selectEvery; // every n-th note selected; 1: all of them (Ctrl+A)
        bool volumeView;
    };
    const Case cases[] {
        { "a 6-minute take viewed whole, every note selected, volume view", 0.0, 1, true },
        { "a 6-minute take viewed whole, every note selected, notes view", 0.0, 1, false },
        { "a 6-minute take viewed whole, every 5th note selected, volume view", 0.0, 5, true },
        { "a dense row, every 2nd note selected, volume view", 12.0, 2, true },
        { "a dense row, every 3rd note selected, volume view", 16.0, 3, true },
        { "a sparse row, every 2nd note selected, volume view", 45.0, 2, true },
    };
    const auto assets = crvui::getSharedAssets();
    const auto gainFont = crvui::gainLabelFont (*assets);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<crv::Note> notes;
        crvui::RollMapping roll { 0.0, 12.0 * sampleRate, 52.0f, 76.0f };
        if (c.spacing <= 0.0)
        {
            auto sung = crvtest::makeSungTake (360.0, 1080, sampleRate, false);
            crvtest::SurfaceFixture f;
            f.show (sung.take, sung.notes);
            roll = { 0.0, static_cast<double> (sung.take->audio.size()), f.surface.pitchLow, f.surface.pitchHigh };
            notes = sung.notes;
        }
        else
        {
            const auto samplesPerUnit = roll.viewEnd / static_cast<double> (layout::roll.w);
            for (int i = 0; i < 60; ++i)
            {
                const auto start = static_cast<int64_t> (i * c.spacing * samplesPerUnit) + 4800;
                notes.push_back (noteBetween (start, start + static_cast<int64_t> (0.8 * c.spacing * samplesPerUnit), notePitch));
            }
        }
        std::vector<bool> selected (notes.size(), false);
        for (size_t i = 0; i < notes.size(); ++i)
        {
            notes[i].gainDb = -1.5f * static_cast<float> (i % 3);
            selected[i] = i % static_cast<size_t> (c.selectEvery) == 0;
        }

        // The labels as that rule placed them.
        const auto candidates = labelCandidates (notes, selected, roll, c.volumeView);
        std::vector<crvui::NoteLabel> before;
        crvui::PlacedTexts placed;
        for (const auto& candidate : candidates)
            if (selected[candidate.note])
            {
                const auto& font = candidate.isName ? crvui::noteNameFont (*assets) : gainFont;
                before.push_back ({ candidate.note, candidate.isName, candidate.whole, candidate.box,
                                    crvui::textBounds (font, candidate.whole, candidate.box) });
                placed.keep (before.back().bounds);
            }
        for (const auto& candidate : candidates)
        {
            if (selected[candidate.note])
                continue;
            for (const auto& text : { candidate.whole, candidate.number })
            {
                const auto bounds = crvui::textBounds (gainFont, text, candidate.box);
                if (placed.place (bounds))
                {
                    before.push_back ({ candidate.note, false, text, candidate.box, bounds });
                    break;
                }
            }
        }

        const auto labels = crvui::placeNoteLabelTexts (*assets, notes, selected, sampleRate, roll, c.volumeView);
        size_t stoodClear = 0;
        for (const auto& old : before)
        {
            const bool clear = layout::roll.rect().contains (old.bounds)
                            && std::all_of (before.begin(), before.end(), [&old] (const crvui::NoteLabel& other)
                                            { return &other == &old || crvui::clearsText (old.bounds, other.bounds); });
            if (! clear)
                continue;
            ++stoodClear;
            EXPECT_TRUE (std::any_of (labels.begin(), labels.end(), [&old] (const crvui::NoteLabel& label)
                                      { return label.note == old.note && label.isName == old.isName && label.text == old.text && label.box == old.box; }))
                << "note " << old.note << " no longer shows " << old.text << " at " << boxText (old.bounds);
        }
        EXPECT_GT (stoodClear, 0u);
    }
}
