// How far the knobs, the pitch wheel and the step keys move notes: a knob moves a note only in the
// gesture's direction and only once the pointer has left the click tolerance, the pitch wheel bounds what
// one gesture adds, and the steps stop at the note limits.
#include "support/ThreeNoteSurface.h"

#include "engine/model/NoteLimits.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace
{
using crvtest::knobCentre;
using crvtest::MouseDriver;
using crvtest::ThreeNotes;
using K = juce::KeyPress;
using P = juce::Point<float>;

// Drag paths in the pitch-wheel test are offsets from this centre.
constexpr P pitchWheel = crvtest::pitchWheelCentre;
using Field = float crv::Note::*;

// Pairs a knob's index on the surface with the note field it writes. A null field means the knob
// edits no note; the glide knob is one such knob, and it writes the "glide" parameter instead.
struct Knob
{
    int index;
    Field field;
};
constexpr Knob formantKnob { 3, &crv::Note::formant };
constexpr Knob volumeKnob { 4, &crv::Note::gainDb };
constexpr Knob glideKnob { 2, nullptr };

// Writes the three values into notes 0 to 2 through the member pointer, so the fixture must hold
// at least three notes.
void setField (ThreeNotes& f, Field field, std::array<float, 3> values)
{
    for (size_t i = 0; i < 3; ++i)
        f.processor.notes[i].*field = values[i];
}

void expectField (const ThreeNotes& f, Field field, std::array<float, 3> expected, const std::string& name)
{
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR (f.processor.notes[i].*field, expected[i], 1.0e-4f) << name << ", note " << i;
}
} // namespace

//==================================================================================================
// Knobs.

TEST (KnobGesture, NeverMovesANoteAgainstItsDirection)
{
    struct Case
    {
        const char* name;
        Knob knob;
        std::array<float, 3> before;
        std::vector<int> selection;
        float notchDeltaY; // a wheel notch when not 0, else a drag by dy
        float dragDy;
        std::array<float, 3> after;
    };
    // The rows fit a notch moving the knob 6 % of its sweep and a 20-unit drag moving it 10 %. So
    // formant (sweep 12) moves 0.72 and 1.2, and volume (sweep 24 dB) goes from its -12 dB end to
    // -10.56 and -9.6, while moves down leave a note below the sweep. A 150-unit drag passes -6,
    // the formant floor, and stops there. With nothing selected, all three notes are edited.
    const Case cases[] = {
        // The knob draws -20 dB at its -12 dB end: moves down leave the note, moves up start from there.
        { "-20 dB, a notch down", volumeKnob, { -20.0f, 0.0f, 0.0f }, { 0 }, -1.0f, 0.0f, { -20.0f, 0.0f, 0.0f } },
        { "-20 dB, a small drag down", volumeKnob, { -20.0f, 0.0f, 0.0f }, { 0 }, 0.0f, 10.0f, { -20.0f, 0.0f, 0.0f } },
        { "-20 dB, a notch up", volumeKnob, { -20.0f, 0.0f, 0.0f }, { 0 }, 1.0f, 0.0f, { -10.56f, 0.0f, 0.0f } },
        { "-20 dB, a drag up", volumeKnob, { -20.0f, 0.0f, 0.0f }, { 0 }, 0.0f, -20.0f, { -9.6f, 0.0f, 0.0f } },
        // Every note gets the knob's one value, except a note that would move the other way.
        { "formants, a drag down", formantKnob, { 0.0f, 3.0f, -2.0f }, {}, 0.0f, 20.0f, { -1.2f, -1.2f, -2.0f } },
        { "formants, a drag up", formantKnob, { 0.0f, 3.0f, -2.0f }, {}, 0.0f, -20.0f, { 1.2f, 3.0f, 1.2f } },
        { "formants, a notch down", formantKnob, { 0.0f, 3.0f, -2.0f }, {}, -1.0f, 0.0f, { -0.72f, -0.72f, -2.0f } },
        { "formants, a notch up", formantKnob, { 0.0f, 3.0f, -2.0f }, {}, 1.0f, 0.0f, { 0.72f, 3.0f, 0.72f } },
        { "formants, a long drag down", formantKnob, { 0.0f, 3.0f, -2.0f }, {}, 0.0f, 150.0f, { -6.0f, -6.0f, -6.0f } },
    };
    for (const auto& c : cases)
    {
        ThreeNotes f;
        const auto field = c.knob.field;
        setField (f, field, c.before);
        // The flags are reset to three false ones first, so only the listed notes are selected.
        f.surface.selected.assign (3, false);
        for (int i : c.selection)
            f.surface.selected[static_cast<size_t> (i)] = true;

        // A notch row leaves dragDy unused, and a drag row keeps notchDeltaY at 0.
        if (c.notchDeltaY != 0.0f)
        {
            f.mouse.wheel (knobCentre (c.knob.index), 0.0f, c.notchDeltaY);
        }
        else
        {
            f.mouse.press (knobCentre (c.knob.index));
            f.mouse.dragTo (knobCentre (c.knob.index) + P (0.0f, c.dragDy));
            f.mouse.release (knobCentre (c.knob.index) + P (0.0f, c.dragDy));
        }
        expectField (f, field, c.after, c.name);
    }
}

TEST (KnobGesture, ADragBackToItsStartLeavesEveryNoteAsItWas)
{
    struct Case
    {
        const char* name;
        Knob knob;
        std::array<float, 3> before;
        std::vector<int> selection;
    };
    const Case cases[] = {
        { "formants 0, +3 and -2, nothing selected", formantKnob, { 0.0f, 3.0f, -2.0f }, {} },
        { "a volume below the knob's sweep", volumeKnob, { -20.0f, -24.0f, 5.0f }, { 0, 1 } },
    };
    for (const auto& c : cases)
    {
        ThreeNotes f;
        setField (f, c.knob.field, c.before);
        f.surface.selected.assign (3, false);
        for (int i : c.selection)
            f.surface.selected[static_cast<size_t> (i)] = true;
        const auto before = f.processor.notes;

        const auto centre = knobCentre (c.knob.index);
        f.mouse.press (centre);
        f.mouse.dragTo (centre - P (0.0f, 60.0f));
        // Checked halfway, so the final equality cannot be met by a drag that never moved
        // anything.
        EXPECT_NE (f.processor.notes, before) << c.name << ": the drag up moves notes";
        f.mouse.dragTo (centre + P (0.0f, 45.0f));
        // The last position is level with the press, 8 units aside. It must bring back every note
        // as it was, including the -24 dB below the knob's sweep, and leave no undo step.
        f.mouse.dragTo (centre + P (8.0f, 0.0f));
        f.mouse.release (centre + P (8.0f, 0.0f));
        EXPECT_EQ (f.processor.notes, before) << c.name;
        EXPECT_EQ (f.undoDepth(), 0u) << c.name;
    }
}

TEST (KnobGesture, WritesOnlyOnceThePointerHasLeftTheClickTolerance)
{
    struct Case
    {
        const char* name;
        Knob knob;
        P move;
        bool writes;
    };
    // The rows put the tolerance between 3 and 4 units: 3 up does not write, 4 does, and 2 across
    // with 2 up (about 2.8 units away) does not.
    const Case cases[] = {
        { "1 unit down", formantKnob, { 0.0f, 1.0f }, false },
        { "3 units up", formantKnob, { 0.0f, -3.0f }, false },
        { "2 units across and 2 up", formantKnob, { 2.0f, -2.0f }, false },
        { "4 units up", formantKnob, { 0.0f, -4.0f }, true },
        { "the glide, 3 units down", glideKnob, { 0.0f, 3.0f }, false },
        { "the glide, 4 units down", glideKnob, { 0.0f, 4.0f }, true },
    };
    for (const auto& c : cases)
    {
        ThreeNotes f;
        setField (f, &crv::Note::formant, { 0.0f, 3.0f, -2.0f });
        const auto before = f.processor.notes;
        const auto* glide = f.processor.parameters.getParameter ("glide");
        const float glideBefore = glide->getValue();

        // The glide knob writes its parameter but asks for no take render and adds no undo step; a
        // note knob does both.
        const bool editsNotes = c.knob.field != nullptr;
        f.mouse.press (knobCentre (c.knob.index));
        f.mouse.dragTo (knobCentre (c.knob.index) + c.move);
        // Compared before the release, so the write must happen during the drag itself.
        const bool written = f.processor.notes != before || glide->getValue() != glideBefore;
        EXPECT_EQ (written, c.writes) << c.name;
        EXPECT_EQ (f.takeRenderRequest(), c.writes && editsNotes) << c.name;
        f.mouse.release (knobCentre (c.knob.index) + c.move);
        // The undo step is counted after the release, which ends the gesture.
        EXPECT_EQ (f.undoDepth(), c.writes && editsNotes ? 1u : 0u) << c.name;
    }
}

//==================================================================================================
// Pitch wheel.

TEST (PitchWheelGesture, BoundsWhatTheGestureAddsAndComesBackToTheStart)
{
    struct Case
    {
        const char* name;
        std::array<float, 3> shifts;
        std::vector<P> path; // drag positions relative to the wheel's centre
        std::array<float, 3> after;
    };
    // The rows fit 40 units per semitone, so 4 units give 0.1 and 240 give 6. One gesture adds at
    // most 24 semitones either way: 2000 units (50 semitones) give +24. The hand must come back
    // below 24 semitones, to 920 units, before the notes follow it down (23). Note 2 is not
    // selected and keeps 0.
    const Case cases[] = {
        { "+36 turned up 0.1", { 36.0f, 0.0f, 0.0f }, { { 4.0f, 0.0f } }, { 36.1f, 0.1f, 0.0f } },
        { "-30 turned down 0.5", { -30.0f, 0.0f, 0.0f }, { { -20.0f, 0.0f } }, { -30.5f, -0.5f, 0.0f } },
        { "+20 and 0 turned +6 and back", { 20.0f, 0.0f, 0.0f }, { { 240.0f, 0.0f }, { 0.0f, 0.0f } }, { 20.0f, 0.0f, 0.0f } },
        { "+20 and 0 turned far up", { 20.0f, 0.0f, 0.0f }, { { 2000.0f, 0.0f } }, { 44.0f, 24.0f, 0.0f } },
        // The hand is still 49 semitones from the press: the bound holds the notes at +24.
        { "+20 and 0 turned far up and 1 back", { 20.0f, 0.0f, 0.0f }, { { 2000.0f, 0.0f }, { 1960.0f, 0.0f } }, { 44.0f, 24.0f, 0.0f } },
        { "+20 and 0 turned far up and back to 23", { 20.0f, 0.0f, 0.0f }, { { 2000.0f, 0.0f }, { 920.0f, 0.0f } }, { 43.0f, 23.0f, 0.0f } },
        { "+20 and 0 turned far down", { 20.0f, 0.0f, 0.0f }, { { -1000.0f, 1000.0f } }, { -4.0f, -24.0f, 0.0f } },
        { "+120 stops at the note limit", { 120.0f, 0.0f, 0.0f }, { { 400.0f, 0.0f } }, { 127.0f, 10.0f, 0.0f } },
    };
    for (const auto& c : cases)
    {
        ThreeNotes f;
        setField (f, &crv::Note::shift, c.shifts);
        // Notes 0 and 1 are selected. In the last row, note 0 stops at 127 while note 1 takes the
        // whole +10 of the 400-unit turn.
        f.select ({ 0, 1 });
        f.mouse.press (pitchWheel);
        for (const auto& p : c.path)
            f.mouse.dragTo (pitchWheel + p);
        f.mouse.release (pitchWheel + c.path.back());
        expectField (f, &crv::Note::shift, c.after, c.name);
    }

    // Back over the same travel, with a fine (Shift) stretch out and back: every note as it was, no step.
    ThreeNotes f;
    setField (f, &crv::Note::shift, { 20.0f, 0.3f, 0.0f });
    f.select ({ 0, 1 });
    const auto before = f.processor.notes;
    // Shift makes the drag fine. The outward positions are retraced in reverse, so the path ends
    // where it began.
    const auto fine = MouseDriver::left | MouseDriver::shift;
    f.mouse.press (pitchWheel);
    f.mouse.dragTo (pitchWheel + P (130.0f, -7.3f));
    f.mouse.dragTo (pitchWheel + P (147.1f, -3.3f), fine);
    f.mouse.dragTo (pitchWheel + P (130.0f, -7.3f), fine);
    // At -0.7 units the notes still differ from the start; only the exact centre restores them,
    // with no undo step after the release.
    f.mouse.dragTo (pitchWheel + P (-0.7f, 0.1f));
    EXPECT_NE (f.processor.notes, before);
    f.mouse.dragTo (pitchWheel);
    f.mouse.release (pitchWheel);
    EXPECT_EQ (f.processor.notes, before);
    EXPECT_EQ (f.undoDepth(), 0u);
}

//==================================================================================================
// Step keys and menu steps.

TEST (StepKeys, StopAtTheNoteLimits)
{
    constexpr float limit = crv::noteLimits::largestShift;
    struct Case
    {
        const char* name;
        float shift;
        std::function<void (ThreeNotes&)> step;
        int times;
        float after;
    };
    // Each case steps note 1 alone, by a key press or by a note-menu result, the given number of
    // times.
    const auto key = [] (int code) { return [code] (ThreeNotes& f) { f.surface.keyPressed (K (code)); }; };
    const auto menu = [] (int result) { return [result] (ThreeNotes& f) { f.surface.onNoteMenuResult (result, 1, 150000.0); }; };
    // Starting from 0, 140 one-semitone steps and twelve octaves both pass the limit and must stop
    // on it. A note already beyond the limit is not pulled back by Up, while Down moves it one
    // semitone inward.
    const Case cases[] = {
        { "140 times Up", 0.0f, key (K::upKey), 140, limit },
        { "140 times Down", 0.0f, key (K::downKey), 140, -limit },
        { "Up from 126.5", 126.5f, key (K::upKey), 1, limit },
        { "twelve octaves up", 0.0f, menu (7), 12, limit },
        { "twelve octaves down", 0.0f, menu (8), 12, -limit },
        { "140 semitones up", 0.0f, menu (5), 140, limit },
        { "Up beyond the limit stays", limit + 3.0f, key (K::upKey), 1, limit + 3.0f },
        { "Down beyond the limit moves in", limit + 3.0f, key (K::downKey), 1, limit + 2.0f },
    };
    for (const auto& c : cases)
    {
        ThreeNotes f;
        f.processor.notes[1].shift = c.shift;
        f.select ({ 1 });
        for (int i = 0; i < c.times; ++i)
            c.step (f);
        EXPECT_FLOAT_EQ (f.processor.notes[1].shift, c.after) << c.name;

        // One more step toward the limit changes nothing and leaves the history as it is.
        const auto undo = f.processor.undoStack;
        c.step (f);
        if (c.after == limit || c.after == -limit)
        {
            EXPECT_FLOAT_EQ (f.processor.notes[1].shift, c.after) << c.name;
            EXPECT_EQ (f.processor.undoStack, undo) << c.name;
        }
    }
}
