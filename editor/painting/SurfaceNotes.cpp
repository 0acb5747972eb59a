// Notes and pitch curves on the piano roll.
#include "editor/surface/Content.h"

#include "editor/surface/LabelLayouts.h"
#include "editor/surface/NoteIndices.h"
#include "editor/painting/NoteDrawing.h"
#include "editor/painting/Palette.h"
#include "editor/painting/PitchDisplay.h"
#include "editor/surface/RollMapping.h"
#include "editor/painting/SpacedText.h"
#include "editor/surface/SurfaceLayout.h"
#include "engine/model/FrameGrid.h"

#include <cmath>

namespace crvui
{
namespace
{
    const juce::Colour selectedFillTop { 0xffffe0f6u };
    const juce::Colour unselectedOutline { 0xb3dcbeffu };
    const juce::Colour selectedGlow { 0x40ff8bd8u };         // pink at alpha 0x40
    const juce::Colour detectedPitchOutline { 0x73ff8bd8u }; // pink at alpha 0x73
    const juce::Colour noteNameColour { 0xffffd6f2u };
    const juce::Colour sungCurveColour { 0x40ffffffu };
    const juce::Colour correctedCurveColour { 0xe6fff5ffu };

    constexpr int pitchView = 1;  // emphasises the corrected curve, dims the notes
    constexpr int volumeView = 2; // shows gains, no detected-pitch outlines

    constexpr float movedNoteThreshold = 0.05f;    // semitones: smaller shifts show no outline
    constexpr float curveJumpSemitones = 1.5f;      // a larger step between points starts a new stroke
    constexpr float curveMarginSemitones = 2.0f;    // the curves are drawn this far beyond the visible rows
    constexpr int maxCurvePoints = 1400;

    juce::PathStrokeType stroke (float thickness)
    {
        return juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    }
} // namespace

void Content::rebuildPitchDisplay()
{
    if (take != nullptr)
        buildPitchDisplay (*take, pitchDisplay);
    else
        pitchDisplay.clear();
}

void Content::paintNotes (juce::Graphics& g)
{
    if (take == nullptr)
        return;

    // Notes, their labels and the curves stay inside the roll: the ruler above it has texts of its own.
    const juce::Graphics::ScopedSaveState rollOnly (g);
    g.reduceClipRegion (layout::roll.rect().toNearestInt());

    const auto& notes = processor.notes;
    const RollMapping roll { viewStart, viewEnd, pitchLow, pitchHigh };
    const float s = roll.semitoneHeight();
    const double sampleRate = take->sampleRate;

    const bool dimmed = view == pitchView;
    const juce::Colour fillTop = lavenderColour.withAlpha (dimmed ? 0.35f : 0.85f);
    const juce::Colour fillBottom = violetColour.withAlpha (dimmed ? 0.25f : 0.6f);
    const float dashes[] = { 5.0f, 4.0f };

    // Reused by every note, so their storage is allocated once per paint.
    juce::Path shape, detectedOutline, dashed, glow, outline;
    const float strokeAccuracy = g.getInternalContext().getPhysicalPixelScaleFactor(); // as strokePath uses it
    const auto gainFont = gainLabelFont (*assets);
    LabelLayouts nameLabels (noteNameFont (*assets), 60.0f, 14.0f);
    const auto labels = placeNoteLabelTexts (*assets, notes, selected, sampleRate, roll, view == volumeView);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& note = notes[i];
        const auto p = placeNote (note, sampleRate, roll);
        if (! isNoteOnRoll (p))
            continue;
        const bool isSelected = isFlagSet (selected, i);

        // The strokes are made here rather than by strokePath so that their extent is known: the renderer
        // sizes the scan-line table of every fill by the clip, and the roll's whole height costs far more
        // than the few rows one note covers. Narrowing the clip to the note's own drawing changes no pixel.
        const bool showsDetectedPitch = std::abs (note.shift) > movedNoteThreshold && view != volumeView;
        if (showsDetectedPitch)
        {
            // Where the note was sung, when it has been moved.
            detectedOutline.clear();
            detectedOutline.addRoundedRectangle (p.xs, p.yDetected - 0.35f * s, p.xe - p.xs, 0.7f * s, 0.35f * s);
            stroke (1.2f).createDashedStroke (dashed, detectedOutline, dashes, 2);
        }
        buildNoteShape (shape, note, *take, p, s);
        if (isSelected)
            stroke (7.0f).createStrokedPath (glow, shape, {}, strokeAccuracy);
        stroke (isSelected ? 1.6f : 1.0f).createStrokedPath (outline, shape, {}, strokeAccuracy);

        auto drawn = outline.getBounds().getUnion (shape.getBounds());
        if (isSelected)
            drawn = drawn.getUnion (glow.getBounds());
        if (showsDetectedPitch && ! dashed.isEmpty())
            drawn = drawn.getUnion (dashed.getBounds());
        {
            const juce::Graphics::ScopedSaveState noteClip (g);
            g.reduceClipRegion (drawn.expanded (2.0f).getSmallestIntegerContainer());

            if (showsDetectedPitch)
            {
                g.setColour (detectedPitchOutline);
                g.fillPath (dashed);
            }
            if (isSelected)
            {
                g.setColour (selectedGlow);
                g.fillPath (glow);
            }
            g.setGradientFill (juce::ColourGradient (isSelected ? selectedFillTop : fillTop, 0.0f, p.yc - s * 0.5f,
                                                     isSelected ? pinkColour : fillBottom, 0.0f, p.yc + s * 0.5f, false));
            g.fillPath (shape);
            g.setColour (isSelected ? whiteColour : unselectedOutline);
            g.fillPath (outline);
        }
    }

    // The labels go over everything else the notes draw, curves included: the notes after a short one start
    // under its label, and their bodies and curves would hide its beginning, such as the sign of a gain.
    const auto paintLabels = [&]
    {
        for (const auto& label : labels)
        {
            if (label.isName)
                nameLabels.draw (g, label.text, label.box.getX(), label.box.getY(), noteNameColour);
            else
                drawSpacedText (g, label.text, label.box, gainFont, textColour, juce::Justification::centredLeft, 0.0f);
        }
    };

    // Pitch curves, also for a take without notes.
    if (pitchDisplay.size() != take->pitch.size())
        rebuildPitchDisplay();
    const auto hopCount = static_cast<int64_t> (pitchDisplay.size());
    if (hopCount == 0)
    {
        paintLabels();
        return;
    }

    const auto hopOf = [hopCount] (double t)
    {
        return static_cast<int64_t> (juce::jlimit (0.0, static_cast<double> (hopCount), t / crv::hopSamples));
    };
    const int64_t h0 = hopOf (viewStart);
    const int64_t h1 = std::min (hopOf (viewEnd) + 1, hopCount - 1);
    const int64_t step = std::max<int64_t> (1, (h1 - h0) / maxCurvePoints);

    juce::Path sung, corrected;
    bool sungBroken = true, correctedBroken = true;
    float previousSung = 0.0f, previousCorrected = 0.0f;
    size_t scan = 0; // notes are in time order: one forward pass finds the note of every hop
    const crv::Note* previousInside = nullptr;
    for (int64_t h = h0; h <= h1; h += step)
    {
        const auto t = h * crv::hopSamples;
        // A note's end is the first sample after it: the hop there belongs to the next note, if any.
        while (scan < notes.size() && notes[scan].end <= t)
            ++scan;
        const crv::Note* inside = scan < notes.size() && notes[scan].start <= t ? &notes[scan] : nullptr;
        // Each note's corrected curve is a stroke of its own: two notes drawn with different time offsets
        // would otherwise be joined across the gap between them.
        if (inside != previousInside)
            correctedBroken = true;
        previousInside = inside;

        const float v = pitchDisplay[static_cast<size_t> (h)];
        if (v < 0.0f || v < pitchLow - curveMarginSemitones || v > pitchHigh + curveMarginSemitones)
        {
            sungBroken = correctedBroken = true;
            continue;
        }

        const float x = roll.xOf (static_cast<double> (t));
        const float y = roll.yOf (v + 0.5f);
        if (! sungBroken && std::abs (v - previousSung) <= curveJumpSemitones)
            sung.lineTo (x, y);
        else
            sung.startNewSubPath (x, y);
        sungBroken = false;
        previousSung = v;

        if (inside == nullptr)
        {
            correctedBroken = true;
            continue;
        }
        const float c = correctedDisplayPitch (v, *inside);
        const float xc = roll.xOf (static_cast<double> (t) + noteOffsetSamples (*inside, sampleRate));
        const float yc = roll.yOf (c + 0.5f);
        if (! correctedBroken && std::abs (c - previousCorrected) <= curveJumpSemitones)
            corrected.lineTo (xc, yc);
        else
            corrected.startNewSubPath (xc, yc);
        correctedBroken = false;
        previousCorrected = c;
    }

    g.setColour (sungCurveColour);
    g.strokePath (sung, stroke (1.0f));
    g.setColour (view == pitchView ? textColour : correctedCurveColour);
    g.strokePath (corrected, stroke (view == pitchView ? 2.2f : 1.4f));
    paintLabels();
}
} // namespace crvui
