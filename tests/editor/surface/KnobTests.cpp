/*
 * Tests the mapping between a 0 to 1 knob value and note fields, the text each knob shows, the
 * pitch wheel's reading of the selected notes, the level meter's lit segments, and the knobs as
 * Content uses them. Values flow from clampKnobValue into writeKnobValueToNote, back out through
 * knobValueFromNote and into noteKnobText. The surface tests then check which notes Content reads
 * and writes, that knob 2 drives the processor's glide parameter, and how a knob and its tooltip
 * are drawn.
 */
#include "editor/surface/KnobTable.h"
#include "editor/painting/LevelMeterSegments.h"
#include "editor/input/PitchWheelReading.h"
#include "support/SurfaceFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Builds a note from sample 0 to 25600 with the given knob-controlled fields; other fields keep
// their defaults, which tests only compare with themselves.
crv::Note noteWith (float tune, float vibrato, float formant, float gainDb, float timeOffsetMs)
{
    crv::Note n;
    n.start = 0;
    n.end = 25600;
    n.tune = tune;
    n.vibrato = vibrato;
    n.formant = formant;
    n.gainDb = gainDb;
    n.timeOffsetMs = timeOffsetMs;
    return n;
}

// Knob index to the note field it controls; knob 2 controls no note field, so it and any unknown
// index read 0.
float fieldOf (int k, const crv::Note& n)
{
    switch (k)
    {
        case 0: return n.tune;
        case 1: return n.vibrato;
        case 3: return n.formant;
        case 4: return n.gainDb;
        case 5: return n.timeOffsetMs;
        default: return 0.0f;
    }
}
} // namespace

TEST (KnobTable, WrittenValueReadsBackClampedAndSetsTheFieldRange)
{
    struct Case
    {
        int knob;
        float value;         // given to the knob
        float expectedField; // what the note then holds
    };
    // Worked mappings: knob 0 is the tune value itself, knob 1 gives vibrato 2 × value, knob 3
    // formant −6 + 12 × value (0.75 → 3), knob 4 gain −12 + 24 × value, knob 5 offset −150 + 300 ×
    // value (0.6 → 30); out-of-range values and NaN are clamped first, NaN landing on 0.
    const Case cases[] = {
        { 0, 0.5f, 0.5f },   { 0, -0.2f, 0.0f },   { 0, 1.7f, 1.0f },
        { 1, 0.5f, 1.0f },   { 1, 1.0f, 2.0f },    { 1, -3.0f, 0.0f },
        { 3, 0.75f, 3.0f },  { 3, 0.0f, -6.0f },   { 3, 2.0f, 6.0f },
        { 4, 0.5f, 0.0f },   { 4, 1.0f, 12.0f },   { 4, -1.0f, -12.0f },
        { 5, 0.0f, -150.0f }, { 5, 1.0f, 150.0f }, { 5, 0.6f, 30.0f },
        { 5, std::nanf (""), -150.0f },
    };
    for (const auto& c : cases)
    {
        crv::Note n = noteWith (0.3f, 1.3f, 1.0f, 2.0f, 10.0f);
        // Read back is compared with the clamped value, since only clamped values reach the note.
        const float a = crvui::clampKnobValue (c.value);
        crvui::writeKnobValueToNote (c.knob, a, n);
        EXPECT_NEAR (fieldOf (c.knob, n), c.expectedField, 1.0e-4f) << "knob " << c.knob << " value " << c.value;
        EXPECT_NEAR (crvui::knobValueFromNote (c.knob, n), a, 1.0e-6f) << "read back, knob " << c.knob << " value " << c.value;
    }
}

// Every start value differs from what 0.9 writes (tune 0.3 → 0.9, vibrato 1.3 → 1.8, formant 1 →
// 4.8, gain 2 → 9.6, offset 10 → 120), so exactly one changed field is expected.
TEST (KnobTable, OnlyTheKnobsFieldChanges)
{
    for (int k : { 0, 1, 3, 4, 5 })
    {
        const crv::Note before = noteWith (0.3f, 1.3f, 1.0f, 2.0f, 10.0f);
        crv::Note after = before;
        crvui::writeKnobValueToNote (k, 0.9f, after);
        int changed = 0;
        for (int f : { 0, 1, 3, 4, 5 })
            changed += fieldOf (f, after) != fieldOf (f, before) ? 1 : 0;
        EXPECT_EQ (changed, 1) << "knob " << k;
        EXPECT_EQ (after.start, before.start);
        EXPECT_EQ (after.pitch, before.pitch);
        EXPECT_EQ (after.shift, before.shift);
    }
}

// knobValueFromNote does not clamp: −24 dB gives (−24 + 12) / 24 = −0.5, and the text still names
// the field's true value.
TEST (KnobTable, FieldsOutsideTheKnobRangeAreReadUnclamped)
{
    // The volume drag reaches -24 dB, below the knob's -12 dB.
    EXPECT_FLOAT_EQ (crvui::knobValueFromNote (4, noteWith (0, 1, 0, -24.0f, 0)), -0.5f);
    EXPECT_EQ (crvui::noteKnobText (4, -0.5f), "-24.0 dB");
    EXPECT_FLOAT_EQ (crvui::knobValueFromNote (1, noteWith (0, 1.0f, 0, 0, 0)), 0.5f);
}

// Knobs 0 and 1 show percent of the field; formant and gain show one decimal with a sign, except
// that zero reads 0.0 while −0.04 keeps its minus; the offset shows whole signed milliseconds once
// it rounds away from 0.
TEST (KnobTable, ValueTexts)
{
    struct Case
    {
        int knob;
        crv::Note note;
        const char* text;
    };
    const Case cases[] = {
        { 0, noteWith (0.5f, 1, 0, 0, 0), "50 %" },
        { 1, noteWith (0, 1.0f, 0, 0, 0), "100 %" },
        { 1, noteWith (0, 0.0f, 0, 0, 0), "0 %" },
        { 3, noteWith (0, 1, 0.0f, 0, 0), "0.0 st" },
        { 3, noteWith (0, 1, 3.0f, 0, 0), "+3.0 st" },
        { 3, noteWith (0, 1, -3.0f, 0, 0), "-3.0 st" },
        { 3, noteWith (0, 1, 0.04f, 0, 0), "0.0 st" },
        { 3, noteWith (0, 1, -0.04f, 0, 0), "-0.0 st" },
        { 4, noteWith (0, 1, 0, 3.5f, 0), "+3.5 dB" },
        { 4, noteWith (0, 1, 0, 0.0f, 0), "0.0 dB" },
        { 5, noteWith (0, 1, 0, 0, 0.4f), "0 ms" },
        { 5, noteWith (0, 1, 0, 0, 0.6f), "+1 ms" },
        { 5, noteWith (0, 1, 0, 0, -150.0f), "-150 ms" },
        { 5, noteWith (0, 1, 0, 0, 150.0f), "+150 ms" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (crvui::noteKnobText (c.knob, crvui::knobValueFromNote (c.knob, c.note)), c.text) << "knob " << c.knob;

    // Glide text rounds to whole milliseconds, 199.6 to 200.
    EXPECT_EQ (crvui::glideKnobText (35.0f), "35 ms");
    EXPECT_EQ (crvui::glideKnobText (199.6f), "200 ms");
    // Without notes knob 1 rests where vibrato reads 100 % and knob 0 at 0 %.
    EXPECT_EQ (crvui::noteKnobText (1, crvui::knobValueWithoutNotes (1)), "100 %");
    EXPECT_EQ (crvui::noteKnobText (0, crvui::knobValueWithoutNotes (0)), "0 %");
}

TEST (PitchWheel, MeanShiftOfTheSelectedNotes)
{
    std::vector<crv::Note> notes (4);
    notes[0].shift = 1.0f;
    notes[1].shift = 7.0f;
    notes[2].shift = 2.0f;
    notes[3].shift = -30.0f;

    struct Case
    {
        const char* name;
        std::vector<bool> selected;
        int count;
        float mean;
        float wheel;
        const char* text;
    };
    const Case cases[] = {
        { "two selected", { true, false, true, false }, 2, 1.5f, 0.5625f, "+1.50 st" },
        { "none selected", { false, false, false, false }, 0, 0.0f, 0.5f, nullptr },
        { "far below the sweep", { false, false, false, true }, 1, -30.0f, 0.0f, "-30.00 st" },
        { "flags beyond the notes", { false, true, false, false, true, true }, 1, 7.0f, 19.0f / 24.0f, "+7.00 st" },
        { "fewer flags than notes", { true }, 1, 1.0f, 13.0f / 24.0f, "+1.00 st" },
        { "empty flags", {}, 0, 0.0f, 0.5f, nullptr },
    };
    for (const auto& c : cases)
    {
        const auto r = crvui::readPitchWheel (notes, c.selected);
        EXPECT_EQ (r.selectedCount, c.count) << c.name;
        EXPECT_FLOAT_EQ (r.meanShift, c.mean) << c.name;
        EXPECT_FLOAT_EQ (r.wheelValue, c.wheel) << c.name;
        if (c.text != nullptr)
        {
            EXPECT_EQ (crvui::pitchWheelText (r.meanShift), c.text) << c.name;
        }
    }
    EXPECT_EQ (crvui::pitchWheelText (0.0f), "+0.00 st");
    EXPECT_EQ (crvui::pitchWheelText (-0.25f), "-0.25 st");
}

// Twenty segments; the expectations fit thresholds 2.4 dB apart from −46.8 dB, so −24 dB lights
// floor((−24 + 46.8) / 2.4) + 1 = 10 and 0.5 (−6.02 dB) lights 17. Levels above full scale stop at
// 20.
TEST (LevelMeter, LitSegmentsFromTheLinearPeak)
{
    struct Case
    {
        float level;
        int lit;
    };
    const Case cases[] = {
        { 1.0f, 20 },  { 4.0f, 20 },    { 0.5f, 17 },   { 0.001f, 0 },  { 0.0f, 0 },
        { -1.0f, 0 },  { std::nanf (""), 0 },
        // -46.8 dB lights the first segment, just below it lights none; -1.2 dB lights all twenty.
        { std::pow (10.0f, -46.7f / 20.0f), 1 }, { std::pow (10.0f, -47.0f / 20.0f), 0 },
        { std::pow (10.0f, -1.1f / 20.0f), 20 }, { std::pow (10.0f, -1.3f / 20.0f), 19 },
        { std::pow (10.0f, -24.0f / 20.0f), 10 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (crvui::meterLitSegments (c.level), c.lit) << "level " << c.level;

    // Indices up to 14 are normal, 15 to 17 warm, from 18 hot.
    EXPECT_EQ (crvui::meterSegmentTone (14), crvui::MeterSegmentTone::normal);
    EXPECT_EQ (crvui::meterSegmentTone (15), crvui::MeterSegmentTone::warm);
    EXPECT_EQ (crvui::meterSegmentTone (17), crvui::MeterSegmentTone::warm);
    EXPECT_EQ (crvui::meterSegmentTone (18), crvui::MeterSegmentTone::hot);
}

//==================================================================================================
// The knobs on the surface: which notes they read and write, and the glide parameter.
#include "editor/surface/Content.h"

namespace
{
// Notes go into the processor before Content is built, and tick(0.0) lets Content take them up.
// Content is declared after the processor it is given, so it is destroyed first.
struct SurfaceWithNotes
{
    explicit SurfaceWithNotes (std::vector<crv::Note> notes)
    {
        processor.notes = std::move (notes);
        content = std::make_unique<crvui::Content> (processor);
        content->tick (0.0);
    }
    CorvanteProcessor processor;
    std::unique_ptr<crvui::Content> content;
};
} // namespace

// Knobs read the first selected note, or the first note when none is selected.
TEST (SurfaceKnobs, ReadTheFirstSelectedNoteOrTheFirstNote)
{
    SurfaceWithNotes s ({ noteWith (0.1f, 1, 0, -6.0f, 0), noteWith (0.2f, 1, 0, 6.0f, 0), noteWith (0.3f, 1, 0, 0, 0) });
    EXPECT_FLOAT_EQ (s.content->getKnobValue (0), 0.1f);
    EXPECT_EQ (s.content->getKnobText (4), "-6.0 dB");
    s.content->selected = { false, true, true };
    EXPECT_FLOAT_EQ (s.content->getKnobValue (0), 0.2f);
    EXPECT_EQ (s.content->getKnobText (4), "+6.0 dB");
    // A flag list shorter than the notes (between ticks) reads as unselected beyond its end.
    s.content->selected = { false };
    EXPECT_FLOAT_EQ (s.content->getKnobValue (0), 0.1f);
}

// Knob 2 maps glide 0 to 200 ms linearly, so the default 35 ms reads 0.175; 0.5 writes 100 ms and
// 3.0 is clamped to 1, writing 200 ms.
TEST (SurfaceKnobs, WithoutNotesTheNoteKnobsRestAndTheGlideKnobWorks)
{
    SurfaceWithNotes s ({});
    EXPECT_FLOAT_EQ (s.content->getKnobValue (0), 0.0f);
    for (int k : { 1, 3, 4, 5 })
        EXPECT_FLOAT_EQ (s.content->getKnobValue (k), 0.5f) << "knob " << k;
    EXPECT_EQ (s.content->getKnobText (1), "100 %");
    EXPECT_EQ (s.content->getKnobText (2), "35 ms");
    EXPECT_NEAR (s.content->getKnobValue (2), 35.0f / 200.0f, 1.0e-4f);

    s.content->setKnobValue (2, 0.5f);
    EXPECT_NEAR (s.processor.parameters.getRawParameterValue ("glide")->load(), 100.0f, 0.05f);
    EXPECT_EQ (s.content->getKnobText (2), "100 ms");
    s.content->setKnobValue (2, 3.0f);
    EXPECT_NEAR (s.processor.parameters.getRawParameterValue ("glide")->load(), 200.0f, 0.05f);
    s.content->setKnobValue (4, 0.9f); // nothing to write, nothing breaks
    EXPECT_TRUE (s.processor.notes.empty());
}

// Offset value 0.75 gives −150 + 300 × 0.75 = 75 ms on the selected notes only; with none selected
// the formant write reaches every note, −0.5 clamped to 0 giving −6.
TEST (SurfaceKnobs, WriteEverySelectedNoteOrAllNotes)
{
    SurfaceWithNotes s ({ noteWith (0, 1, 0, 0, 0), noteWith (0, 1, 0, 0, 0), noteWith (0, 1, 0, 0, 0) });
    s.content->selected = { true, false, true };
    s.content->setKnobValue (5, 0.75f);
    EXPECT_FLOAT_EQ (s.processor.notes[0].timeOffsetMs, 75.0f);
    EXPECT_FLOAT_EQ (s.processor.notes[1].timeOffsetMs, 0.0f);
    EXPECT_FLOAT_EQ (s.processor.notes[2].timeOffsetMs, 75.0f);

    s.content->selected = { false, false, false };
    s.content->setKnobValue (3, -0.5f);
    for (const auto& n : s.processor.notes)
        EXPECT_FLOAT_EQ (n.formant, -6.0f);
    EXPECT_EQ (s.content->getKnobText (3), "-6.0 st");
}

// The tooltip is painted for a knob's hover zone (941 is knob 1) or for dragKnob, and for nothing
// else; a pixel counts as lit above brightness 0.02.
TEST (SurfaceKnobs, TooltipShowsForTheHoveredOrDraggedKnobOnly)
{
    SurfaceWithNotes s ({});
    // Each call paints into a fresh cleared image, so a count sees only this call's tooltip.
    const auto paint = [&s]
    {
        juce::Image image (juce::Image::RGB, 1600, 1000, true);
        juce::Graphics g (image);
        s.content->paintKnobTooltip (g);
        return image;
    };
    const auto countLit = [] (const juce::Image& image, int x0, int y0, int x1, int y1)
    {
        int lit = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                lit += image.getPixelAt (x, y).getBrightness() > 0.02f ? 1 : 0;
        return lit;
    };
    // Knob 1 sits at (1480, 270); its tooltip box starts 63 units below the centre.
    s.content->hoverZone = -1;
    EXPECT_EQ (countLit (paint(), 1380, 333, 1580, 353), 0);
    s.content->hoverZone = 941;
    EXPECT_GT (countLit (paint(), 1380, 333, 1580, 353), 50);
    s.content->hoverZone = 950; // the pitch wheel is no knob
    EXPECT_EQ (countLit (paint(), 0, 0, 1600, 1000), 0);
    s.content->dragKnob = 4; // a drag wins over the hover: the box moves under knob 4 at (1350, 510), above the selection caption
    s.content->hoverZone = 941;
    const auto dragged = paint();
    EXPECT_EQ (countLit (dragged, 1380, 333, 1580, 353), 0);
    // The band 1250..1450 by 563..583 lies 63 units under knob 4's centre at y 510.
    EXPECT_GT (countLit (dragged, 1250, 563, 1450, 583), 50);
}

TEST (SurfaceKnobs, ArcAndPointerFollowTheValue)
{
    // Angles in degrees clockwise from 12 o'clock, as the knob's sweep is measured.
    struct Case
    {
        const char* name;
        float value;
        bool bipolar;
        std::vector<float> litOnArc, darkOnArc;
        float pointerDegrees;
    };
    const Case cases[] = {
        { "plain at 0: no arc, pointing to -135", 0.0f, false, {}, { -90.0f, 0.0f, 90.0f }, -135.0f },
        { "plain at 0.5: arc up to the top", 0.5f, false, { -120.0f, -90.0f, -20.0f }, { 20.0f, 90.0f }, 0.0f },
        { "plain at 1: the whole sweep", 1.0f, false, { -120.0f, 0.0f, 120.0f }, { 180.0f }, 135.0f },
        { "bipolar at 0.5: no arc, pointing up", 0.5f, true, {}, { -60.0f, -20.0f, 20.0f, 60.0f }, 0.0f },
        { "bipolar at 0.75: from the top to the right", 0.75f, true, { 20.0f, 60.0f }, { -20.0f, -60.0f, 110.0f }, 67.5f },
        { "bipolar at 0.25: from the top to the left", 0.25f, true, { -20.0f, -60.0f }, { 20.0f, 60.0f, -110.0f }, -67.5f },
        // Beyond the sweep (a volume of -24 dB reads -0.5) the knob stands at the sweep's near end.
        { "bipolar at -0.5: as at 0", -0.5f, true, { -30.0f, -90.0f, -120.0f }, { 30.0f, -180.0f, -250.0f }, -135.0f },
        { "bipolar at -0.333 (-20 dB): as at 0", -1.0f / 3.0f, true, { -30.0f, -120.0f }, { 30.0f, 150.0f, -200.0f }, -135.0f },
        { "bipolar at 1.4: as at 1", 1.4f, true, { 30.0f, 120.0f }, { -30.0f, 200.0f }, 135.0f },
        { "plain at 1.2: as at 1", 1.2f, false, { -120.0f, 0.0f, 120.0f }, { 180.0f }, 135.0f },
    };

    CorvanteProcessor processor;
    crvui::Content content (processor);
    const juce::Point<float> centre (100.0f, 100.0f);
    constexpr float radius = 33.0f;
    // Degrees clockwise from 12 o'clock to a pixel: sine gives x and minus cosine gives y since y
    // grows downwards; subtracting 0.5 before rounding picks the pixel whose centre is nearest.
    const auto at = [centre] (float degrees, float distance)
    {
        const float a = juce::degreesToRadians (degrees);
        return juce::Point<int> (juce::roundToInt (centre.x + distance * std::sin (a) - 0.5f),
                                 juce::roundToInt (centre.y - distance * std::cos (a) - 0.5f));
    };
    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::RGB, 200, 200, true);
        {
            juce::Graphics g (image);
            content.drawKnob (g, centre, radius, c.value, juce::Colour (0xffc48bffu), c.bipolar, true);
        }
        const auto brightness = [&image] (juce::Point<int> p) { return image.getPixelAt (p.x, p.y).getBrightness(); };
        for (float a : c.litOnArc)
            EXPECT_GT (brightness (at (a, radius + 8.0f)), 0.5f) << c.name << ", arc at " << a;
        for (float a : c.darkOnArc)
            EXPECT_LT (brightness (at (a, radius + 8.0f)), 0.05f) << c.name << ", arc at " << a;
        EXPECT_GT (brightness (at (c.pointerDegrees, 0.46f * radius)), 0.5f) << c.name << ", pointer";
        // The point opposite the pointer must stay dark, so a line drawn through the centre would
        // fail.
        EXPECT_LT (brightness (at (c.pointerDegrees + 180.0f, 0.46f * radius)), 0.05f) << c.name << ", opposite the pointer";
    }
}

TEST (SurfaceKnobs, AFieldBeyondTheSweepStandsAtItsNearEndAndTheTooltipTellsIt)
{
    // The first note at -20 dB, below the volume knob's -12 dB: the pointer stands at the -135 degree
    // end (where the knob's gestures start), not wrapped round to the +135 degree end.
    SurfaceWithNotes s ({ noteWith (0, 1, 0, -20.0f, 0), noteWith (0, 1, 0, 0, 0) });
    EXPECT_EQ (s.content->getKnobText (4), "-20.0 dB");
    // The whole surface is painted at scale 1 so that knob 4's pointer is read where the surface
    // itself draws it.
    const auto image = crvtest::paintAt (*s.content, 1.0f);
    const juce::Point<float> centre (1350.0f, 510.0f); // knob 4
    const auto brightnessAt = [&image, centre] (float degrees)
    {
        const float a = juce::degreesToRadians (degrees);
        const float r = 0.46f * 33.0f;
        return image.getPixelAt (juce::roundToInt (centre.x + r * std::sin (a) - 0.5f), juce::roundToInt (centre.y - r * std::cos (a) - 0.5f))
            .getBrightness();
    };
    EXPECT_GT (brightnessAt (-135.0f), 0.8f);
    EXPECT_LT (brightnessAt (135.0f), 0.5f);
}
