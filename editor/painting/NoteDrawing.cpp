/*
 * Places notes on the roll and builds their drawn outlines and labels. placeNote maps a note's
 * sample span, moved by its time offset, and its pitch rows through the RollMapping.
 * buildNoteShape takes that placement with the take's per-hop level curve and traces a closed
 * outline, upper edge then lower edge. The gain and label functions turn decibels and pitches into
 * factors and texts.
 */
#include "editor/painting/NoteDrawing.h"

#include "engine/model/FrameGrid.h"
#include "engine/model/MusicTables.h"

#include <cmath>

namespace crvui
{
NotePlacement placeNote (const crv::Note& note, double sampleRate, const RollMapping& roll) noexcept
{
    const double offset = noteOffsetSamples (note, sampleRate);
    NotePlacement p;
    p.xs = roll.xOf (static_cast<double> (note.start) + offset);
    p.xe = roll.xOf (static_cast<double> (note.end) + offset);
    p.yc = roll.yOf (note.pitch + note.shift + 0.5f);
    p.yDetected = roll.yOf (note.pitch + 0.5f);
    return p;
}

float noteGainFactor (float gainDb) noexcept
{
    // For example 0 dB gives 1 and -6 dB about 0.501.
    return gainDb > -100.0f ? std::pow (10.0f, gainDb / 20.0f) : 0.0f;
}

void buildNoteShape (juce::Path& shape, const crv::Note& note, const crv::Take& take, const NotePlacement& p,
                     float semitoneHeight)
{
    shape.clear();
    const float width = p.xe - p.xs;
    // One point per 3 units of width, at least 6: a note 300 wide gets 100 segments, one 12 wide
    // still gets 6.
    const int segments = std::max (6, static_cast<int> (width / 3.0f));
    // Is -1 for an empty level curve; every level then stays 0 and the outline keeps its thinnest.
    const int lastHop = static_cast<int> (take.rms.size()) - 1;
    const int64_t fs = note.start / crv::hopSamples;
    const int64_t fe = std::min<int64_t> (note.end / crv::hopSamples, lastHop);
    const float gain = noteGainFactor (note.gainDb);
    // An rms of 0.6 of the take's loudest maps to level 1; louder hops are clamped there.
    const float levelScale = 1.0f / (0.6f * take.maxRms);

    // Only the points across the visible width; the margin keeps the cut ends and the glow outside the clip.
    constexpr float marginUnits = 12.0f;
    int jFirst = 0, jLast = segments;
    if (width > 0.0f)
    {
        const float perUnit = static_cast<float> (segments) / width;
        jFirst = juce::jlimit (0, segments, static_cast<int> (std::floor ((RollMapping::left - marginUnits - p.xs) * perUnit)));
        jLast = juce::jlimit (jFirst, segments, static_cast<int> (std::ceil ((RollMapping::right + marginUnits - p.xs) * perUnit)));
    }

    constexpr float pi = juce::MathConstants<float>::pi;
    constexpr float thinnest = 0.18f;
    const auto halfHeightAt = [&] (int j, float f)
    {
        float level = 0.0f;
        if (lastHop >= 0)
        {
            // The hop at fraction f of the note's hop span, truncated: with fs 10 and fe 20, f
            // 0.25 reads hop 12.
            const auto hop = juce::jlimit<int64_t> (0, lastHop, fs + static_cast<int64_t> (static_cast<float> (fe - fs) * f));
            level = juce::jlimit (0.0f, 1.0f, take.rms[static_cast<size_t> (hop)] * levelScale);
        }
        // The taper is 0 at both ends (its power is undefined at f = 1 by rounding): both give the thinnest.
        const float taper = j == 0 || j == segments ? 0.0f : std::pow (std::sin (pi * f), 0.3f);
        // The square root lifts quiet hops (level 0.25 gives 0.5 at unity gain); the cap at 1.15
        // bounds boosted notes.
        float a = std::min (std::sqrt (level) * gain, 1.15f) * taper;
        // The negated test also catches NaN.
        if (! (a > thinnest))
            a = thinnest;
        return a * 0.47f * semitoneHeight;
    };

    // Upper edge from left to right, then the lower edge back from right to left.
    for (int j = jFirst; j <= jLast; ++j)
    {
        const float f = static_cast<float> (j) / static_cast<float> (segments);
        const float x = p.xs + width * f;
        const float y = p.yc - halfHeightAt (j, f);
        if (j == jFirst)
            shape.startNewSubPath (x, y);
        else
            shape.lineTo (x, y);
    }
    for (int j = jLast; j >= jFirst; --j)
    {
        const float f = static_cast<float> (j) / static_cast<float> (segments);
        shape.lineTo (p.xs + width * f, p.yc + halfHeightAt (j, f));
    }
    shape.closeSubPath();
}

juce::String noteLabelText (float midiPitch)
{
    const int m = static_cast<int> (std::round (juce::jlimit (-1000.0f, 1000.0f, midiPitch))); // halves away from zero
    return juce::String (crv::noteNames[static_cast<size_t> (crv::pitchClassOf (m))]) + juce::String (m / 12 - 1);
}

juce::String gainValueText (float gainDb)
{
    // Adding 0 turns a -0 gain into +0 before formatting, since -0 also passes the >= 0 test and
    // gets the plus sign.
    return juce::String (gainDb >= 0.0f ? "+" : "") + juce::String (gainDb + 0.0f, 1);
}

juce::String gainLabelText (float gainDb)
{
    return gainValueText (gainDb) + " dB";
}
} // namespace crvui
