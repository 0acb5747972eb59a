#pragma once

// The surface that the mouse and keyboard tests edit: three notes on a 10 s take, a fixed view, and
// the places of the panel's knobs and the pitch wheel.

#include "support/SurfaceFixture.h"

namespace crvtest
{
/** Three notes on a 10 s take, shown over [0, 384000) and pitches 52 .. 76 (24 semitones, so one
    semitone is 626 / 24 units high). */
struct ThreeNotes : SurfaceFixture
{
    static constexpr int64_t takeLength = 480000; // 10 s at 48 kHz
    static constexpr float semitoneUnits = 626.0f / 24.0f;

    explicit ThreeNotes (bool withTake = true)
    {
        std::vector<crv::Note> notes { noteBetween (48000, 96000, 60.3f), noteBetween (144000, 192000, 62.0f),
                                       noteBetween (240000, 288000, 64.0f) };
        if (withTake)
        {
            show (takeWithFlatPitch (takeLength), notes);
        }
        else
        {
            processor.notes = notes;
            surface.tick (0.0);
        }
        setView (0.0, 384000.0, 52.0f, 76.0f);
        surface.tool = 1;
        surface.view = 0;
    }

    /** An empty place of the roll, between notes 0 and 1 and well above them. */
    static juce::Point<float> emptyRoll() { return { 452.0f, 300.0f }; }
};

/** Counts the host change gestures that a parameter announces. */
struct ParameterGestures : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { (starting ? begun : ended)++; }
    int begun = 0, ended = 0;
};

/** The centre of knob k of the right-hand panel. */
inline juce::Point<float> knobCentre (int k)
{
    return { k % 2 == 0 ? 1350.0f : 1480.0f, 270.0f + 120.0f * static_cast<float> (k / 2) };
}

constexpr juce::Point<float> pitchWheelCentre { 1075.0f, 900.0f };
} // namespace crvtest
