/*
 * Checks the code that turns a take's curves and its notes into what the roll draws. It covers
 * which pitch hops are shown and how they are smoothed, where a note's rectangle falls for a given
 * view, how thick its shape grows with level and gain, how edits move the corrected pitch line,
 * and the texts of note and gain labels. The helpers build a take from per-hop pitch and level
 * curves, a view from its four bounds, and a bare note. Each test then calls the drawing functions
 * directly, with no editor or painted image.
 */
#include "editor/painting/NoteDrawing.h"
#include "editor/painting/PitchDisplay.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** A take whose pitch and level curves are given hop by hop. */
crv::Take takeWithCurves (std::vector<float> pitch, std::vector<float> rms)
{
    crv::Take t;
    // The audio is silent and holds 256 samples per pitch value, so a note's sample range maps
    // onto hops at 256 samples each.
    t.audio.assign (pitch.size() * 256, 0.0f);
    t.pitch = std::move (pitch);
    t.rms = std::move (rms);
    // The floor of 0.0001 keeps the loudest level above zero for an empty or all-silent level
    // curve. The loop then raises it to the loudest hop.
    t.maxRms = 0.0001f;
    for (float r : t.rms)
        t.maxRms = std::max (t.maxRms, r);
    return t;
}

crvui::RollMapping viewOf (double start, double end, float low, float high)
{
    // Only the four view bounds are set; the mapping's other members keep their defaults.
    crvui::RollMapping m;
    m.viewStart = start;
    m.viewEnd = end;
    m.pitchLow = low;
    m.pitchHigh = high;
    return m;
}

crv::Note noteAt (int64_t start, int64_t end, float pitch)
{
    crv::Note n;
    n.start = start;
    n.end = end;
    n.pitch = pitch;
    return n;
}
} // namespace

TEST (PitchDisplay, ShowsOnlyLoudVoicedHops)
{
    std::vector<float> pitch (12, 60.0f);
    std::vector<float> rms (12, 0.5f);
    pitch[2] = -1.0f;     // unvoiced
    rms[7] = 0.5f * 0.03f; // quieter than 4 % of the loudest
    rms[9] = 0.5f * 0.05f; // just loud enough
    const auto take = takeWithCurves (pitch, rms);

    // The display starts with two stale values, so the size check fails unless the build replaces
    // them with one value per hop.
    std::vector<float> display { 1.0f, 2.0f }; // stale contents are replaced
    crvui::buildPitchDisplay (take, display);
    ASSERT_EQ (display.size(), pitch.size());
    for (size_t i = 0; i < display.size(); ++i)
    {
        // Hop 2 is unvoiced and hop 7 is too quiet, so both carry the -1 mark that draws nothing.
        if (i == 2 || i == 7)
        {
            EXPECT_EQ (display[i], -1.0f) << "hop " << i;
        }
        else
            EXPECT_FLOAT_EQ (display[i], 60.0f) << "hop " << i;
    }
}

TEST (PitchDisplay, MedianRemovesASpikeAndSmoothingKeepsARamp)
{
    // A ramp of 0.1 semitones per hop with a one-hop octave jump in the middle.
    const int n = 30;
    std::vector<float> pitch (n), rms (n, 0.2f);
    for (int i = 0; i < n; ++i)
        pitch[(size_t) i] = 60.0f + 0.1f * (float) i;
    // The octave jump sits at hop 15, within reach of hops 11 to 19.
    pitch[15] += 12.0f;
    const auto take = takeWithCurves (pitch, rms);

    std::vector<float> display;
    crvui::buildPitchDisplay (take, display);
    // Away from the ends and the spike's reach the median and the 1-2-1 smoothing leave a straight line.
    for (int i = 4; i < n - 4; ++i)
    {
        // Hops within four of the spike are skipped here and checked with a looser bound below.
        if (std::abs (i - 15) > 4)
        {
            EXPECT_NEAR (display[(size_t) i], 60.0f + 0.1f * (float) i, 1.0e-4f) << "hop " << i;
        }
    }
    // The spike itself is gone: what is drawn stays within the ramp's neighbourhood.
    for (int i = 11; i <= 19; ++i)
        EXPECT_NEAR (display[(size_t) i], 60.0f + 0.1f * (float) i, 0.31f) << "hop " << i;
    // The first hop keeps its median (the upper middle of 60.0, 60.1, 60.2, 60.3).
    EXPECT_NEAR (display[0], 60.2f, 1.0e-4f);
}

TEST (PitchDisplay, HopsNextToAGapKeepTheirMedian)
{
    // Zigzag pitch: a 1-2-1 average would pull alternate hops together; beside a gap it must not.
    std::vector<float> pitch { 60, 62, 60, 62, 60, -1, 62, 60, 62, 60, 62 };
    std::vector<float> rms (pitch.size(), 0.3f);
    const auto take = takeWithCurves (pitch, rms);
    std::vector<float> display;
    crvui::buildPitchDisplay (take, display);
    // Hop 4: voiced values of hops 1..7 without the gap are 62 60 62 60 62 60 -> upper middle 62.
    EXPECT_FLOAT_EQ (display[4], 62.0f);
    // Hop 6: hops 3..9 give 62 60 62 60 62 60 -> 62.
    EXPECT_FLOAT_EQ (display[6], 62.0f);
    // The gap hop itself stays undrawn.
    EXPECT_EQ (display[5], -1.0f);
    // The last hop keeps its median too (hops 7..10: 60 62 60 62 -> 62).
    EXPECT_FLOAT_EQ (display[10], 62.0f);
}

TEST (PitchDisplay, LevelCurveShorterThanThePitchCurveDrawsNothingThere)
{
    // The level curve covers only hops 0 and 1 of the four pitch hops.
    const auto take = takeWithCurves ({ 60, 60, 60, 60 }, { 0.5f, 0.5f });
    std::vector<float> display;
    crvui::buildPitchDisplay (take, display);
    ASSERT_EQ (display.size(), 4u);
    // Hop 1 has a level and is drawn, while hops 2 and 3 lie past the level curve and read -1.
    EXPECT_GT (display[1], 0.0f);
    EXPECT_EQ (display[2], -1.0f);
    EXPECT_EQ (display[3], -1.0f);
}

TEST (NotePlacement, RectangleForAKnownView)
{
    // 100 samples per unit, 626 / 24 units per semitone.
    const auto roll = viewOf (0.0, 115000.0, 52.0f, 76.0f);
    struct Case
    {
        const char* name;
        int64_t start, end;
        float pitch, shift, offsetMs;
        float xs, xe, yc, yDetected;
        bool onRoll;
    };
    // For the plain case, 10000 samples are 100 units past the roll's left edge at 93, giving xs
    // 193, and the end at 20000 gives 293. Pitch 60 is 8 semitones above 52, and the centre is
    // half a semitone higher, so yc is 788 - 8.5 s. A shift moves yc but not yDetected. A 100 ms
    // offset at 48 kHz is 4800 samples, or 48 units.
    const float s = 626.0f / 24.0f;
    const Case cases[] = {
        { "plain", 10000, 20000, 60.0f, 0.0f, 0.0f, 193.0f, 293.0f, 788.0f - 8.5f * s, 788.0f - 8.5f * s, true },
        { "shifted up two", 10000, 20000, 60.0f, 2.0f, 0.0f, 193.0f, 293.0f, 788.0f - 10.5f * s, 788.0f - 8.5f * s, true },
        { "100 ms later at 48 kHz", 10000, 20000, 60.0f, 0.0f, 100.0f, 241.0f, 341.0f, 788.0f - 8.5f * s, 788.0f - 8.5f * s, true },
        { "ends exactly at the left edge", -5000, 0, 60.0f, 0.0f, 0.0f, 43.0f, 93.0f, 788.0f - 8.5f * s, 788.0f - 8.5f * s, true },
        { "left of the roll", -5000, -100, 60.0f, 0.0f, 0.0f, 43.0f, 92.0f, 788.0f - 8.5f * s, 788.0f - 8.5f * s, false },
        { "moved out of view by its offset", 110000, 114000, 60.0f, 0.0f, 150.0f, 1265.0f, 1305.0f, 788.0f - 8.5f * s, 788.0f - 8.5f * s, false },
        { "right of the roll", 115100, 120000, 60.0f, 0.0f, 0.0f, 1244.0f, 1293.0f, 788.0f - 8.5f * s, 788.0f - 8.5f * s, false },
    };
    for (const auto& c : cases)
    {
        auto note = noteAt (c.start, c.end, c.pitch);
        note.shift = c.shift;
        note.timeOffsetMs = c.offsetMs;
        const auto p = crvui::placeNote (note, 48000.0, roll);
        EXPECT_NEAR (p.xs, c.xs, 1.0e-3f) << c.name;
        EXPECT_NEAR (p.xe, c.xe, 1.0e-3f) << c.name;
        EXPECT_NEAR (p.yc, c.yc, 1.0e-3f) << c.name;
        EXPECT_NEAR (p.yDetected, c.yDetected, 1.0e-3f) << c.name;
        EXPECT_EQ (crvui::isNoteOnRoll (p), c.onRoll) << c.name;
    }
}

TEST (NoteShape, ThicknessFollowsLevelAndGain)
{
    // Loud in the note's own hops 40..79, silent elsewhere.
    std::vector<float> pitch (200, 60.0f), rms (200, 0.0f);
    // With 256 samples per hop, the note from 10240 to 20480 spans hops 40 to 80, the loud
    // stretch. The note from 25600 to 35840 spans hops 100 to 140, which are silent.
    for (int i = 40; i < 80; ++i)
        rms[(size_t) i] = 1.0f;
    const auto take = takeWithCurves (pitch, rms);
    const auto roll = viewOf (0.0, 51200.0, 52.0f, 76.0f);
    const float s = roll.semitoneHeight();

    struct Case
    {
        const char* name;
        int64_t start, end;
        float gainDb, offsetMs;
        float halfHeight; // the thickest point's distance from the centre line
    };
    const Case cases[] = {
        // Full level reads as 1 / 0.6, limited to 1 before the gain.
        { "loud at 0 dB", 10240, 20480, 0.0f, 0.0f, 0.47f * s },
        { "gain caps at 1.15", 10240, 20480, 12.0f, 0.0f, 1.15f * 0.47f * s },
        { "-6 dB halves it", 10240, 20480, -6.0206f, 0.0f, 0.5f * 0.47f * s },
        { "silenced note is thinnest all along", 10240, 20480, -100.0f, 0.0f, 0.18f * 0.47f * s },
        { "silent hops are thinnest", 25600, 35840, 0.0f, 0.0f, 0.18f * 0.47f * s },
        // Moved 100 ms later the note still reads the level at its own hops.
        { "time offset keeps its own level", 10240, 20480, 0.0f, 100.0f, 0.47f * s },
    };
    juce::Path shape;
    for (const auto& c : cases)
    {
        auto note = noteAt (c.start, c.end, 60.0f);
        note.gainDb = c.gainDb;
        note.timeOffsetMs = c.offsetMs;
        const auto p = crvui::placeNote (note, 48000.0, roll);
        crvui::buildNoteShape (shape, note, take, p, s);
        const auto b = shape.getBounds();
        EXPECT_NEAR (b.getX(), p.xs, 1.0e-3f) << c.name;
        EXPECT_NEAR (b.getRight(), p.xe, 1.0e-3f) << c.name;
        // Both halves are checked with a tolerance of 2 % of a semitone.
        EXPECT_NEAR (p.yc - b.getY(), c.halfHeight, 0.02f * s) << c.name;
        EXPECT_NEAR (b.getBottom() - p.yc, c.halfHeight, 0.02f * s) << c.name;
        // Both ends are the thinnest.
        EXPECT_TRUE (shape.contains (p.xs + 0.01f, p.yc)) << c.name;
        // The thinnest half height is 0.18 × 0.47 s. A point 0.2 × 0.47 s above the centre line
        // just inside the start therefore lies outside the shape.
        EXPECT_FALSE (shape.contains (p.xs + 0.01f, p.yc - 0.2f * 0.47f * s)) << c.name;
    }
}

TEST (NoteShape, LongNoteSeenCloseUpKeepsToTheRoll)
{
    std::vector<float> pitch (20000, 60.0f), rms (20000, 0.5f);
    const auto take = takeWithCurves (pitch, rms);
    // Half a second across the roll, a note of 100 seconds: 230000 units wide.
    const auto roll = viewOf (2400000.0, 2424000.0, 52.0f, 76.0f);
    const auto note = noteAt (0, 4800000, 60.0f);
    const auto p = crvui::placeNote (note, 48000.0, roll);
    juce::Path shape;
    crvui::buildNoteShape (shape, note, take, p, roll.semitoneHeight());
    const auto b = shape.getBounds();
    // The outline must reach both roll edges but stop within 20 units beyond them.
    EXPECT_LE (b.getX(), crvui::RollMapping::left);
    EXPECT_GE (b.getRight(), crvui::RollMapping::right);
    EXPECT_GT (b.getX(), crvui::RollMapping::left - 20.0f);
    EXPECT_LT (b.getRight(), crvui::RollMapping::right + 20.0f);
    // 668 is the middle of the roll, 93 + 575.
    EXPECT_TRUE (shape.contains (668.0f, p.yc));
}

TEST (NoteShape, TakeWithoutLevelCurveDrawsThinnest)
{
    // A default take has no level curve, so the whole note is drawn at the thinnest half height on
    // each side.
    crv::Take take;
    const auto roll = viewOf (0.0, 115000.0, 52.0f, 76.0f);
    const auto note = noteAt (10000, 20000, 60.0f);
    const auto p = crvui::placeNote (note, 48000.0, roll);
    juce::Path shape;
    crvui::buildNoteShape (shape, note, take, p, roll.semitoneHeight());
    EXPECT_NEAR (shape.getBounds().getHeight(), 2.0f * 0.18f * 0.47f * roll.semitoneHeight(), 1.0e-3f);
}

TEST (CorrectedPitch, EditsAsTheRollShowsThem)
{
    struct Case
    {
        const char* name;
        float tune, vibrato, shift;
        float sung;     // relative to the note's pitch
        float expected; // relative to the note's pitch
    };
    const Case cases[] = {
        { "untouched follows the sung line", 0.0f, 1.0f, 0.0f, 0.7f, 0.7f },
        { "tune 1 is flat at pitch + shift", 1.0f, 1.0f, 3.0f, 0.7f, 3.0f },
        { "vibrato 0 halves the deviation", 0.0f, 0.0f, 0.0f, 0.8f, 0.4f },
        { "vibrato 2 shows like vibrato 1", 0.0f, 2.0f, -2.0f, 0.8f, -1.2f },
        { "half tune with a shift", 0.5f, 1.0f, 3.0f, 1.0f, 3.5f },
    };
    for (const auto& c : cases)
    {
        auto note = noteAt (0, 1000, 64.0f);
        note.tune = c.tune;
        note.vibrato = c.vibrato;
        note.shift = c.shift;
        EXPECT_NEAR (crvui::correctedDisplayPitch (64.0f + c.sung, note), 64.0f + c.expected, 1.0e-4f) << c.name;
    }
}

TEST (NoteLabels, NamesAndGains)
{
    struct NameCase
    {
        float pitch;
        const char* text;
    };
    // Pitches round to the nearest semitone with halves going up, so 60.5 is C#4 while 59.5 is C4.
    // Octaves count from C-1 at 0, with 60 as C4.
    const NameCase names[] = { { 60.0f, "C4" }, { 60.4f, "C4" }, { 60.5f, "C#4" }, { 59.5f, "C4" },
                               { 69.0f, "A4" }, { 71.0f, "B4" }, { 0.0f, "C-1" }, { 47.0f, "B2" } };
    for (const auto& c : names)
        EXPECT_EQ (crvui::noteLabelText (c.pitch), c.text) << c.pitch;

    struct GainCase
    {
        float gainDb;
        const char* text;
    };
    // Gains show one decimal and always a sign, so -0.0 reads as +0.0.
    const GainCase gains[] = { { 0.0f, "+0.0 dB" }, { -0.0f, "+0.0 dB" }, { -3.5f, "-3.5 dB" }, { 6.26f, "+6.3 dB" }, { -24.0f, "-24.0 dB" } };
    for (const auto& c : gains)
        EXPECT_EQ (crvui::gainLabelText (c.gainDb), c.text) << c.gainDb;
}
