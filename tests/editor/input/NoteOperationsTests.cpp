// Note operations of the surface: cut, merge, edits of the selection, snap to the scale, time
// quantize, zoom steps and the overview jump; with the undo snapshot and render request that each
// change of notes must bring, and none for a call that its guards stop.
#include "support/SurfaceFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using crvtest::noteBetween;
using crvtest::SurfaceFixture;

// Most tests build a fresh fixture for each case, either showing it a take with notes or setting
// notes directly so that no take is present. They then call one surface operation and check the
// note list, the undo depth and whether a render request is waiting. Where notes change, the tests
// expect one undo snapshot and a render request. Where a guard stops the call, notes, undo stack
// and request must stay as they were. TwoPitchTake gives cut and merge a note that lies over a
// pitch change, so both have to measure new pitches. The zoom and overview tests set a view and
// check only its bounds.
constexpr int64_t takeLength = 480000; // 10 s at 48 kHz

/** A take whose pitch curve reads 60 up to sample 48000 and 64 after it, with one note across the change. */
struct TwoPitchTake : SurfaceFixture
{
    // The note runs 24000 .. 72000 and straddles the change at 48000, so each half of a cut there
    // is 24000 samples long and measures a pitch of its own.
    static constexpr int64_t noteStart = 24000, change = 48000, noteEnd = 72000;

    explicit TwoPitchTake (float shift = 0.0f)
    {
        // The whole curve starts at 60, and the next line overwrites it from the change to the end
        // with 64.
        auto take = crvtest::takeWithFlatPitch (takeLength, 60.0f);
        crvtest::setPitchBetween (*take, change, takeLength, 64.0f);
        // The detected pitch 62 lies between the two curve values, so a half or a merged span
        // never keeps it. The shift argument sets where the note sounds: 62 + shift.
        auto note = noteBetween (noteStart, noteEnd, 62.0f, shift);
        // These edits all differ from a plain note's, so the tests can see which of them survive a
        // cut or a merge.
        note.tune = 0.4f;
        note.vibrato = 0.5f;
        note.formant = 1.5f;
        note.gainDb = -3.0f;
        note.timeOffsetMs = 12.0f;
        // The middle note is index 1. Index 0 lies before it and index 2 (90000 .. 120000) after
        // it, so a merge of 1 with 2 spans 24000 .. 120000.
        show (take, { noteBetween (0, 12000, 60.0f), note, noteBetween (90000, 120000, 64.0f) });
    }
};
} // namespace

TEST (NoteOperations, CutNeedsTwoHalvesOfAtLeast1024Samples)
{
    constexpr auto start = TwoPitchTake::noteStart;
    constexpr auto end = TwoPitchTake::noteEnd;
    struct Case
    {
        const char* name;
        double time;
        bool cuts;
        int64_t cutSample;
    };
    // A half must be at least 1024 samples. A time with a fraction is truncated toward the start,
    // so 1024.9 cuts at +1024. A NaN time, or a time outside the note, is refused.
    const Case cases[] = {
        { "1023 after the start", start + 1023.0, false, 0 },
        { "1024 after the start", start + 1024.0, true, start + 1024 },
        { "1024.9 after the start, truncated", start + 1024.9, true, start + 1024 },
        { "1023 before the end", end - 1023.0, false, 0 },
        { "1024 before the end", end - 1024.0, true, end - 1024 },
        { "before the note", start - 5000.0, false, 0 },
        { "after the note", end + 5000.0, false, 0 },
        { "not a number", std::nan (""), false, 0 },
    };
    for (const auto& c : cases)
    {
        TwoPitchTake f;
        // The copy is taken before the call so the snapshot on the undo stack can be compared with
        // the list as it was.
        const auto before = f.processor.notes;
        f.surface.cutNoteAt (1, c.time);
        if (c.cuts)
        {
            ASSERT_EQ (f.processor.notes.size(), 4u) << c.name;
            // The cut note keeps index 1 as the left half, and the right half is inserted at index
            // 2, so the old note 2 moves to index 3.
            EXPECT_EQ (f.processor.notes[1].end, c.cutSample) << c.name;
            EXPECT_EQ (f.processor.notes[2].start, c.cutSample) << c.name;
            EXPECT_EQ (f.processor.notes[2].end, end) << c.name;
            EXPECT_EQ (f.undoDepth(), 1u) << c.name;
            EXPECT_EQ (f.processor.undoStack.back(), before) << c.name;
            EXPECT_TRUE (f.takeRenderRequest()) << c.name;
            // Taking the request is expected to deliver the current note list to the render side.
            EXPECT_EQ (f.renderedNotes, f.processor.notes) << c.name;
        }
        else
        {
            EXPECT_EQ (f.processor.notes, before) << c.name;
            EXPECT_EQ (f.undoDepth(), 0u) << c.name;
            EXPECT_FALSE (f.takeRenderRequest()) << c.name;
        }
    }
}

TEST (NoteOperations, CutHalvesTakeTheirOwnPitchAndAMovedNoteKeepsSounding)
{
    struct Case
    {
        const char* name;
        float shift;
        float leftShift, rightShift;
    };
    // The note's detected pitch is 62; its halves measure 60 and 64.
    const Case cases[] = {
        { "unshifted", 0.0f, 0.0f, 0.0f },
        { "shift below the tolerance", 0.0005f, 0.0f, 0.0f },
        { "moved to 65", 3.0f, 5.0f, 1.0f },
        { "moved to 58", -4.0f, -2.0f, -6.0f },
    };
    for (const auto& c : cases)
    {
        TwoPitchTake f (c.shift);
        f.surface.cutNoteAt (1, static_cast<double> (TwoPitchTake::change));
        ASSERT_EQ (f.processor.notes.size(), 4u) << c.name;
        const auto& left = f.processor.notes[1];
        const auto& right = f.processor.notes[2];
        EXPECT_FLOAT_EQ (left.pitch, 60.0f) << c.name;
        EXPECT_FLOAT_EQ (right.pitch, 64.0f) << c.name;
        EXPECT_FLOAT_EQ (left.shift, c.leftShift) << c.name;
        EXPECT_FLOAT_EQ (right.shift, c.rightShift) << c.name;
        // Both halves carry the cut note's other edits.
        for (const auto* half : { &left, &right })
        {
            EXPECT_EQ (half->tune, 0.4f) << c.name;
            EXPECT_EQ (half->vibrato, 0.5f) << c.name;
            EXPECT_EQ (half->formant, 1.5f) << c.name;
            EXPECT_EQ (half->gainDb, -3.0f) << c.name;
            EXPECT_EQ (half->timeOffsetMs, 12.0f) << c.name;
        }
    }
}

TEST (NoteOperations, CutLeavesTheRightHalfUnselectedAndKeepsTheOtherFlags)
{
    TwoPitchTake f;
    // Notes 1 and 2 are flagged. After the cut, the inserted right half at index 2 is unflagged
    // and the old note 2 keeps its flag at index 3.
    f.select ({ 1, 2 });
    f.surface.cutNoteAt (1, static_cast<double> (TwoPitchTake::change));
    EXPECT_EQ (f.surface.selected, (std::vector<bool> { false, true, false, true }));

    // A flag vector that is still short (before the next tick) is not written beyond its end.
    TwoPitchTake g;
    // The flag vector covers only note 0, so a cut at index 1 must not insert into it or grow it.
    g.surface.selected.assign (1, true);
    g.surface.cutNoteAt (1, static_cast<double> (TwoPitchTake::change));
    EXPECT_EQ (g.processor.notes.size(), 4u);
    EXPECT_EQ (g.surface.selected, (std::vector<bool> { true }));
}

TEST (NoteOperations, CutOrMergeWithoutATakeDoesNothing)
{
    SurfaceFixture f;
    // Notes are set directly with no take shown, so the tick has notes to draw but cut and merge
    // have no pitch curve to measure.
    f.processor.notes = { noteBetween (0, 48000, 60.0f), noteBetween (48000, 96000, 62.0f) };
    f.surface.tick (0.0);
    f.surface.cutNoteAt (0, 24000.0);
    f.surface.mergeWithNext (0);
    EXPECT_EQ (f.processor.notes.size(), 2u);
    EXPECT_EQ (f.undoDepth(), 0u);
}

TEST (NoteOperations, MergeJoinsTheNextNoteAndGuardsTheEnds)
{
    struct Case
    {
        const char* name;
        int index;
        float shift;        // of the merged (first) note
        bool merges;
        float mergedShift;
    };
    // Notes 1 (62, over the change at 48000) and 2 (64) merge over 24000 .. 120000, whose frames read
    // mostly 64: the merged pitch is 64.
    const Case cases[] = {
        { "last note", 2, 0.0f, false, 0.0f },
        { "index below zero", -1, 0.0f, false, 0.0f },
        { "index beyond the list", 7, 0.0f, false, 0.0f },
        { "unshifted first note", 1, 0.0f, true, 0.0f },
        { "moved first note keeps sounding at 63", 1, 1.0f, true, -1.0f },
    };
    for (const auto& c : cases)
    {
        TwoPitchTake f (c.shift);
        // These values differ from note 1's, so if they showed up on the merged note it would mean
        // the second note's edits had been kept.
        f.processor.notes[2].tune = 0.9f;
        f.processor.notes[2].gainDb = 6.0f;
        // Flags are true, false, true. Removing note 2 must drop its flag and leave true, false.
        f.select ({ 0, 2 });
        const auto before = f.processor.notes;
        f.surface.mergeWithNext (c.index);
        if (! c.merges)
        {
            EXPECT_EQ (f.processor.notes, before) << c.name;
            EXPECT_EQ (f.undoDepth(), 0u) << c.name;
            EXPECT_FALSE (f.takeRenderRequest()) << c.name;
            continue;
        }
        ASSERT_EQ (f.processor.notes.size(), 2u) << c.name;
        const auto& merged = f.processor.notes[1];
        EXPECT_EQ (merged.start, TwoPitchTake::noteStart) << c.name;
        EXPECT_EQ (merged.end, 120000) << c.name;
        EXPECT_FLOAT_EQ (merged.pitch, 64.0f) << c.name;
        EXPECT_FLOAT_EQ (merged.shift, c.mergedShift) << c.name;
        // The first note's edits stay, the second's are dropped.
        EXPECT_EQ (merged.tune, 0.4f) << c.name;
        EXPECT_EQ (merged.gainDb, -3.0f) << c.name;
        EXPECT_EQ (merged.timeOffsetMs, 12.0f) << c.name;
        // The removed note's flag goes with it.
        EXPECT_EQ (f.surface.selected, (std::vector<bool> { true, false })) << c.name;
        EXPECT_EQ (f.undoDepth(), 1u) << c.name;
        EXPECT_TRUE (f.takeRenderRequest()) << c.name;
    }
}

TEST (NoteOperations, EditOnTheSelectionTouchesOnlySelectedNotesAndTakesASnapshotWhenItChangesOne)
{
    struct Case
    {
        const char* name;
        std::vector<int> selected;
    };
    const Case cases[] = { { "two selected", { 0, 2 } }, { "none selected", {} } };
    for (const auto& c : cases)
    {
        TwoPitchTake f;
        // Flags are set for all three notes, so the selection is read only from this vector.
        f.surface.selected.assign (3, false);
        for (int i : c.selected)
            f.surface.selected[static_cast<size_t> (i)] = true;
        const auto before = f.processor.notes;
        int calls = 0;
        f.surface.applyToSelection ([&calls] (crv::Note& n)
                                    {
                                        ++calls;
                                        n.shift += 1.0f;
                                    });
        // The callback runs once per selected note and for no other note.
        EXPECT_EQ (calls, static_cast<int> (c.selected.size())) << c.name;
        for (size_t i = 0; i < 3; ++i)
        {
            const bool isSelected = f.surface.selected[i];
            // Flags are read after the call, which also checks that editing leaves the selection
            // unchanged.
            EXPECT_FLOAT_EQ (f.processor.notes[i].shift, before[i].shift + (isSelected ? 1.0f : 0.0f)) << c.name << " note " << i;
        }
        const bool changed = ! c.selected.empty();
        // With nothing selected, no note is touched, so neither a snapshot nor a render request is
        // expected.
        EXPECT_EQ (f.undoDepth(), changed ? 1u : 0u) << c.name;
        EXPECT_EQ (f.takeRenderRequest(), changed) << c.name;
    }
}

TEST (NoteOperations, SnapMovesToTheNearestScalePitchTheLowerOfTwoAndRaisesTune)
{
    struct Case
    {
        const char* name;
        int root;
        int scale;
        float pitch, shift, tune;
        float expectedSounding, expectedTune;
    };
    // The sounding pitch, pitch + shift, moves to the nearest scale pitch. An exact tie takes the
    // lower one, as with 61 in C major lying 1 from both 60 and 62. Only the shift changes, not
    // the detected pitch. A tune below 0.8 is raised to 0.8, and a higher tune is kept. In the
    // last case, 25.5 lies 0.5 from D at 26 and 1.5 from C at 24, so it goes up.
    const Case cases[] = {
        { "C sharp in C major goes down to C", 0, 0, 61.0f, 0.0f, 0.0f, 60.0f, 0.8f },
        { "F sharp in C major goes down to F", 0, 0, 66.0f, 0.0f, 0.5f, 65.0f, 0.8f },
        { "61.4 in C major goes up to D", 0, 0, 61.0f, 0.4f, 0.0f, 62.0f, 0.8f },
        { "a scale note stays, tune above 0.8 kept", 0, 0, 64.2f, -0.2f, 0.95f, 64.0f, 0.95f },
        { "F sharp in G natural minor goes down to F", 7, 1, 66.0f, 0.0f, 0.0f, 65.0f, 0.8f },
        { "B in G natural minor goes down to B flat", 7, 1, 59.0f, 0.0f, 0.0f, 58.0f, 0.8f },
        { "C sharp in D major stays", 2, 0, 61.1f, 0.0f, 0.0f, 61.0f, 0.8f },
        { "E flat in E phrygian goes down to D", 4, 5, 63.0f, 0.0f, 0.0f, 62.0f, 0.8f },
        { "25.5 in A minor goes up to D", 9, 1, 25.5f, 0.0f, 0.0f, 26.0f, 0.8f },
    };
    for (const auto& c : cases)
    {
        SurfaceFixture f;
        f.processor.setParameterPlain ("root", static_cast<float> (c.root));
        f.processor.setParameterPlain ("scale", static_cast<float> (c.scale));
        auto note = noteBetween (0, 48000, c.pitch, c.shift);
        note.tune = c.tune;
        f.show (crvtest::takeWithFlatPitch (takeLength), { note });
        f.surface.snapToScale();
        const auto& snapped = f.processor.notes[0];
        EXPECT_FLOAT_EQ (snapped.pitch + snapped.shift, c.expectedSounding) << c.name;
        EXPECT_FLOAT_EQ (snapped.pitch, c.pitch) << c.name;
        EXPECT_FLOAT_EQ (snapped.tune, c.expectedTune) << c.name;
        EXPECT_EQ (f.undoDepth(), 1u) << c.name;
        EXPECT_TRUE (f.takeRenderRequest()) << c.name;
    }
}

TEST (NoteOperations, SnapActsOnTheSelectionOrOnEveryNote)
{
    for (const bool withSelection : { true, false })
    {
        SurfaceFixture f;
        f.processor.setParameterPlain ("root", 0.0f);
        f.processor.setParameterPlain ("scale", 0.0f);
        f.show (crvtest::takeWithFlatPitch (takeLength),
                { noteBetween (0, 10000, 61.0f), noteBetween (20000, 30000, 63.0f), noteBetween (40000, 50000, 66.0f) });
        if (withSelection)
            f.select ({ 1 });
        f.surface.snapToScale();
        const float expected[] = { 60.0f, 62.0f, 65.0f };
        for (size_t i = 0; i < 3; ++i)
        {
            const auto& n = f.processor.notes[i];
            // With a selection, only note 1 moves, and unselected notes must still sound at their
            // own pitch. Without a selection, every note snaps: 63 ties between 62 and 64 and goes
            // down to 62.
            const bool moves = ! withSelection || i == 1;
            EXPECT_FLOAT_EQ (n.pitch + n.shift, moves ? expected[i] : n.pitch) << "selection " << withSelection << " note " << i;
        }
    }

    // A fixture with no take and no notes gives snap nothing to change, so no snapshot or request
    // is expected.
    SurfaceFixture empty;
    empty.surface.snapToScale();
    EXPECT_EQ (empty.undoDepth(), 0u);
    EXPECT_FALSE (empty.takeRenderRequest());
}

TEST (NoteOperations, QuantizeMovesHalfWayToTheSixteenthLine)
{
    struct Case
    {
        const char* name;
        double bpm, ppq;
        int64_t start;
        float expectedMs;
    };
    // The offset moves the note half the distance to its nearest sixteenth line, in milliseconds
    // at 48 kHz. For example, start 4000 is 2000 before the line at 6000, so half of that is 1000
    // samples, or 20.8333 ms. The ppq value places the take's sample 0 in the song, and 0.125 of a
    // quarter note is 3000 samples. At 20 BPM, start 18001 is 17999 from 36000, and half of that,
    // 187.5 ms, is cut to 150.
    const Case cases[] = {
        // 120 BPM at 48 kHz: a sixteenth is 6000 samples.
        { "2000 before the line at 6000", 120.0, 0.0, 4000, 20.8333f },
        { "2000 after the line at 0", 120.0, 0.0, 2000, -20.8333f },
        { "on a line", 120.0, 0.0, 6000, 0.0f },
        { "half-way rounds away from zero", 120.0, 0.0, 3000, 31.25f },
        // A take that starts half a sixteenth after a line: its sample 0 is 3000 past the line.
        { "take half a sixteenth late", 120.0, 0.125, 0, 31.25f },
        { "take half a sixteenth before the song", 120.0, -0.125, 0, -31.25f },
        // A missing tempo counts as 20 BPM: a sixteenth of 36000 samples.
        { "tempo 0, toward 36000", 0.0, 0.0, 30000, 62.5f },
        { "tempo 0, toward 0", 0.0, 0.0, 4000, -41.6667f },
        { "tempo 0, limited to 150 ms", 0.0, 0.0, 18001, 150.0f },
    };
    for (const auto& c : cases)
    {
        SurfaceFixture f;
        auto take = crvtest::takeWithFlatPitch (takeLength);
        take->bpm = c.bpm;
        take->ppq = c.ppq;
        auto note = noteBetween (c.start, c.start + 20000, 60.0f);
        note.timeOffsetMs = 37.0f; // replaced, not added to
        f.show (take, { note });
        f.surface.quantizeTime();
        EXPECT_NEAR (f.processor.notes[0].timeOffsetMs, c.expectedMs, 1.0e-3f) << c.name;
        EXPECT_EQ (f.undoDepth(), 1u) << c.name;
        EXPECT_TRUE (f.takeRenderRequest()) << c.name;
    }
}

TEST (NoteOperations, QuantizeNeedsATakeAndNotes)
{
    SurfaceFixture noTake;
    // Notes are set without a take, so there is no tempo to quantize against and the offset must
    // stay 0.
    noTake.processor.notes = { noteBetween (4000, 10000, 60.0f) };
    noTake.surface.quantizeTime();
    EXPECT_EQ (noTake.processor.notes[0].timeOffsetMs, 0.0f);
    EXPECT_EQ (noTake.undoDepth(), 0u);

    SurfaceFixture noNotes;
    noNotes.show (crvtest::takeWithFlatPitch (takeLength), {});
    noNotes.surface.quantizeTime();
    EXPECT_EQ (noNotes.undoDepth(), 0u);
    EXPECT_FALSE (noNotes.takeRenderRequest());
}

TEST (NoteOperations, PitchZoomStaysWithinItsRangeAndTheKeyboard)
{
    struct Case
    {
        const char* name;
        float low, high;
        int step, repeats;
        float expectedLow, expectedHigh;
    };
    // The cases read step 1 as zoom in (span × 0.8, 24 → 19.2) and step 0 as zoom out (span ×
    // 1.25), both about the centre. The span stays within 5 .. 60 semitones. A range that leaves
    // 24 .. 96 is slid back inside without losing width: 24 .. 30 grows to 23.25 .. 30.75 and is
    // pushed up to 24 .. 31.5.
    const Case cases[] = {
        { "zoom in stops at 5 semitones", 52.0f, 76.0f, 1, 20, 61.5f, 66.5f },
        { "zoom out stops at 60 semitones", 52.0f, 76.0f, 0, 20, 34.0f, 94.0f },
        { "one step in", 52.0f, 76.0f, 1, 1, 54.4f, 73.6f },
        { "one step out", 52.0f, 76.0f, 0, 1, 49.0f, 79.0f },
        { "pushed up from below 24", 24.0f, 30.0f, 0, 1, 24.0f, 31.5f },
        { "pushed down from above 96", 88.0f, 96.0f, 0, 1, 86.0f, 96.0f },
        { "60 semitones near the bottom", 24.0f, 40.0f, 0, 20, 24.0f, 84.0f },
    };
    for (const auto& c : cases)
    {
        SurfaceFixture f;
        f.setView (0.0, 384000.0, c.low, c.high);
        for (int i = 0; i < c.repeats; ++i)
            f.surface.zoomStep (c.step);
        EXPECT_NEAR (f.surface.pitchLow, c.expectedLow, 1.0e-3f) << c.name;
        EXPECT_NEAR (f.surface.pitchHigh, c.expectedHigh, 1.0e-3f) << c.name;
        EXPECT_EQ (f.surface.viewEnd, 384000.0) << c.name; // a pitch step leaves the time range
    }
}

TEST (NoteOperations, TimeZoomStaysBetweenHalfASecondAndTheWholeTake)
{
    struct Case
    {
        const char* name;
        int64_t length;
        double start, end;
        int step, repeats;
        double expectedStart, expectedEnd;
    };
    // In these cases step 3 narrows the view to 0.75 of its span about the centre, and step 2
    // widens it. The span stays between 24000 samples (half a second) and the take length, and the
    // view is slid inside the take. For example, 96000 at the end widens to 127680 and is held to
    // 352320 .. 480000. For a 14400-sample take, the half-second floor wins, giving 0 .. 24000.
    const Case cases[] = {
        { "zoom in stops at half a second", takeLength, 96000.0, 192000.0, 3, 20, 132000.0, 156000.0 },
        { "zoom out stops at the whole take", takeLength, 96000.0, 192000.0, 2, 20, 0.0, 480000.0 },
        { "one step in around the centre", takeLength, 96000.0, 192000.0, 3, 1, 108000.0, 180000.0 },
        { "one step out held inside the end", takeLength, 384000.0, 480000.0, 2, 1, 352320.0, 480000.0 },
        { "a take shorter than half a second", 14400, 0.0, 14400.0, 3, 1, 0.0, 24000.0 },
    };
    for (const auto& c : cases)
    {
        SurfaceFixture f;
        f.show (crvtest::takeWithFlatPitch (c.length), { noteBetween (0, 1000, 60.0f) });
        f.setView (c.start, c.end, 52.0f, 76.0f);
        for (int i = 0; i < c.repeats; ++i)
            f.surface.zoomStep (c.step);
        EXPECT_NEAR (f.surface.viewStart, c.expectedStart, 1.0e-6) << c.name;
        EXPECT_NEAR (f.surface.viewEnd, c.expectedEnd, 1.0e-6) << c.name;
        EXPECT_EQ (f.surface.pitchLow, 52.0f) << c.name;
    }

    // Without a take, a time step leaves the view at its starting 0 .. 384000.
    SurfaceFixture noTake;
    noTake.surface.zoomStep (3);
    EXPECT_EQ (noTake.surface.viewStart, 0.0);
    EXPECT_EQ (noTake.surface.viewEnd, 384000.0);
}

TEST (NoteOperations, OverviewJumpCentresThePointAndItsMarginsShowTheEnds)
{
    struct Case
    {
        const char* name;
        float x;
        double expectedStart;
    };
    // A take of 480000 samples shown 96000 at a time; the strip maps 65 .. 895.
    const Case cases[] = {
        { "left margin", 58.0f, 0.0 },
        { "inner left edge", 65.0f, 0.0 },
        { "middle", 480.0f, 192000.0 },
        { "three quarters", 687.5f, 312000.0 },
        { "right margin", 902.0f, 384000.0 },
    };
    for (const auto& c : cases)
    {
        SurfaceFixture f;
        f.show (crvtest::takeWithFlatPitch (takeLength), { noteBetween (0, 1000, 60.0f) });
        f.setView (100000.0, 196000.0, 52.0f, 76.0f);
        f.surface.jumpOverviewTo (c.x);
        EXPECT_NEAR (f.surface.viewStart, c.expectedStart, 1.0e-6) << c.name;
        EXPECT_NEAR (f.surface.viewEnd - f.surface.viewStart, 96000.0, 1.0e-6) << c.name;
    }

    // Without a take, a jump has nothing to map onto and leaves the view start at 0.
    SurfaceFixture noTake;
    noTake.surface.jumpOverviewTo (480.0f);
    EXPECT_EQ (noTake.surface.viewStart, 0.0);
}
