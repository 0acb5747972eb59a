// Key detector end to end: synthesised sung melodies through the key job's run.
#include "engine/model/KeyIndex.h"
#include "engine/model/MusicTables.h"
#include "engine/key/TakeKeyDetection.h"
#include "support/MelodySignals.h"
#include "support/SungMelodyTake.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
std::string keyName (int key)
{
    if (key < 0)
        return "none";
    return std::string (crv::noteNames[(size_t) (key % 12)]) + (key < 12 ? " major" : " minor");
}

TEST (KeyDetectorEndToEnd, SungMelodiesAreDetectedInTheirKey)
{
    struct Case
    {
        int key;
        double sampleRate;
        double seconds;
    };
    const Case cases[] = {
        { 0, 48000.0, 20.0 },  // C major
        { 7, 44100.0, 20.0 },  // G major
        { 3, 48000.0, 12.0 },  // D# major
        { 10, 96000.0, 12.0 }, // A# major
        { 21, 48000.0, 20.0 }, // A minor
        { 16, 44100.0, 20.0 }, // E minor
        { 14, 48000.0, 12.0 }, // D minor
        { 18, 22050.0, 12.0 }, // F# minor
    };
    for (const auto& c : cases)
    {
        crv::Take take;
        take.sampleRate = c.sampleRate;
        take.audio = crvtest::keyMelody (c.key, c.sampleRate, c.seconds);
        const int detected = crv::detectTakeKey (take);
        EXPECT_EQ (detected, c.key) << "sung in " << keyName (c.key) << " at " << c.sampleRate << " Hz, detected "
                                    << keyName (detected);
    }
}

// Every key, sung by one voice: a pure tone, and voices whose fifth and higher harmonics put a major third
// above every held note. Short takes at 12 kHz keep the 24 keys per voice quick, also under the sanitizers.
class SungKeys : public testing::TestWithParam<int>
{
};

TEST_P (SungKeys, EveryKeyIsDetectedInMelodyMode)
{
    const int harmonics = GetParam();
    constexpr double sampleRate = 12000.0, seconds = 8.0;
    for (int key = 0; key < 24; ++key)
    {
        crv::Take take;
        take.sampleRate = sampleRate;
        take.audio = crvtest::keyMelody (key, sampleRate, seconds, 0.3f, 0.3, harmonics);
        const int detected = crv::detectTakeKey (take);
        EXPECT_EQ (detected, key) << "sung in " << keyName (key) << " with " << harmonics << " harmonics, detected "
                                  << keyName (detected);
    }
}

INSTANTIATE_TEST_SUITE_P (KeyDetectorEndToEnd, SungKeys, testing::Values (1, 4, 8, 12),
                          [] (const testing::TestParamInfo<int>& voice) {
                              return std::to_string (voice.param) + "Harmonics";
                          });

TEST (KeyDetectorEndToEnd, TheWholeResultOfASungTake)
{
    crv::Take take;
    take.sampleRate = 48000.0;
    take.audio = crvtest::keyMelody (9, 48000.0, 12.0); // A major
    const crv::KeyResult r = crv::analyseTakeKey (take, crv::KeyDetector::melody);
    EXPECT_EQ (r.key, 9);
    EXPECT_GT (r.confidence, 0.5f);
    EXPECT_GT (r.seconds, 9.0f); // the breaths between phrases are silent
    EXPECT_LE (r.seconds, 12.0f);
    EXPECT_FLOAT_EQ (*std::max_element (r.chroma.begin(), r.chroma.end()), 1.0f);
    EXPECT_EQ (r.chroma[9], 1.0f); // the tonic was sung most
    EXPECT_TRUE (r.soloVoice);
    EXPECT_LT (r.lowBandRatio, 0.12f);
    for (int alternative : r.alternatives)
        EXPECT_NE (alternative, r.key);
}

// The benchmark's sung take: a minute of G minor, A natural among the most sung pitch classes. Only G minor and
// its relative B-flat major hold every sung pitch class; a spectral chord term once turned these seeds into
// E-flat major or F major.
TEST (KeyDetectorEndToEnd, MelodyModeNamesAScaleHoldingTheSungPitchClasses)
{
    constexpr double sampleRate = 48000.0, seconds = 60.0;
    constexpr int gMinor = 19, bFlatMajor = 10;
    for (int seed : { 3, 6, 7 })
    {
        const auto sung = crvtest::makeSungMelodyTake (seconds, sampleRate, seed);
        crv::Take take;
        take.sampleRate = sampleRate;
        take.audio = sung.audio;
        const int detected = crv::detectTakeKey (take);
        EXPECT_TRUE (detected == gMinor || detected == bFlatMajor) << "seed " << seed << ": " << keyName (detected);
    }
}

// The spectral and automatic modes keep the triads in their scores: on the same takes they name what they always
// have, the locked triad's key included.
TEST (KeyDetectorEndToEnd, TheOtherModesKeepTheTriadsOnTheSungTakes)
{
    constexpr double sampleRate = 48000.0, seconds = 60.0;
    struct Case
    {
        int seed;
        int mode;
        int key;
        std::array<int, 3> alternatives;
        int lockedTriad;
        float confidence;
    };
    const Case cases[] = {
        { 3, crv::KeyDetector::automatic, 19, { 3, 10, 12 }, 3, 0.434284538f },
        { 3, crv::KeyDetector::spectral, 19, { 12, 3, 10 }, 3, 0.452362716f },
        { 6, crv::KeyDetector::automatic, 5, { 19, 14, 0 }, 5, 0.496374846f },
        { 6, crv::KeyDetector::spectral, 5, { 19, 14, 0 }, 5, 0.490418702f },
        { 7, crv::KeyDetector::automatic, 3, { 19, 10, 12 }, 3, 0.53218472f },
        { 7, crv::KeyDetector::spectral, 19, { 3, 10, 12 }, 3, 0.531848848f },
    };
    int seedOfTake = -1;
    crv::Take take;
    take.sampleRate = sampleRate;
    for (const auto& c : cases)
    {
        if (c.seed != seedOfTake)
        {
            take.audio = crvtest::makeSungMelodyTake (seconds, sampleRate, c.seed).audio;
            seedOfTake = c.seed;
        }
        const crv::KeyResult r = crv::analyseTakeKey (take, c.mode);
        SCOPED_TRACE (testing::Message() << "seed " << c.seed << ", mode " << c.mode);
        EXPECT_EQ (r.key, c.key) << keyName (r.key);
        EXPECT_EQ (r.alternatives, c.alternatives);
        EXPECT_EQ (r.lockedTriad, c.lockedTriad);
        EXPECT_NEAR (r.confidence, c.confidence, 1e-6f);
    }
}

TEST (KeyDetectorEndToEnd, SilenceIsNotFound)
{
    crv::Take take;
    take.sampleRate = 48000.0;
    take.audio.assign (10 * 48000, 0.0f);
    EXPECT_EQ (crv::detectTakeKey (take), -1);
}
} // namespace
