/*
 * Tests the editor surface's own state, kept apart from painting: the defaults and the tool and
 * view restored from the processor's UI state, the one-time fit of the view to a new take's notes,
 * dropped caches, paging of the view during an audition, the selection following the note count,
 * hit-testing of notes, and the key-detection message. Each test arranges the processor, calls
 * tick to let the surface read it, and then checks the surface's public fields. Ticks are what
 * carry processor changes into the surface, so most assertions follow a tick.
 */
#include "support/EditorFixture.h"

#include "editor/surface/Content.h"
#include "engine/model/Status.h"
#include "support/ProcessorHandOff.h"

namespace
{
using crvtest::EditorFixture;
using crvtest::flatTake;
using crvtest::noteAtPitch;

// A fixture whose surface is built on the fixture's processor; showing installs a flat take with
// the given notes and ticks once, so take-dependent state is already in place.
class ContentTest : public EditorFixture
{
protected:
    /** A surface showing a take of the given length with these notes, after one tick. */
    crvui::Content& showing (int64_t takeSamples, std::vector<crv::Note> notes, double sampleRate = 48000.0)
    {
        crvscene::installTake (processor, flatTake (takeSamples, sampleRate), std::move (notes));
        content.tick (0.0);
        return content;
    }

    // Declared after the fixture base, so it is built on a processor that already exists.
    crvui::Content content { processor };
};

// Without a take, the view shows samples 0 to 384000 and pitches 52 to 76, and no zone is hovered.
TEST_F (ContentTest, StartsWithTheDefaultsAndTheToolAndViewOfTheUiState)
{
    EXPECT_EQ (content.tool, 1);
    EXPECT_EQ (content.view, 0);
    EXPECT_EQ (content.getWidth(), 1600);
    EXPECT_EQ (content.getHeight(), 1000);
    EXPECT_TRUE (content.isOpaque());
    EXPECT_TRUE (content.getWantsKeyboardFocus());
    EXPECT_EQ (content.viewStart, 0.0);
    EXPECT_EQ (content.viewEnd, 384000.0);
    EXPECT_EQ (content.pitchLow, 52.0f);
    EXPECT_EQ (content.pitchHigh, 76.0f);
    EXPECT_EQ (content.hoverZone, -1);

    // Tool and view are read from uiState only when a surface is constructed, so a new surface is
    // needed to see the stored values.
    processor.uiState.setProperty ("tool", 3, nullptr);
    processor.uiState.setProperty ("view", 2, nullptr);
    crvui::Content reopened (processor);
    EXPECT_EQ (reopened.tool, 3);
    EXPECT_EQ (reopened.view, 2);
}

// A take's view is fitted on the first tick that has both take and notes: pitches get a span of at
// least 14 semitones (53 to 67 around a note at 60), and the notes' shifted pitches, 55 and 75
// here, widen it to 52 to 78. Time starts at 0 and ends at the take's end or at 12 s (576000 at
// 48000 Hz), whichever comes first.
TEST_F (ContentTest, ViewFitsOncePerTakeToItsNotes)
{
    struct Case
    {
        const char* name;
        std::vector<crv::Note> notes;
        int64_t takeSamples;
        double sampleRate;
        float low, high;
        double end;
    };
    const Case cases[] {
        { "one note: the 14-semitone minimum", { noteAtPitch (60.0f) }, 240000, 48000.0, 53.0f, 67.0f, 240000.0 },
        { "shifted pitches 55 to 75", { noteAtPitch (57.0f, -2.0f), noteAtPitch (70.0f, 5.0f) }, 240000, 48000.0, 52.0f, 78.0f,
          240000.0 },
        { "5 s at 44100 Hz", { noteAtPitch (60.0f) }, 220500, 44100.0, 53.0f, 67.0f, 220500.0 },
        { "60 s at 48000 Hz: the first 12 s", { noteAtPitch (60.0f) }, 2880000, 48000.0, 53.0f, 67.0f, 576000.0 },
    };
    for (const auto& c : cases)
    {
        // Each case gets its own processor and surface, so every fit starts from a fresh, unfitted
        // state; viewStart is set to 1000 beforehand to show that fitting resets it to 0.
        CorvanteProcessor p;
        crvui::Content surface (p);
        surface.viewStart = 1000.0;
        crvscene::installTake (p, flatTake (c.takeSamples, c.sampleRate), c.notes);
        surface.tick (0.0);
        EXPECT_TRUE (surface.viewFitted) << c.name;
        EXPECT_FLOAT_EQ (surface.pitchLow, c.low) << c.name;
        EXPECT_FLOAT_EQ (surface.pitchHigh, c.high) << c.name;
        EXPECT_EQ (surface.viewStart, 0.0) << c.name;
        EXPECT_EQ (surface.viewEnd, c.end) << c.name;

        // Once per take: a later change of the view stays.
        surface.pitchLow = 40.0f;
        // viewFitted stays set for this take, so this tick leaves the user's pitchLow alone.
        surface.tick (0.0);
        EXPECT_EQ (surface.pitchLow, 40.0f) << c.name;
    }
}

// An empty note list does not count as fitted: the default view end stays until notes arrive, and
// then 96000 and 64 - 7 = 57 take effect.
TEST_F (ContentTest, FitWaitsForTheNotesOfATake)
{
    crvscene::installTake (processor, flatTake (96000), {});
    content.tick (0.0);
    EXPECT_FALSE (content.viewFitted);
    EXPECT_EQ (content.viewEnd, 384000.0);

    processor.notes = { noteAtPitch (64.0f) };
    content.tick (0.0);
    EXPECT_TRUE (content.viewFitted);
    EXPECT_EQ (content.viewEnd, 96000.0);
    EXPECT_FLOAT_EQ (content.pitchLow, 57.0f);
}

// Notes delivered by the worker reach processor.notes only when timerCallback runs, so the surface
// must not fit until then. The fit must also ignore the notes on hand from the previous take.
TEST_F (ContentTest, FitWaitsForTheNotesOfTheTakeOnShow)
{
    // The worker hands a take back before its notes, and the processor's timer installs the notes on
    // a later tick: editor ticks come in between.
    crvtest::stopWorker (processor);
    crvtest::publishTake (processor, flatTake (96000));
    content.tick (0.0);
    crvtest::deliverNotes (processor, { noteAtPitch (45.0f) }, false);
    processor.timerCallback();
    content.tick (0.0);
    ASSERT_TRUE (content.viewFitted);
    ASSERT_FLOAT_EQ (content.pitchLow, 38.0f);

    crvtest::publishTake (processor, flatTake (144000));
    content.tick (0.0);
    EXPECT_FALSE (content.viewFitted) << "the notes on hand are the previous take's";
    crvtest::deliverNotes (processor, { noteAtPitch (76.0f) }, false);
    content.tick (0.0);
    // Delivery alone changes nothing the surface reads; fitting to 76 gives 69 to 83 only after
    // the timer has installed the notes.
    EXPECT_FALSE (content.viewFitted) << "handed back, not installed yet";
    processor.timerCallback();
    content.tick (0.0);
    EXPECT_TRUE (content.viewFitted);
    EXPECT_FLOAT_EQ (content.pitchLow, 69.0f);
    EXPECT_FLOAT_EQ (content.pitchHigh, 83.0f);
    EXPECT_EQ (content.viewEnd, 144000.0);
}

// The caches belong to one take: an unchanged take keeps them across ticks, while clearing the
// take empties them and unsets the fit so the next take is fitted anew.
TEST_F (ContentTest, ANewOrClearedTakeDropsTheCachesAndFitsAgain)
{
    showing (96000, { noteAtPitch (60.0f) });
    content.overviewPeaks = { 1.0f };
    content.pitchDisplay = { 60.0f };
    content.tick (0.0);
    EXPECT_EQ (content.overviewPeaks.size(), 1u) << "same take: caches stay";

    processor.clearTake();
    content.tick (0.0);
    EXPECT_EQ (content.take, nullptr);
    EXPECT_FALSE (content.viewFitted);
    EXPECT_TRUE (content.overviewPeaks.empty());
    EXPECT_TRUE (content.pitchDisplay.empty());
}

// With the default 384000-sample view, paging starts once the audition passes its last 5 %
// (364800). The view then moves so the position sits 10 % from the left: 380000 - 38400 = 341600
// to 725600. When that would pass the take's end, the view ends there instead: 400000 - 384000 =
// 16000.
TEST_F (ContentTest, AuditionPagesTheViewWhileTheHostIsStopped)
{
    struct Case
    {
        const char* name;
        int64_t takeSamples;
        int64_t position;
        bool hostPlaying;
        double start, end;
    };
    const Case cases[] {
        { "long take: play position lands 10 % from the left", 1000000, 380000, false, 341600.0, 725600.0 },
        { "take of 400000: the view stops at its end", 400000, 380000, false, 16000.0, 400000.0 },
        { "before the last 5 %: no paging", 1000000, 364000, false, 0.0, 384000.0 },
        { "host playing: no follow", 1000000, 380000, true, 0.0, 384000.0 },
        { "no audition", 1000000, -1, false, 0.0, 384000.0 },
    };
    // A fresh processor per case, so paging is checked against the default view each time.
    for (const auto& c : cases)
    {
        CorvanteProcessor p;
        crvui::Content surface (p);
        crvscene::installTake (p, flatTake (c.takeSamples), {});
        p.previewPosition.store (c.position);
        p.hostPlaying.store (c.hostPlaying);
        surface.tick (0.0);
        EXPECT_DOUBLE_EQ (surface.viewStart, c.start) << c.name;
        EXPECT_DOUBLE_EQ (surface.viewEnd, c.end) << c.name;
    }
}

// With nothing selected, selectedOrAllIndices returns every note index, so commands act on all
// notes.
TEST_F (ContentTest, SelectionFollowsTheNoteCount)
{
    showing (96000, { noteAtPitch (60.0f), noteAtPitch (62.0f), noteAtPitch (64.0f) });
    ASSERT_EQ (content.selected.size(), 3u);
    EXPECT_FALSE (content.anySelected());
    EXPECT_EQ (content.selectedOrAllIndices(), (std::vector<int> { 0, 1, 2 }));

    content.selected[2] = true;
    content.selected[0] = true;
    EXPECT_TRUE (content.anySelected());
    EXPECT_EQ (content.selectedOrAllIndices(), (std::vector<int> { 0, 2 }));
    content.tick (0.0);
    EXPECT_TRUE (content.selected[0]) << "same count: the selection stays";

    // The flags vector is still three long here; a flag past the last note is ignored until the
    // next tick resizes the vector, and a change of count clears every flag.
    processor.notes.pop_back(); // as an undo that removes a note
    EXPECT_EQ (content.selectedOrAllIndices(), (std::vector<int> { 0 })) << "a flag beyond the notes counts as unselected";
    content.tick (0.0);
    EXPECT_EQ (content.selected, (std::vector<bool> { false, false }));

    processor.notes.clear();
    content.tick (0.0);
    EXPECT_TRUE (content.selectedOrAllIndices().empty());
}

// Hit-testing uses a note's time after timeOffsetMs and its row after shift: pitch 60 with shift 1
// has its row centre at 61.5. The view makes 1150 units cover 201600 samples and one semitone 10
// units high.
TEST_F (ContentTest, NoteAtFindsTheNoteAtItsShiftedTime)
{
    auto shifted = noteAtPitch (60.0f, 1.0f, 48000, 96000);
    shifted.timeOffsetMs = 100.0f; // 4800 samples later: the note spans 52800 ..= 100800
    auto overlapping = noteAtPitch (62.0f, 0.0f, 90000, 120000); // row centre 62.5
    auto& c = showing (384000, { shifted, overlapping });
    // The roll's middle column (x 668) is exactly the middle of the view: 100800.
    c.viewStart = 0.0;
    c.viewEnd = 201600.0;
    c.pitchLow = 50.0f;
    c.pitchHigh = 50.0f + 62.6f;

    const auto xAt = [&] (double t) { return static_cast<float> (93.0 + t / c.viewEnd * 1150.0); };
    const auto yAt = [&] (float p) { return 788.0f - (p - c.pitchLow) / (c.pitchHigh - c.pitchLow) * 626.0f; };

    struct Case
    {
        const char* name;
        juce::Point<float> position;
        int expected;
    };
    // The end sample counts as inside the note. Where two notes cover the point, both within reach
    // of their rows, the lower index is returned; the left edge at 93 and the bottom edge at 788
    // are outside the roll.
    const Case cases[] {
        { "on the shifted row centre", { xAt (60000), yAt (61.5f) }, 0 },
        { "exactly on the end sample with its offset", { 668.0f, yAt (61.5f) }, 0 },
        { "just after the end", { xAt (101000), yAt (61.5f) }, -1 },
        { "the unshifted start is before the note", { xAt (50000), yAt (61.5f) }, -1 },
        { "the unshifted pitch row", { xAt (60000), yAt (60.5f) }, -1 },
        { "overlap: the lower index wins", { xAt (95000), yAt (62.0f) }, 0 },
        { "second note alone", { xAt (110000), yAt (62.5f) }, 1 },
        { "second note, first row", { xAt (110000), yAt (61.5f) }, -1 },
        { "left of the roll", { 92.9f, yAt (61.5f) }, -1 },
        { "on the roll's bottom edge", { xAt (60000), 788.0f }, -1 },
    };
    for (const auto& k : cases)
        EXPECT_EQ (c.noteAt (k.position), k.expected) << k.name;
}

// A note's row counts only if the point is strictly closer than 0.65 semitones to its centre: for
// pitch 60, the centre is 60.5, exactly 0.65 from 61.15, so it misses; for 61.31, the centre is
// 61.81, 0.66 away, so it misses too.
TEST_F (ContentTest, NoteRowIsStrictlyWithinPointSixFiveSemitones)
{
    // A view in which the roll's middle row (y 475) reads exactly 61.15 (float), so the distance
    // from a row centre of 60.5 is exactly the float nearest 0.65.
    content.viewStart = 0.0;
    content.viewEnd = 1150.0;
    content.pitchLow = 61.15f - 2.0f;
    content.pitchHigh = 61.15f + 2.0f;
    struct Case
    {
        const char* name;
        float pitch;
        int expected;
    };
    const Case cases[] { { "0.65 semitones from the row centre", 60.0f, -1 },
                         { "0.64 semitones from the row centre", 60.01f, 0 },
                         { "0.66 below the row centre", 61.31f, -1 },
                         { "on the row centre", 60.65f, 0 } };
    for (const auto& k : cases)
    {
        processor.notes = { noteAtPitch (k.pitch, 0.0f, 0, 1150) };
        EXPECT_EQ (content.noteAt ({ 668.0f, 475.0f }), k.expected) << k.name;
    }
}

// With no take, the offset is converted at 48000 Hz: one second moves the note to 48000 to 49000.
// The 1150-sample view makes one unit one sample, so x 593 reads 48500, a hit, and x 1094 reads
// 49001, past the end.
TEST_F (ContentTest, NoteAtWithoutTakeCountsAtFortyEightKilohertz)
{
    auto note = noteAtPitch (60.0f, 0.0f, 0, 1000);
    note.timeOffsetMs = 1000.0f; // one second = 48000 samples without a take
    processor.notes = { note };
    content.viewStart = 48000.0;
    content.viewEnd = 48000.0 + 1150.0;
    content.pitchLow = 52.0f;
    content.pitchHigh = 76.0f;
    const float y = 788.0f - (60.5f - 52.0f) / 24.0f * 626.0f;
    EXPECT_EQ (content.noteAt ({ 93.0f + 500.0f, y }), 0);
    EXPECT_EQ (content.noteAt ({ 93.0f + 1001.0f, y }), -1);
}

// Found and notFound are consumed: the status goes back to idle and the message holds for 3 s
// after the ticked time, 1.5 + 0.5 + 3 = 5.0. Listening and idle are left in place and show no
// message.
TEST_F (ContentTest, KeyDetectionResultBecomesAThreeSecondMessage)
{
    struct Case
    {
        int status;
        bool shown;
        bool found;
    };
    const Case cases[] { { crv::KeyDetectStatus::found, true, true },
                         { crv::KeyDetectStatus::notFound, true, false },
                         { crv::KeyDetectStatus::listening, false, false },
                         { crv::KeyDetectStatus::idle, false, false } };
    for (const auto& c : cases)
    {
        CorvanteProcessor p;
        crvui::Content surface (p);
        surface.tick (1.5);
        p.keyDetectStatus.store (c.status);
        surface.tick (0.5);
        if (c.shown)
        {
            EXPECT_DOUBLE_EQ (surface.keyMessageUntil, 5.0) << c.status;
            EXPECT_EQ (surface.keyMessageFound, c.found) << c.status;
            EXPECT_EQ (p.keyDetectStatus.load(), crv::KeyDetectStatus::idle) << c.status;
        }
        else
        {
            EXPECT_EQ (surface.keyMessageUntil, -1.0) << c.status;
            EXPECT_EQ (p.keyDetectStatus.load(), c.status) << "left for the header to show";
        }
    }
}
} // namespace
