/*
 * Checks the pitch tracker in three ways. Most tests build a synthetic take, run trackPitch,
 * computeLevelCurve and cleanUpPitch in that order, and measure each voiced frame in cents against
 * the pitch that made the signal. Other tests drive a PitchTracker one sample at a time and
 * inspect its counters, period history and estimate just after each analysis, which covers holding
 * a pitch, ending a voiced run and restarting the period median. The remaining tests cover the
 * set-up at good and bad sample rates, silence and very short takes, and where each frame's
 * estimate is placed. They also check that every kernel form gives the same curve and that
 * allocations do not grow with the take's length.
 */
#include "engine/model/FrameGrid.h"
#include "engine/analysis/LevelCurve.h"
#include "engine/analysis/PitchCleanup.h"
#include "engine/analysis/PitchTracker.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"
#include "support/TakeFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using crvtest::centsFrom;
using crvtest::takeOf;

/** Tracked and cleaned pitch curve of a take, as the analysis leaves it before the marks. */
crv::Take trackedAndCleaned (std::vector<float> samples, double rate)
{
    auto take = takeOf (std::move (samples), rate);
    // The stages run in the same order the full analysis uses, so the measured curve is the one
    // later stages would see.
    crv::trackPitch (take);
    crv::computeLevelCurve (take);
    crv::cleanUpPitch (take);
    return take;
}

/** The largest distance in cents of any voiced frame from the pitch that truthAt (seconds) gives at the
    frame's first sample, and the number of voiced frames between the given times. */
template <typename Truth>
std::pair<double, int> worstCentsAndVoiced (const crv::Take& take, Truth truthAt, double from, double to)
{
    double worst = 0.0;
    int voiced = 0;
    for (size_t k = 0; k < take.pitch.size(); ++k)
    {
        // A frame's time is its first sample, k times hopSamples, divided by the rate; at 48000
        // Hz, frame 10 with a 256-sample hop sits at 2560 / 48000 ≈ 0.053 s.
        const double t = static_cast<double> (k * crv::hopSamples) / take.sampleRate;
        // Unvoiced frames carry a value of zero or below (the tracker writes -1), so they are
        // neither measured nor counted; the time window includes both ends.
        if (take.pitch[k] <= 0.0f || t < from || t > to)
            continue;
        ++voiced;
        // Pitches are MIDI note numbers, so one semitone of difference times 100 gives cents.
        worst = std::max (worst, std::abs (100.0 * (static_cast<double> (take.pitch[k]) - truthAt (t))));
    }
    return { worst, voiced };
}

TEST (PitchTracker, SetUpFollowsTheRate)
{
    struct Case
    {
        double rate;
        int decimation;
        double analysisRate;
        int minLag, maxLag, hop;
    };
    // Each row gives the rate, the decimation D and the analysis rate rate / D. At 96000 Hz, D 9
    // gives 10666.7 Hz, and 8000 Hz is not decimated. Lags are counted at the analysis rate: at
    // 11025 Hz, lags 10 to 158 span about 1102 Hz down to about 70 Hz. The hop of 64 at 11025 Hz
    // and 70 at 12000 Hz each comes to about 5.8 ms.
    const Case cases[] = {
        { 44100.0, 4, 11025.0, 10, 158, 64 },
        { 48000.0, 4, 12000.0, 10, 172, 70 },
        { 88200.0, 8, 11025.0, 10, 158, 64 },
        { 96000.0, 9, 96000.0 / 9.0, 9, 153, 62 },
        { 22050.0, 2, 11025.0, 10, 158, 64 },
        { 8000.0, 1, 8000.0, 7, 115, 46 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz");
        const crv::PitchTracker tracker (c.rate);
        EXPECT_EQ (tracker.decimation, c.decimation);
        EXPECT_DOUBLE_EQ (tracker.analysisRate, c.analysisRate);
        EXPECT_EQ (tracker.minLag, c.minLag);
        EXPECT_EQ (tracker.maxLag, c.maxLag);
        EXPECT_EQ (tracker.hop, c.hop);
        // The cmnd buffer always holds two entries more than the largest lag.
        EXPECT_EQ (tracker.cmnd.size(), static_cast<size_t> (c.maxLag + 2));
        // A fresh tracker starts unvoiced, with -1 as its estimate.
        EXPECT_EQ (tracker.estimate, -1.0f);
    }
}

TEST (PitchTracker, SetUpStaysUsableForRatesThatAreNotRates)
{
    // Zero, negative, NaN and absurdly large rates must still give a bounded lag range, a hop of
    // at least 16 and a matching cmnd size, so that later processing has sane sizes to work with.
    for (double rate : { 0.0, -48000.0, std::nan (""), 1.0e30 })
    {
        SCOPED_TRACE (testing::Message() << "rate " << rate);
        const crv::PitchTracker tracker (rate);
        EXPECT_GE (tracker.decimation, 1);
        EXPECT_GE (tracker.hop, 16);
        EXPECT_GE (tracker.minLag, 2);
        EXPECT_GE (tracker.maxLag, 1);
        EXPECT_LE (tracker.maxLag, 254);
        EXPECT_EQ (tracker.cmnd.size(), static_cast<size_t> (tracker.maxLag + 2));
    }
}

TEST (PitchTracker, HarmonicTonesFrom80HzTo1kHzAreWithinTenCents)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const double frequencies[] = { 80.0, 98.0, 131.0, 185.0, 220.0, 311.0, 440.0, 587.0, 784.0, 1000.0 };
    for (double rate : rates)
    {
        for (double hz : frequencies)
        {
            SCOPED_TRACE (testing::Message() << hz << " Hz at " << rate << " Hz");
            const auto take = trackedAndCleaned (crvtest::harmonicTone (hz, rate, 0.6), rate);
            // The first 0.1 s of frames is skipped while the tone starts and the tracker settles;
            // at 48000 Hz with a 256-sample hop that is 18 frames.
            const auto settled = static_cast<size_t> (0.1 * rate / crv::hopSamples);
            const auto ending = take.pitch.size() - static_cast<size_t> (0.05 * rate / crv::hopSamples);
            // Every frame between the settled start and the last 0.05 s must be voiced, with no
            // dropouts.
            EXPECT_EQ (crvtest::voicedFramesIn (take.pitch, settled, ending), static_cast<int> (ending - settled));
            double worst = 0.0;
            // The cents limit applies to every voiced frame, including frames near the edges that
            // were not required to be voiced.
            for (float p : take.pitch)
                if (p > 0.0f)
                    worst = std::max (worst, std::abs (centsFrom (p, hz)));
            EXPECT_LT (worst, 10.0);
        }
    }
}

TEST (PitchTracker, SinesAreWithinTenCentsOnceSettled)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const double frequencies[] = { 100.0, 247.0, 523.0, 900.0 };
    for (double rate : rates)
    {
        for (double hz : frequencies)
        {
            SCOPED_TRACE (testing::Message() << hz << " Hz sine at " << rate << " Hz");
            const auto take = trackedAndCleaned (crvtest::sine (hz, rate, 0.5), rate);
            // The first analyses see the onset and the high-pass filter settling.
            const auto [worst, voiced] = worstCentsAndVoiced (take, [hz] (double) { return crv::hzToMidi (hz); }, 0.05, 1.0);
            // The 0.5 s sine leaves about 0.45 s inside the window, so over 0.4 s of voiced frames
            // means almost none is lost.
            EXPECT_GT (voiced, static_cast<int> (0.4 * rate / crv::hopSamples));
            EXPECT_LT (worst, 10.0);
        }
    }
}

TEST (PitchTracker, GlideIsFollowed)
{
    const double rate = 48000.0;
    // The glide holds MIDI 57 until 0.2 s, then rises 12 semitones linearly by 1.0 s and holds
    // again.
    auto glide = [] (double t) { return 57.0 + 12.0 * std::clamp ((t - 0.2) / 0.8, 0.0, 1.0); }; // A3 up to A4
    const auto take = trackedAndCleaned (crvtest::harmonicToneFollowing (glide, rate, 1.4), rate);
    const auto [worst, voiced] = worstCentsAndVoiced (take, glide, 0.05, 1.3);
    // The window from 0.05 s to 1.3 s is 1.25 s long, so at least 1.2 s of it must be voiced.
    EXPECT_GT (voiced, static_cast<int> (1.2 * rate / crv::hopSamples));
    EXPECT_LT (worst, 25.0); // 15 semitones a second move 8 cents per frame
}

TEST (PitchTracker, VibratoIsFollowed)
{
    const double rate = 44100.0;
    // The pitch swings half a semitone either side of MIDI 62, 5.5 times a second.
    auto vibrato = [] (double t) { return 62.0 + 0.5 * std::sin (2.0 * M_PI * 5.5 * t); };
    const auto take = trackedAndCleaned (crvtest::harmonicToneFollowing (vibrato, rate, 1.0), rate);
    const auto [worst, voiced] = worstCentsAndVoiced (take, vibrato, 0.05, 0.95);
    EXPECT_GT (voiced, static_cast<int> (0.85 * rate / crv::hopSamples));
    EXPECT_LT (worst, 25.0);

    // The starting extremes lie outside any plausible MIDI pitch, so the first voiced frame
    // replaces both.
    float lowest = 1000.0f, highest = 0.0f;
    for (float p : take.pitch)
        if (p > 0.0f)
        {
            lowest = std::min (lowest, p);
            highest = std::max (highest, p);
        }
    // The ideal swing is 1.0 semitone from peak to peak, so the smoothing may flatten it by less
    // than a fifth.
    EXPECT_GT (highest - lowest, 0.8f); // the swing survives the smoothing
}

TEST (PitchTracker, SilenceAndTakesBelowTheGateStayUnvoiced)
{
    struct Case
    {
        const char* name;
        std::vector<float> samples;
    };
    // The second case is a full-length tone at an amplitude of 0.0005, quiet enough that
    // trackPitch alone, with no clean-up, must leave it unvoiced.
    const Case cases[] = {
        { "silence", std::vector<float> (48000, 0.0f) },
        { "tone far below the level gate", crvtest::harmonicTone (220.0, 48000.0, 1.0, 8, 0.0005f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto take = takeOf (c.samples, 48000.0);
        crv::trackPitch (take);
        // Even with nothing voiced, the curve still has one frame for each frame slot the length
        // calls for.
        ASSERT_EQ (take.pitch.size(), static_cast<size_t> (crv::frameCountFor (48000)));
        EXPECT_EQ (crvtest::voicedFramesIn (take.pitch, 0, take.pitch.size()), 0);
    }
}

TEST (PitchTracker, ShortAndEmptyTakesGetOneUnvoicedFrame)
{
    const size_t lengths[] = { 0, 1, 63, 255 };
    for (size_t length : lengths)
    {
        SCOPED_TRACE (testing::Message() << length << " samples");
        // A one-second sine is cut down to each length, so the audio is real signal but too short
        // to analyse.
        auto take = takeOf (crvtest::sine (440.0, 48000.0, 1.0), 48000.0);
        take.audio.resize (length);
        crv::trackPitch (take);
        // Every length here, including 0, yields exactly one frame, and that frame is unvoiced.
        EXPECT_EQ (take.pitch, std::vector<float> { -1.0f });
    }
}

/** Frame k receives the estimate current right after take sample 256k + 128 * D; later frames keep -1. */
TEST (PitchTracker, FramesTakeTheEstimateHalfAWindowAfterTheirStart)
{
    struct Case
    {
        double rate;
        int64_t length;
        int64_t lastPlacedFrame; // from 256k + 128 D < length
    };
    const Case cases[] = {
        { 44100.0, 10000, 37 },  // D 4: 256 * 37 + 512 = 9984
        { 44100.0, 9984, 36 },   // the placement sample of frame 37 is the first one past the end
        { 96000.0, 12000, 42 },  // D 9: 256 * 42 + 1152 = 11904
        { 8000.0, 5000, 19 },    // D 1: 256 * 19 + 128 = 4992
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.length << " samples at " << c.rate << " Hz");
        // The tone runs 10 ms longer than needed and is then cut to exactly the stated length, so
        // the take ends on a chosen sample.
        const auto tone = crvtest::harmonicTone (200.0, c.rate, static_cast<double> (c.length) / c.rate + 0.01);
        auto take = takeOf ({ tone.begin(), tone.begin() + c.length }, c.rate);
        crv::trackPitch (take);
        const auto numFrames = static_cast<int64_t> (take.pitch.size());
        ASSERT_EQ (numFrames, crv::frameCountFor (c.length));

        // This tracker is built only to read the decimation that the rate gives.
        const crv::PitchTracker probe (c.rate);
        const int64_t offset = 128 * probe.decimation;
        for (int64_t k = 0; k < numFrames; ++k)
        {
            if (k > c.lastPlacedFrame)
            {
                EXPECT_EQ (take.pitch[static_cast<size_t> (k)], -1.0f) << "frame " << k;
                continue;
            }
            // A tracker fed up to and including the placement sample holds the frame's value.
            crv::PitchTracker tracker (c.rate);
            std::vector<float> ignored (static_cast<size_t> (numFrames), -1.0f);
            // The tracker is fed the placement sample itself and everything before it (256k + 128D
            // + 1 samples), so its current estimate is the one frame k should carry.
            tracker.process (take.audio.data(), 256 * k + offset + 1, ignored.data(), numFrames);
            EXPECT_EQ (take.pitch[static_cast<size_t> (k)], tracker.estimate) << "frame " << k;
        }
        // The last placed frame must be voiced, so the comparisons above do more than match -1
        // with -1.
        EXPECT_GT (take.pitch[static_cast<size_t> (c.lastPlacedFrame)], 0.0f);
    }
}

/** Feeds samples one at a time and calls onAnalysis after every analysis. */
template <typename Callback>
void feedWatchingAnalyses (crv::PitchTracker& tracker, const std::vector<float>& samples, Callback onAnalysis)
{
    float ignored = -1.0f;
    for (float s : samples)
    {
        // A frame count of zero keeps process from writing any frame, so only the tracker's
        // internal state moves.
        tracker.process (&s, 1, &ignored, 0);
        // The test treats both counters being zero as the moment just after an analysis has
        // finished.
        if (tracker.decimationCount == 0 && tracker.hopCount == 0)
            onAnalysis();
    }
}

TEST (PitchTracker, OneFailedAnalysisHoldsThePitchAndTheSecondEndsTheVoicing)
{
    const double rate = 48000.0;
    auto samples = crvtest::harmonicTone (220.0, rate, 0.5);
    // The 0.2 s of silence after the tone makes analyses fail one after another.
    samples.resize (samples.size() + static_cast<size_t> (0.2 * rate), 0.0f);

    crv::PitchTracker tracker (rate);
    // previous starts unvoiced, so a hold counts only if a voiced estimate came before it.
    float previous = -1.0f;
    int holds = 0, ends = 0;
    feedWatchingAnalyses (tracker, samples, [&]
    {
        if (tracker.unvoicedCount == 1 && previous > 0.0f)
        {
            ++holds;
            EXPECT_TRUE (tracker.voiced);
            EXPECT_EQ (tracker.estimate, previous);
        }
        if (tracker.unvoicedCount == 2)
        {
            ++ends;
            EXPECT_FALSE (tracker.voiced);
            EXPECT_EQ (tracker.estimate, -1.0f);
            EXPECT_EQ (tracker.periodHistory, (std::array<float, 3> { 0.0f, 0.0f, 0.0f }));
        }
        previous = tracker.estimate;
    });
    // Exactly one hold and one end: the first failed analysis keeps the last pitch, and the second
    // clears the estimate and zeroes the period history.
    EXPECT_EQ (holds, 1);
    EXPECT_EQ (ends, 1);
}

TEST (PitchTracker, PeriodMedianRestartsWithTheVoicing)
{
    const double rate = 44100.0;
    auto samples = crvtest::harmonicTone (180.0, rate, 0.3);
    samples.resize (samples.size() + static_cast<size_t> (0.1 * rate), 0.0f);
    const auto again = crvtest::harmonicTone (300.0, rate, 0.3);
    // Two tones with a 0.1 s pause between them give two separate voiced runs, so the median must
    // restart at the second one.
    samples.insert (samples.end(), again.begin(), again.end());

    crv::PitchTracker tracker (rate);
    int voicedInARow = 0, starts = 0;
    feedWatchingAnalyses (tracker, samples, [&]
    {
        if (tracker.unvoicedCount > 0)
        {
            voicedInARow = 0;
            return;
        }
        ++voicedInARow;
        const auto& h = tracker.periodHistory;
        // The first two voiced analyses of a run use the newest raw period, h[2]. From the third
        // onward the period is the median of three. For h = {100, 90, 95}: min 90 and max 100,
        // min(100, 95) is 95, and max(90, 95) gives 95.
        if (voicedInARow <= 2)
        {
            starts += voicedInARow == 1 ? 1 : 0;
            EXPECT_EQ (tracker.period, h[2]) << "raw period at voiced analysis " << voicedInARow;
        }
        else
        {
            EXPECT_EQ (tracker.period, std::max (std::min (h[0], h[1]), std::min (std::max (h[0], h[1]), h[2])));
        }
        // The estimate is the MIDI number of the take's rate divided by the chosen period.
        EXPECT_FLOAT_EQ (tracker.estimate, static_cast<float> (crv::hzToMidi (rate / static_cast<double> (tracker.period))));
    });
    // One restart for each tone.
    EXPECT_EQ (starts, 2);
}

TEST (PitchTracker, EveryKernelFormGivesTheSameCurve)
{
    const double rate = 48000.0;
    auto vibrato = [] (double t) { return 55.0 + 7.0 * t + 0.4 * std::sin (2.0 * M_PI * 6.0 * t); };
    auto samples = crvtest::harmonicToneFollowing (vibrato, rate, 1.5);
    // The fixed seed makes the added noise the same on every run.
    juce::Random noise (7);
    for (auto& s : samples)
        s += 0.01f * (noise.nextFloat() - 0.5f);

    auto reference = takeOf (samples, rate);
    crv::trackPitch (reference, crv::KernelForm::plain);
    // The plain reference must have plenty of voiced frames, so that the equality checks below
    // compare real pitches.
    ASSERT_GT (crvtest::voicedFramesIn (reference.pitch, 0, reference.pitch.size()), 200);
    for (auto form : { crv::KernelForm::sse2, crv::KernelForm::avx2 })
    {
        // Forms the processor cannot run are skipped.
        if (! crv::kernelFormAvailable (form))
            continue;
        auto take = takeOf (samples, rate);
        crv::trackPitch (take, form);
        // The curves must be bit-identical, not merely close.
        EXPECT_EQ (take.pitch, reference.pitch) << "form " << static_cast<int> (form);
    }
}

TEST (PitchTracker, AllocatesNothingPerSampleOrPerHop)
{
    auto allocationsFor = [] (double seconds)
    {
        auto take = takeOf (crvtest::harmonicTone (200.0, 44100.0, seconds), 44100.0);
        crvtest::AllocationCounter counter;
        crv::trackPitch (take);
        return counter.allocations();
    };
    // A 0.5 s take and a 3 s take must allocate the same number of times, so nothing is allocated
    // per sample or per hop.
    EXPECT_EQ (allocationsFor (0.5), allocationsFor (3.0));
}
} // namespace
