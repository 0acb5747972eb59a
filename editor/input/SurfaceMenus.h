#pragma once

// The surface's three pop-up menus, built afresh each time they open. Building is kept apart from
// showing so that the items, their enabled states and ticks can be read without opening a window.

#include "editor/surface/Content.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace crvui
{
namespace menuId
{
    // Main menu.
    constexpr int undo = 10;
    constexpr int redo = 11;
    constexpr int resetAllNotes = 12;
    constexpr int clearTake = 13;
    constexpr int openDataFolder = 2;
    constexpr int gpuDrawing = 4;
    constexpr int about = 3;
    constexpr int windowSizeBase = 100; // + the percentage

    // Scale menu.
    constexpr int firstRoot = 1;    // + pitch class 0..11
    constexpr int firstScale = 100; // + scale index 0..7
    constexpr int lastScale = 199;
    constexpr int detectKey = 500;

    // Note menu.
    constexpr int cutHere = 1;
    constexpr int mergeWithNext = 2;
    constexpr int tuneToCentre = 3;
    constexpr int snapToScale = 4;
    constexpr int semitoneUp = 5;
    constexpr int semitoneDown = 6;
    constexpr int octaveUp = 7;
    constexpr int octaveDown = 8;
    constexpr int removeVibrato = 9;
    constexpr int naturalVibrato = 10;
    constexpr int quantizeTime = 11;
    constexpr int resetToAsSung = 12;
    constexpr int selectAll = 20;
    constexpr int clearSelection = 21;
    constexpr int noteUndo = 22;
    constexpr int noteRedo = 23;
    constexpr int showWholeTake = 24;
    constexpr int firstTool = 40; // + tool 0..4
} // namespace menuId

/** The window sizes of the main menu, in percent. */
inline constexpr int windowSizePercents[] { 60, 70, 80, 90, 100, 115 };

/** English name and octave of a MIDI note number: 60 gives C4, 70 gives A#4, -1 gives B-1. */
juce::String noteNameWithOctave (int midiNote);

/** The note under a right click in the roll and the take time of the click, in the note's own
    (unshifted) time; -1 and 0 off the notes. */
struct NoteMenuTarget
{
    int noteIndex = -1;
    double clickTime = 0.0;
};

/** What the note menu does as it opens: finds the note under the position and, when that note is
    not selected, makes it the only selected one (a right click on the selection keeps it). */
NoteMenuTarget prepareNoteMenu (Content& surface, juce::Point<float> position);

juce::PopupMenu buildMainMenu (const Content& surface);
juce::PopupMenu buildScaleMenu (const Content& surface);
juce::PopupMenu buildNoteMenu (const Content& surface, int noteIndex);
} // namespace crvui
