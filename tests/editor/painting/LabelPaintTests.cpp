// Texts of the roll as the painted surface shows them where they crowd: the ruler's bar numbers of a long
// take viewed whole, the gain labels of a row of close notes in the volume view, the labels of a selected
// note that starts left of the view, and labels with later notes' bodies and curves under them. Painted at
// the smallest, the default and the largest window scale; the pixels that the texts change are found by
// painting again without them.
#include "editor/surface/Content.h"
#include "editor/painting/NoteDrawing.h"
#include "editor/painting/Palette.h"
#include "editor/surface/LabelLayouts.h"
#include "editor/surface/RollMapping.h"
#include "editor/surface/SurfaceLayout.h"
#include "engine/model/Status.h"
#include "support/SurfaceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using crvtest::noteBetween;
using crvtest::paintAt;
namespace layout = crvui::layout;

constexpr float scales[] { 0.6f, 1.0f, 1.5f };
constexpr double sampleRate = 48000.0;

/** The stretches of physical pixel columns, in logical units, where two pictures differ in the rows wholly
    inside a logical area: one stretch per run of neighbouring columns. */
std::vector<juce::Range<float>> inkedStretches (const juce::Image& a, const juce::Image& b, float scale, juce::Rectangle<float> area)
{
    const int x0 = std::max (0, static_cast<int> (std::ceil (area.getX() * scale)));
    const int y0 = std::max (0, static_cast<int> (std::ceil (area.getY() * scale)));
    const int x1 = std::min (a.getWidth(), static_cast<int> (std::floor (area.getRight() * scale)));
    const int y1 = std::min (a.getHeight(), static_cast<int> (std::floor (area.getBottom() * scale)));
    std::vector<juce::Range<float>> stretches;
    int runStart = -1;
    for (int x = x0; x <= x1; ++x)
    {
        bool inked = false;
        for (int y = y0; x < x1 && y < y1 && ! inked; ++y)
            inked = a.getPixelAt (x, y) != b.getPixelAt (x, y);
        if (inked && runStart < 0)
            runStart = x;
        if (! inked && runStart >= 0)
        {
            stretches.push_back ({ static_cast<float> (runStart) / scale, static_cast<float> (x) / scale });
            runStart = -1;
        }
    }
    return stretches;
}

float longest (const std::vector<juce::Range<float>>& stretches)
{
    float result = 0.0f;
    for (const auto& s : stretches)
        result = std::max (result, s.getLength());
    return result;
}

std::string traceOf (const char* name, float scale) { return std::string (name) + " at scale " + std::to_string (scale); }

/** How far a pixel lies from a colour: the largest difference of its red, green and blue. */
int distanceTo (juce::Colour pixel, juce::Colour colour)
{
    return std::max ({ std::abs (pixel.getRed() - colour.getRed()), std::abs (pixel.getGreen() - colour.getGreen()),
                       std::abs (pixel.getBlue() - colour.getBlue()) });
}

/** The physical pixels wholly inside a logical area. */
template <typename Visit>
void forEachPixelIn (juce::Rectangle<float> area, float scale, const juce::Image& image, Visit visit)
{
    const int x0 = std::max (0, static_cast<int> (std::ceil (area.getX() * scale)));
    const int y0 = std::max (0, static_cast<int> (std::ceil (area.getY() * scale)));
    const int x1 = std::min (image.getWidth(), static_cast<int> (std::floor (area.getRight() * scale)));
    const int y1 = std::min (image.getHeight(), static_cast<int> (std::floor (area.getBottom() * scale)));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            visit (x, y);
}
} // namespace

TEST (LabelPaint, BarNumbersOfALongTakeViewedWholeStandApart)
{
    struct Case
    {
        const char* name;
        double seconds;
    };
    // 120 BPM: a 6-minute take has 180 bars over the roll's 1150 units, a 3-minute one 90.
    const Case cases[] { { "a 6-minute take viewed whole", 360.0 }, { "a 3-minute take viewed whole", 180.0 } };
    for (const auto& c : cases)
    {
        crvtest::SurfaceFixture f;
        const auto length = static_cast<int64_t> (c.seconds * sampleRate);
        f.show (crvtest::takeWithFlatPitch (length, -1.0f), {});
        f.processor.captureState.store (crv::CaptureState::ready);
        f.setView (0.0, static_cast<double> (length), 52.0f, 76.0f);
        const auto shownTake = f.surface.take;
        ASSERT_NE (shownTake, nullptr);
        for (float scale : scales)
        {
            const auto trace = traceOf (c.name, scale);
            f.surface.take = shownTake;
            const auto withBars = paintAt (f.surface, scale);
            f.surface.take = nullptr; // the ruler without bar numbers
            const auto withoutBars = paintAt (f.surface, scale);
            f.surface.take = shownTake;

            // Each number stands alone: a stretch of ink no wider than the widest number ("180", some 16
            // units), with blank columns on both sides.
            const juce::Rectangle<float> numbers (layout::roll.x, 144.0f, layout::rulerLegend.x - layout::roll.x, 16.0f);
            const auto stretches = inkedStretches (withBars, withoutBars, scale, numbers);
            EXPECT_LE (longest (stretches), 20.0f) << trace << ": bar numbers run into one another";
            EXPECT_GE (stretches.size(), 20u) << trace << ": bar numbers show along the ruler";
            const juce::Rectangle<float> afterLegend (layout::rulerLegend.right(), 144.0f, layout::roll.right() - layout::rulerLegend.right(), 16.0f);
            const auto stretchesAfter = inkedStretches (withBars, withoutBars, scale, afterLegend);
            EXPECT_LE (longest (stretchesAfter), 20.0f) << trace << ": bar numbers right of the legend run into one another";
            EXPECT_GE (stretchesAfter.size(), 5u) << trace << ": bar numbers show right of the legend";
        }
    }
}

TEST (LabelPaint, GainLabelsOfCloseNotesStandApart)
{
    // Quick syllables on one pitch at the default 12-second view, so close that every label would run
    // into the next ones.
    constexpr double viewSamples = 12.0 * sampleRate;
    const double samplesPerUnit = viewSamples / static_cast<double> (layout::roll.w);
    constexpr float pitch = 64.0f;
    struct Case
    {
        const char* name;
        double spacing; // units between note starts
        int selected;   // -1: none
    };
    const Case cases[] { { "notes 12 units apart", 12.0, -1 }, { "notes 16 units apart, one selected", 16.0, 20 } };
    for (const auto& c : cases)
    {
        std::vector<crv::Note> notes;
        for (int i = 0; i < 60; ++i)
        {
            const auto start = static_cast<int64_t> (4800.0 + i * c.spacing * samplesPerUnit);
            auto note = noteBetween (start, start + static_cast<int64_t> (0.8 * c.spacing * samplesPerUnit), pitch);
            note.gainDb = -1.5f * static_cast<float> (i % 3);
            notes.push_back (note);
        }
        crvtest::SurfaceFixture f;
        f.show (crvtest::takeWithFlatPitch (static_cast<int64_t> (viewSamples), -1.0f), std::move (notes));
        f.processor.captureState.store (crv::CaptureState::ready);
        f.setView (0.0, viewSamples, 52.0f, 76.0f);
        if (c.selected >= 0)
            f.select ({ c.selected });
        const crvui::RollMapping roll { f.surface.viewStart, f.surface.viewEnd, f.surface.pitchLow, f.surface.pitchHigh };
        const float rowTop = roll.yOf (pitch + 1.0f);

        for (float scale : scales)
        {
            const auto trace = traceOf (c.name, scale);
            f.surface.view = 0;
            const auto plain = paintAt (f.surface, scale);
            f.surface.view = 2;
            const auto withGains = paintAt (f.surface, scale);

            // The gain labels' line, 15 units above the row; a label is about 7 characters of 9-unit mono.
            const juce::Rectangle<float> labelLine (layout::roll.x, rowTop - 15.0f, layout::roll.w, 13.0f);
            const auto stretches = inkedStretches (plain, withGains, scale, labelLine);
            EXPECT_LE (longest (stretches), 45.0f) << trace << ": gain labels run into one another";
            EXPECT_GE (stretches.size(), 10u) << trace << ": gain labels show along the row";
        }
    }
}

TEST (LabelPaint, SelectedNoteStartingLeftOfTheViewIsLabelledWhereItComesIntoView)
{
    constexpr float pitch = 64.0f;
    crvtest::SurfaceFixture f;
    f.show (crvtest::takeWithFlatPitch (static_cast<int64_t> (20.0 * sampleRate), -1.0f),
            { noteBetween (48000, 240000, pitch), noteBetween (480000, 528000, pitch) });
    f.processor.captureState.store (crv::CaptureState::ready);
    // Zoomed in to 2 seconds from 2 seconds into the take: the note started a second before the view.
    f.setView (96000.0, 192000.0, 52.0f, 76.0f);
    const crvui::RollMapping roll { f.surface.viewStart, f.surface.viewEnd, f.surface.pitchLow, f.surface.pitchHigh };
    const float rowTop = roll.yOf (pitch + 1.0f);
    for (float scale : scales)
    {
        f.surface.view = 0;
        f.select ({});
        const auto bare = paintAt (f.surface, scale); // no label at all
        for (int view : { 0, 2 })
        {
            const auto trace = traceOf (view == 2 ? "volume view" : "notes view", scale);
            f.surface.view = view;
            f.select ({});
            const auto unselected = paintAt (f.surface, scale);
            f.select ({ 0 });
            const auto selected = paintAt (f.surface, scale);

            // Above the glow of the note, at the roll's left edge: the name label, stacked above the gain label
            // in the volume view, which the unselected note does not have.
            const juce::Rectangle<float> nameLine (layout::roll.x, rowTop - (view == 2 ? 30.0f : 16.0f), 80.0f, 14.0f);
            EXPECT_FALSE (inkedStretches (unselected, selected, scale, nameLine).empty()) << trace << ": the name label shows";
            if (view == 2)
            {
                const juce::Rectangle<float> gainLine (layout::roll.x, rowTop - 15.0f, 80.0f, 13.0f);
                EXPECT_FALSE (inkedStretches (bare, selected, scale, gainLine).empty()) << trace << ": the gain label shows";
            }
        }
    }
}

TEST (LabelPaint, NoBarNumberIsCutAtTheRulersRightEnd)
{
    // 120 BPM from the song's start, viewed from 14.06 to 26.06 s: bar 14's line stands 6 units before the
    // roll's right edge, bar 13's two seconds (some 192 units) before it.
    crvtest::SurfaceFixture f;
    const auto length = static_cast<int64_t> (60.0 * sampleRate);
    f.show (crvtest::takeWithFlatPitch (length, -1.0f), {});
    f.processor.captureState.store (crv::CaptureState::ready);
    f.setView (14.06 * sampleRate, 26.06 * sampleRate, 52.0f, 76.0f);
    const auto shownTake = f.surface.take;
    ASSERT_NE (shownTake, nullptr);
    for (float scale : scales)
    {
        const auto trace = traceOf ("the ruler's right end", scale);
        f.surface.take = shownTake;
        const auto withBars = paintAt (f.surface, scale);
        f.surface.take = nullptr;
        const auto withoutBars = paintAt (f.surface, scale);
        f.surface.take = shownTake;

        const float bar14 = layout::roll.x + static_cast<float> ((26.0 - 14.06) / 12.0) * layout::roll.w;
        const juce::Rectangle<float> beyondBar14 (bar14 + 1.0f, 144.0f, layout::mainArea.right() - bar14 - 1.0f, 16.0f);
        EXPECT_TRUE (inkedStretches (withBars, withoutBars, scale, beyondBar14).empty()) << trace << ": a cut bar number at the ruler's end";
        const float bar13 = bar14 - static_cast<float> (2.0 / 12.0) * layout::roll.w;
        const juce::Rectangle<float> bar13Number (bar13 + 1.0f, 144.0f, 40.0f, 16.0f);
        EXPECT_FALSE (inkedStretches (withBars, withoutBars, scale, bar13Number).empty()) << trace << ": bar 13's number shows";
    }
}

TEST (LabelPaint, LaterNotesNeverCoverALabelsText)
{
    // Fast singing: a short note, then a run of short notes a row up (a row down under a note in the top row,
    // whose labels go below it). The later notes' bodies and curves lie over the first note's labels, from the
    // sign of its gain on. Whatever lies under a label, its text shows on top: each of its pixels is at least
    // as near the text's colour as where the label stands over the bare roll.
    constexpr double viewSamples = 12.0 * sampleRate;
    const double samplesPerUnit = viewSamples / static_cast<double> (layout::roll.w);
    constexpr float pitch = 64.0f;
    struct Case
    {
        const char* name;
        int view;
        bool selected;
        float gainDb;
        bool topRow;
    };
    const Case cases[] {
        { "a gain label of +0.0 dB", 2, false, 0.0f, false },
        { "a gain label of -3.0 dB", 2, false, -3.0f, false },
        { "a gain label below a note in the top row", 2, false, 0.0f, true },
        { "the name and gain labels of a selected note", 2, true, -3.0f, false },
        { "the name label of a selected note in the notes view", 0, true, 0.0f, false },
        { "the name label of a selected note in the pitch view", 1, true, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        const auto unitsToSamples = [samplesPerUnit] (double units) { return static_cast<int64_t> (units * samplesPerUnit); };
        auto shortNote = noteBetween (unitsToSamples (300.0), unitsToSamples (301.0), pitch);
        shortNote.gainDb = c.gainDb;
        std::vector<crv::Note> notes { shortNote };
        for (int k = 0; k < 30; ++k)
            notes.push_back (noteBetween (unitsToSamples (301.0 + 3.0 * k), unitsToSamples (303.5 + 3.0 * k), c.topRow ? pitch - 1.0f : pitch + 1.0f));
        const auto& laterNote = notes[1];
        const float low = c.topRow ? pitch + 1.0f - 24.0f : 52.0f;
        // Sung between the two rows, so that the sung curve and the corrected curves inside the later notes
        // run through the labels' line.
        const float sungPitch = c.topRow ? pitch - 0.7f : pitch + 0.7f;

        // The same scene with and without the later notes.
        crvtest::SurfaceFixture crowded, alone;
        const auto showScene = [&] (crvtest::SurfaceFixture& f, std::vector<crv::Note> shown)
        {
            f.show (crvtest::takeWithFlatPitch (static_cast<int64_t> (viewSamples), sungPitch), std::move (shown));
            f.processor.captureState.store (crv::CaptureState::ready);
            f.setView (0.0, viewSamples, low, low + 24.0f);
            f.surface.view = c.view;
            f.select (c.selected ? std::initializer_list<int> { 0 } : std::initializer_list<int> {});
        };
        showScene (crowded, notes);
        showScene (alone, { shortNote });

        const crvui::RollMapping roll { crowded.surface.viewStart, crowded.surface.viewEnd, crowded.surface.pitchLow, crowded.surface.pitchHigh };
        const auto labels = crvui::placeNoteLabelTexts (*crowded.surface.assets, crowded.processor.notes, crowded.surface.selected,
                                                        sampleRate, roll, c.view == 2);
        const auto later = crvui::placeNote (laterNote, sampleRate, roll);
        const float s = roll.semitoneHeight();
        const juce::Rectangle<float> laterRow (later.xs, later.yc - 0.5f * s, later.xe - later.xs, s);

        for (float scale : scales)
        {
            const auto trace = traceOf (c.name, scale);
            const auto overNote = paintAt (crowded.surface, scale);
            const auto overRoll = paintAt (alone.surface, scale);
            int labelsOfTheShortNote = 0;
            for (const auto& label : labels)
            {
                if (label.note != 0)
                    continue;
                ++labelsOfTheShortNote;
                const auto what = trace + ", " + label.text.toStdString();
                ASSERT_TRUE (label.bounds.intersects (laterRow)) << what << ": the next note lies under the label's start";
                const juce::Colour colour = label.isName ? juce::Colour (0xffffd6f2u) : crvui::textColour;
                int inked = 0, covered = 0, coveredInSign = 0;
                const float signEnd = label.bounds.getX() + crvui::stringWidth (label.isName ? crvui::noteNameFont (*crowded.surface.assets)
                                                                                             : crvui::gainLabelFont (*crowded.surface.assets),
                                                                                label.text.substring (0, 1));
                forEachPixelIn (label.bounds, scale, overNote, [&] (int x, int y)
                {
                    const int onRoll = distanceTo (overRoll.getPixelAt (x, y), colour);
                    const int onNote = distanceTo (overNote.getPixelAt (x, y), colour);
                    inked += onRoll <= 80 ? 1 : 0;
                    if (onNote > onRoll + 3)
                    {
                        ++covered;
                        coveredInSign += static_cast<float> (x) / scale < signEnd ? 1 : 0;
                    }
                });
                EXPECT_GT (inked, 0) << what << ": the label shows over the bare roll";
                EXPECT_EQ (covered, 0) << what << ": pixels of the text covered by later notes (" << coveredInSign
                                       << " of them in its first character)";
            }
            EXPECT_EQ (labelsOfTheShortNote, c.selected && c.view == 2 ? 2 : 1) << trace << ": the short note's labels show";
        }
    }
}
