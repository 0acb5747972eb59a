// The note history under the editor's gestures: a press, click, double click or key that changes no
// note leaves undo and redo exactly as they were, and one that changes notes adds exactly one step, which
// holds the notes as they were before it.
#include "support/ThreeNoteSurface.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
using crvtest::knobCentre;
using crvtest::MouseDriver;
using crvtest::ThreeNotes;
using K = juce::KeyPress;
using P = juce::Point<float>;
using Notes = std::vector<crv::Note>;

// The pitch wheel's centre from the shared support header, used as both the press point and the
// drag origin in the wheel cases.
constexpr P pitchWheel = crvtest::pitchWheelCentre;
constexpr P snapButton { 1420.0f, 635.0f };
constexpr P quantizeButton { 1420.0f, 695.0f };

// Ctrl+Z and Ctrl+Y are built as lower-case letters with the Ctrl modifier, the same form the
// setup and the tests pass straight to keyPressed.
const K undoKey ('z', juce::ModifierKeys::ctrlModifier, 0);
const K redoKey ('y', juce::ModifierKeys::ctrlModifier, 0);

/** Three notes with a history that has a step to undo and a step to redo: note 0 and then note 2 went
    up a semitone by key, and the second move was undone. Nothing is selected afterwards. */
struct NotesWithHistory : ThreeNotes
{
    // The history here is built through the surface's own keys, so its steps have the same shape a
    // user's would.
    NotesWithHistory()
    {
        select ({ 0 });
        surface.keyPressed (K (K::upKey));
        // Moving note 2 pushes a second undo step, and the undo below moves it onto redo. That
        // leaves one step on each stack, so a case that pushes a step, pops one or clears redo
        // changes a size or a content.
        select ({ 2 });
        surface.keyPressed (K (K::upKey));
        surface.keyPressed (undoKey);
        // With nothing selected, keys and the pitch wheel have nothing to act on unless a case's
        // prepare selects.
        select ({});
        // Drains the render request the setup raised, so later checks see only requests made by
        // the case itself.
        takeRenderRequest();
    }
};

/** Sets the notes so that AFINAR TODO (G natural minor) and tuning to the centre find nothing to do:
    every note on a scale pitch, fully tuned. */
void tunedOnTheScale (ThreeNotes& f)
{
    // Writing the notes directly bypasses the history, which is why the first test takes its
    // baseline after prepare runs.
    auto& notes = f.processor.notes;
    // Sets pitch + shift to a scale pitch: a note at 60.3 gets shift -0.3 and sounds at 60. Note 1
    // is left alone because 62 already lies on G minor, and 60, 62 and 63 are C, D and E flat.
    notes[0].shift = 60.0f - notes[0].pitch;
    notes[2].shift = 63.0f - notes[2].pitch;
    // With tune at 1, a double click that tunes to the centre has no distance left to close.
    for (auto& n : notes)
        n.tune = 1.0f;
}
} // namespace

TEST (GestureHistory, WhatChangesNoNoteLeavesUndoAndRedoAsTheyWere)
{
    struct Case
    {
        const char* name;
        // May be empty; the loop calls it only when set.
        std::function<void (ThreeNotes&)> prepare; // before the history is looked at
        std::function<void (ThreeNotes&)> act;
    };
    // Vertical surface units per semitone in the roll; negative y goes up in pitch.
    const float semitone = ThreeNotes::semitoneUnits;
    const Case cases[] = {
        { "click on a note", {}, [] (ThreeNotes& f) { f.mouse.click (f.centreOf (1)); } },
        { "click on a note of a selection", [] (ThreeNotes& f) { f.select ({ 0, 1 }); },
          [] (ThreeNotes& f) { f.mouse.click (f.centreOf (1)); } },
        { "shift-click on a note", {}, [] (ThreeNotes& f) { f.mouse.click (f.centreOf (1), MouseDriver::left | MouseDriver::shift); } },
        { "note drag back to its start", {},
          [semitone] (ThreeNotes& f)
          {
              const auto from = f.centreOf (1);
              f.mouse.press (from);
              // Two semitones up and then back to the press, so the net travel is zero even though
              // the note moved along the way.
              f.mouse.dragTo (from - P (0.0f, 2.0f * semitone));
              f.mouse.dragTo (from);
              f.mouse.release (from);
          } },
        { "knob press", {}, [] (ThreeNotes& f) { f.mouse.click (knobCentre (3)); } },
        { "knob drag back to its start", {},
          [] (ThreeNotes& f)
          {
              f.mouse.press (knobCentre (3));
              // Overshoots the knob both ways before returning, so only the value at the release
              // counts, not the extremes passed on the way.
              f.mouse.dragTo (knobCentre (3) - P (0.0f, 40.0f));
              f.mouse.dragTo (knobCentre (3) + P (0.0f, 30.0f));
              f.mouse.dragTo (knobCentre (3));
              f.mouse.release (knobCentre (3));
          } },
        { "pitch-wheel press with a selection", [] (ThreeNotes& f) { f.select ({ 1 }); },
          [] (ThreeNotes& f) { f.mouse.click (pitchWheel); } },
        { "pitch-wheel drag back to its start", [] (ThreeNotes& f) { f.select ({ 0, 1 }); },
          [] (ThreeNotes& f)
          {
              f.mouse.press (pitchWheel);
              // The wheel moves sideways and vertically in both directions before returning
              // exactly to its centre.
              f.mouse.dragTo (pitchWheel + P (70.0f, -13.0f));
              f.mouse.dragTo (pitchWheel + P (-3.0f, 7.5f));
              f.mouse.dragTo (pitchWheel);
              f.mouse.release (pitchWheel);
          } },
        { "double click on a note already tuned to the centre", tunedOnTheScale,
          [] (ThreeNotes& f) { f.mouse.doubleClick (f.centreOf (1)); } },
        { "double click on the Transición knob", {}, [] (ThreeNotes& f) { f.mouse.doubleClick (knobCentre (2)); } },
        { "double click on a knob at its default", {}, [] (ThreeNotes& f) { f.mouse.doubleClick (knobCentre (4)); } },
        { "Delete with nothing selected", {}, [] (ThreeNotes& f) { f.surface.keyPressed (K (K::deleteKey)); } },
        { "Up with nothing selected", {}, [] (ThreeNotes& f) { f.surface.keyPressed (K (K::upKey)); } },
        { "Down with nothing selected", {}, [] (ThreeNotes& f) { f.surface.keyPressed (K (K::downKey)); } },
        { "Ctrl+A", {}, [] (ThreeNotes& f) { f.surface.keyPressed (K ('a', juce::ModifierKeys::ctrlModifier, 0)); } },
        { "a menu edit of an empty selection", {}, [] (ThreeNotes& f) { f.surface.onNoteMenuResult (5, 1, 150000.0); } },
        { "AFINAR TODO on notes already on the scale", tunedOnTheScale, [] (ThreeNotes& f) { f.mouse.click (snapButton); } },
        { "CUANTIZAR TIEMPO on notes on their lines", {}, [] (ThreeNotes& f) { f.mouse.click (quantizeButton); } },
    };
    // Each case gets a fresh fixture, so no case inherits another case's history or selection.
    for (const auto& c : cases)
    {
        NotesWithHistory f;
        if (c.prepare)
            c.prepare (f);
        // These are copies taken after prepare, so the compared state includes whatever prepare
        // wrote.
        const auto notes = f.processor.notes;
        const auto undo = f.processor.undoStack;
        const auto redo = f.processor.redoStack;
        // Guards the baseline that NotesWithHistory promises: one step on each stack.
        ASSERT_EQ (undo.size(), 1u) << c.name;
        ASSERT_EQ (redo.size(), 1u) << c.name;

        c.act (f);
        EXPECT_EQ (f.processor.notes, notes) << c.name;
        EXPECT_EQ (f.processor.undoStack, undo) << c.name << ": undo";
        EXPECT_EQ (f.processor.redoStack, redo) << c.name << ": redo";
        // After the act, no press, knob drag or wheel drag may still be held, or it would carry
        // into the next mouse event.
        EXPECT_FALSE (f.surface.pressedNote >= 0 || f.surface.dragKnob >= 0 || f.surface.wheelDragging) << c.name;
    }
}

TEST (GestureHistory, WhatChangesNotesAddsOneStepOfTheNotesBeforeIt)
{
    struct Case
    {
        const char* name;
        std::function<void (ThreeNotes&)> act;
    };
    const float semitone = ThreeNotes::semitoneUnits;
    const Case cases[] = {
        { "double click on a note", [] (ThreeNotes& f) { f.mouse.doubleClick (f.centreOf (0)); } },
        { "note drag", [semitone] (ThreeNotes& f) { f.mouse.drag (f.centreOf (1), f.centreOf (1) - P (0.0f, 2.0f * semitone)); } },
        { "knob drag", [] (ThreeNotes& f) { f.mouse.drag (knobCentre (3), knobCentre (3) - P (0.0f, 40.0f)); } },
        { "pitch-wheel drag",
          [] (ThreeNotes& f)
          {
              f.select ({ 1 });
              f.mouse.drag (pitchWheel, pitchWheel + P (40.0f, 0.0f));
          } },
        { "double click on a knob", [] (ThreeNotes& f) { f.mouse.doubleClick (knobCentre (1)); } },
        { "Up on a selection", [] (ThreeNotes& f)
          {
              f.select ({ 1 });
              f.surface.keyPressed (K (K::upKey));
          } },
    };
    for (const auto& c : cases)
    {
        NotesWithHistory f;
        // Set before the snapshot, so it is part of `before` and not a change made by the case.
        f.processor.notes[0].vibrato = 0.4f; // so that the vibrato knob's default changes something
        const auto before = f.processor.notes;
        const auto undo = f.processor.undoStack;

        c.act (f);
        EXPECT_NE (f.processor.notes, before) << c.name;
        // A gesture that changes notes adds exactly one step, whatever number of drag events it
        // spanned.
        ASSERT_EQ (f.processor.undoStack.size(), undo.size() + 1) << c.name;
        // The step from the setup stays at the bottom; the new step goes on top and holds the
        // notes from before the gesture.
        EXPECT_EQ (f.processor.undoStack.front(), undo.front()) << c.name;
        EXPECT_EQ (f.processor.undoStack.back(), before) << c.name;
        // A new edit discards the redo step that the setup left.
        EXPECT_TRUE (f.processor.redoStack.empty()) << c.name;
        EXPECT_TRUE (f.takeRenderRequest()) << c.name;

        // Round trip: undo must bring back `before` exactly, and redo must bring back the edited
        // notes.
        const auto after = f.processor.notes;
        EXPECT_TRUE (f.surface.keyPressed (undoKey)) << c.name;
        EXPECT_EQ (f.processor.notes, before) << c.name;
        EXPECT_TRUE (f.surface.keyPressed (redoKey)) << c.name;
        EXPECT_EQ (f.processor.notes, after) << c.name;
    }
}

// A click that only changes the selection must not clear the redo branch left by an undo.
TEST (GestureHistory, AClickAfterAnUndoKeepsTheRedo)
{
    ThreeNotes f;
    const auto original = f.processor.notes;
    f.select ({ 0 });
    f.surface.keyPressed (K (K::upKey));
    const auto edited = f.processor.notes;
    f.surface.keyPressed (undoKey);
    ASSERT_EQ (f.processor.notes, original);

    // Note 1 was never selected, so the click's only effect is on the selection.
    f.mouse.click (f.centreOf (1)); // selects note 1
    EXPECT_EQ (f.selectedIndices(), (std::vector<int> { 1 }));
    EXPECT_TRUE (f.surface.keyPressed (redoKey));
    EXPECT_EQ (f.processor.notes, edited);
}

TEST (GestureHistory, EightyClicksAfterAnEditKeepItUndoable)
{
    ThreeNotes f;
    const auto original = f.processor.notes;
    f.select ({ 1 });
    f.surface.keyPressed (K (K::upKey));
    const auto edited = f.processor.notes;

    // i % 3 clicks notes 0, 1, 2, 0, … in turn; if any of the 80 clicks pushed a step, the single
    // undo below would not reach `original`.
    for (int i = 0; i < 80; ++i)
        f.mouse.click (f.centreOf (i % 3));
    EXPECT_EQ (f.processor.notes, edited);
    EXPECT_TRUE (f.surface.keyPressed (undoKey));
    EXPECT_EQ (f.processor.notes, original);
}
