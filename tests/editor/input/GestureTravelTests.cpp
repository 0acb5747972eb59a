// What a drag writes follows the hand's travel from the press: a drag that comes back to where it
// began, or a click that shakes a little, leaves the notes as they were and the history alone; the note
// under the hand moves with the drag; the pitch wheel's way back brings every note back.
#include "support/ThreeNoteSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using crvtest::MouseDriver;
using crvtest::noteBetween;
using crvtest::ThreeNotes;
using K = juce::KeyPress;
using P = juce::Point<float>;
using Notes = std::vector<crv::Note>;

/** Three notes, the first sung off its row (60.354), with a step to undo and a step to redo. */
struct NotesOffTheirRows : ThreeNotes
{
    // After construction, undo holds one step (the notes before note 2 moved) and redo holds one
    // (note 1's move), and nothing is selected.
    NotesOffTheirRows()
    {
        // Set before the edits, so both history steps and the baseline already hold 60.354.
        processor.notes[0].pitch = 60.354f;
        select ({ 2 });
        surface.keyPressed (K (K::upKey));
        select ({ 1 });
        surface.keyPressed (K (K::upKey));
        surface.keyPressed (K ('z', juce::ModifierKeys::ctrlModifier, 0));
        select ({});
        takeRenderRequest();
    }
};

/** Surface units for a number of physical pixels at a window scale. */
float unitsFor (float pixels, float scale) { return pixels / scale; }
} // namespace

TEST (GestureTravel, ADragWhoseTravelComesBackOrStaysInTheClickToleranceLeavesTheNote)
{
    const float row = ThreeNotes::semitoneUnits;
    struct Case
    {
        const char* name;
        // tool and view are the surface's integer modes, named in each case as the cases use them.
        int tool, view, flags;
        std::vector<P> path; // drag positions from the press; the release is at the last one
    };
    const int left = MouseDriver::left;
    // Paths are offsets from the press. For the 60 % cases, unitsFor turns physical pixels into
    // surface units: 2 px / 0.6 gives about 3.33 units, and the diagonal 1.4 px each way is about
    // 2 px in length.
    const Case cases[] = {
        { "Afinar: up two rows and back to the press", 1, 0, left, { { 0.0f, -row }, { 0.0f, -2.0f * row }, { 0.0f, 0.0f } } },
        { "Afinar: an overshoot down and back", 1, 0, left, { { 2.0f, 3.0f * row }, { -1.0f, 4.0f * row }, { 0.0f, 0.0f } } },
        { "Afinar: a 5-unit sideways wobble", 1, 0, left, { { 5.0f, 0.0f }, { -5.0f, 0.0f }, { 5.0f, 0.0f } } },
        { "Seleccionar: sideways 40 units", 0, 0, left, { { 20.0f, 0.0f }, { 40.0f, 0.0f } } },
        { "view TONO: a wobble that ends sideways", 1, 1, left, { { 4.0f, -2.0f }, { 6.0f, 1.0f }, { 6.0f, 0.0f } } },
        { "at 60 %: a 2-pixel shake sideways", 1, 0, left, { { unitsFor (2.0f, 0.6f), 0.0f } } },
        { "at 60 %: a 2-pixel shake up and to the side", 1, 0, left,
          { { unitsFor (1.4f, 0.6f), -unitsFor (1.4f, 0.6f) } } },
        { "at 60 %: a 1.7-pixel shake straight down, then right", 1, 0, left,
          { { 0.0f, unitsFor (1.7f, 0.6f) }, { unitsFor (3.0f, 0.6f), unitsFor (1.7f, 0.6f) } } },
        { "Alt: up and back", 1, 0, left | MouseDriver::alt, { { 0.0f, -50.0f }, { 3.0f, 0.0f } } },
        { "Formante: sideways", 4, 0, left, { { 30.0f, 0.0f } } },
        { "Tiempo: up and down", 2, 0, left, { { 0.0f, -40.0f }, { 0.0f, 40.0f } } },
        { "VOLUMEN: up and back", 1, 2, left, { { 0.0f, -30.0f }, { 8.0f, 0.0f } } },
    };
    for (const auto& c : cases)
    {
        NotesOffTheirRows f;
        f.surface.tool = c.tool;
        f.surface.view = c.view;
        f.processor.notes[0].formant = 6.5f; // beyond the drag's limits, as an old state may hold
        // Gain and time offset are also set to extreme values, so the Formante, Tiempo and VOLUMEN
        // cases must leave stored values as they are rather than rewrite them on a drag with no
        // travel.
        f.processor.notes[0].gainDb = -30.0f;
        f.processor.notes[0].timeOffsetMs = 160.0f;
        const auto notes = f.processor.notes;
        const auto undo = f.processor.undoStack;
        const auto redo = f.processor.redoStack;
        ASSERT_EQ (redo.size(), 1u) << c.name;

        const auto from = f.centreOf (0);
        // Every event in a case carries the same modifier flags, so Alt is held from the press to
        // the release.
        f.mouse.press (from, c.flags);
        for (const auto& step : c.path)
            f.mouse.dragTo (from + step, c.flags);
        // The release lands on the last path point, so the net travel is the path's final offset.
        f.mouse.release (from + c.path.back(), c.flags);

        // Checked on its own for a narrower failure message before the whole-list comparison.
        EXPECT_EQ (f.processor.notes[0].shift, notes[0].shift) << c.name << ": shift";
        EXPECT_EQ (f.processor.notes, notes) << c.name;
        EXPECT_EQ (f.processor.undoStack, undo) << c.name << ": undo";
        EXPECT_EQ (f.processor.redoStack, redo) << c.name << ": redo";
    }
}

TEST (GestureTravel, AVerticalMoveOfTheHandStillSnapsToWholeRows)
{
    const float row = ThreeNotes::semitoneUnits;
    struct Case
    {
        const char* name;
        std::vector<P> path;
        float sounding; // the pitch that note 0 sounds at afterwards
    };
    // The sounding pitch follows the release position rounded to a whole row, not the peak. From
    // 60.354, two rows up gives 62, and ending one row below the press gives 59. Per the case
    // names, 4 units lies just past the click tolerance, so 60.354 rounds to 61 going up and to 60
    // going down.
    const Case cases[] = {
        { "two rows up", { { 0.0f, -row }, { 0.0f, -2.0f * row } }, 62.0f },
        { "an overshoot to three rows, back to two", { { 0.0f, -3.2f * row }, { 1.0f, -2.0f * row } }, 62.0f },
        { "up two and down to one below the press", { { 0.0f, -2.0f * row }, { 0.0f, 1.0f * row } }, 59.0f },
        { "a little more than the click tolerance up", { { 0.0f, -4.0f } }, 61.0f }, // 60.354 + 0.15 -> 61
        { "a little more than the click tolerance down", { { 0.0f, 4.0f } }, 60.0f },
    };
    for (const auto& c : cases)
    {
        NotesOffTheirRows f;
        const auto before = f.processor.notes;
        const auto from = f.centreOf (0);
        f.mouse.press (from);
        for (const auto& step : c.path)
            f.mouse.dragTo (from + step);
        f.mouse.release (from + c.path.back());
        // pitch + shift is the sounding pitch; it must land exactly on a whole semitone.
        EXPECT_FLOAT_EQ (f.processor.notes[0].pitch + f.processor.notes[0].shift, c.sounding) << c.name;
        EXPECT_EQ (f.processor.notes[1], before[1]) << c.name;
        // One step from the setup plus exactly one from the drag; the drag also clears the setup's
        // redo step.
        ASSERT_EQ (f.undoDepth(), 2u) << c.name;
        EXPECT_EQ (f.processor.undoStack.back(), before) << c.name;
        EXPECT_TRUE (f.processor.redoStack.empty()) << c.name;
    }
}

TEST (GestureTravel, TheNoteUnderTheHandMovesWithTheSelectionItBelongsToAfterThePress)
{
    const float row = ThreeNotes::semitoneUnits;
    struct Case
    {
        const char* name;
        std::vector<int> selectedBefore;
        int pressed;
        bool shift;
        std::vector<int> moved;         // each goes up two rows
        std::vector<int> selectedAfter; // after the release
    };
    const Case cases[] = {
        { "Shift on a selected note of two: it leaves the selection and moves alone", { 0, 1 }, 1, true, { 1 }, { 0 } },
        { "Shift on a selected note of three", { 0, 1, 2 }, 2, true, { 2 }, { 0, 1 } },
        { "Shift on the only selected note", { 1 }, 1, true, { 1 }, {} },
        { "Shift on a note outside the selection: it joins and moves with it", { 0 }, 1, true, { 0, 1 }, { 0, 1 } },
        { "Shift with nothing selected", {}, 1, true, { 1 }, { 1 } },
        { "a selected note of two", { 0, 1 }, 1, false, { 0, 1 }, { 0, 1 } },
        { "a note outside the selection", { 0 }, 1, false, { 1 }, { 1 } },
    };
    for (const auto& c : cases)
    {
        // Each case runs under both the Seleccionar and the Afinar tool, with a fresh fixture each
        // time.
        for (const int tool : { 0, 1 })
        {
            const std::string name = std::string (c.name) + (tool == 0 ? ", Seleccionar" : ", Afinar");
            ThreeNotes f;
            f.surface.tool = tool;
            // Sized to the three notes before marking, so the indices in selectedBefore are in
            // range.
            f.surface.selected.assign (3, false);
            for (int i : c.selectedBefore)
                f.surface.selected[static_cast<size_t> (i)] = true;
            const auto before = f.processor.notes;

            const int flags = MouseDriver::left | (c.shift ? MouseDriver::shift : 0);
            const auto from = f.centreOf (c.pressed);
            f.mouse.press (from, flags);
            // The first event drifts 3 units sideways on its way up; only the final two-row offset
            // should count.
            f.mouse.dragTo (from - P (3.0f, row), flags);
            f.mouse.dragTo (from - P (0.0f, 2.0f * row), flags);
            f.mouse.release (from - P (0.0f, 2.0f * row), flags);

            for (int i = 0; i < 3; ++i)
            {
                const auto& was = before[static_cast<size_t> (i)];
                const bool moves = std::find (c.moved.begin(), c.moved.end(), i) != c.moved.end();
                // A moved note lands on a whole row two above its own pitch, for example 60.3
                // becomes round(62.3) = 62. A note that does not move keeps its sounding pitch.
                const float expected = moves ? std::round (was.pitch + 2.0f) : was.pitch + was.shift;
                EXPECT_FLOAT_EQ (f.processor.notes[static_cast<size_t> (i)].pitch + f.processor.notes[static_cast<size_t> (i)].shift,
                                 expected)
                    << name << ": note " << i;
            }
            EXPECT_EQ (f.selectedIndices(), c.selectedAfter) << name;
            // One step for the whole gesture, even when two notes move.
            ASSERT_EQ (f.undoDepth(), 1u) << name;
            EXPECT_EQ (f.processor.undoStack.back(), before) << name;
        }
    }
}

TEST (GestureTravel, ThePitchWheelsWayBackComesBack)
{
    // 40 units of wheel travel make one semitone, so 30 * semitone here is a 30-semitone turn.
    const float semitone = 40.0f; // units of wheel travel
    struct Case
    {
        const char* name;
        std::vector<std::pair<P, int>> path; // positions from the press, with their modifier flags
        P end;
        float added; // what the gesture adds to every selected note
    };
    const int left = MouseDriver::left;
    // In the Shift case, 30 semitones of travel back under Shift take away only 7.5 (30 - 7.5 =
    // 22.5), so Shift moves at a quarter of the normal rate there.
    const int fine = MouseDriver::left | MouseDriver::shift;
    const Case cases[] = {
        { "+30 and back to the press", { { { 30.0f * semitone, 0.0f }, left } }, { 0.0f, 0.0f }, 0.0f },
        { "+30 up and back", { { { 0.0f, -30.0f * semitone }, left } }, { 0.0f, 0.0f }, 0.0f },
        { "-40, +40 and back", { { { -40.0f * semitone, 0.0f }, left }, { { 40.0f * semitone, 0.0f }, left } }, { 0.0f, 0.0f }, 0.0f },
        { "+30 and back to +2", { { { 30.0f * semitone, 0.0f }, left } }, { 2.0f * semitone, 0.0f }, 2.0f },
        { "+30, then -30 to -6", { { { 30.0f * semitone, 0.0f }, left } }, { -6.0f * semitone, 0.0f }, -6.0f },
        { "an overshoot of a wobble past the end, back to +23",
          { { { 25.0f * semitone, 3.0f }, left }, { { 24.5f * semitone, -3.0f }, left }, { { 26.0f * semitone, 0.0f }, left } },
          { 23.0f * semitone, 0.0f }, 23.0f },
        { "+30, back with Shift held", { { { 30.0f * semitone, 0.0f }, left }, { { 0.0f, 0.0f }, fine } }, { 0.0f, 0.0f }, 22.5f },
    };
    for (const auto& c : cases)
    {
        ThreeNotes f;
        // Note 2 starts half a semitone off its row; the expected result adds to the old shift, so
        // the wheel must keep that half rather than snap it away.
        f.processor.notes[2].shift = 0.5f;
        // Note 1 is left unselected, so it must come through every case unchanged.
        f.select ({ 0, 2 });
        const auto before = f.processor.notes;
        const auto wheel = crvtest::pitchWheelCentre;
        f.mouse.press (wheel);
        int flags = left;
        // flags keep the last step's modifiers, so the final drag and the release use the same
        // mode as the path's end.
        for (const auto& [step, mods] : c.path)
        {
            flags = mods;
            f.mouse.dragTo (wheel + step, mods);
        }
        f.mouse.dragTo (wheel + c.end, flags);
        f.mouse.release (wheel + c.end, flags);

        EXPECT_FLOAT_EQ (f.processor.notes[0].shift, before[0].shift + c.added) << c.name;
        EXPECT_FLOAT_EQ (f.processor.notes[2].shift, before[2].shift + c.added) << c.name;
        EXPECT_EQ (f.processor.notes[1], before[1]) << c.name;
        // A gesture whose net addition is zero pushes no step at all.
        EXPECT_EQ (f.undoDepth(), c.added != 0.0f ? 1u : 0u) << c.name;
    }
}
