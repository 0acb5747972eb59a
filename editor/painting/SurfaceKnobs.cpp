// Knobs, pitch wheel, view indicator, level meters and the knob tooltip.
#include "editor/surface/Content.h"

#include "editor/window/JuceCompat.h"
#include "editor/surface/KnobTable.h"
#include "editor/painting/LevelMeterSegments.h"
#include "editor/painting/Palette.h"
#include "editor/input/PitchWheelReading.h"
#include "editor/painting/SpacedText.h"
#include "editor/surface/NoteIndices.h"
#include "editor/surface/SurfaceLayout.h"

#include <cmath>

namespace crvui
{
namespace
{
    constexpr float pointerInner = 0.2f, pointerOuter = 0.72f; // pointer ends as fractions of the radius

    constexpr float wheelDotBaseAngle = 0.78f; // where the dot sits at the centre value with no spin

    const juce::Colour wheelDotFill { 0xff0c0c10u };
    const juce::Colour wheelDotRing { 0x40ffffffu };
    const juce::Colour tooltipFill { 0xf2030508u };
    const juce::Colour meterWarmColour { 0xffffd27au };
    const juce::Colour meterHotColour { 0xffff8a70u };

    juce::PathStrokeType arcStroke (float thickness)
    {
        return juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    }

    /** The note a note knob reads: the selected note with the lowest index, else note 0 (the first of
        selectedOrAllIndices, found without building the list on every paint). */
    size_t firstEditedNote (const std::vector<bool>& selected, size_t noteCount) noexcept
    {
        const size_t n = std::min (selected.size(), noteCount);
        for (size_t i = 0; i < n; ++i)
            if (selected[i])
                return i;
        return 0;
    }

    juce::Colour meterColour (int segment)
    {
        switch (meterSegmentTone (segment))
        {
            case MeterSegmentTone::warm: return meterWarmColour;
            case MeterSegmentTone::hot: return meterHotColour;
            case MeterSegmentTone::normal: break;
        }
        return lavenderColour;
    }
} // namespace

float Content::getKnobValue (int knob) const
{
    if (knob == glideKnob)
    {
        const auto* glide = processor.parameters.getParameter ("glide");
        return glide != nullptr ? glide->getValue() : 0.0f;
    }
    if (knob < 0 || knob >= layout::knobCount)
        return 0.0f;
    const auto& notes = processor.notes;
    if (notes.empty())
        return knobValueWithoutNotes (knob);
    return knobValueFromNote (knob, notes[firstEditedNote (selected, notes.size())]);
}

juce::String Content::getKnobText (int knob) const
{
    if (knob == glideKnob)
    {
        const auto* glideMs = processor.parameters.getRawParameterValue ("glide");
        return glideKnobText (glideMs != nullptr ? glideMs->load() : 0.0f);
    }
    if (knob < 0 || knob >= layout::knobCount)
        return {};
    return noteKnobText (knob, getKnobValue (knob));
}

void Content::setKnobValue (int knob, float value)
{
    if (knob < 0 || knob >= layout::knobCount)
        return;
    const float a = clampKnobValue (value);
    if (knob == glideKnob)
    {
        // The host hears of it here; the press and release send the gesture's begin and end, and the
        // processor's timer re-renders when it sees the glide change.
        if (auto* glide = processor.parameters.getParameter ("glide"))
            glide->setValueNotifyingHost (a);
        return;
    }
    auto& notes = processor.notes;
    for (int i : selectedOrAllIndices())
        if (isIndexOf (notes, i))
            writeKnobValueToNote (knob, a, notes[static_cast<size_t> (i)]);
    processor.requestRender();
}

void Content::drawKnob (juce::Graphics& g, juce::Point<float> centre, float radius, float value, juce::Colour colour,
                        bool bipolar, bool enabled)
{
    // A value beyond the sweep (a volume below the knob's -12 dB, which the volume drag reaches) stands
    // at the sweep's near end, where the knob's gestures start from; the tooltip tells the true value.
    const float theta = clampKnobValue (value) * knobSweepRadians + knobStartRadians;
    // A bipolar knob grows from the top in either direction.
    const float from = bipolar ? std::min (theta, 0.0f) : knobStartRadians;
    const float to = bipolar ? std::max (theta, 0.0f) : theta;

    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius + layout::knobArcGap, radius + layout::knobArcGap, 0.0f, from, to, true);
    g.setColour (colour.withAlpha (enabled ? 0.3f : 0.1f));
    g.strokePath (arc, arcStroke (4.0f));
    g.setColour (enabled ? colour : colour.withAlpha (0.35f));
    g.strokePath (arc, arcStroke (2.2f));

    const float sinTheta = std::sin (theta), cosTheta = std::cos (theta);
    g.setColour (whiteColour.withAlpha (enabled ? 0.95f : 0.6f));
    g.drawLine ({ centre.x + pointerInner * radius * sinTheta, centre.y - pointerInner * radius * cosTheta,
                  centre.x + pointerOuter * radius * sinTheta, centre.y - pointerOuter * radius * cosTheta },
                2.2f);
}

void Content::paintWheelAndMeters (juce::Graphics& g)
{
    // Pitch wheel: the mean offset of the selected notes, -12 .. +12 semitones over the sweep.
    const auto wheel = readPitchWheel (processor.notes, selected);
    const auto wheelCentre = layout::pitchWheel.centre();
    drawKnob (g, wheelCentre, layout::pitchWheelRadius, wheel.wheelValue, pinkColour, true, wheel.selectedCount > 0);

    // The dot turns with the mean offset and with the spin that the wheel drag accumulates.
    const float phi = (wheel.wheelValue - 0.5f) * 1.5f * juce::MathConstants<float>::pi + wheelAngle - wheelDotBaseAngle;
    const auto dot = juce::Rectangle<float> (layout::pitchWheelDotDiameter, layout::pitchWheelDotDiameter)
                         .withCentre ({ wheelCentre.x + layout::pitchWheelDotOrbit * std::sin (phi),
                                        wheelCentre.y - layout::pitchWheelDotOrbit * std::cos (phi) });
    g.setColour (wheelDotFill);
    g.fillEllipse (dot);
    g.setColour (wheelDotRing);
    g.drawEllipse (dot, 1.0f);

    if (wheel.selectedCount > 0)
        drawSpacedText (g, pitchWheelText (wheel.meanShift), layout::pitchWheelValueText.rect(), makeFont (*assets, 9.0f),
                        pinkColour, juce::Justification::centred, 0.0f);

    // View indicator on the current view's button.
    g.setColour (lavenderColour.withAlpha (0.35f));
    g.fillRoundedRectangle (layout::viewIndicatorGlow (view).rect(), 2.0f);
    g.setColour (lavenderColour);
    g.fillRoundedRectangle (layout::viewIndicator (view).rect(), 1.0f);

    // Output meters, counted from the bottom segment.
    for (int channel = 0; channel < 2; ++channel)
    {
        const int lit = meterLitSegments (processor.meterLevels[static_cast<size_t> (channel)].load());
        const float left = layout::meterLeftX + layout::meterSpacing * static_cast<float> (channel);
        for (int k = 0; k < lit; ++k)
        {
            g.setColour (meterColour (k));
            g.fillRect (left, layout::meterBottomSegmentY - layout::meterSegmentStep * static_cast<float> (k),
                        layout::meterWidth, layout::meterSegmentHeight);
        }
    }
}

void Content::paintKnobTooltip (juce::Graphics& g)
{
    int knob = -1;
    if (dragKnob >= 0)
        knob = dragKnob;
    else if (hoverZone >= layout::zone::firstKnob && hoverZone < layout::zone::firstKnob + layout::knobCount)
        knob = hoverZone - layout::zone::firstKnob;
    if (knob < 0 || knob >= layout::knobCount)
        return;

    const auto text = juce::String::fromUTF8 (knobNames[static_cast<size_t> (knob)]) + ": " + getKnobText (knob);
    const auto font = makeFont (*assets, 10.0f);
    const float w = stringWidth (font, text) + 18.0f;
    const auto centre = layout::knobCentre (knob);
    const juce::Rectangle<float> box (centre.x - w * 0.5f, layout::knobTooltipTop (knob), w, layout::knobTooltipHeight);

    g.setColour (tooltipFill);
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (lavenderColour.withAlpha (0.5f));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);
    drawSpacedText (g, text, box, font, textColour, juce::Justification::centred, 0.0f);
}
} // namespace crvui
