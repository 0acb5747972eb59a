/*
 * Runs analyseTake and its separate stages on synthetic singing whose note times and pitches are
 * known. Those stages are pitch tracking, level curve, pitch clean-up, pitch marks and note
 * segmentation. sing, phrasedMelody and legatoLine build harmonic tones with vibrato, glides and
 * pauses. The tests check the notes found, the lengths of the pitch and rms curves and the marks.
 * They also cover empty, very short and rate-less takes, a one-frame dropout, allocation counts
 * that do not grow, and the stop flag that each stage polls. The last test checks that the same
 * singing gives nearly the same number of notes at four sample rates.
 */
#include "engine/model/FrameGrid.h"
#include "engine/analysis/LevelCurve.h"
#include "engine/analysis/NoteSegmentation.h"
#include "engine/analysis/PitchCleanup.h"
#include "engine/analysis/PitchMarks.h"
#include "engine/analysis/PitchTracker.h"
#include "engine/analysis/TakeAnalysis.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"
#include "support/TakeFixtures.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <iterator>

namespace
{
using crvtest::takeOf;

// One note of a test melody: its start and end in seconds and its pitch as a MIDI number.
struct SungNote
{
    double start, end; // seconds
    double midi;
};

/** Harmonic notes with silence between them, and a vibrato of a third of a semitone. */
std::vector<float> sing (const std::vector<SungNote>& notes, double rate, double seconds)
{
    // The output starts as silence for the whole length. Each note's tone is then copied over it,
    // not added, starting at sample start × rate.
    std::vector<float> out (static_cast<size_t> (seconds * rate), 0.0f);
    for (const auto& note : notes)
    {
        // Each note swings 0.33 semitone either side of its pitch, 5.5 times a second.
        auto midiAt = [&note] (double t) { return note.midi + 0.33 * std::sin (2.0 * M_PI * 5.5 * t); };
        const auto tone = crvtest::harmonicToneFollowing (midiAt, rate, note.end - note.start);
        std::copy (tone.begin(), tone.end(), out.begin() + static_cast<std::ptrdiff_t> (note.start * rate));
    }
    return out;
}

TEST (TakeAnalysis, AnEmptyTakeHasOneSilentFrameAndNothingElse)
{
    auto take = takeOf ({}, 48000.0);
    const auto notes = crv::analyseTake (take, true);
    // An empty take still gets one unvoiced pitch frame and one zero level frame.
    EXPECT_EQ (take.pitch, std::vector<float> { -1.0f });
    EXPECT_EQ (take.rms, std::vector<float> { 0.0f });
    // With no level at all, maxRms comes out as 0.0001 rather than zero.
    EXPECT_EQ (take.maxRms, 0.0001f);
    EXPECT_TRUE (take.marks.empty());
    EXPECT_TRUE (notes.empty());
}

TEST (TakeAnalysis, ATakeShorterThan64SamplesGetsNoMarks)
{
    // 40 samples at 44100 Hz: too short to track or to mark, but long enough to have a level.
    auto take = takeOf (crvtest::sine (440.0, 44100.0, 40.0 / 44100.0), 44100.0);
    ASSERT_EQ (take.audio.size(), 40u);
    const auto notes = crv::analyseTake (take, true);
    EXPECT_EQ (take.pitch, std::vector<float> { -1.0f });
    ASSERT_EQ (take.rms.size(), 1u);
    EXPECT_GT (take.rms[0], 0.1f);
    // With a single level frame, maxRms is that frame's value.
    EXPECT_EQ (take.maxRms, take.rms[0]);
    EXPECT_TRUE (take.marks.empty());
    EXPECT_TRUE (notes.empty());
}

TEST (TakeAnalysis, ATakeWithoutAUsableRateIsLeftUnvoicedAndUnmarked)
{
    for (double rate : { 0.0, -44100.0, std::nan ("") })
    {
        SCOPED_TRACE (testing::Message() << "rate " << rate);
        // The audio is a real tone; only the rate is unusable, and the curves must still line up
        // frame for frame.
        auto take = takeOf (crvtest::harmonicTone (220.0, 44100.0, 0.5), rate);
        const auto notes = crv::analyseTake (take, true);
        EXPECT_EQ (crvtest::voicedFramesIn (take.pitch, 0, take.pitch.size()), 0);
        EXPECT_EQ (take.rms.size(), take.pitch.size());
        EXPECT_TRUE (take.marks.empty());
        EXPECT_TRUE (notes.empty());
    }
}

TEST (TakeAnalysis, AMelodyWithPausesGivesItsNotes)
{
    // Five notes with pauses of 0.15 to 0.2 s between them, the last an octave and a third below
    // the first (MIDI 45, 110 Hz).
    const std::vector<SungNote> melody = {
        { 0.20, 0.70, 57.0 }, { 0.85, 1.30, 60.0 }, { 1.45, 2.10, 64.0 }, { 2.30, 2.60, 62.0 }, { 2.80, 3.40, 45.0 },
    };
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    for (double rate : rates)
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        auto take = takeOf (sing (melody, rate, 3.6), rate);
        const auto notes = crv::analyseTake (take, true);
        ASSERT_EQ (notes.size(), melody.size());
        const double frameSeconds = crv::hopSamples / rate;
        for (size_t i = 0; i < notes.size(); ++i)
        {
            SCOPED_TRACE (testing::Message() << "note " << i);
            EXPECT_NEAR (notes[i].pitch, melody[i].midi, 0.2); // the median of a partly sung vibrato cycle
            // Note bounds are sample positions, so dividing by the rate gives seconds; they must
            // fall within four frames of the sung times.
            EXPECT_NEAR (static_cast<double> (notes[i].start) / rate, melody[i].start, 4 * frameSeconds);
            EXPECT_NEAR (static_cast<double> (notes[i].end) / rate, melody[i].end, 4 * frameSeconds);
        }
        // The pitch curve's length must follow frameCountFor the audio length, with the level
        // curve matching it.
        EXPECT_EQ (take.pitch.size(), static_cast<size_t> (crv::frameCountFor (static_cast<int64_t> (take.audio.size()))));
        EXPECT_EQ (take.rms.size(), take.pitch.size());
        EXPECT_FALSE (take.marks.empty());
    }
}

TEST (TakeAnalysis, WithoutSegmentationTheCurvesAndMarksAreStillMade)
{
    auto take = takeOf (sing ({ { 0.1, 0.6, 60.0 } }, 48000.0, 0.8), 48000.0);
    // With segmentation off no notes are returned, but the pitch curve, the level and the marks
    // must still be made for the half-second note.
    const auto notes = crv::analyseTake (take, false);
    EXPECT_TRUE (notes.empty());
    EXPECT_GT (crvtest::voicedFramesIn (take.pitch, 0, take.pitch.size()), 50);
    EXPECT_GT (take.maxRms, 0.1f);
    EXPECT_GT (take.marks.size(), 100u);
}

TEST (TakeAnalysis, AOneFrameDropoutKeepsOneNote)
{
    const double rate = 48000.0;
    struct Case
    {
        const char* name;
        size_t first; // of 256 zeroed samples
        bool frameUnvoiced;
    };
    const Case cases[] = {
        { "on a frame: that frame falls below the level gate", 256 * 94, true },
        { "across two frames: the curve has no hole", 256 * 94 + 128, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto samples = sing ({ { 0.1, 0.9, 59.0 } }, rate, 1.0);
        std::fill (samples.begin() + static_cast<std::ptrdiff_t> (c.first), samples.begin() + static_cast<std::ptrdiff_t> (c.first + 256), 0.0f);
        auto take = takeOf (samples, rate);
        const auto notes = crv::analyseTake (take, true);
        EXPECT_EQ (take.pitch[94] < 0.0f, c.frameUnvoiced);
        // The half-open range from 30 to 160 holds 130 frames, all inside the note, so the aligned
        // gap costs exactly one of them.
        EXPECT_EQ (crvtest::voicedFramesIn (take.pitch, 30, 160), c.frameUnvoiced ? 129 : 130);
        ASSERT_EQ (notes.size(), 1u);
        // Either way the segmentation must bridge the gap and keep a single note at the sung
        // pitch.
        EXPECT_NEAR (notes[0].pitch, 59.0, 0.1);
    }
}

TEST (TakeAnalysis, AllocatesTheSameWhateverTheLength)
{
    auto allocationsFor = [] (double seconds)
    {
        std::vector<SungNote> melody;
        // Notes begin every 0.6 s and last 0.45 s, cycling through MIDI 55, 58, 61 and 64. A 1.5 s
        // take gets notes at 0.1 s and 0.7 s, because 1.3 + 0.5 is not below 1.5.
        for (double t = 0.1; t + 0.5 < seconds; t += 0.6)
            melody.push_back ({ t, t + 0.45, 55.0 + 3.0 * static_cast<double> (melody.size() % 4) });
        auto take = takeOf (sing (melody, 44100.0, seconds), 44100.0);
        crvtest::AllocationCounter counter;
        const auto notes = crv::analyseTake (take, true);
        // The note count must follow the melody, so the longer take really produces more notes.
        EXPECT_EQ (notes.size(), melody.size());
        return counter.allocations();
    };
    // Equal counts for 1.5 s and 6 s mean the whole analysis allocates nothing in proportion to
    // length.
    EXPECT_EQ (allocationsFor (1.5), allocationsFor (6.0));
}
TEST (TakeAnalysis, EveryStageGivesUpWhenAskedToStop)
{
    // Ten seconds of one sung note, analysed in full: every stage has its inputs and plenty to do.
    auto analysed = takeOf (sing ({ { 0.1, 9.9, 57.0 } }, 48000.0, 10.0), 48000.0);
    // These checks make sure the full analysis produced many notes, voiced frames and marks, so an
    // empty result below can only come from stopping.
    const auto notes = crv::analyseTake (analysed, true);
    ASSERT_FALSE (notes.empty());
    ASSERT_GT (crvtest::voicedFramesIn (analysed.pitch, 0, analysed.pitch.size()), 1500);
    ASSERT_GT (analysed.marks.size(), 2000u);

    // The flag is set before any stage starts, so each stage must notice it and return early.
    const std::atomic<bool> stop { true };
    auto voiced = [] (const crv::Take& t) { return crvtest::voicedFramesIn (t.pitch, 0, t.pitch.size()); };
    struct Stage
    {
        const char* name;
        std::function<bool (crv::Take&)> gaveUp; // runs the stage with the stop request set
    };
    const Stage stages[] {
        { "pitch tracking", [&] (crv::Take& t) { crv::trackPitch (t, crv::bestKernelForm(), &stop); return voiced (t) == 0; } },
        { "level curve",
          [&] (crv::Take& t) {
              crv::computeLevelCurve (t, &stop);
              // A level curve that gave up is left all zeros.
              return std::all_of (t.rms.begin(), t.rms.end(), [] (float v) { return v == 0.0f; });
          } },
        { "pitch clean-up",
          [&] (crv::Take& t) {
              // Three frames an octave up, which the octave correction brings down when it runs.
              auto octaveSlip = [] (crv::Take& u) {
                  // The whole curve is set to MIDI 57, with frames 1000 to 1002 an octave up at
                  // 69, and maxRms is zeroed, so it can be seen whether the clean-up ran.
                  std::fill (u.pitch.begin(), u.pitch.end(), 57.0f);
                  std::fill (u.pitch.begin() + 1000, u.pitch.begin() + 1003, 69.0f);
                  u.maxRms = 0.0f;
              };
              // A copy is cleaned up without the stop flag, to show that the clean-up would have
              // lowered frame 1001 and raised maxRms.
              auto unstopped = t;
              octaveSlip (unstopped);
              crv::cleanUpPitch (unstopped);
              octaveSlip (t);
              crv::cleanUpPitch (t, &stop);
              // The stopped run must leave both the slipped frame and maxRms untouched, while the
              // control run changed both.
              return unstopped.pitch[1001] == 57.0f && unstopped.maxRms > 0.0f && t.pitch[1001] == 69.0f && t.maxRms == 0.0f;
          } },
        { "pitch marks",
          [&] (crv::Take& t) {
              crv::placePitchMarks (t, crv::bestKernelForm(), &stop);
              // Stopping must leave fewer than a quarter of the marks the full analysis made.
              return t.marks.size() < analysed.marks.size() / 4;
          } },
        { "note segmentation", [&] (crv::Take& t) { return crv::segmentNotes (t, &stop).empty(); } },
        { "the whole analysis", [&] (crv::Take& t) { return crv::analyseTake (t, true, &stop).empty() && voiced (t) == 0; } },
    };
    for (const auto& stage : stages)
    {
        // Each stage starts from a fresh copy of the analysed take, so it has the earlier stages'
        // outputs as its inputs.
        auto take = analysed;
        EXPECT_TRUE (stage.gaveUp (take)) << stage.name;
    }
}

TEST (TakeAnalysis, AStopRequestThatNeverComesChangesNothing)
{
    const auto recording = takeOf (sing ({ { 0.1, 0.6, 60.0 }, { 0.8, 1.4, 64.0 } }, 44100.0, 1.5), 44100.0);
    auto plain = recording;
    auto polled = recording;
    // The flag is passed but never set, so polling it must not change the results.
    const std::atomic<bool> neverSet { false };
    const auto plainNotes = crv::analyseTake (plain, true);
    const auto polledNotes = crv::analyseTake (polled, true, &neverSet);

    EXPECT_EQ (polledNotes, plainNotes);
    EXPECT_EQ (polled.pitch, plain.pitch);
    EXPECT_EQ (polled.rms, plain.rms);
    EXPECT_EQ (polled.maxRms, plain.maxRms);
    ASSERT_EQ (polled.marks.size(), plain.marks.size());
    // Each mark is compared field by field: position, period and voiced.
    for (size_t i = 0; i < plain.marks.size(); ++i)
    {
        EXPECT_EQ (polled.marks[i].position, plain.marks[i].position) << i;
        EXPECT_EQ (polled.marks[i].period, plain.marks[i].period) << i;
        EXPECT_EQ (polled.marks[i].voiced, plain.marks[i].voiced) << i;
    }
}
} // namespace

namespace
{
/** A melody in phrases of three to eight notes (0.18 to 0.88 s each) with pauses between them, as a singer
    would: inside a phrase the pitch approaches each note with a 40 ms time constant, the vibrato (5.5 Hz, a
    third of a semitone) sets in 150 ms into a note, and phrases fade in and out over 30 ms. */
std::vector<float> phrasedMelody (double seconds, double rate)
{
    struct Sung
    {
        // from is the pitch a note starts at; its glide leaves from there toward midi.
        double start, end, midi, from; // from: the pitch at the start, where the glide leaves
        bool phraseStart, phraseEnd;
    };
    // Scale steps within one octave. Step 0 to 14 maps to 43 + 12 × (step / 7) + degrees[step %
    // 7]; for example, step 9 gives 43 + 12 + 3 = 58.
    static constexpr int degrees[] = { 0, 2, 3, 5, 7, 8, 10 };
    constexpr double glideSeconds = 0.04, edgeSeconds = 0.03;
    // The fixed seed, and calls that do not depend on the rate, give the same melody at every
    // rate.
    juce::Random random (11);
    std::vector<Sung> notes;
    int step = 7;
    for (double t = 0.3; t < seconds - 1.0;)
    {
        // nextInt (6) returns 0 to 5, so a phrase has 3 to 8 notes.
        const int phraseLength = 3 + random.nextInt (6);
        for (int i = 0; i < phraseLength && t < seconds - 0.5; ++i)
        {
            // The melody walks by up to two scale steps at a time and stays within steps 0 to 14.
            step = std::clamp (step + random.nextInt (5) - 2, 0, 14);
            const double midi = 43.0 + 12.0 * (step / 7) + degrees[step % 7];
            const double length = 0.18 + 0.7 * random.nextDouble();
            double from = midi;
            if (i > 0)
            {
                const auto& previous = notes.back();
                // A note inside a phrase glides from where the previous note's exponential
                // approach had reached by that note's end. After a 0.2 s note, e^-5 ≈ 0.007 of the
                // gap is left, so the new note starts almost exactly on the old pitch.
                from = previous.midi + (previous.from - previous.midi) * std::exp (-(previous.end - previous.start) / glideSeconds);
            }
            // No note runs past 0.2 s before the end of the take.
            notes.push_back ({ t, std::min (t + length, seconds - 0.2), midi, from, i == 0, false });
            t += length;
        }
        notes.back().phraseEnd = true;
        // A pause of 0.25 to 1.45 s follows each phrase.
        t += 0.25 + 1.2 * random.nextDouble();
    }

    // current only moves forward, so noteAt needs times that never decrease; it is reset before
    // the second pass through the samples.
    size_t current = 0; // the tone is made in time order
    auto noteAt = [&] (double t) -> const Sung& {
        // The index advances only once the next note has started, so a time inside a pause still
        // maps to the note before it, whose envelope is zero there.
        while (current + 1 < notes.size() && t >= notes[current + 1].start)
            ++current;
        return notes[current];
    };
    auto midiAt = [&] (double t) {
        const auto& note = noteAt (t);
        const double since = std::max (0.0, t - note.start);
        // The vibrato fades in between 0.15 s and 0.35 s into the note.
        const double vibrato = 0.33 * std::clamp ((since - 0.15) / 0.2, 0.0, 1.0) * std::sin (2.0 * M_PI * 5.5 * since);
        return note.midi + (note.from - note.midi) * std::exp (-since / glideSeconds) + vibrato;
    };
    auto out = crvtest::harmonicToneFollowing (midiAt, rate, seconds, 6, 0.35f);
    current = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double> (i) / rate;
        const auto& note = noteAt (t);
        // The envelope is 1 inside the note and 0 outside. The first note of a phrase ramps up
        // over 30 ms and the last one ramps down over 30 ms; notes inside a phrase join with no
        // fade.
        double envelope = t >= note.start && t < note.end ? 1.0 : 0.0;
        if (note.phraseStart)
            envelope = std::min (envelope, (t - note.start) / edgeSeconds);
        if (note.phraseEnd)
            envelope = std::min (envelope, (note.end - t) / edgeSeconds);
        // Outside a note the ramps go negative, so the envelope is clamped at zero.
        out[i] *= static_cast<float> (std::max (0.0, envelope));
    }
    return out;
}

/** A legato line: `count` notes of `noteSeconds` without a break, stepping by one to three semitones up or down
    with a 40 ms glide, each with a 5.5 Hz vibrato of a quarter semitone that sets in after 150 ms. */
std::vector<float> legatoLine (int count, double noteSeconds, double rate)
{
    // The steps repeat every 12 notes, wandering up and down around the starting note.
    static constexpr int steps[] = { 2, 1, -3, 2, 2, -1, -2, 3, -2, 1, 2, -3 };
    std::vector<double> midi { 57.0 };
    for (int i = 1; i < count; ++i)
        midi.push_back (midi.back() + steps[static_cast<size_t> (i) % std::size (steps)]);
    auto midiAt = [&] (double t)
    {
        // Times past the last note stay on the last note.
        const auto index = std::min (static_cast<size_t> (t / noteSeconds), midi.size() - 1);
        const double intoNote = t - static_cast<double> (index) * noteSeconds;
        // The first note glides from its own pitch, so it has no glide.
        const double from = index > 0 ? midi[index - 1] : midi[0];
        // The glide is linear over 40 ms, and the vibrato fades in between 0.15 s and 0.25 s.
        const double glide = std::min (1.0, intoNote / 0.04);
        const double vibrato = 0.25 * std::clamp ((intoNote - 0.15) / 0.1, 0.0, 1.0) * std::sin (2.0 * M_PI * 5.5 * intoNote);
        return from + (midi[index] - from) * glide + vibrato;
    };
    // The line is 0.4 s longer than its notes, and 0.2 s at each end is silenced below.
    auto line = crvtest::harmonicToneFollowing (midiAt, rate, 0.2 + count * noteSeconds + 0.2);
    // Silence before and after the line, so that it is one voiced run.
    const auto edge = static_cast<size_t> (0.2 * rate);
    std::fill (line.begin(), line.begin() + static_cast<std::ptrdiff_t> (edge), 0.0f);
    std::fill (line.end() - static_cast<std::ptrdiff_t> (edge), line.end(), 0.0f);
    return line;
}
} // namespace

TEST (TakeAnalysis, TheSameSingingGivesTheSameNotesAtEveryRate)
{
    struct Line
    {
        const char* name;
        std::function<std::vector<float> (double rate)> sing;
    };
    const Line lines[] {
        { "a melody in phrases", [] (double rate) { return phrasedMelody (24.0, rate); } },
        { "a legato line of 30 notes", [] (double rate) { return legatoLine (30, 0.35, rate); } },
    };
    const double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
    for (const auto& line : lines)
    {
        std::vector<size_t> counts;
        for (double rate : rates)
        {
            auto take = takeOf (line.sing (rate), rate);
            // Only the note count is compared across rates.
            counts.push_back (crv::analyseTake (take, true).size());
        }
        // 48000 Hz is the reference. Every rate must land within 10 % of it: with 40 notes there,
        // 36 to 44.
        const auto reference = static_cast<double> (counts[1]);
        for (size_t r = 0; r < counts.size(); ++r)
            EXPECT_NEAR (static_cast<double> (counts[r]), reference, 0.1 * reference)
                << line.name << " at " << rates[r] << " Hz against " << reference << " notes at 48000 Hz";
    }
}
