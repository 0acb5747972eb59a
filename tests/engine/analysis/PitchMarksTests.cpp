/*
 * Checks pitch-mark placement: periodAt reading the curve, placePitchMarks replacing a take's
 * marks, and how marks follow the waveform. One helper builds a take whose curve states a fixed
 * period on every frame. Another runs the analysis chain trackPitch, computeLevelCurve,
 * cleanUpPitch and placePitchMarks in that order, each step reading what the earlier ones stored.
 * The tests cover very short takes, 5 ms marks over unvoiced audio, lock-on to tones and impulse
 * trains, and where a voiced stretch ends. They also cover the minimum spacing of voiced marks,
 * identical output from every kernel form, and allocations that do not grow with the number of
 * marks.
 */
#include "engine/model/FrameGrid.h"
#include "engine/analysis/LevelCurve.h"
#include "engine/analysis/PitchCleanup.h"
#include "engine/analysis/PitchMarks.h"
#include "engine/analysis/PitchTracker.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"
#include "support/TakeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using crvtest::takeOf;

/** A take whose pitch curve says the given period (in samples) on every frame, or -1 where voiced says no. */
crv::Take takeWithPeriod (std::vector<float> samples, double rate, double periodSamples)
{
    auto take = takeOf (std::move (samples), rate);
    const auto frames = static_cast<size_t> (crv::frameCountFor (static_cast<int64_t> (take.audio.size())));
    // The period becomes a pitch through rate / period: 44100 / 200 = 220.5 Hz, written to every
    // frame that frameCountFor gives for the audio length.
    take.pitch.assign (frames, static_cast<float> (crv::hzToMidi (rate / periodSamples)));
    return take;
}

std::vector<float> impulses (size_t length, size_t first, size_t spacing)
{
    // Unit impulses at first, first + spacing, and so on; all other samples are zero.
    std::vector<float> x (length, 0.0f);
    for (size_t i = first; i < length; i += spacing)
        x[i] = 1.0f;
    return x;
}

crv::Take analysedUpToMarks (std::vector<float> samples, double rate)
{
    auto take = takeOf (std::move (samples), rate);
    // The level curve must exist before cleanUpPitch, whose gate reads rms and sets maxRms.
    crv::trackPitch (take);
    crv::computeLevelCurve (take);
    crv::cleanUpPitch (take);
    crv::placePitchMarks (take);
    return take;
}

TEST (PitchMarks, PeriodAtReadsTheFrameOfThePosition)
{
    crv::Take take;
    take.sampleRate = 44100.0;
    take.pitch = { 69.0f, -1.0f, 57.0f };
    struct Case
    {
        int64_t position;
        float period;
    };
    // The frame index is position / 256, clamped to the curve. Position 600 reads frame 2 (MIDI
    // 57, 220 Hz), so the period is 44100 / 220. Positions past the end read the last frame, and
    // negative ones read frame 0. An unvoiced frame or an empty curve gives -1.
    const Case cases[] = {
        { 0, static_cast<float> (44100.0 / 440.0) },
        { 255, static_cast<float> (44100.0 / 440.0) },
        { 256, -1.0f },
        { 600, static_cast<float> (44100.0 / 220.0) },
        { 1000000, static_cast<float> (44100.0 / 220.0) }, // past the curve: its last frame
        { -5, static_cast<float> (44100.0 / 440.0) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (crv::periodAt (take, c.position), c.period) << "position " << c.position;

    take.pitch.clear();
    EXPECT_EQ (crv::periodAt (take, 0), -1.0f);
}

TEST (PitchMarks, TakesShorterThan64SamplesGetNone)
{
    const size_t lengths[] = { 0, 1, 63 };
    for (size_t length : lengths)
    {
        auto take = takeWithPeriod (crvtest::sine (441.0, 44100.0, 0.1), 44100.0, 100.0);
        take.audio.resize (length);
        // The stale mark must disappear, which shows the call replaces marks rather than appending
        // to them.
        take.marks.push_back ({ 5, 10.0f, true }); // replaced as a whole
        crv::placePitchMarks (take);
        EXPECT_TRUE (take.marks.empty()) << length << " samples";
    }
    auto sixtyFour = takeOf (std::vector<float> (64, 0.0f), 44100.0);
    sixtyFour.pitch = { -1.0f };
    crv::placePitchMarks (sixtyFour);
    EXPECT_EQ (sixtyFour.marks.size(), 1u);
}

TEST (PitchMarks, UnvoicedStretchesAreMarkedEveryFiveMilliseconds)
{
    struct Case
    {
        double rate;
        int64_t spacing;
        float period;
    };
    // The spacing is 5 ms truncated to whole samples, 220 at 44100 Hz, while the period keeps the
    // unrounded 220.5.
    const Case cases[] = {
        { 44100.0, 220, 220.5f },
        { 48000.0, 240, 240.0f },
        { 96000.0, 480, 480.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz");
        const auto length = static_cast<int64_t> (c.rate);
        const auto take = analysedUpToMarks (std::vector<float> (static_cast<size_t> (length), 0.0f), c.rate);
        // One mark per spacing, rounded up: (44100 + 219) / 220 = 201 marks for a second at 44100
        // Hz.
        ASSERT_EQ (static_cast<int64_t> (take.marks.size()), (length + c.spacing - 1) / c.spacing);
        for (size_t i = 0; i < take.marks.size(); ++i)
        {
            EXPECT_EQ (take.marks[i].position, static_cast<int64_t> (i) * c.spacing);
            EXPECT_EQ (take.marks[i].period, c.period);
            EXPECT_FALSE (take.marks[i].voiced);
        }
    }
}

TEST (PitchMarks, VoicedMarksFollowThePeriodOfATone)
{
    struct Case
    {
        double hz, rate;
    };
    const Case cases[] = { { 110.0, 44100.0 }, { 220.0, 48000.0 }, { 440.0, 96000.0 }, { 700.0, 48000.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz at " << c.rate << " Hz");
        const auto take = analysedUpToMarks (crvtest::harmonicTone (c.hz, c.rate, 0.5), c.rate);
        const double period = c.rate / c.hz;
        int voicedPairs = 0;
        for (size_t i = 0; i + 1 < take.marks.size(); ++i)
        {
            const auto& mark = take.marks[i];
            const auto& next = take.marks[i + 1];
            ASSERT_LT (mark.position, next.position);
            if (! (mark.voiced && next.voiced))
                continue;
            const double spacing = static_cast<double> (next.position - mark.position);
            // Only pairs whose stored period equals their spacing are checked; at the end of a
            // stretch the stored period differs, and such pairs are skipped.
            if (std::abs (spacing - period) > 1.5 && mark.period == static_cast<float> (spacing))
                ADD_FAILURE() << "marks " << i << " and " << i + 1 << " are " << spacing << " apart";
            if (mark.period == static_cast<float> (spacing))
                ++voicedPairs;
        }
        // Half a second holds 0.5 × hz periods, so more than 0.4 × hz matching pairs means over
        // four fifths of them were tracked.
        EXPECT_GT (voicedPairs, static_cast<int> (0.4 * c.hz));
    }
}

TEST (PitchMarks, StretchesStartAtTheLowPassedPeakAndLockOntoTheWaveform)
{
    // An impulse every 200 samples from sample 57 on, and a curve that says the same period.
    const double rate = 44100.0;
    auto take = takeWithPeriod (impulses (4000, 57, 200), rate, 200.0);
    crv::placePitchMarks (take);
    ASSERT_GE (take.marks.size(), 15u);

    // The first mark lies less than half a period after the start: its stretch keeps only it, and the walk
    // resumes one period later with a stretch of its own.
    EXPECT_EQ (take.marks[0].position, 57);
    EXPECT_EQ (take.marks[0].period, crv::periodAt (take, 0));
    for (size_t i = 1; i < take.marks.size(); ++i)
    {
        EXPECT_TRUE (take.marks[i].voiced);
        EXPECT_EQ (take.marks[i].position, 57 + 200 * static_cast<int64_t> (i)) << "mark " << i;
    }
    for (size_t i = 1; i + 1 < take.marks.size(); ++i)
        EXPECT_EQ (take.marks[i].period, 200.0f) << "mark " << i;
    // The last mark of the stretch keeps the period of the curve; the take's end stops the walk.
    EXPECT_EQ (take.marks.back().period, crv::periodAt (take, take.marks.back().position));
    // One more period from the last mark, plus half and a fifth of its period, must reach the
    // 4000-sample end, so a further mark would have needed samples past the end.
    const auto half = static_cast<int64_t> (0.5f * take.marks.back().period);
    EXPECT_GE (take.marks.back().position + 200 + half + static_cast<int64_t> (0.2f * take.marks.back().period), 4000);
}

TEST (PitchMarks, AStretchEndsWhereTheCurveTurnsUnvoiced)
{
    const double rate = 44100.0;
    auto take = takeWithPeriod (impulses (12000, 300, 200), rate, 200.0);
    // Frame 30 starts at 30 × 256 = 7680, so the impulse at 7700 falls in the unvoiced part.
    for (size_t k = 30; k < take.pitch.size(); ++k) // unvoiced from sample 7680 on
        take.pitch[k] = -1.0f;
    crv::placePitchMarks (take);

    size_t firstUnvoiced = 0;
    while (firstUnvoiced < take.marks.size() && take.marks[firstUnvoiced].voiced)
        ++firstUnvoiced;
    ASSERT_GT (firstUnvoiced, 5u);
    ASSERT_LT (firstUnvoiced, take.marks.size());
    const auto& lastVoiced = take.marks[firstUnvoiced - 1];
    EXPECT_EQ (lastVoiced.position, 7500); // the next expected position, 7700, is unvoiced
    EXPECT_EQ (lastVoiced.period, crv::periodAt (take, 7500));
    // The unvoiced marks start at that expected position.
    for (size_t i = firstUnvoiced; i < take.marks.size(); ++i)
    {
        // 220 is the 5 ms unvoiced spacing at 44100 Hz, counted from the expected position where
        // the stretch ended.
        EXPECT_EQ (take.marks[i].position, 7700 + 220 * static_cast<int64_t> (i - firstUnvoiced));
        EXPECT_FALSE (take.marks[i].voiced);
    }
}

TEST (PitchMarks, VoicedMarksAreNeverCloserThanSevenTenthsOfThePeriod)
{
    // A three-sample period over noise: the correlation peak often lies one sample after the previous mark.
    const double rate = 44100.0;
    std::vector<float> noise (8000);
    juce::Random random (3);
    for (auto& s : noise)
        s = random.nextFloat() - 0.5f;
    auto take = takeWithPeriod (noise, rate, 3.0);
    crv::placePitchMarks (take);

    int atTheLimit = 0;
    for (size_t i = 0; i + 1 < take.marks.size(); ++i)
    {
        const auto spacing = take.marks[i + 1].position - take.marks[i].position;
        // For a period of 3, seven tenths is 2.1, so neighbouring marks may not be closer than 2
        // samples.
        EXPECT_GE (spacing, 2) << "marks " << i << " and " << i + 1;
        atTheLimit += spacing == 2 ? 1 : 0;
    }
    EXPECT_GT (atTheLimit, 0) << "the limit was never reached, so it was not tested";

    // And on a sung-like take, against each mark's own period.
    auto vibrato = [] (double t) { return 60.0 + 0.6 * std::sin (2.0 * M_PI * 6.0 * t); };
    const auto sung = analysedUpToMarks (crvtest::harmonicToneFollowing (vibrato, 48000.0, 0.6), 48000.0);
    for (size_t i = 0; i + 1 < sung.marks.size(); ++i)
    {
        if (sung.marks[i].voiced && sung.marks[i + 1].voiced)
        {
            const float h = crv::periodAt (sung, sung.marks[i].position);
            // The bound is seven tenths of the period read at the earlier mark, truncated to whole
            // samples.
            EXPECT_GE (sung.marks[i + 1].position - sung.marks[i].position, static_cast<int64_t> (0.7f * h));
        }
    }
}

TEST (PitchMarks, EveryKernelFormGivesTheSameMarks)
{
    const double rate = 48000.0;
    auto melody = [] (double t) { return t < 0.4 ? 50.0 + 0.3 * std::sin (2.0 * M_PI * 5.0 * t) : 62.0 + 4.0 * (t - 0.4); };
    auto take = takeOf (crvtest::harmonicToneFollowing (melody, rate, 1.0), rate);
    crv::trackPitch (take);
    crv::computeLevelCurve (take);
    crv::cleanUpPitch (take);

    // The plain form is the reference; the other forms must match it exactly in every field.
    crv::placePitchMarks (take, crv::KernelForm::plain);
    const auto reference = take.marks;
    ASSERT_GT (reference.size(), 100u);
    for (auto form : { crv::KernelForm::sse2, crv::KernelForm::avx2 })
    {
        // Forms the running machine does not offer are skipped rather than failed.
        if (! crv::kernelFormAvailable (form))
            continue;
        crv::placePitchMarks (take, form);
        ASSERT_EQ (take.marks.size(), reference.size()) << "form " << static_cast<int> (form);
        for (size_t i = 0; i < reference.size(); ++i)
        {
            EXPECT_EQ (take.marks[i].position, reference[i].position) << "mark " << i;
            EXPECT_EQ (take.marks[i].period, reference[i].period) << "mark " << i;
            EXPECT_EQ (take.marks[i].voiced, reference[i].voiced) << "mark " << i;
        }
    }
}

TEST (PitchMarks, AllocatesNothingPerMark)
{
    auto allocationsFor = [] (double seconds)
    {
        auto vibrato = [] (double t) { return 57.0 + 0.5 * std::sin (2.0 * M_PI * 5.0 * t); };
        auto take = takeOf (crvtest::harmonicToneFollowing (vibrato, 44100.0, seconds), 44100.0);
        crv::trackPitch (take);
        crv::computeLevelCurve (take);
        crv::cleanUpPitch (take);
        // Counting starts after the analysis, so only placePitchMarks is measured. Equal counts
        // for 0.5 s and 3 s show its allocations do not grow with the number of marks.
        crvtest::AllocationCounter counter;
        crv::placePitchMarks (take);
        return counter.allocations();
    };
    EXPECT_EQ (allocationsFor (0.5), allocationsFor (3.0));
}
} // namespace
