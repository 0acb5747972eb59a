// Key detector: set-up, input stage, result publication and the key job's run over a take.
#include "engine/key/KeyDetector.h"
#include "engine/key/TakeKeyDetection.h"
#include "support/AllocationCounter.h"
#include "support/KeyDetectorProbe.h"
#include "support/MelodySignals.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

namespace
{
using crv::KeyDetector;
using crv::KeyDetectorProbe;
using crv::KeyResult;

// Hands the audio to the detector in consecutive blocks of blockSize samples, with the last one
// shorter: 10 samples in blocks of 4 go as 4, 4 and 2.
void feed (KeyDetector& detector, const std::vector<float>& audio, int blockSize)
{
    for (size_t start = 0; start < audio.size(); start += (size_t) blockSize)
        detector.processSamples (audio.data() + start,
                                 static_cast<int> (std::min (audio.size() - start, (size_t) blockSize)));
}

// Uniform noise in [-amplitude, amplitude) from a seeded juce::Random, so every run repeats the
// same samples.
std::vector<float> whiteNoise (size_t count, float amplitude, int seed)
{
    juce::Random random (seed);
    std::vector<float> out (count);
    for (auto& v : out)
        v = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return out;
}

TEST (KeyDetectorSetUp, PrepareDerivesDecimationHopAndFrameRate)
{
    struct Case
    {
        double sampleRate;
        int decimation;
        double analysisRate;
        int hopSize;
        double frameRate;
    };
    // In every case the analysis rate is the sample rate over the decimation, and the hop is the
    // analysis rate over 100 rounded down. So 11025 / 100 = 110.25 gives a hop of 110 and a frame
    // rate a little above 100.
    const Case cases[] = {
        { 44100.0, 4, 11025.0, 110, 11025.0 / 110.0 }, // about 100.227 hops per second
        { 48000.0, 4, 12000.0, 120, 100.0 },
        { 8000.0, 1, 8000.0, 80, 100.0 },
        { 88200.0, 7, 12600.0, 126, 100.0 },
        { 96000.0, 8, 12000.0, 120, 100.0 },
        { 22050.0, 2, 11025.0, 110, 11025.0 / 110.0 },
    };
    for (const auto& c : cases)
    {
        KeyDetector detector;
        detector.prepare (c.sampleRate);
        SCOPED_TRACE (c.sampleRate);
        EXPECT_EQ (detector.getDecimation(), c.decimation);
        EXPECT_DOUBLE_EQ (detector.getAnalysisRate(), c.analysisRate);
        EXPECT_EQ (detector.getHopSize(), c.hopSize);
        EXPECT_DOUBLE_EQ (detector.getFrameRate(), c.frameRate);
    }
    KeyDetector at44100;
    at44100.prepare (44100.0);
    EXPECT_NEAR (at44100.getFrameRate(), 100.227, 0.001);
}

TEST (KeyDetectorSetUp, PreparedDetectorPublishesTheInitialRecord)
{
    KeyDetector detector;
    detector.prepare (48000.0);
    // The whole record must equal a default KeyResult; the checks below pin down what that default
    // holds.
    EXPECT_TRUE (crv::sameKeyResult (detector.getResult(), KeyResult {}));

    const KeyResult r = detector.getResult();
    EXPECT_EQ (r.key, -1);
    EXPECT_EQ (r.alternatives, (std::array<int, 3> { -1, -1, -1 }));
    EXPECT_EQ (r.lockedTriad, -1);
    EXPECT_EQ (r.keyChangeCount, 0);
    for (const auto& change : r.keyChanges)
    {
        EXPECT_EQ (change.seconds, 0.0f);
        EXPECT_EQ (change.key, -1);
    }
}

TEST (KeyDetectorSetUp, ARateItCannotWorkAtLeavesNoDetector)
{
    // Zero, negative, non-finite, very large and very small rates; each one is given to a detector
    // that has already found a key.
    const double rates[] = { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             1.0e300, 1.0e-300, 4.0e13 };
    const auto melody = crvtest::keyMelody (9, 48000.0, 6.0);
    for (double rate : rates)
    {
        SCOPED_TRACE (testing::Message() << "rate " << rate);
        KeyDetector detector;
        detector.prepare (48000.0);
        feed (detector, melody, 4096);
        // The earlier run must have published a key, or the cleared result below would prove
        // nothing.
        ASSERT_GE (detector.getResult().key, 0);

        detector.prepare (rate);
        EXPECT_FALSE (detector.isPrepared());
        EXPECT_TRUE (crv::sameKeyResult (detector.getResult(), KeyResult {})) << "the earlier analysis is gone";
        feed (detector, melody, 4096);
        EXPECT_TRUE (crv::sameKeyResult (detector.getResult(), KeyResult {})) << "feeding does nothing";
    }

    // The ends of the span of take rates still give a detector.
    for (double rate : { 8000.0, 768000.0 })
    {
        KeyDetector detector;
        detector.prepare (rate);
        EXPECT_TRUE (detector.isPrepared()) << rate;
    }
}

TEST (KeyDetectorSetUp, PrepareAgainStartsOverAndKeepsTheMode)
{
    KeyDetector detector;
    detector.prepare (48000.0);
    detector.mode = KeyDetector::spectral;
    feed (detector, crvtest::keyMelody (0, 48000.0, 3.0), 4096);
    ASSERT_GE (detector.getResult().key, 0);

    // Preparing at a different rate clears the published result but leaves the chosen mode in
    // place.
    detector.prepare (44100.0);
    EXPECT_EQ (detector.mode, KeyDetector::spectral);
    EXPECT_TRUE (crv::sameKeyResult (detector.getResult(), KeyResult {}));

    // The second run equals a fresh detector's run at that rate.
    const auto audio = crvtest::keyMelody (0, 44100.0, 3.0);
    feed (detector, audio, 4096);
    // A detector built fresh at 44100 Hz in the same mode is the reference, so any state carried
    // over from the first run would make the results differ.
    KeyDetector fresh;
    fresh.prepare (44100.0);
    fresh.mode = KeyDetector::spectral;
    feed (fresh, audio, 4096);
    EXPECT_TRUE (crv::sameKeyResult (detector.getResult(), fresh.getResult()));
}

TEST (KeyDetectorInput, TheResultChangesOnlyWhenABlockEnds)
{
    KeyDetector detector;
    detector.prepare (48000.0);
    const auto tone = crvtest::harmonicTone (220.0, 48000.0, 0.1);

    // Blocks end after every 4096 input samples here, so the single sample below completes the
    // first one and is the earliest point at which the result may change.
    detector.processSamples (tone.data(), 4095); // 1023 decimated samples: one short of a block
    EXPECT_TRUE (crv::sameKeyResult (detector.getResult(), KeyResult {}));

    detector.processSamples (tone.data() + 4095, 1);
    const KeyResult r = detector.getResult();
    EXPECT_GT (r.level, 0.0f);
    EXPECT_FLOAT_EQ (r.seconds, static_cast<float> (1024.0 / 12000.0)); // the block passed the level gate
}

TEST (KeyDetectorInput, BlockSizeDoesNotChangeTheResult)
{
    const auto audio = crvtest::keyMelody (7, 48000.0, 7.0);
    for (int mode : { (int) KeyDetector::automatic, (int) KeyDetector::melody })
    {
        KeyDetector reference;
        reference.prepare (48000.0);
        reference.mode = mode;
        feed (reference, audio, 4096);
        const KeyResult expected = reference.getResult();
        ASSERT_GE (expected.key, 0);
        // A bpm plus seconds above zero shows the reference published more than an empty record
        // before it is compared.
        ASSERT_GT (expected.bpm + expected.seconds, 0.0f);

        // Sizes of 1, 100 and 4097 put the call boundaries at different places relative to the
        // 4096-sample blocks; the results must still match exactly.
        for (int blockSize : { 1, 100, 4097 })
        {
            KeyDetector detector;
            detector.prepare (48000.0);
            detector.mode = mode;
            feed (detector, audio, blockSize);
            EXPECT_TRUE (crv::sameKeyResult (detector.getResult(), expected)) << "mode " << mode << ", blocks of " << blockSize;
        }
    }
}

TEST (KeyDetectorInput, NonFiniteSamplesBehaveLikeZeros)
{
    const auto melody = crvtest::keyMelody (2, 48000.0, 3.0);
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };
    auto withBad = melody;
    auto withZeros = melody;
    // Every 37th sample becomes NaN, +inf or -inf in turn in one copy, and 0 in the other.
    for (size_t i = 0; i < melody.size(); i += 37)
    {
        withBad[i] = badValues[(i / 37) % 3];
        withZeros[i] = 0.0f;
    }
    // A stretch of pure non-finite input too.
    for (size_t i = 20000; i < 30000; ++i)
    {
        // These 10000 samples, about 0.21 s at 48 kHz, are all non-finite.
        withBad[i] = badValues[i % 3];
        withZeros[i] = 0.0f;
    }

    KeyDetector a, b;
    a.prepare (48000.0);
    b.prepare (48000.0);
    feed (a, withBad, 4096);
    feed (b, withZeros, 4096);
    const KeyResult r = a.getResult();
    // Exact equality with the zero-fed run shows the non-finite samples left no other trace in the
    // analysis.
    EXPECT_TRUE (crv::sameKeyResult (r, b.getResult()));
    EXPECT_TRUE (std::isfinite (r.confidence) && std::isfinite (r.level) && std::isfinite (r.lowBandRatio));
    EXPECT_GE (r.key, 0);
}

TEST (KeyDetectorInput, CountsOfZeroOrLessDoNothing)
{
    KeyDetector detector;
    detector.prepare (48000.0);
    const auto tone = crvtest::harmonicTone (220.0, 48000.0, 0.1);
    detector.processSamples (tone.data(), 4095);
    // A count of zero, a negative count and a null pointer must all leave the partial block
    // untouched.
    detector.processSamples (tone.data(), 0);
    detector.processSamples (tone.data(), -5);
    detector.processSamples (nullptr, 10);
    detector.processSamples (tone.data() + 4095, 1); // still the 4096th sample that ends the block
    EXPECT_GT (detector.getResult().level, 0.0f);
}

TEST (KeyDetectorInput, AnUnpreparedDetectorIgnoresInput)
{
    KeyDetector detector;
    const auto tone = crvtest::harmonicTone (220.0, 48000.0, 0.2);
    // Without prepare, 0.2 s of tone leaves the default record in place.
    detector.processSamples (tone.data(), (int) tone.size());
    EXPECT_TRUE (crv::sameKeyResult (detector.getResult(), KeyResult {}));
}

TEST (KeyDetectorModes, MelodyModeNamesNoKeyWithoutAPitchedFrame)
{
    // Noise has spectral peaks but no periodicity for the melody search.
    const auto noise = whiteNoise (48000, 0.1f, 7);
    struct Case
    {
        int mode;
        bool keyAfterFirstBlock;
    };
    // Melody mode must name no key at all on noise, while spectral mode names one after the first
    // block.
    const Case cases[] = { { KeyDetector::melody, false }, { KeyDetector::spectral, true } };
    for (const auto& c : cases)
    {
        KeyDetector detector;
        detector.prepare (48000.0);
        detector.mode = c.mode;
        // 4096 samples at 48 kHz make one block.
        detector.processSamples (noise.data(), 4096);
        EXPECT_EQ (detector.getResult().key >= 0, c.keyAfterFirstBlock) << "mode " << c.mode;
        // feed then sends all 48000 samples, one more second, and the outcome must not change.
        feed (detector, noise, 4096);
        EXPECT_EQ (detector.getResult().key >= 0, c.keyAfterFirstBlock) << "mode " << c.mode << " after 1 s";
    }
}

TEST (KeyDetectorResult, RelativeKeys)
{
    // A major key k maps to the minor key 12 + (k + 9) mod 12, and a minor key 12 + m maps to the
    // major key (m + 3) mod 12: 9 gives 18, 23 gives 2.
    const std::pair<int, int> cases[] = { { 0, 21 }, { 9, 18 }, { 11, 20 }, { 12, 3 }, { 21, 0 }, { 23, 2 } };
    for (auto [key, relative] : cases)
        EXPECT_EQ (KeyDetector::relativeKey (key), relative) << "key " << key;
    // Taking the relative key twice must return each of the 24 keys.
    for (int key = 0; key < 24; ++key)
        EXPECT_EQ (KeyDetector::relativeKey (KeyDetector::relativeKey (key)), key) << "key " << key;
}

TEST (KeyDetectorResult, AHeldLockDelaysPublicationToTheNextBlockEnd)
{
    KeyDetector detector;
    detector.prepare (48000.0);
    // The probe reaches the detector's working result, its published copy and the lock between
    // them.
    KeyDetectorProbe probe { detector };
    const auto tone = crvtest::harmonicTone (220.0, 48000.0, 1.0);

    detector.processSamples (tone.data(), 4096);
    const KeyResult first = detector.getResult();

    probe.resultLock().enter(); // a reader copying the result
    // While the lock is held the block end cannot publish, so the published copy stays at the
    // first block while the working result moves on.
    detector.processSamples (tone.data() + 4096, 4096);
    EXPECT_TRUE (crv::sameKeyResult (probe.publishedResult(), first));
    EXPECT_GT (probe.result().seconds, first.seconds);
    probe.resultLock().exit();

    // With the lock released, the third block end publishes again: three blocks of 1024 samples at
    // 12 kHz make 0.256 s.
    detector.processSamples (tone.data() + 8192, 4096);
    EXPECT_TRUE (crv::sameKeyResult (detector.getResult(), probe.result()));
    EXPECT_FLOAT_EQ (detector.getResult().seconds, static_cast<float> (3 * 1024.0 / 12000.0));
}

TEST (KeyDetectorResult, ConstructionAndFeedingAllocateNothing)
{
    const auto audio = crvtest::keyMelody (4, 48000.0, 16.0); // long enough for ten tempo estimates
    {
        crvtest::AllocationCounter counter;
        // Constructing the detector on its own must allocate nothing.
        KeyDetector onTheStack;
        EXPECT_EQ (counter.allocations(), 0);
    }
    static_assert (sizeof (KeyDetector) < 16 * 1024, "the key job keeps the detector on the worker's stack");

    KeyDetector detector;
    detector.prepare (48000.0);
    KeyDetectorProbe probe { detector };
    KeyResult r;
    {
        crvtest::AllocationCounter counter;
        // Two passes, in blocks of 4096 and then of 333, give 32 s of audio without a single
        // allocation.
        feed (detector, audio, 4096);
        feed (detector, audio, 333);
        r = detector.getResult();
        EXPECT_EQ (counter.allocations(), 0);
    }
    EXPECT_EQ ((int) probe.bpmHistory().size(), KeyDetector::maxTempoHistory); // the history went through its cap
    EXPECT_GE (r.key, 0);
}

TEST (TakeKeyDetection, TakesWithoutAUsableSignalHaveNoKey)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        std::vector<float> audio;
    };
    // Each case lacks a usable signal in a different way: no samples, 4095 samples that never
    // finish a block, digital silence, a melody at amplitude 0.0005, and audio rendered at 48 kHz
    // paired with a rate of 0, NaN or 1e300.
    const Case cases[] = {
        { "empty", 48000.0, {} },
        { "shorter than one block", 48000.0, crvtest::keyMelody (0, 48000.0, 4095.0 / 48000.0) },
        { "silence", 48000.0, std::vector<float> (5 * 48000, 0.0f) },
        { "too quiet", 44100.0, crvtest::keyMelody (0, 44100.0, 5.0, 0.0005f) },
        { "no sample rate", 0.0, crvtest::keyMelody (0, 48000.0, 2.0) },
        { "not a sample rate", std::numeric_limits<double>::quiet_NaN(), crvtest::keyMelody (0, 48000.0, 2.0) },
        { "a rate beyond any interface", 1.0e300, crvtest::keyMelody (0, 48000.0, 2.0) },
    };
    for (const auto& c : cases)
    {
        auto take = std::make_shared<crv::Take>();
        take->sampleRate = c.sampleRate;
        take->audio = c.audio;
        EXPECT_EQ (crv::detectTakeKey (*take), -1) << c.name;
    }
}

TEST (TakeKeyDetection, GivesUpWhenAskedToStopAndOtherwiseChangesNothing)
{
    auto take = std::make_shared<crv::Take>();
    take->sampleRate = 48000.0;
    take->audio = crvtest::keyMelody (9, 48000.0, 12.0);
    const KeyResult plain = crv::analyseTakeKey (*take, KeyDetector::melody);
    ASSERT_GE (plain.key, 0);

    // A stop flag that stays false must give exactly the same result as passing none.
    const std::atomic<bool> neverSet { false };
    EXPECT_TRUE (crv::sameKeyResult (crv::analyseTakeKey (*take, KeyDetector::melody, &neverSet), plain));
    // A flag that is already set yields no key and a record with zero analysed seconds.
    const std::atomic<bool> stop { true };
    EXPECT_EQ (crv::detectTakeKey (*take, &stop), -1);
    EXPECT_EQ (crv::analyseTakeKey (*take, KeyDetector::melody, &stop).seconds, 0.0f);
}

TEST (TakeKeyDetection, RunsInMelodyModeInBlocksOf4096)
{
    auto take = std::make_shared<crv::Take>();
    take->sampleRate = 48000.0;
    take->audio = crvtest::keyMelody (9, 48000.0, 6.0);

    // Feeding by hand in melody mode with 4096-sample blocks is the reference the take functions
    // must reproduce exactly.
    KeyDetector detector;
    detector.prepare (48000.0);
    detector.mode = KeyDetector::melody;
    feed (detector, take->audio, 4096);
    const KeyResult expected = detector.getResult();

    EXPECT_TRUE (crv::sameKeyResult (crv::analyseTakeKey (*take, KeyDetector::melody), expected));
    // detectTakeKey with no mode given returns the same key, so it runs in melody mode too.
    EXPECT_EQ (crv::detectTakeKey (*take), expected.key);
}
} // namespace
