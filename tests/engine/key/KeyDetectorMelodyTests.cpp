// Key detector: the melody pitch path (YIN on the mirrored ring) and the onset and tempo path.
#include "engine/key/KeyDetector.h"
#include "engine/key/KeyDetectorMelody.h"
#include "support/KeyDetectorProbe.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using crv::KeyDetector;
using crv::KeyDetectorProbe;

// Bundles a detector prepared at the given rate, 12000 Hz by default, with a probe bound to it.
// Members are built in declaration order, so the detector exists before the probe refers to it.
struct Prepared
{
    explicit Prepared (double rate = 12000.0) { detector.prepare (rate); }
    KeyDetector detector;
    KeyDetectorProbe probe { detector };
};

TEST (KeyDetectorMelody, A220HzFrame)
{
    const auto sine = crvtest::sine (220.0, 12000.0, 0.2, 0.1f);
    const crv::MelodyPitch pitch = crv::findMelodyPitch (sine.data() + 1000, 12000.0);
    ASSERT_TRUE (pitch.voiced);
    // The integer lag 55 is the one nearest the true period of about 54.54 samples; the refined
    // lag recovers the fraction.
    EXPECT_EQ (pitch.lag, 55);
    EXPECT_NEAR (pitch.refinedLag, 12000.0 / 220.0, 0.01); // about 54.54
    EXPECT_NEAR (pitch.dipDepth, 0.0014, 0.0005);

    // Through the ring: once full, every frame is voiced and adds about 2.82 to A.
    Prepared p;
    // The first 512 samples fill the ring. The counters and chroma are then cleared, so only the
    // next four frames are measured.
    for (size_t i = 0; i < 512; ++i)
        p.probe.pushMelodySample (sine[i]);
    p.probe.melodyChroma() = {};
    p.probe.pitchFrames() = p.probe.voicedFrames() = 0;
    // A frame is analysed every 256 samples pushed, so 1024 more samples give four.
    for (size_t i = 512; i < 512 + 4 * 256; ++i)
        p.probe.pushMelodySample (sine[i]);

    EXPECT_EQ (p.probe.pitchFrames(), 4);
    EXPECT_EQ (p.probe.voicedFrames(), 4);
    double others = 0.0;
    for (size_t k = 0; k < 12; ++k)
        others += k == 9 ? 0.0 : p.probe.melodyChroma()[k];
    EXPECT_EQ (others, 0.0);
    // Between frames the chroma decays by exp(-hop / 120 s), with a hop of 256 / 12000 s, about
    // 0.0213 s. Dividing by 1 + d + d² + d³ recovers what one frame added.
    const double decay = std::exp (-(256.0 / 12000.0) / 120.0);
    const double perFrame = p.probe.melodyChroma()[9] / (1.0 + decay + decay * decay + decay * decay * decay);
    EXPECT_NEAR (perFrame, 2.82, 0.01);
}

TEST (KeyDetectorMelody, A1600HzSineStopsAtTheShortestLag)
{
    const auto sine = crvtest::sine (1600.0, 12000.0, 0.1, 0.1f); // period 7.5 samples, below minLag 8
    const crv::MelodyPitch pitch = crv::findMelodyPitch (sine.data() + 512, 12000.0);
    ASSERT_TRUE (pitch.voiced);
    // The search stops at its shortest lag, 8, and 12000 / 8 = 1500 Hz is counted, which falls on
    // F#, pitch class 6.
    EXPECT_EQ (pitch.lag, 8);
    EXPECT_EQ (pitch.refinedLag, 8.0); // no refinement at minLag

    Prepared p;
    for (size_t i = 0; i < 1024; ++i)
        p.probe.pushMelodySample (sine[i]);
    EXPECT_GT (p.probe.melodyChroma()[6], 0.0); // counted as 1500 Hz: F#
    double others = 0.0;
    for (size_t k = 0; k < 12; ++k)
        others += k == 6 ? 0.0 : p.probe.melodyChroma()[k];
    EXPECT_EQ (others, 0.0);
}

TEST (KeyDetectorMelody, LagRangeFollowsTheAnalysisRate)
{
    // At 11025 Hz the search spans lags 7..157: 1575 Hz is found at lag 7, a 70.2 Hz tone at lag 157.
    struct Case
    {
        double rate, frequency;
        int lag;
    };
    // The third case, 12000 / 171 ≈ 70.2 Hz, shows the longest lag reaching 171 at 12 kHz.
    const Case cases[] = { { 11025.0, 11025.0 / 7.0, 7 }, { 11025.0, 11025.0 / 157.0, 157 }, { 12000.0, 12000.0 / 171.0, 171 } };
    for (const auto& c : cases)
    {
        const auto sine = crvtest::sine (c.frequency, c.rate, 0.2, 0.1f);
        const crv::MelodyPitch pitch = crv::findMelodyPitch (sine.data() + 600, c.rate);
        ASSERT_TRUE (pitch.voiced) << c.frequency;
        EXPECT_EQ (pitch.lag, c.lag) << c.frequency;
    }
    // Below the lowest searchable pitch nothing is found.
    const auto low = crvtest::sine (50.0, 12000.0, 0.2, 0.1f);
    // 50 Hz has a period of 240 samples at 12 kHz, past the longest lag.
    EXPECT_FALSE (crv::findMelodyPitch (low.data() + 600, 12000.0).voiced);
}

TEST (KeyDetectorMelody, QuietFramesAreNotCounted)
{
    struct Case
    {
        double meanSquare;
        int64_t counted;
    };
    // Mean squares just below and just above 1e-6 bracket the level at which a frame is counted at
    // all.
    const Case cases[] = { { 0.9e-6, 0 }, { 1.1e-6, 1 } };
    for (const auto& c : cases)
    {
        Prepared p;
        const auto a = static_cast<float> (std::sqrt (c.meanSquare)); // +-a alternating: mean square a squared
        for (int i = 0; i < 512; ++i)
            p.probe.pushMelodySample (i % 2 == 0 ? a : -a);
        // Only the one frame ending on the next 256 samples is counted.
        p.probe.pitchFrames() = 0;
        for (int i = 0; i < 256; ++i)
            p.probe.pushMelodySample (i % 2 == 0 ? a : -a);
        EXPECT_EQ (p.probe.pitchFrames(), c.counted) << c.meanSquare;
    }
}

TEST (KeyDetectorMelody, NoiseCountsButIsNotVoiced)
{
    Prepared p;
    juce::Random random (3);
    for (int i = 0; i < 512 + 10 * 256; ++i)
        p.probe.pushMelodySample (0.1f * (2.0f * random.nextFloat() - 1.0f));
    // With a frame every 256 samples, 3072 samples give 12 frames. The noise is counted, but no
    // frame is voiced, so the chroma stays empty.
    EXPECT_EQ (p.probe.pitchFrames(), 12);
    EXPECT_EQ (p.probe.voicedFrames(), 0);
    EXPECT_EQ (p.probe.melodyChroma(), crv::PitchClassProfile {});
}

/** Puts `hops` novelty values into the ring as the onset path would have, oldest first. */
template <typename Value>
void fillNovelty (KeyDetectorProbe& probe, int hops, Value valueAt)
{
    // The ring holds 1024 values and wraps, so with more hops only the newest 1024 survive; the
    // write position then points just past the newest value.
    for (int i = 0; i < hops; ++i)
        probe.noveltyRing()[(size_t) (i % 1024)] = valueAt (i);
    probe.noveltyWritePos() = hops % 1024;
    probe.noveltyFrames() = hops;
}

TEST (KeyDetectorTempo, PulsesEvery50HopsAre120Bpm)
{
    struct Case
    {
        const char* name;
        int period;
        double estimate;
    };
    // A pulse every 50 hops reads as 120 BPM, so hops come 100 a second at this rate.
    const Case cases[] = {
        { "every 50th hop", 50, 119.997 },
        { "every 25th hop: 240 BPM is out of range, the lag of 50 wins", 25, 120.0 },
    };
    for (const auto& c : cases)
    {
        Prepared p;
        fillNovelty (p.probe, 400, [&] (int i) { return i % c.period == 0 ? 1.0f : 0.0f; });
        p.probe.estimateTempo();
        ASSERT_EQ (p.probe.bpmHistory().size(), 1u) << c.name;
        EXPECT_NEAR (p.probe.bpmHistory()[0], c.estimate, c.period == 50 ? 0.001 : 0.5) << c.name;
        // The history keeps the refined estimate, while bpm reports it rounded to a whole number.
        EXPECT_EQ (p.probe.bpm(), 120.0) << c.name;
    }
}

TEST (KeyDetectorTempo, EstimatesNeedFourSecondsAndAVaryingNovelty)
{
    struct Case
    {
        const char* name;
        int hops;
        float level;     // constant novelty when pulse is false
        bool pulse;
        size_t history;  // entries after one estimate
    };
    const Case cases[] = {
        { "399 hops is too early", 399, 0.0f, true, 0 },
        { "400 hops is enough", 400, 0.0f, true, 1 },
        { "flat novelty", 800, 0.5f, false, 0 },
    };
    for (const auto& c : cases)
    {
        Prepared p;
        p.probe.bpm() = 99.0;
        fillNovelty (p.probe, c.hops, [&] (int i) { return c.pulse ? (i % 50 == 0 ? 1.0f : 0.0f) : c.level; });
        p.probe.estimateTempo();
        EXPECT_EQ (p.probe.bpmHistory().size(), c.history) << c.name;
        EXPECT_EQ (p.probe.bpm(), c.history == 0 ? 99.0 : 120.0) << c.name;
    }
}

TEST (KeyDetectorTempo, AnUnclearPeriodRecordsMinusOne)
{
    Prepared p;
    juce::Random random (11);
    // Random novelty has no clear period: the history records -1 and bpm falls to 0.
    fillNovelty (p.probe, 1024, [&] (int) { return random.nextFloat(); });
    p.probe.estimateTempo();
    ASSERT_EQ (p.probe.bpmHistory().size(), 1u);
    EXPECT_EQ (p.probe.bpmHistory()[0], -1.0);
    EXPECT_EQ (p.probe.bpm(), 0.0);
}

TEST (KeyDetectorTempo, HistoryRules)
{
    struct Case
    {
        const char* name;
        std::vector<double> estimates;
        double bpm;
    };
    // Across these cases a tempo is reported only when positive estimates make up at least half of
    // the kept ones. It is their median, the upper one for an even count, and the history keeps at
    // most nine entries.
    const Case cases[] = {
        { "two of four positive: upper median", { 120, -1, -1, 118 }, 120 },
        { "two of five positive is too few", { 120, -1, -1, -1, 118 }, 0 },
        { "one estimate", { 100.4 }, 100 },
        { "halves round away from zero", { 100.5 }, 101 },
        { "only unclear periods", { -1 }, 0 },
        { "median of three", { 130, 100, 110 }, 110 },
        { "the oldest of ten drops out", { -1, -1, -1, -1, -1, 90, 90, 90, 90, 90 }, 90 },
        { "with nine kept, five unclear win", { 90, -1, -1, -1, -1, -1, 90, 90, 90 }, 0 },
    };
    for (const auto& c : cases)
    {
        Prepared p;
        for (double e : c.estimates)
            p.probe.pushTempoEstimate (e);
        EXPECT_EQ (p.probe.bpm(), c.bpm) << c.name;
        EXPECT_EQ (p.probe.bpmHistory().size(), std::min<size_t> (c.estimates.size(), 9)) << c.name;
    }

    Prepared p;
    // Pushing 101 to 110 drops 101, the oldest, and keeps 102 to 110 in order.
    for (int i = 1; i <= 10; ++i)
        p.probe.pushTempoEstimate (100.0 + i);
    ASSERT_EQ (p.probe.bpmHistory().size(), 9u);
    EXPECT_EQ (p.probe.bpmHistory().front(), 102.0);
    EXPECT_EQ (p.probe.bpmHistory().back(), 110.0);
}

TEST (KeyDetectorTempo, ClicksThroughTheInputStage)
{
    // Short noise bursts every half second (120 BPM) for 10 s at 44.1 kHz.
    const double rate = 44100.0;
    // Each burst is 441 samples, 10 ms, fading linearly to silence; a new burst starts every 22050
    // samples.
    std::vector<float> clicks ((size_t) (10 * rate), 0.0f);
    juce::Random random (5);
    for (size_t start = 0; start + 441 < clicks.size(); start += (size_t) (rate / 2))
        for (size_t i = 0; i < 441; ++i)
            clicks[start + i] = 0.5f * (2.0f * random.nextFloat() - 1.0f) * (1.0f - (float) i / 441.0f);

    KeyDetector detector;
    detector.prepare (rate);
    // All 10 s go in one call, so the splitting into blocks happens inside processSamples.
    detector.processSamples (clicks.data(), (int) clicks.size());
    EXPECT_EQ (detector.getResult().bpm, 120.0f);
}

TEST (KeyDetectorOnsets, LowBandRatioDescribesTheWholeInput)
{
    Prepared p (48000.0);
    // Two seconds at 50 Hz drive the low-band ratio above 0.8; two seconds at 1000 Hz follow.
    const auto low = crvtest::sine (50.0, 48000.0, 2.0, 0.3f);
    const auto high = crvtest::sine (1000.0, 48000.0, 2.0, 0.3f);
    p.detector.processSamples (low.data(), (int) low.size());
    const float afterLow = p.detector.getResult().lowBandRatio;
    p.detector.processSamples (high.data(), (int) high.size());
    const float afterBoth = p.detector.getResult().lowBandRatio;

    EXPECT_GT (afterLow, 0.8f);
    EXPECT_GT (afterBoth, 0.25f); // the earlier low-band energy still counts
    // The ratio after both stays between 0.25 and three quarters of the low-only ratio, and it
    // matches the sub-band over full-band energy the detector accumulates.
    EXPECT_LT (afterBoth, afterLow * 0.75f);
    EXPECT_NEAR (afterBoth, p.probe.subBandEnergy() / p.probe.fullBandEnergy(), 0.01);
}
} // namespace
