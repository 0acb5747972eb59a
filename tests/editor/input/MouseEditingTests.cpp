// Mouse and keyboard editing, driven by synthesised mouse events and key presses on the surface:
// for each gesture family the notes, the undo stack and the render request that it leaves.
#include "support/ThreeNoteSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using crvtest::MouseDriver;
using crvtest::knobCentre;
using crvtest::ThreeNotes;
using Gestures = crvtest::ParameterGestures;
using P = juce::Point<float>;

// Points in surface coordinates where the driver sends its events; every test reaches these
// controls only through them, so a layout change must move the matching constant.
constexpr P captureButton { 565.0f, 60.0f };
constexpr P keyDetectButton { 1445.0f, 36.0f };
constexpr P snapButton { 1420.0f, 635.0f };
constexpr P quantizeButton { 1420.0f, 695.0f };
constexpr P exportButton { 1420.0f, 755.0f };
// Taken from the support header so this file and the helpers press the same wheel position.
constexpr P pitchWheel = crvtest::pitchWheelCentre;
// Shared by the pan, overview and wheel tests. With the take running from 0 to 480000, a press
// here centres the view on 240000.
constexpr P overviewMiddle { 480.0f, 900.0f };
} // namespace

//==================================================================================================
// Header and panel buttons.

TEST (MouseEditing, CaptureButtonArmsAndDisarms)
{
    // Built with false, as every fixture named noTake here is, so the surface has no take; the
    // capture button still works without one.
    ThreeNotes f (false);
    f.mouse.click (captureButton);
    // The click is expected to move both the enum state and the boolean flag, so the two must stay
    // in step.
    EXPECT_EQ (f.processor.captureState.load(), crv::CaptureState::armed);
    EXPECT_TRUE (f.processor.captureArmed.load());
    // A second click on the same point disarms, returning the state to empty rather than leaving
    // it armed.
    f.mouse.click (captureButton);
    EXPECT_EQ (f.processor.captureState.load(), crv::CaptureState::empty);
    EXPECT_FALSE (f.processor.captureArmed.load());
    // Arming is no note edit, so no snapshot may be pushed.
    EXPECT_EQ (f.undoDepth(), 0u);
}

TEST (MouseEditing, ToolAndViewButtonsSetTheSurfaceAndTheSavedState)
{
    ThreeNotes f;
    // Five tool buttons 65 units apart from x 940: tool 3, for example, is clicked at 940 + 3 * 65
    // = 1135.
    for (int t = 0; t < 5; ++t)
    {
        f.mouse.click ({ 940.0f + 65.0f * static_cast<float> (t), 60.0f });
        EXPECT_EQ (f.surface.tool, t);
        // The chosen tool is also written to the processor's saved UI state, read back here as an
        // int from the "tool" property.
        EXPECT_EQ (static_cast<int> (f.processor.uiState.getProperty ("tool")), t);
    }
    for (int v = 0; v < 3; ++v)
    {
        // Three view buttons 90 units apart from x 1310: view 2 is clicked at 1490, and its index
        // is stored under "view".
        f.mouse.click ({ 1310.0f + 90.0f * static_cast<float> (v), 905.0f });
        EXPECT_EQ (f.surface.view, v);
        EXPECT_EQ (static_cast<int> (f.processor.uiState.getProperty ("view")), v);
    }
    // Tool and view changes are surface state only and never enter the note history.
    EXPECT_EQ (f.undoDepth(), 0u);
}

TEST (MouseEditing, KeyDetectionButtonStartsAJobOrSaysItCannot)
{
    ThreeNotes noTake (false);
    // Advancing the clock first makes the deadline check below prove it is measured from the
    // current clock and not from zero.
    noTake.surface.tick (1.5);
    noTake.mouse.click (keyDetectButton);
    // Without a take the button only shows a two-second message, with the found flag false, and
    // leaves the detector idle.
    EXPECT_DOUBLE_EQ (noTake.surface.keyMessageUntil, noTake.surface.clock + 2.0);
    EXPECT_FALSE (noTake.surface.keyMessageFound);
    EXPECT_EQ (noTake.processor.keyDetectStatus.load(), crv::KeyDetectStatus::idle);

    ThreeNotes withTake;
    withTake.mouse.click (keyDetectButton);
    EXPECT_EQ (withTake.processor.keyDetectStatus.load(), crv::KeyDetectStatus::listening);
    // The started job is handed the surface's own take.
    EXPECT_EQ (withTake.processor.worker->jobKeyTake, withTake.surface.take);
    // With a take no message is shown, so the deadline keeps -1, the same value the export tests
    // read as no message.
    EXPECT_DOUBLE_EQ (withTake.surface.keyMessageUntil, -1.0);
}

TEST (MouseEditing, SnapAndQuantizeButtonsEditEveryNoteWithOneSnapshot)
{
    ThreeNotes f;
    f.mouse.click (snapButton); // G natural minor: 60.3 goes to C 60, 62 stays D, 64 goes to E flat 63
    // The sounding pitch is pitch plus shift; snapping writes shift and leaves the analysed pitch
    // alone.
    EXPECT_FLOAT_EQ (f.processor.notes[0].pitch + f.processor.notes[0].shift, 60.0f);
    EXPECT_FLOAT_EQ (f.processor.notes[2].pitch + f.processor.notes[2].shift, 63.0f);
    // All three notes change, yet the button pushes a single snapshot.
    EXPECT_EQ (f.undoDepth(), 1u);
    // takeRenderRequest also clears the request: it is true here and false after the quantize
    // click below that changes nothing.
    EXPECT_TRUE (f.takeRenderRequest());

    // 120 BPM: every start lies on a sixteenth line, so there is nothing to quantize and nothing to undo.
    f.mouse.click (quantizeButton);
    // Quantize writes timeOffsetMs rather than moving start, so unmoved notes keep an offset of
    // exactly zero.
    for (const auto& n : f.processor.notes)
        EXPECT_EQ (n.timeOffsetMs, 0.0f);
    EXPECT_EQ (f.undoDepth(), 1u);
    EXPECT_FALSE (f.takeRenderRequest());

    // At the 48 samples per millisecond that this line's own comment implies, 2400 samples are the
    // 50 ms it states.
    f.processor.notes[1].start += 2400; // 50 ms past its line: moved back by half of that
    f.mouse.click (quantizeButton);
    // Half of the 50 ms lateness, applied against it, gives -25 ms.
    EXPECT_NEAR (f.processor.notes[1].timeOffsetMs, -25.0f, 1.0e-3f);
    // This quantize did change a note, so it adds the second snapshot and requests a render.
    EXPECT_EQ (f.undoDepth(), 2u);
    EXPECT_TRUE (f.takeRenderRequest());
}

//==================================================================================================
// Selection in the roll.

TEST (MouseEditing, ClickSelectsOneNoteAndTakesNoSnapshot)
{
    // One row per click: the selection before it, the clicked note index, the mouse flags and the
    // selection expected after.
    struct Case
    {
        const char* name;
        // Indices selected before the click; an empty list means nothing is selected.
        std::initializer_list<int> before;
        // -1 means the click lands on the empty roll instead of on a note.
        int clicked;
        int flags;
        // Compared with selectedIndices, which these rows expect in ascending order, as in { 0, 2
        // }.
        std::vector<int> after;
    };
    const Case cases[] = {
        { "unselected note", {}, 0, MouseDriver::left, { 0 } },
        { "one note of a three-note selection", { 0, 1, 2 }, 1, MouseDriver::left, { 1 } },
        { "shift adds a note", { 2 }, 0, MouseDriver::left | MouseDriver::shift, { 0, 2 } },
        { "shift removes a selected note", { 0, 2 }, 0, MouseDriver::left | MouseDriver::shift, { 2 } },
        { "click off the notes clears", { 0, 2 }, -1, MouseDriver::left, {} },
        { "shift-click off the notes keeps", { 0, 2 }, -1, MouseDriver::left | MouseDriver::shift, { 0, 2 } },
    };
    for (const auto& c : cases)
    {
        // A fresh fixture per row keeps one row's selection from leaking into the next.
        ThreeNotes f;
        f.select (c.before);
        const auto notesBefore = f.processor.notes;
        f.mouse.click (c.clicked >= 0 ? f.centreOf (c.clicked) : ThreeNotes::emptyRoll(), c.flags);
        EXPECT_EQ (f.selectedIndices(), c.after) << c.name;
        EXPECT_EQ (f.undoDepth(), 0u) << c.name; // a selection is no step of the note history
        // The whole note list must be unchanged, not only the selection, since the click goes
        // through the same press path as a drag.
        EXPECT_EQ (f.processor.notes, notesBefore) << c.name;
        EXPECT_FALSE (f.takeRenderRequest()) << c.name; // a click edits nothing
        // After the release no rubber band or pressed note is left behind to catch the next drag
        // event.
        EXPECT_FALSE (f.surface.rubberBanding) << c.name;
        EXPECT_EQ (f.surface.pressedNote, -1) << c.name;
    }
}

TEST (MouseEditing, RubberBandSelectsWhatItTouches)
{
    ThreeNotes f;
    // Notes 1 and 2 start selected so that the press clearing them without Shift is visible.
    f.select ({ 1, 2 });
    const auto note0 = f.centreOf (0);

    // Zero width: nothing, and without Shift the old selection is gone at the press.
    f.mouse.press (ThreeNotes::emptyRoll());
    // A purely vertical drag gives a band of zero width, which touches no note.
    f.mouse.dragTo (ThreeNotes::emptyRoll() + P (0.0f, 400.0f));
    EXPECT_TRUE (f.selectedIndices().empty());

    // A band over note 0 selects it; moved off again it deselects at once.
    f.mouse.dragTo (note0 + P (30.0f, 30.0f));
    // This release ends the first band, so the next press starts a new one.
    f.mouse.release (note0 + P (30.0f, 30.0f));
    // The press is 20 units up and left of note 0's centre, off the note, so it starts a band
    // rather than a note drag.
    f.mouse.press (note0 - P (20.0f, 20.0f));
    f.mouse.dragTo (note0 + P (20.0f, 20.0f));
    // The band from -20 to +20 around the centre covers note 0, which is selected while the drag
    // is still going.
    EXPECT_EQ (f.selectedIndices(), (std::vector<int> { 0 }));
    // Shrunk to the corner between -20 and -10, the band no longer reaches the note; the selection
    // follows the band on every drag event.
    f.mouse.dragTo (note0 - P (10.0f, 10.0f));
    EXPECT_TRUE (f.selectedIndices().empty());

    // With Shift held in the drag, what the band leaves stays selected.
    f.mouse.dragTo (note0 + P (20.0f, 20.0f), MouseDriver::left | MouseDriver::shift);
    // Shrinking the band under Shift leaves note 0 selected, unlike the plain drag above.
    f.mouse.dragTo (note0 - P (10.0f, 10.0f), MouseDriver::left | MouseDriver::shift);
    EXPECT_EQ (f.selectedIndices(), (std::vector<int> { 0 }));
    f.mouse.release (note0 - P (10.0f, 10.0f));
    EXPECT_FALSE (f.surface.rubberBanding);
    // Band selection, like a click, never pushes a snapshot.
    EXPECT_EQ (f.undoDepth(), 0u);
}

//==================================================================================================
// Note drags.

TEST (MouseEditing, NoteDragsByToolAndView)
{
    // Names the single note field a row expects to change; none means the gesture must count as a
    // click and change nothing.
    enum Field { shift, timeOffset, formant, gain, none };
    struct Case
    {
        const char* name;
        int tool, view;
        P move;
        int flags;
        Field field;
        float expected;
    };
    // Screen y grows downward, so one semitone up is minus semitoneUnits.
    const float up1 = -ThreeNotes::semitoneUnits;
    // Note 0 has pitch 60.3, so a 12-semitone raise snapped to 72 leaves shift 11.7, and with Alt
    // the raw 12 is kept. In the same way, two up gives 62.3, snapped to 62 (shift 1.7), and one
    // down gives 59.3, snapped to 59 (shift -1.3).
    const Case cases[] = {
        { "Afinar: 313 up snaps the sounding pitch to 72", 1, 0, { 0.0f, -313.0f }, MouseDriver::left, shift, 11.7f },
        { "Afinar with Alt: exactly 12", 1, 0, { 0.0f, -313.0f }, MouseDriver::left | MouseDriver::alt, shift, 12.0f },
        { "Seleccionar moves pitch too", 0, 0, { 0.0f, up1 * 2.0f }, MouseDriver::left, shift, 1.7f },
        { "view TONO moves pitch, down to 59", 1, 1, { 0.0f, -up1 }, MouseDriver::left, shift, -1.3f },
        { "Tiempo: 11.5 units right is 80 ms", 2, 0, { 11.5f, 0.0f }, MouseDriver::left, timeOffset, 80.0f },
        { "Tiempo: 115 units is 800 ms, limited", 2, 0, { 115.0f, 0.0f }, MouseDriver::left, timeOffset, 150.0f },
        { "Tiempo: left", 2, 0, { -23.0f, 5.0f }, MouseDriver::left, timeOffset, -150.0f },
        { "Formante: 50 up is +2", 4, 0, { 0.0f, -50.0f }, MouseDriver::left, formant, 2.0f },
        { "Formante: limited to 6", 4, 0, { 0.0f, -400.0f }, MouseDriver::left, formant, 6.0f },
        { "VOLUMEN: 100 up is +10 dB", 1, 2, { 0.0f, -100.0f }, MouseDriver::left, gain, 10.0f },
        { "VOLUMEN with Tiempo: still volume, limited", 2, 2, { 40.0f, -200.0f }, MouseDriver::left, gain, 12.0f },
        { "VOLUMEN down, limited", 4, 2, { 0.0f, 300.0f }, MouseDriver::left, gain, -24.0f },
        { "exactly 3 units is a click", 1, 0, { 0.0f, -3.0f }, MouseDriver::left, none, 0.0f },
    };
    // Tiempo rows: 11.5 units give 80 ms, so 115 units give 800 ms, clamped to 150; the left move
    // reaches -160, clamped to -150. Formante gains 2 per 50 units, so 400 up asks for 16 and is
    // clamped to 6. VOLUMEN gains 1 dB per 10 units, so 200 up is clamped to 12 and 300 down to
    // -24, whatever the tool.
    for (const auto& c : cases)
    {
        ThreeNotes f;
        f.surface.tool = c.tool;
        f.surface.view = c.view;
        const auto before = f.processor.notes;
        const auto from = f.centreOf (0);
        // The same flags go with every event, so Alt is held for the whole drag, not only at the
        // press.
        f.mouse.press (from, c.flags);
        f.mouse.dragTo (from + c.move * 0.5f, c.flags); // each event computes from the press
        f.mouse.dragTo (from + c.move, c.flags);
        f.mouse.release (from + c.move, c.flags);

        // Starts from the note as it was and changes only the one named field, so any other field
        // that moved makes the row fail.
        auto expected = before[0];
        switch (c.field)
        {
            case shift: expected.shift = c.expected; break;
            case timeOffset: expected.timeOffsetMs = c.expected; break;
            case formant: expected.formant = c.expected; break;
            case gain: expected.gainDb = c.expected; break;
            case none: break;
        }
        const auto& got = f.processor.notes[0];
        // Every editable field is checked, not just the expected one, so a gesture that writes the
        // wrong field is caught.
        EXPECT_NEAR (got.shift, expected.shift, 1.0e-4f) << c.name;
        EXPECT_NEAR (got.timeOffsetMs, expected.timeOffsetMs, 1.0e-3f) << c.name;
        EXPECT_NEAR (got.formant, expected.formant, 1.0e-4f) << c.name;
        EXPECT_NEAR (got.gainDb, expected.gainDb, 1.0e-4f) << c.name;
        EXPECT_EQ (got.tune, expected.tune) << c.name;
        // Note 1 was not selected, so the press on note 0 makes the drag act on note 0 alone.
        EXPECT_EQ (f.processor.notes[1], before[1]) << c.name;
        // A drag adds one step holding the notes of the press; a click adds none.
        ASSERT_EQ (f.undoDepth(), c.field != none ? 1u : 0u) << c.name;
        if (c.field != none)
        {
            // The snapshot holds the notes from before the press, not some intermediate drag
            // position.
            EXPECT_EQ (f.processor.undoStack.back(), before) << c.name;
        }
        EXPECT_EQ (f.takeRenderRequest(), c.field != none) << c.name;
        if (c.field != none)
        {
            // The render is asked for with the final note list, which equals the processor's
            // notes.
            EXPECT_EQ (f.renderedNotes, f.processor.notes) << c.name;
        }
        // Pressing an unselected note selects it alone, whether the gesture ends as a drag or as a
        // click.
        EXPECT_EQ (f.selectedIndices(), (std::vector<int> { 0 })) << c.name;
    }
}

TEST (MouseEditing, DragOfASelectedNoteMovesTheSelectionAndShiftPressMovesThePressedNoteAlone)
{
    ThreeNotes f;
    f.select ({ 0, 1 });
    const auto from = f.centreOf (1);
    // One semitone up from note 1 moves both selected notes, and each snaps its own sounding
    // pitch: note 1 goes from 62 to 63, while note 0 goes from 60.3 + 1 = 61.3 to 61.
    f.mouse.drag (from, from - P (0.0f, ThreeNotes::semitoneUnits));
    EXPECT_NEAR (f.processor.notes[0].shift, 0.7f, 1.0e-5f); // 60.3 + 1 rounds to 61
    EXPECT_FLOAT_EQ (f.processor.notes[1].shift, 1.0f);
    EXPECT_EQ (f.processor.notes[2].shift, 0.0f);
    EXPECT_EQ (f.selectedIndices(), (std::vector<int> { 0, 1 })); // a drag keeps the selection

    // Shift-press on a selected note deselects it: the drag then moves that note alone, the one under
    // the hand, and leaves the rest of the selection where it was.
    const auto pressed = f.centreOf (0);
    // Shift-press toggles note 0 out of the selection, yet that note becomes the one the drag
    // moves.
    f.mouse.press (pressed, MouseDriver::left | MouseDriver::shift);
    f.mouse.dragTo (pressed - P (0.0f, ThreeNotes::semitoneUnits), MouseDriver::left | MouseDriver::shift);
    f.mouse.release (pressed - P (0.0f, ThreeNotes::semitoneUnits), MouseDriver::left | MouseDriver::shift);
    EXPECT_NEAR (f.processor.notes[0].shift, 1.7f, 1.0e-5f); // 61.3 + 1 rounds to 62
    EXPECT_FLOAT_EQ (f.processor.notes[1].shift, 1.0f);
    EXPECT_EQ (f.selectedIndices(), (std::vector<int> { 1 }));
    // One snapshot per drag: the plain drag above and this Shift drag.
    EXPECT_EQ (f.undoDepth(), 2u);
}

TEST (MouseEditing, CutToolCutsWhereTheShiftedNoteSounds)
{
    ThreeNotes f;
    // Tool 3 is the cut tool this test exercises.
    f.surface.tool = 3;
    // Per the comment, 400 samples per unit over 460000 samples makes a roll 1150 units wide.
    f.setView (0.0, 460000.0, 52.0f, 76.0f); // 400 samples per unit
    // At 48 samples per millisecond, 100 ms is the 4800 samples named in the comment.
    f.processor.notes[0].timeOffsetMs = 100.0f; // sounds 4800 samples late
    // The click lands where the shifted note is heard, so the cut must subtract the offset to land
    // at 76800 in the note's own timeline.
    const auto sounding = f.pointAt (76800.0 + 4800.0, 60.8f);
    f.mouse.click (sounding);
    // The cut splits note 0 into two, making four notes; the right half is inserted right after
    // it, at index 1.
    ASSERT_EQ (f.processor.notes.size(), 4u);
    EXPECT_NEAR (static_cast<double> (f.processor.notes[0].end), 76800.0, 1.0);
    // The two halves meet exactly, and the right half keeps the old end of note 0, 96000.
    EXPECT_EQ (f.processor.notes[1].start, f.processor.notes[0].end);
    EXPECT_EQ (f.processor.notes[1].end, 96000);
    EXPECT_EQ (f.undoDepth(), 1u);
    EXPECT_TRUE (f.takeRenderRequest());

    // Off the notes the cut tool does nothing, not even a rubber band.
    f.mouse.click (ThreeNotes::emptyRoll());
    // A click off the notes with the cut tool changes neither the list nor the history.
    EXPECT_EQ (f.processor.notes.size(), 4u);
    EXPECT_EQ (f.undoDepth(), 1u);
    EXPECT_FALSE (f.surface.rubberBanding);
}

TEST (MouseEditing, RollPressWithoutNotesOnlyStopsTheAudition)
{
    ThreeNotes f (false);
    // A running audition is faked by storing a position; -1 is the stopped value the Space tests
    // read back.
    f.processor.previewPosition.store (1000);
    // With no take there are no notes under this point, so the press is expected only to stop the
    // audition.
    f.mouse.press (f.centreOf (0));
    EXPECT_EQ (f.processor.previewPosition.load(), -1);
    EXPECT_EQ (f.surface.pressedNote, -1);
    EXPECT_FALSE (f.surface.rubberBanding);
    EXPECT_EQ (f.undoDepth(), 0u);
}

//==================================================================================================
// Knobs and the pitch wheel.

TEST (MouseEditing, KnobDragWritesTheNotesFromItsPressValue)
{
    struct Case
    {
        const char* name;
        int flags;
        // Vertical drag distance from the press; negative moves up and raises the value.
        float dy;
        float expectedTune;
        size_t steps; // undo steps: none when the drag changed nothing
    };
    const Case cases[] = {
        { "100 up is half the range", MouseDriver::left, -100.0f, 0.5f, 1 },
        { "with Shift 100 up is 0.12", MouseDriver::left | MouseDriver::shift, -100.0f, 0.12f, 1 },
        { "past the top", MouseDriver::left, -300.0f, 1.0f, 1 },
        { "down from zero", MouseDriver::left, 50.0f, 0.0f, 0 },
    };
    for (const auto& c : cases)
    {
        ThreeNotes f;
        // Only note 2 is selected, so the knob must leave note 0 alone.
        f.select ({ 2 });
        f.mouse.press (knobCentre (0), c.flags);
        // The half-way event is there to show the final value comes from the press value plus the
        // total move, not from the sum of the steps.
        f.mouse.dragTo (knobCentre (0) + P (0.0f, c.dy * 0.5f), c.flags);
        f.mouse.dragTo (knobCentre (0) + P (0.0f, c.dy), c.flags);
        f.mouse.release (knobCentre (0) + P (0.0f, c.dy), c.flags);
        EXPECT_NEAR (f.processor.notes[2].tune, c.expectedTune, 1.0e-5f) << c.name;
        EXPECT_EQ (f.processor.notes[0].tune, 0.0f) << c.name; // only the selection
        // The down-from-zero row stays at 0 and pushes no step, as the steps field says.
        EXPECT_EQ (f.undoDepth(), c.steps) << c.name;
        EXPECT_TRUE (f.takeRenderRequest()) << c.name;
        // Release clears the knob being dragged, so later moves are not sent to it.
        EXPECT_EQ (f.surface.dragKnob, -1) << c.name;
    }
}

TEST (MouseEditing, GlideKnobIsAHostGestureWithoutUndo)
{
    ThreeNotes f;
    // Knob 2 drives the "glide" host parameter rather than a note field.
    auto* glide = f.processor.parameters.getParameter ("glide");
    Gestures gestures;
    // The listener counts gesture begins and ends, showing the knob brackets its drag as one host
    // gesture.
    glide->addListener (&gestures);
    const float before = glide->getValue();
    f.mouse.press (knobCentre (2));
    EXPECT_EQ (gestures.begun, 1);
    f.mouse.dragTo (knobCentre (2) - P (0.0f, 20.0f));
    f.mouse.release (knobCentre (2) - P (0.0f, 20.0f));
    EXPECT_EQ (gestures.ended, 1);
    // 20 units up add 0.1 to the normalised value, the same 200-unit full range as the tune knob.
    EXPECT_NEAR (glide->getValue(), before + 0.1f, 1.0e-3f);
    EXPECT_EQ (f.undoDepth(), 0u);

    // A double click restores 35 ms; the glide is no part of the note history.
    f.mouse.doubleClick (knobCentre (2));
    // The raw value is read here, in the parameter's own unit, since the default is 35 ms rather
    // than a normalised value.
    EXPECT_NEAR (f.processor.parameters.getRawParameterValue ("glide")->load(), 35.0f, 1.0e-3f);
    EXPECT_EQ (f.undoDepth(), 0u);
    // The listener is removed before `gestures` goes out of scope, so the parameter keeps no
    // pointer to it.
    glide->removeListener (&gestures);
}

TEST (MouseEditing, KnobDoubleClickRestoresDefaults)
{
    struct Case
    {
        int knob;
        // A pointer to member lets one loop set and read whichever note field a knob drives.
        float crv::Note::*field;
        float edited, restored;
    };
    // Knob indices map to fields: 0 tune, 1 vibrato, 3 formant, 4 gain and 5 time offset; the
    // vibrato default is 1, not 0.
    const Case cases[] = {
        { 0, &crv::Note::tune, 0.7f, 0.0f },        { 1, &crv::Note::vibrato, 0.2f, 1.0f },
        { 3, &crv::Note::formant, 4.0f, 0.0f },     { 4, &crv::Note::gainDb, -9.0f, 0.0f },
        { 5, &crv::Note::timeOffsetMs, 90.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        // No note is selected, and all three are expected to be restored, so with no selection
        // these knobs act on every note.
        ThreeNotes f;
        for (auto& n : f.processor.notes)
            n.*c.field = c.edited;
        f.mouse.doubleClick (knobCentre (c.knob));
        for (const auto& n : f.processor.notes)
            EXPECT_NEAR (n.*c.field, c.restored, 1.0e-4f) << "knob " << c.knob;
        EXPECT_EQ (f.undoDepth(), 1u) << "knob " << c.knob; // the double click; its two clicks change nothing
        // The only snapshot holds the edited values from before the double click.
        EXPECT_EQ (f.processor.undoStack.front()[0].*c.field, c.edited) << "knob " << c.knob;
    }
}

TEST (MouseEditing, KnobWheelSweepIsOneUndoStep)
{
    // A sweep of the tuning knob from 0 to 1 in 85 notches, as a wheel delivers it.
    ThreeNotes f;
    constexpr int notches = 85;
    // Eighty-five notches of 0.2 carry the tune from 0 to its top of 1, and all of them merge into
    // one gesture.
    for (int i = 0; i < notches; ++i)
        f.mouse.wheel (knobCentre (0), 0.0f, 0.2f);
    for (const auto& n : f.processor.notes)
        EXPECT_FLOAT_EQ (n.tune, 1.0f);
    EXPECT_EQ (f.undoDepth(), 1u);
    EXPECT_TRUE (f.takeRenderRequest());

    // The notch after the top moves nothing: no render either.
    f.mouse.wheel (knobCentre (0), 0.0f, 0.2f);
    // At the top the notch changes no value, so no render is requested and no snapshot is pushed.
    EXPECT_FALSE (f.takeRenderRequest());

    // One undo returns to before the sweep.
    EXPECT_TRUE (f.surface.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    for (const auto& n : f.processor.notes)
        EXPECT_EQ (n.tune, 0.0f);
}

TEST (MouseEditing, KnobWheelGestureEndsAtAPauseAnotherKnobOrAnotherEdit)
{
    struct Case
    {
        const char* name;
        // Runs between the first and the second notch; what it does decides whether the second
        // notch joins the first gesture.
        std::function<void (ThreeNotes&)> between; // what happens between two notches
        int secondKnob;
        size_t expectedUndoDepth;
    };
    // Expected depths: notches that merge leave 1, a split leaves 2, and an edit between them that
    // pushes its own step leaves 3. Undo pops the first step before the second notch pushes one,
    // and a newly installed list clears the history, so both of those leave 1.
    const Case cases[] {
        { "the next notch", [] (ThreeNotes&) {}, 0, 1 },
        { "a short pause", [] (ThreeNotes& f) { f.surface.tick (0.1); f.surface.tick (0.1); }, 0, 1 },
        { "a long pause", [] (ThreeNotes& f) { f.surface.clock += 2.0; }, 0, 2 },
        { "another knob", [] (ThreeNotes&) {}, 1, 2 },
        { "a key edit", [] (ThreeNotes& f) { f.surface.keyPressed (juce::KeyPress (juce::KeyPress::upKey)); }, 0, 3 },
        { "undo", [] (ThreeNotes& f) { f.processor.undo(); }, 0, 1 },
        { "the same notes installed anew, as by a new analysis",
          [] (ThreeNotes& f)
          {
              crvtest::deliverNotes (f.processor, f.processor.notes, false);
              f.processor.timerCallback(); // clears the history with the list it replaces
          },
          0, 1 },
        { "another selection", [] (ThreeNotes& f) { f.select ({ 1 }); }, 0, 2 },
        { "a drag of the same knob", [] (ThreeNotes& f) { f.mouse.drag (knobCentre (0), knobCentre (0) - P (0.0f, 10.0f)); }, 0, 3 },
    };
    for (const auto& c : cases)
    {
        ThreeNotes f;
        // Two notes are selected so that the later select of note 1 is a change of selection.
        f.select ({ 0, 2 });
        f.mouse.wheel (knobCentre (0), 0.0f, 1.0f);
        // `between` runs with the fixture by reference, so what it changes is what the second
        // notch sees.
        c.between (f);
        f.mouse.wheel (knobCentre (c.secondKnob), 0.0f, 1.0f);
        EXPECT_EQ (f.undoDepth(), c.expectedUndoDepth) << c.name;
    }
}

TEST (MouseEditing, KnobWheelThatChangesNothingTakesNoSnapshotAndNoRender)
{
    struct Case
    {
        const char* name;
        int knob;
        float deltaX, deltaY;
        // Note 0 is set apart from the others to show that the knob reads note 0 alone but writes
        // all three notes.
        float tuneOfNote0, tuneOfOthers; // the knob reads note 0 and writes all three
        bool expectChange;
    };
    // A change is any note list that differs: at the top of note 0 the knob value stays at 1, yet
    // the others are written from 0 up to 1.
    const Case cases[] {
        { "no movement", 0, 0.0f, 0.0f, 0.5f, 0.5f, false },
        { "sideways only", 0, 0.4f, 0.0f, 0.5f, 0.5f, false },
        { "up at the top", 0, 0.0f, 0.5f, 1.0f, 1.0f, false },
        { "down at the bottom", 0, 0.0f, -0.5f, 0.0f, 0.0f, false },
        { "up at the top of the first note while the others are lower", 0, 0.0f, 0.5f, 1.0f, 0.0f, true },
        { "down from the middle", 0, 0.0f, -0.5f, 0.5f, 0.5f, true },
    };
    for (const auto& c : cases)
    {
        ThreeNotes f;
        for (auto& n : f.processor.notes)
            n.tune = c.tuneOfOthers;
        f.processor.notes[0].tune = c.tuneOfNote0;
        const auto before = f.processor.notes;
        f.mouse.wheel (knobCentre (c.knob), c.deltaX, c.deltaY);
        EXPECT_EQ (f.undoDepth(), c.expectChange ? 1u : 0u) << c.name;
        EXPECT_EQ (f.takeRenderRequest(), c.expectChange) << c.name;
        // Whatever the row, the snapshot, the render request and the note change must agree.
        EXPECT_EQ (f.processor.notes != before, c.expectChange) << c.name;
    }

    // The glide knob at its top: the parameter stays. Its notches move the glide, which is no part of
    // the note history: they take no snapshot.
    ThreeNotes g;
    auto* glide = g.processor.parameters.getParameter ("glide");
    // Set through the host path so that the parameter starts at its top.
    glide->setValueNotifyingHost (1.0f);
    g.mouse.wheel (knobCentre (2), 0.0f, 0.5f);
    EXPECT_FLOAT_EQ (glide->getValue(), 1.0f);
    g.mouse.wheel (knobCentre (2), 0.0f, -0.5f);
    g.mouse.wheel (knobCentre (2), 0.0f, -0.5f);
    EXPECT_EQ (g.undoDepth(), 0u);
    // Two down notches of 0.5 take the glide 0.06 below its top, and neither pushes a snapshot.
    EXPECT_NEAR (glide->getValue(), 1.0f - 0.06f, 1.0e-3f);
}

TEST (MouseEditing, PitchWheelShiftsTheSelectedNotes)
{
    ThreeNotes none;
    // With nothing selected the wheel changes no note, pushes no step and requests no render.
    none.mouse.drag (pitchWheel, pitchWheel + P (40.0f, 0.0f));
    EXPECT_EQ (none.processor.notes[0].shift, 0.0f);
    EXPECT_EQ (none.undoDepth(), 0u);
    EXPECT_FALSE (none.takeRenderRequest());

    ThreeNotes f;
    f.select ({ 0, 2 });
    f.mouse.press (pitchWheel);
    // 40 units right add a semitone, and 40 units up add another, so both axes feed the shift.
    f.mouse.dragTo (pitchWheel + P (40.0f, 0.0f));   // right: +1
    f.mouse.dragTo (pitchWheel + P (40.0f, -40.0f)); // up: +1 more
    EXPECT_FLOAT_EQ (f.processor.notes[0].shift, 2.0f);
    EXPECT_FLOAT_EQ (f.processor.notes[2].shift, 2.0f);
    EXPECT_EQ (f.processor.notes[1].shift, 0.0f);
    // The surface keeps its own wheel angle, which reads 0.8 after these two moves.
    EXPECT_FLOAT_EQ (f.surface.wheelAngle, 0.8f);
    // Shift makes the next 40 units right add only a quarter semitone.
    f.mouse.dragTo (pitchWheel + P (80.0f, -40.0f), MouseDriver::left | MouseDriver::shift); // fine: +0.25
    EXPECT_FLOAT_EQ (f.processor.notes[0].shift, 2.25f);
    f.mouse.dragTo (pitchWheel + P (2000.0f, -40.0f));
    // A far drag is clamped at a shift of 24.
    EXPECT_FLOAT_EQ (f.processor.notes[0].shift, 24.0f);
    f.mouse.release (pitchWheel + P (2000.0f, -40.0f));
    EXPECT_FALSE (f.surface.wheelDragging);
    // The whole wheel drag is one snapshot, pushed however many events it took.
    EXPECT_EQ (f.undoDepth(), 1u);
    EXPECT_TRUE (f.takeRenderRequest());
    EXPECT_EQ (f.renderedNotes, f.processor.notes);
}

//==================================================================================================
// View gestures: zoom buttons, pitch strip, pan, overview, wheel.

TEST (MouseEditing, ZoomButtonsStepTheView)
{
    ThreeNotes f;
    f.setView (96000.0, 192000.0, 52.0f, 76.0f);
    // Starting from a range of 24, pitch out multiplies it by 1.25, giving 30, and pitch in
    // restores 24.
    f.mouse.click ({ 1075.0f, 768.0f }); // pitch out
    EXPECT_FLOAT_EQ (f.surface.pitchHigh - f.surface.pitchLow, 30.0f);
    f.mouse.click ({ 1119.0f, 768.0f }); // pitch in
    EXPECT_FLOAT_EQ (f.surface.pitchHigh - f.surface.pitchLow, 24.0f);
    f.mouse.click ({ 1207.0f, 768.0f }); // time in
    // Time in scales the 96000-sample width by 0.75, giving 72000.
    EXPECT_DOUBLE_EQ (f.surface.viewEnd - f.surface.viewStart, 72000.0);
    f.mouse.click ({ 1163.0f, 768.0f }); // time out
    // Time out scales by 1.33, which does not exactly undo the 0.75 of zoom in.
    EXPECT_DOUBLE_EQ (f.surface.viewEnd - f.surface.viewStart, 72000.0 * 1.33);
    EXPECT_EQ (f.undoDepth(), 0u);
}

TEST (MouseEditing, PitchStripDragZoomsAroundThePressedPitch)
{
    struct Case
    {
        const char* name;
        float dy;
        float expectedRange;
    };
    // Dragging the strip scales the range by exp(0.006 * dy). 400 up asks for about 2.2, clamped
    // at 5, and 500 down asks for 24 * exp(3), clamped at 60.
    const Case cases[] = {
        { "100 down widens by exp(0.6)", 100.0f, 24.0f * std::exp (0.6f) },
        { "400 up narrows to 5", -400.0f, 5.0f },
        { "500 down widens to 60", 500.0f, 60.0f },
    };
    for (const auto& c : cases)
    {
        ThreeNotes f;
        // At this point in the default view the pressed pitch is 64, half-way up the roll, so the
        // zoom is centred there.
        const P press { 75.0f, 475.0f }; // pitch 64, half-way up the roll
        f.mouse.press (press);
        f.mouse.dragTo (press + P (0.0f, c.dy));
        EXPECT_NEAR (f.surface.pitchHigh - f.surface.pitchLow, c.expectedRange, 1.0e-3f) << c.name;
        const float heightOf64 = (64.0f - f.surface.pitchLow) / (f.surface.pitchHigh - f.surface.pitchLow);
        // When the zoomed range would pass 24 or 96 it is moved back inside, and then 64 cannot
        // stay at half height.
        const bool hitsALimit = f.surface.pitchLow <= 24.0f || f.surface.pitchHigh >= 96.0f;
        if (! hitsALimit)
        {
            // The pressed pitch stays half-way: at range 60 that gives 34 to 94, with (64 - 34) /
            // 60 = 0.5.
            EXPECT_NEAR (heightOf64, 0.5f, 1.0e-5f) << c.name;
        }
        f.mouse.release (press + P (0.0f, c.dy));
        EXPECT_FALSE (f.surface.pitchZooming) << c.name;
    }
}

TEST (MouseEditing, RightButtonPansFromTheRollAndTheOverview)
{
    for (const P from : { P (600.0f, 400.0f), overviewMiddle })
    {
        ThreeNotes f;
        f.setView (96000.0, 480000.0, 52.0f, 76.0f);
        const int right = MouseDriver::right;
        // The right button starts a pan at once, but moves nothing until the drag leaves a 3-unit
        // dead zone.
        f.mouse.press (from, right);
        EXPECT_TRUE (f.surface.panning);
        f.mouse.dragTo (from + P (2.0f, 2.0f), right); // within 3 units: not yet a pan
        EXPECT_DOUBLE_EQ (f.surface.viewStart, 96000.0);
        // The content follows the hand: 115 units right, at about 334 samples a unit over the
        // 384000-sample width, move the view 38400 samples earlier, and one semitone down raises
        // the pitch range by one.
        f.mouse.dragTo (from + P (115.0f, ThreeNotes::semitoneUnits), right);
        EXPECT_NEAR (f.surface.viewStart, 57600.0, 1.0e-6);
        EXPECT_NEAR (f.surface.viewEnd, 441600.0, 1.0e-6);
        EXPECT_NEAR (f.surface.pitchLow, 53.0f, 1.0e-4f);
        EXPECT_NEAR (f.surface.pitchHigh, 77.0f, 1.0e-4f);
        // The view is clamped: time at the take start 0, and pitch at the lowest 24.
        f.mouse.dragTo (from + P (2000.0f, -5000.0f), right); // held inside the take and the keyboard
        EXPECT_DOUBLE_EQ (f.surface.viewStart, 0.0);
        EXPECT_FLOAT_EQ (f.surface.pitchLow, 24.0f);
        f.mouse.release (from + P (2000.0f, -5000.0f), right);
        EXPECT_FALSE (f.surface.panning);
        EXPECT_EQ (f.undoDepth(), 0u);
    }

    // Elsewhere the right button does nothing.
    ThreeNotes f;
    // The right button on a knob neither pans nor grabs the knob.
    f.mouse.click (knobCentre (0), MouseDriver::right);
    EXPECT_FALSE (f.surface.panning);
    EXPECT_EQ (f.surface.dragKnob, -1);
    EXPECT_EQ (f.undoDepth(), 0u);
}

TEST (MouseEditing, OverviewPressAndDragJumpTheView)
{
    ThreeNotes f;
    f.setView (0.0, 96000.0, 52.0f, 76.0f);
    // Both press and drag centre the view on the pointer: the 96000-wide view centred on 240000
    // starts at 192000.
    f.mouse.press (overviewMiddle);
    EXPECT_DOUBLE_EQ (f.surface.viewStart, 192000.0);
    f.mouse.dragTo ({ 60.0f, 900.0f });
    // Near the left end the centred view would start before zero, so it is held at 0.
    EXPECT_DOUBLE_EQ (f.surface.viewStart, 0.0);
    f.mouse.dragTo ({ 900.0f, 900.0f });
    // Past the right end the start is held at 480000 - 96000 = 384000, keeping the view inside the
    // take.
    EXPECT_DOUBLE_EQ (f.surface.viewStart, 384000.0);
    f.mouse.release ({ 900.0f, 900.0f });
    EXPECT_FALSE (f.surface.overviewDragging);
}

TEST (MouseEditing, MouseWheelScrollsAndZooms)
{
    struct Case
    {
        const char* name;
        P at;
        float deltaX, deltaY;
        int flags;
        double start, end;  // view before
        float low, high;
        double expectedStart, expectedEnd;
        float expectedLow, expectedHigh;
    };
    // Roll, strip, ruler and overview are tested from points inside each zone, so a zone's
    // behaviour, not the wheel alone, chooses the outcome.
    const P roll { 668.0f, 475.0f }; // the middle of the roll: t = 192000 of [0, 384000), pitch 64
    const P strip { 75.0f, 475.0f };
    const P ruler { 668.0f, 150.0f };
    const float narrowed = 24.0f * std::pow (0.85f, 4.0f);
    // Plain wheel scrolls pitch by 6 semitones per unit of deltaY, so 0.5 gives 3, and 1.0 from
    // 70-94 is held at 96. Ctrl scales each half-width by 0.4096 per unit (0.8 to the fourth),
    // centred on the pointer's 192000. It goes no narrower than 24000 samples, which is half a
    // second at 48000 a second, and no wider than the whole 480000-sample take. Shift and a
    // sideways deltaX scroll time by a tenth of the width per 0.25.
    const Case cases[] = {
        { "plain scrolls pitch", roll, 0.0f, 0.5f, 0, 0.0, 384000.0, 52.0f, 76.0f, 0.0, 384000.0, 55.0f, 79.0f },
        { "scrolling up stops at 96", roll, 0.0f, 1.0f, 0, 0.0, 384000.0, 70.0f, 94.0f, 0.0, 384000.0, 72.0f, 96.0f },
        { "Ctrl zooms time around the pointer", roll, 0.0f, 1.0f, MouseDriver::ctrl, 0.0, 384000.0, 52.0f, 76.0f,
          192000.0 - 0.4096 * 192000.0, 192000.0 + 0.4096 * 192000.0, 52.0f, 76.0f },
        { "Ctrl stops at half a second", roll, 0.0f, 10.0f, MouseDriver::ctrl, 0.0, 384000.0, 52.0f, 76.0f, 180000.0, 204000.0, 52.0f, 76.0f },
        { "Ctrl out stops at the take", roll, 0.0f, -10.0f, MouseDriver::ctrl, 0.0, 384000.0, 52.0f, 76.0f, 0.0, 480000.0, 52.0f, 76.0f },
        { "Shift scrolls time", roll, 0.0f, 0.25f, MouseDriver::shift, 96000.0, 480000.0, 52.0f, 76.0f, 57600.0, 441600.0, 52.0f, 76.0f },
        { "sideways scrolls time", ruler, -0.25f, 0.1f, 0, 0.0, 384000.0, 52.0f, 76.0f, 38400.0, 422400.0, 52.0f, 76.0f },
        { "time scroll held at the start", roll, 0.0f, 0.5f, MouseDriver::shift, 0.0, 384000.0, 52.0f, 76.0f, 0.0, 384000.0, 52.0f, 76.0f },
        { "Alt zooms pitch", roll, 0.0f, 1.0f, MouseDriver::alt, 0.0, 384000.0, 52.0f, 76.0f, 0.0, 384000.0,
          64.0f - narrowed / 2.0f, 64.0f + narrowed / 2.0f },
        { "Alt never below 8", roll, 0.0f, 10.0f, MouseDriver::alt, 0.0, 384000.0, 52.0f, 76.0f, 0.0, 384000.0, 61.5f, 69.5f },
        { "pitch strip goes down to 5", strip, 0.0f, 10.0f, 0, 0.0, 384000.0, 52.0f, 76.0f, 0.0, 384000.0, 61.5f, 66.5f },
        { "overview scrolls pitch", overviewMiddle, 0.0f, -0.5f, 0, 0.0, 384000.0, 52.0f, 76.0f, 0.0, 384000.0, 49.0f, 73.0f },
        { "outside every zone", { 20.0f, 20.0f }, 0.0f, 1.0f, 0, 0.0, 384000.0, 52.0f, 76.0f, 0.0, 384000.0, 52.0f, 76.0f },
    };
    for (const auto& c : cases)
    {
        ThreeNotes f;
        f.setView (c.start, c.end, c.low, c.high);
        f.mouse.wheel (c.at, c.deltaX, c.deltaY, c.flags);
        // Every check uses a tolerance, since the zoom factors are floating-point products.
        EXPECT_NEAR (f.surface.viewStart, c.expectedStart, 1.0e-3) << c.name;
        EXPECT_NEAR (f.surface.viewEnd, c.expectedEnd, 1.0e-3) << c.name;
        EXPECT_NEAR (f.surface.pitchLow, c.expectedLow, 1.0e-3f) << c.name;
        EXPECT_NEAR (f.surface.pitchHigh, c.expectedHigh, 1.0e-3f) << c.name;
        // No wheel gesture ever touches the note history.
        EXPECT_EQ (f.undoDepth(), 0u) << c.name;
    }

    ThreeNotes noTake (false);
    noTake.mouse.wheel ({ 668.0f, 475.0f }, 0.0f, 1.0f);
    // Without a take the wheel leaves the pitch range untouched.
    EXPECT_FLOAT_EQ (noTake.surface.pitchLow, 52.0f);
}

//==================================================================================================
// Audition: ruler clicks, double clicks, Space.

TEST (MouseEditing, RulerAndRollDoubleClickAuditionAndSpaceFollows)
{
    ThreeNotes f;
    const P ruler { 668.0f, 150.0f }; // t = 192000
    // A ruler press starts the audition right where it was pressed, with no fade count, and
    // remembers that time as the click point.
    f.mouse.press (ruler);
    EXPECT_EQ (f.processor.previewPosition.load(), 192000);
    EXPECT_EQ (f.processor.previewFadeCount, 0);
    EXPECT_DOUBLE_EQ (f.surface.lastClickTime, 192000.0);
    f.mouse.release (ruler);

    const juce::KeyPress space (juce::KeyPress::spaceKey);
    // Space toggles: it stops the running audition and returns true.
    EXPECT_TRUE (f.surface.keyPressed (space)); // running: stops
    EXPECT_EQ (f.processor.previewPosition.load(), -1);
    // The restart uses the remembered ruler time, not the view start.
    EXPECT_TRUE (f.surface.keyPressed (space)); // starts at the ruler click
    EXPECT_EQ (f.processor.previewPosition.load(), 192000);

    // A press in the roll stops it; a double click on an empty place starts it there.
    f.mouse.press (ThreeNotes::emptyRoll());
    EXPECT_EQ (f.processor.previewPosition.load(), -1);
    f.mouse.release (ThreeNotes::emptyRoll());
    // A double click on an empty spot at t = 96000 starts the audition there and moves the click
    // point to it.
    f.mouse.doubleClick ({ 380.5f, 300.0f }); // t = 96000
    EXPECT_EQ (f.processor.previewPosition.load(), 96000);
    EXPECT_DOUBLE_EQ (f.surface.lastClickTime, 96000.0);
    EXPECT_EQ (f.undoDepth(), 0u);

    // Without a click point Space starts at the view's start; without a take it is not used.
    ThreeNotes fresh;
    fresh.setView (24000.0, 408000.0, 52.0f, 76.0f);
    EXPECT_TRUE (fresh.surface.keyPressed (space));
    // The fresh fixture has no click point, so Space starts at the view start of 24000.
    EXPECT_EQ (fresh.processor.previewPosition.load(), 24000);
    ThreeNotes noTake (false);
    // Without a take Space reports itself unused, so the key can go elsewhere.
    EXPECT_FALSE (noTake.surface.keyPressed (space));
    EXPECT_EQ (noTake.processor.previewPosition.load(), -1);
    // A ruler click without a take starts no audition.
    noTake.mouse.click (ruler);
    EXPECT_EQ (noTake.processor.previewPosition.load(), -1);
}

TEST (MouseEditing, DoubleClickOnANoteTunesItAndTheSelectionToTheCentre)
{
    ThreeNotes f;
    // Note 2 sounds at 64.4 before the double click.
    f.processor.notes[2].shift = 0.4f;
    f.select ({ 2 });
    // With Shift the two clicks toggle note 0 on and off again, so the selection is note 2 alone.
    f.mouse.doubleClick (f.centreOf (0), MouseDriver::left | MouseDriver::shift);
    // The double-clicked note and the selection are both pulled to the nearest semitone, with tune
    // set to 1: note 0 goes from 60.3 to 60, and note 2 from 64.4 to 64.
    EXPECT_FLOAT_EQ (f.processor.notes[0].pitch + f.processor.notes[0].shift, 60.0f);
    EXPECT_EQ (f.processor.notes[0].tune, 1.0f);
    // Note 1 is neither clicked nor selected, so it stays untouched.
    EXPECT_EQ (f.processor.notes[1].tune, 0.0f);
    EXPECT_FLOAT_EQ (f.processor.notes[2].pitch + f.processor.notes[2].shift, 64.0f);
    EXPECT_EQ (f.processor.notes[2].tune, 1.0f);
    EXPECT_EQ (f.undoDepth(), 1u); // the double click; its two clicks change no note
    EXPECT_TRUE (f.takeRenderRequest());
}

//==================================================================================================
// Export button.

TEST (MouseEditing, ExportClickOpensTheFolderAndShowsTheMessage)
{
    ThreeNotes f;
    // The clock is advanced so that the 3-second deadline is shown to count from the current
    // clock.
    f.surface.tick (2.0);
    f.mouse.click (exportButton);
    ASSERT_EQ (f.openedFolders.size(), 1u);
    // The surface opens the folder it exported into, which must hold at least one .wav file.
    EXPECT_EQ (f.openedFolders[0].getFileName(), "Exportados");
    EXPECT_FALSE (f.openedFolders[0].findChildFiles (juce::File::findFiles, false, "*.wav").isEmpty());
    EXPECT_DOUBLE_EQ (f.surface.exportMessageUntil, f.surface.clock + 3.0);
    // A plain click exports to the folder and hands out no dragged file.
    EXPECT_TRUE (f.draggedFiles.empty());

    // Pressed on the button and released elsewhere: nothing.
    ThreeNotes elsewhere;
    elsewhere.mouse.press (exportButton);
    // The export fires only when the button is both pressed and released on, so releasing on
    // another button does nothing.
    elsewhere.mouse.release (snapButton);
    EXPECT_TRUE (elsewhere.openedFolders.empty());
    EXPECT_DOUBLE_EQ (elsewhere.surface.exportMessageUntil, -1.0);

    // Without a take the export fails: no message, no folder.
    ThreeNotes noTake (false);
    noTake.mouse.click (exportButton);
    EXPECT_TRUE (noTake.openedFolders.empty());
    // A failed export opens no folder and shows no message.
    EXPECT_DOUBLE_EQ (noTake.surface.exportMessageUntil, -1.0);
}

TEST (MouseEditing, ExportDragHandsTheOneFileToTheDesktopOnce)
{
    ThreeNotes f;
    f.mouse.press (exportButton);
    // Within the 3-unit dead zone the press is not yet a drag.
    f.mouse.dragTo (exportButton + P (3.0f, 0.0f)); // not moved yet
    EXPECT_TRUE (f.draggedFiles.empty());
    f.mouse.dragTo (exportButton + P (10.0f, 0.0f));
    f.mouse.dragTo (exportButton + P (200.0f, -300.0f));
    f.mouse.dragTo (exportButton + P (-900.0f, -500.0f));
    // Several moves past the dead zone hand out exactly one file, so the drag export happens once
    // per press.
    ASSERT_EQ (f.draggedFiles.size(), 1u);
    EXPECT_TRUE (f.draggedFiles[0].existsAsFile());
    EXPECT_EQ (f.draggedFiles[0].getFileExtension(), ".wav");
    // Released back on the button, the drag has exported already, so no click export opens a
    // folder.
    f.mouse.release (exportButton); // back on the button: the drag has exported already
    EXPECT_TRUE (f.openedFolders.empty());
    EXPECT_DOUBLE_EQ (f.surface.exportMessageUntil, -1.0);
    EXPECT_EQ (f.undoDepth(), 0u);
}

//==================================================================================================
// Keys.

TEST (MouseEditing, EditingKeys)
{
    struct Case
    {
        const char* name;
        juce::KeyPress key;
        bool used;
        // Stack sizes after the key minus before it, so that the snapshot pushed in the set-up
        // cancels out.
        int undoChange, redoChange; // stack sizes after minus before
        float shiftOfSelected;      // note 1 is selected, with shift 0.5 and one snapshot to undo
    };
    using K = juce::KeyPress;
    using M = juce::ModifierKeys;
    // withFlags below adds a modifier to these, giving the Ctrl+Alt and Ctrl+Shift rows.
    const M ctrl (M::ctrlModifier), shift (M::shiftModifier), alt (M::altModifier);
    // Undo restores the set-up snapshot, shift 0, and pushes one redo entry; redo finds an empty
    // redo stack and changes nothing. Delete, Backspace, Up and Down each push one snapshot: the
    // first two reset shift to 0, and Up and Down move it by one semitone to 1.5 and -0.5.
    const Case cases[] = {
        { "Ctrl+Z undoes", K ('z', ctrl, 0), true, -1, 1, 0.0f },
        { "Ctrl+Alt+Z undoes", K ('z', ctrl.withFlags (M::altModifier), 0), true, -1, 1, 0.0f },
        { "Ctrl+Shift+Z redoes (nothing to redo)", K ('Z', ctrl.withFlags (M::shiftModifier), 0), true, 0, 0, 0.5f },
        { "Ctrl+Y redoes (nothing to redo)", K ('y', ctrl, 0), true, 0, 0, 0.5f },
        { "Delete resets the selection", K (K::deleteKey), true, 1, 0, 0.0f },
        { "Backspace resets the selection", K (K::backspaceKey), true, 1, 0, 0.0f },
        { "Up", K (K::upKey), true, 1, 0, 1.5f },
        { "Down", K (K::downKey), true, 1, 0, -0.5f },
        { "Shift+Up is not used", K (K::upKey, shift, 0), false, 0, 0, 0.5f },
        { "Alt+Delete is not used", K (K::deleteKey, alt, 0), false, 0, 0, 0.5f },
        { "Ctrl+Q is not used", K ('q', ctrl, 0), false, 0, 0, 0.5f },
        { "a plain letter is not used", K ('z'), false, 0, 0, 0.5f },
    };
    for (const auto& c : cases)
    {
        ThreeNotes f;
        // The snapshot is pushed before the edit, so undoing it goes back to shift 0.
        f.processor.pushUndo();
        f.processor.notes[1].shift = 0.5f;
        f.processor.notes[1].gainDb = -4.0f;
        f.select ({ 1 });
        const auto undoBefore = static_cast<int> (f.processor.undoStack.size());
        const auto redoBefore = static_cast<int> (f.processor.redoStack.size());
        // The return value tells whether the surface used the key; unused keys must change neither
        // stack.
        EXPECT_EQ (f.surface.keyPressed (c.key), c.used) << c.name;
        EXPECT_EQ (static_cast<int> (f.processor.undoStack.size()) - undoBefore, c.undoChange) << c.name;
        EXPECT_EQ (static_cast<int> (f.processor.redoStack.size()) - redoBefore, c.redoChange) << c.name;
        EXPECT_FLOAT_EQ (f.processor.notes[1].shift, c.shiftOfSelected) << c.name;
        // Note 0 is not selected, so no key may move it.
        EXPECT_EQ (f.processor.notes[0].shift, 0.0f) << c.name;
        // A render is expected exactly when some stack changed, that is whenever the notes were
        // edited.
        EXPECT_EQ (f.takeRenderRequest(), c.undoChange != 0 || c.redoChange != 0) << c.name;
    }
}

TEST (MouseEditing, CtrlAAndRedoAndDeleteWithoutSelection)
{
    ThreeNotes f;
    // Ctrl+A selects every note and pushes no snapshot.
    EXPECT_TRUE (f.surface.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (f.selectedIndices(), (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (f.undoDepth(), 0u);

    // Up, undo, redo: the note moves, comes back and moves again.
    EXPECT_TRUE (f.surface.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_TRUE (f.surface.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (f.processor.notes[2].shift, 0.0f);
    EXPECT_TRUE (f.surface.keyPressed (juce::KeyPress ('Z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (f.processor.notes[2].shift, 1.0f);

    ThreeNotes none;
    none.processor.notes[0].gainDb = 3.0f;
    const auto before = none.processor.notes;
    // Delete with nothing selected is still reported as used, but resets no note, so it pushes no
    // step and requests no render.
    EXPECT_TRUE (none.surface.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (none.processor.notes, before);
    EXPECT_EQ (none.undoDepth(), 0u); // nothing changed, nothing to undo
    EXPECT_FALSE (none.takeRenderRequest());
}

TEST (MouseEditing, ProgramDesktopGoesThroughThePlatformLayerAndRefusesWhatItCannotDo)
{
    // Here the real processor and surface are used, so the desktop hooks are the ones the surface
    // installs itself.
    CorvanteProcessor processor;
    crvui::Content surface (processor);
    // Both hooks are set; the checks below call them directly.
    ASSERT_TRUE (surface.desktop.openFolder);
    ASSERT_TRUE (surface.desktop.dragFileOut);

    // A missing folder is never handed to an opener; a drag needs a press in a window.
    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no such folder; rm -rf x");
    // The folder does not exist, so opening it must be refused and return false.
    EXPECT_FALSE (surface.desktop.openFolder (missing));
    const auto file = juce::File::createTempFile (".wav");
    ASSERT_TRUE (file.replaceWithText ("x"));
    // The file exists, but no mouse press is under way in a window, so the drag is refused.
    EXPECT_FALSE (surface.desktop.dragFileOut (file, &surface));
    // The temporary file is deleted after the check, so it is not left behind in the temp folder.
    file.deleteFile();
}
