/*
 * Tests the editor's knob mapping, pitch-wheel reading and level meter as plain functions, each
 * driven by a table of inputs and expected results. noteWith builds a note carrying the five knob
 * fields, and fieldOf reads them back by knob index, so a table row can name a knob by its number.
 */
#include "editor/KnobTable.h"
#include "editor/LevelMeterSegments.h"
#include "editor/PitchWheelReading.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
crv::Note noteWith (float tune, float vibrato, float formant, float gainDb, float timeOffsetMs)
{
    crv::Note n;
    n.start = 0;
    // The span from 0 to 25600 lies on the 256-sample frame grid.
    n.end = 25600;
    n.tune = tune;
    n.vibrato = vibrato;
    n.formant = formant;
    n.gainDb = gainDb;
    n.timeOffsetMs = timeOffsetMs;
    return n;
}

// Index 2, and any other index without a case, reads as 0.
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
    // The rows fit linear maps from the clamped knob value: tune 0..1 as it is, vibrato 0..2,
    // formant -6..6, volume -12..12 dB and offset -150..150 ms. So formant 0.75 gives -6 + 0.75 x
    // 12 = 3, and NaN clamps to 0, giving -150 ms.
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
        // The read-back is compared with the clamped value, so 1.7 must read back as 1.
        const float a = crvui::clampKnobValue (c.value);
        crvui::writeKnobValueToNote (c.knob, a, n);
        EXPECT_NEAR (fieldOf (c.knob, n), c.expectedField, 1.0e-4f) << "knob " << c.knob << " value " << c.value;
        EXPECT_NEAR (crvui::knobValueFromNote (c.knob, n), a, 1.0e-6f) << "read back, knob " << c.knob << " value " << c.value;
    }
}

// The starting note differs from what 0.9 writes in every field (vibrato 1.3 against 1.8, gain 2
// against 9.6 dB). The count is therefore exactly one only when the knob touches its own field.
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

TEST (KnobTable, FieldsOutsideTheKnobRangeAreReadUnclamped)
{
    // The volume drag reaches -24 dB, below the knob's -12 dB.
    EXPECT_FLOAT_EQ (crvui::knobValueFromNote (4, noteWith (0, 1, 0, -24.0f, 0)), -0.5f);
    // The text comes from the unclamped -0.5: -12 + (-0.5) x 24 = -24 dB.
    EXPECT_EQ (crvui::noteKnobText (4, -0.5f), "-24.0 dB");
    EXPECT_FLOAT_EQ (crvui::knobValueFromNote (1, noteWith (0, 1.0f, 0, 0, 0)), 0.5f);
}

TEST (KnobTable, ValueTexts)
{
    struct Case
    {
        int knob;
        crv::Note note;
        const char* text;
    };
    // Formant texts round to one decimal and keep the field's sign, so -0.04 shows "-0.0 st".
    // Offsets round to whole milliseconds, so 0.6 shows "+1 ms".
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

    EXPECT_EQ (crvui::glideKnobText (35.0f), "35 ms");
    EXPECT_EQ (crvui::glideKnobText (199.6f), "200 ms");
    // With no notes, the vibrato knob rests at 100 % and the tune knob at 0 %.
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
    // The rows fit a wheel value of 0.5 + mean / 24, held within 0..1: a mean of 1.5 gives 0.5625,
    // and -30 gives 0. Flags past the last note are ignored, and missing flags count as
    // unselected. With nothing selected, the wheel rests at 0.5.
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
        // No text is checked for an empty selection.
        if (c.text != nullptr)
        {
            EXPECT_EQ (crvui::pitchWheelText (r.meanShift), c.text) << c.name;
        }
    }
    EXPECT_EQ (crvui::pitchWheelText (0.0f), "+0.00 st");
    EXPECT_EQ (crvui::pitchWheelText (-0.25f), "-0.25 st");
}

TEST (LevelMeter, LitSegmentsFromTheLinearPeak)
{
    struct Case
    {
        float level;
        int lit;
    };
    // The rows fit thresholds 2.4 dB apart, starting at -46.8 dB. So -24 dB, 9.5 steps up, lights
    // 10 segments, and 0.5 (about -6 dB) lights 17. Levels above 1 light all twenty; zero,
    // negative and NaN light none.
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

    // Tones change between segments 14 and 15 and between 17 and 18.
    EXPECT_EQ (crvui::meterSegmentTone (14), crvui::MeterSegmentTone::normal);
    EXPECT_EQ (crvui::meterSegmentTone (15), crvui::MeterSegmentTone::warm);
    EXPECT_EQ (crvui::meterSegmentTone (17), crvui::MeterSegmentTone::warm);
    EXPECT_EQ (crvui::meterSegmentTone (18), crvui::MeterSegmentTone::hot);
}
