/*
 * Checks the editor's piano-roll arithmetic with no painting: which scale rows are tonic, scale,
 * variant or other, the tint each kind gets, where beat and bar lines fall for a tempo and song
 * position, and how the roll maps samples and pitches to pixels and back. Two helpers feed the
 * tests: one looks a scale up by name in the shared scale table, and the other collects every line
 * the beat-grid callback reports into a vector so its count and contents can be checked.
 */
#include "editor/painting/BeatGrid.h"
#include "editor/surface/RollMapping.h"
#include "editor/painting/ScaleRows.h"
#include "engine/model/MusicTables.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Returns the degrees of the scale table entry with this name, or an empty set after recording a
// test failure, so a misspelt name fails the test it appears in.
crvui::ScaleDegrees degreesOf (const char* name)
{
    // Both names go through juce::String::fromUTF8, so names with UTF-8 escapes compare by their
    // decoded characters.
    for (const auto& s : crv::scaleTable)
        if (juce::String::fromUTF8 (s.name) == juce::String::fromUTF8 (name))
            return s.degrees;
    ADD_FAILURE() << "no scale " << name;
    return {};
}

// Runs forEachBeatLine over the view and keeps each reported line in order, so tests can check the
// count, the first line and the step between lines.
std::vector<crvui::BeatLine> linesOf (double bpm, double ppq, double sr, double viewStart, double viewEnd)
{
    std::vector<crvui::BeatLine> lines;
    crvui::forEachBeatLine (bpm, ppq, sr, viewStart, viewEnd, [&lines] (const crvui::BeatLine& l) { lines.push_back (l); });
    return lines;
}
} // namespace

// For each scale, the pitch classes 0 to 11 that isVariantPitchClass accepts must be exactly the
// listed ones, and none of them may also be a scale pitch class.
TEST (ScaleRows, VariantClassesOfEveryScale)
{
    struct Case
    {
        const char* scale;
        std::vector<int> variants;
    };
    // One name is written as two adjacent literals because a hex escape would otherwise also take
    // the following hex-digit letter into its value.
    const Case cases[] = {
        { "Mayor", { 8, 10 } },
        { "Menor natural", { 9, 11 } },
        { "Menor arm\xc3\xb3nica", { 9, 10 } },
        { "Menor mel\xc3\xb3" "dica", { 8, 10 } },
        { "D\xc3\xb3rico", { 8, 11 } },
        { "Frigio", { 2, 9, 11 } },
        { "Lidio", { 5, 8, 10 } },
        { "Mixolidio", { 8, 11 } },
    };
    for (const auto& c : cases)
    {
        const auto degrees = degreesOf (c.scale);
        std::vector<int> found;
        for (int pc = 0; pc < 12; ++pc)
        {
            if (crvui::isVariantPitchClass (pc, degrees))
            {
                found.push_back (pc);
                EXPECT_FALSE (crvui::isScalePitchClass (degrees, pc)) << c.scale << " pc " << pc;
            }
        }
        EXPECT_EQ (found, c.variants) << c.scale;
    }
}

// Rows are reduced modulo 12 after subtracting the root, so any octave of the root is the tonic;
// for example, G minor with root 7 and row 64 gives (64 - 7) % 12 = 9, a variant class. Roots
// outside 0 to 11 and negative rows are reduced the same way: root 14 or -10 acts as 2, and row
// -12 with root 0 is the tonic.
TEST (ScaleRows, RowKindsFollowRootAndScale)
{
    using K = crvui::RowKind;
    struct Case
    {
        const char* scale;
        int root;
        int row; // MIDI
        K kind;
    };
    const Case cases[] = {
        { "Menor natural", 7, 67, K::tonic },  // G4 in G minor
        { "Menor natural", 7, 55, K::tonic },  // G3: any octave
        { "Menor natural", 7, 70, K::scale },  // B flat, the minor third
        { "Menor natural", 7, 71, K::other },  // B, the major third, is neither
        { "Menor natural", 7, 64, K::variant }, // E, the raised sixth (pc 9)
        { "Menor natural", 7, 66, K::variant }, // F#, the leading tone (pc 11)
        { "Menor natural", 7, 68, K::other },  // A flat (pc 1)
        { "Frigio", 0, 62, K::variant },       // D in C Phrygian
        { "Frigio", 0, 61, K::scale },         // D flat
        { "Mayor", 0, 68, K::variant },        // A flat
        { "Mayor", 0, 70, K::variant },        // B flat
        { "Mayor", 0, 66, K::other },          // F#
        { "Lidio", 0, 65, K::variant },        // F in C Lydian
        { "Mayor", 2, 61, K::scale },          // C# in D major
        { "Mayor", 14, 62, K::tonic },         // a root beyond 11 is reduced
        { "Mayor", -10, 62, K::tonic },        // so is a negative one
        { "Mayor", 0, -12, K::tonic },         // rows below MIDI 0
    };
    for (const auto& c : cases)
        EXPECT_EQ (crvui::rowKindOf (c.row, c.root, degreesOf (c.scale)), c.kind) << c.scale << " root " << c.root << " row " << c.row;
}

// Pins the exact ARGB values of each kind's tint and key colours, so any change of palette shows
// up here; other rows get no tint at all.
TEST (ScaleRows, ColoursByKind)
{
    using K = crvui::RowKind;
    EXPECT_EQ (crvui::rowTint (K::tonic).getARGB(), 0x0bffd84au);
    EXPECT_EQ (crvui::rowTint (K::scale).getARGB(), 0x09ffffffu);
    EXPECT_EQ (crvui::rowTint (K::variant).getARGB(), 0x095ff2d6u);
    EXPECT_TRUE (crvui::rowTint (K::other).isTransparent());
    EXPECT_EQ (crvui::whiteKeyColour (K::tonic).getARGB(), 0xffffcf2eu);
    EXPECT_EQ (crvui::whiteKeyColour (K::other).getARGB(), 0xffcfc8dcu);
    EXPECT_EQ (crvui::blackKeyOverlayColour (K::variant).getARGB(), 0xff1aa58cu);
    EXPECT_EQ (crvui::blackKeyOverlayColour (K::other).getARGB(), 0xff120f1au);
}

// 384000 samples at 24000 per beat span 16 beats, and lines on both edges make 17. A bar line is
// every quarter divisible by 4, numbered quarter / 4 + 1.
TEST (BeatGrid, LinesForTempoAndPosition)
{
    // 120 BPM at 48000 Hz: a beat every 24000 samples, every fourth a bar labelled 1, 2, 3 ...
    const auto lines = linesOf (120.0, 0.0, 48000.0, 0.0, 384000.0);
    ASSERT_EQ (lines.size(), 17u);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_DOUBLE_EQ (lines[i].sample, 24000.0 * (double) i) << i;
        EXPECT_EQ (lines[i].bar, i % 4 == 0) << i;
        if (lines[i].bar)
        {
            EXPECT_EQ (lines[i].barNumber, (int) i / 4 + 1) << i;
        }
    }

    struct Case
    {
        const char* name;
        double bpm, ppq, sr, viewStart, viewEnd;
        size_t count;
        double firstSample;
        double firstQuarter;
        bool firstIsBar;
        int firstBar;
    };
    // Worked traces: at 5.5 quarters, the next whole quarter 6 lies half a beat later, at 12000,
    // giving lines at 12000, 36000, 60000 and 84000. At 5 or 0 BPM the 20 BPM grid has 144000
    // samples per beat. At 1.0e7 samples, that is 416.67 quarters, so the first line is quarter
    // 417, at 10008000. The 48000 to 96000 view holds quarters 2, 3 and 4.
    const Case cases[] = {
        // A take that starts between beats: the first line is at the next whole quarter.
        { "fractional start", 120.0, 5.5, 48000.0, 0.0, 100000.0, 4, 12000.0, 6.0, false, 2 },
        { "whole start has a line at its first sample", 90.0, 8.0, 44100.0, 0.0, 1.0, 1, 0.0, 8.0, true, 3 },
        { "slow tempos are gridded at 20 BPM", 5.0, 0.0, 48000.0, 0.0, 288000.0, 3, 0.0, 0.0, true, 1 },
        { "a missing tempo too", 0.0, 0.0, 48000.0, 0.0, 144000.0, 2, 0.0, 0.0, true, 1 },
        { "view far into the take", 120.0, 0.0, 48000.0, 1.0e7, 1.0e7 + 48000.0, 2, 1.0e7 - 16000.0 + 24000.0, 417.0, false, 105 },
        { "lines on both edges", 120.0, 0.0, 48000.0, 48000.0, 96000.0, 3, 48000.0, 2.0, false, 1 },
        // Before the song start only every fourth beat is a bar line; bars there are numbered 0, -1, ...
        { "negative position", 120.0, -6.0, 48000.0, 0.0, 96000.0, 5, 0.0, -6.0, false, 0 },
    };
    // After the first line, each later one must be exactly one quarter on and lie within the view,
    // edges included.
    for (const auto& c : cases)
    {
        const auto got = linesOf (c.bpm, c.ppq, c.sr, c.viewStart, c.viewEnd);
        ASSERT_EQ (got.size(), c.count) << c.name;
        EXPECT_NEAR (got[0].sample, c.firstSample, 1.0e-6) << c.name;
        EXPECT_DOUBLE_EQ (got[0].quarter, c.firstQuarter) << c.name;
        EXPECT_EQ (got[0].bar, c.firstIsBar) << c.name;
        if (c.firstIsBar)
        {
            EXPECT_EQ (got[0].barNumber, c.firstBar) << c.name;
        }
        for (size_t i = 1; i < got.size(); ++i)
        {
            EXPECT_DOUBLE_EQ (got[i].quarter, got[i - 1].quarter + 1.0) << c.name;
            EXPECT_GE (got[i].sample, c.viewStart) << c.name;
            EXPECT_LE (got[i].sample, c.viewEnd) << c.name;
        }
    }

    // Quarters -6 to -2 fall on samples 0 to 96000, and only -4 is a bar; its number, -4 / 4 + 1,
    // is 0.
    const auto negative = linesOf (120.0, -6.0, 48000.0, 0.0, 96000.0);
    std::vector<bool> bars;
    std::vector<int> numbers;
    for (const auto& l : negative)
    {
        bars.push_back (l.bar);
        if (l.bar)
            numbers.push_back (l.barNumber);
    }
    EXPECT_EQ (bars, (std::vector<bool> { false, false, true, false, false }));
    EXPECT_EQ (numbers, (std::vector<int> { 0 }));
}

// A zero sample rate or a NaN position must yield no lines at all, and an extreme tempo over a
// huge view must stay bounded instead of producing billions of lines.
TEST (BeatGrid, DegenerateTakesDrawNoEndlessGrid)
{
    EXPECT_TRUE (linesOf (120.0, 0.0, 0.0, 0.0, 384000.0).empty());
    EXPECT_TRUE (linesOf (120.0, std::nan (""), 48000.0, 0.0, 384000.0).empty());
    EXPECT_LE (linesOf (1.0e9, 0.0, 48000.0, 0.0, 1.0e12).size(), 20000u);
}

// The roll spans x 93 to 1243 (1150 units) and y 788 (low pitch) to 162 (high pitch), which is 626
// units, so ten semitones make each one 62.6 units tall.
TEST (RollMapping, EdgesOfTheView)
{
    crvui::RollMapping m;
    m.viewStart = 1000.0;
    m.viewEnd = 2000.0;
    m.pitchLow = 50.0f;
    m.pitchHigh = 60.0f;
    EXPECT_FLOAT_EQ (m.xOf (1000.0), 93.0f);
    EXPECT_FLOAT_EQ (m.xOf (2000.0), 1243.0f);
    // 1500 is halfway through the view: 93 + 575 = 668.
    EXPECT_FLOAT_EQ (m.xOf (1500.0), 668.0f);
    EXPECT_FLOAT_EQ (m.yOf (50.0f), 788.0f);
    EXPECT_FLOAT_EQ (m.yOf (60.0f), 162.0f);
    EXPECT_FLOAT_EQ (m.semitoneHeight(), 62.6f);

    // And back: a position found under the mouse is where it was drawn.
    EXPECT_DOUBLE_EQ (m.timeAt (93.0f), 1000.0);
    EXPECT_DOUBLE_EQ (m.timeAt (1243.0f), 2000.0);
    EXPECT_DOUBLE_EQ (m.timeAt (668.0f), 1500.0);
    EXPECT_FLOAT_EQ (m.pitchAt (788.0f), 50.0f);
    EXPECT_FLOAT_EQ (m.pitchAt (162.0f), 60.0f);
    // Round trips through xOf/timeAt and yOf/pitchAt must return the input within float precision,
    // which hit-testing relies on to find what was drawn under the mouse.
    for (double t : { 1000.0, 1234.5, 1999.0 })
        EXPECT_NEAR (m.timeAt (m.xOf (t)), t, 0.01) << t;
    for (float p : { 50.0f, 55.25f, 59.5f })
        EXPECT_NEAR (m.pitchAt (m.yOf (p)), p, 1e-4f) << p;
}
