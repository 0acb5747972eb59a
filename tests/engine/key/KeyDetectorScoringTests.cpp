// Key detector: key profiles, triad matching and locking, scoring profile, key scores, ranking, key changes.
#include "engine/key/KeyDetector.h"
#include "support/KeyDetectorProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using crv::KeyDetector;
using crv::KeyDetectorProbe;
using crv::KeyScores;
using crv::PitchClassProfile;
using crv::TriadHistogram;

constexpr double blockSeconds = 1024.0 / 12000.0;

struct Prepared
{
    Prepared() { detector.prepare (12000.0); }
    KeyDetector detector;
    KeyDetectorProbe probe { detector };
};

PitchClassProfile notes (std::initializer_list<int> pitchClasses)
{
    PitchClassProfile p {};
    for (int pc : pitchClasses)
        p[(size_t) pc] = 1.0 / (double) pitchClasses.size();
    return p;
}

/** A profile that correlates perfectly with the key's profile (all bins positive). */
PitchClassProfile profileOfKey (KeyDetectorProbe& probe, int key)
{
    PitchClassProfile p = probe.keyProfiles()[(size_t) key];
    for (double& v : p)
        v += 1.0;
    return p;
}

double bestTriadScore (const PitchClassProfile& chroma)
{
    TriadHistogram scores {};
    double norm = 0.0;
    KeyDetectorProbe::scoreTriads (chroma, {}, scores, norm);
    return *std::max_element (scores.begin(), scores.end());
}

TEST (KeyDetectorScoring, KeyProfiles)
{
    Prepared p;
    const auto& profiles = p.probe.keyProfiles();
    struct Case
    {
        int key;
        int pc;
        double value;
    };
    const Case cases[] = {
        { 0, 0, 0.5522 }, { 0, 1, -0.2993 }, { 0, 2, 0.0395 },  // the normalised major profile
        { 12, 0, 0.5570 }, { 12, 1, -0.2916 }, { 12, 2, 0.0205 }, // the normalised minor profile
        { 2, 2, 0.5522 },                                          // D major on its tonic
        { 21, 9, 0.5570 },                                         // A minor on A
        { 7, 6, profiles[0][11] },                                 // F# is G major's leading tone
    };
    for (const auto& c : cases)
        EXPECT_NEAR (profiles[(size_t) c.key][(size_t) c.pc], c.value, 5e-5) << "key " << c.key << ", pc " << c.pc;
    EXPECT_EQ (profiles[2][2], profiles[0][0]);
    EXPECT_EQ (profiles[21][9], profiles[12][0]);

    for (size_t key = 0; key < 24; ++key)
    {
        double sum = 0.0, squares = 0.0;
        for (double v : profiles[key])
        {
            sum += v;
            squares += v * v;
        }
        EXPECT_NEAR (sum, 0.0, 1e-12) << "key " << key;
        EXPECT_NEAR (squares, 1.0, 1e-12) << "key " << key;
    }
}

TEST (KeyDetectorTriads, CMajorChordScoresTheCMajorTriad)
{
    const PitchClassProfile chord = notes ({ 0, 4, 7 });
    TriadHistogram scores {};
    double norm = 0.0;
    KeyDetectorProbe::scoreTriads (chord, {}, scores, norm);
    const double expected = (1.0 + 0.9 + 0.8) / (std::sqrt (3.0) * std::sqrt (2.45));
    EXPECT_NEAR (expected, 0.9959, 1e-4);
    EXPECT_NEAR (scores[0], expected, 1e-12);
    for (size_t t = 1; t < 24; ++t)
        EXPECT_LT (scores[t], scores[0]) << "triad " << t;

    Prepared p;
    p.probe.matchTriads (chord, {}, 2.0, blockSeconds);
    for (size_t t = 0; t < 24; ++t)
    {
        const double expectedAmount = t == 0 ? (expected - 0.4) * 2.0 : 0.0;
        EXPECT_NEAR (p.probe.triadHistSlow()[t], expectedAmount, 1e-12) << "triad " << t;
        EXPECT_NEAR (p.probe.triadHistFast()[t], expectedAmount, 1e-12) << "triad " << t;
        EXPECT_NEAR (p.probe.triadHistLock()[t], expectedAmount, 1e-12) << "triad " << t;
    }
}

TEST (KeyDetectorTriads, ABassRootAddsToItsTriads)
{
    // C and E alone fit C major (root and third) better than A minor (third and fifth) ...
    TriadHistogram withBass {}, without {};
    double norm = 0.0;
    KeyDetectorProbe::scoreTriads (notes ({ 0, 4 }), {}, without, norm);
    EXPECT_GT (without[0], without[21]);
    // ... until A sounds in the bass: it joins the chroma at 0.6 and adds 0.3 to the triads rooted on it.
    KeyDetectorProbe::scoreTriads (notes ({ 0, 4 }), notes ({ 9 }), withBass, norm);
    EXPECT_GT (withBass[21], withBass[0]);
    EXPECT_GT (withBass[9] - without[9], 0.3);
}

TEST (KeyDetectorTriads, TriadsBelow055AreRejectedWithoutDecay)
{
    // Mix a flat chroma (every triad about 0.498) with the C major chord until the best triad scores the target.
    auto mixFor = [] (double target) {
        double low = 0.0, high = 1.0;
        for (int i = 0; i < 60; ++i)
        {
            const double mid = 0.5 * (low + high);
            PitchClassProfile c {};
            for (size_t k = 0; k < 12; ++k)
                c[k] = (1.0 - mid) / 12.0 + ((k == 0 || k == 4 || k == 7) ? mid / 3.0 : 0.0);
            (bestTriadScore (c) < target ? low : high) = mid;
        }
        PitchClassProfile c {};
        for (size_t k = 0; k < 12; ++k)
            c[k] = (1.0 - high) / 12.0 + ((k == 0 || k == 4 || k == 7) ? high / 3.0 : 0.0);
        return c;
    };

    struct Case
    {
        double bestScore;
        bool accepted;
    };
    const Case cases[] = { { 0.54, false }, { 0.5499, false }, { 0.5501, true }, { 0.56, true } };
    for (const auto& c : cases)
    {
        const PitchClassProfile chroma = mixFor (c.bestScore);
        ASSERT_NEAR (bestTriadScore (chroma), c.bestScore, 1e-9);

        Prepared p;
        p.probe.triadHistSlow().fill (1.0);
        p.probe.triadHistFast().fill (1.0);
        p.probe.matchTriads (chroma, {}, 1.0, blockSeconds);
        if (c.accepted)
        {
            EXPECT_NEAR (p.probe.triadHistSlow()[1], std::exp (-blockSeconds / 120.0), 1e-12) << c.bestScore;
            EXPECT_NEAR (p.probe.triadHistFast()[1], std::exp (-blockSeconds / 5.0), 1e-12) << c.bestScore;
            EXPECT_NEAR (p.probe.triadHistFast()[0], std::exp (-blockSeconds / 5.0) + c.bestScore - 0.4, 1e-9) << c.bestScore;
        }
        else
        {
            for (size_t t = 0; t < 24; ++t)
            {
                EXPECT_EQ (p.probe.triadHistSlow()[t], 1.0) << c.bestScore << ", triad " << t;
                EXPECT_EQ (p.probe.triadHistFast()[t], 1.0) << c.bestScore << ", triad " << t;
            }
        }
    }
}

TEST (KeyDetectorTriads, TheFirstDominantTriadLocksAfter25Seconds)
{
    Prepared p;
    const PitchClassProfile aMinor = notes ({ 9, 0, 4 }), gMajor = notes ({ 7, 11, 2 });

    p.probe.activeSeconds() = 1.0;
    for (int i = 0; i < 3; ++i)
        p.probe.matchTriads (aMinor, {}, 1.0, blockSeconds);
    p.probe.matchTriads (gMajor, {}, 1.0, blockSeconds);
    EXPECT_EQ (p.probe.lockedTriad(), -1); // too early

    p.probe.activeSeconds() = 2.5;
    p.probe.matchTriads (gMajor, {}, 1.0, blockSeconds);
    EXPECT_EQ (p.probe.lockedTriad(), 21); // A minor: three blocks against G major's two
    const TriadHistogram lockHistogram = p.probe.triadHistLock();

    for (int i = 0; i < 10; ++i)
        p.probe.matchTriads (gMajor, {}, 1.0, blockSeconds);
    EXPECT_EQ (p.probe.lockedTriad(), 21); // stays until reset
    EXPECT_EQ (p.probe.triadHistLock(), lockHistogram); // no longer fed
    EXPECT_GT (p.probe.triadHistSlow()[7], p.probe.triadHistSlow()[21]);

    p.detector.reset();
    EXPECT_EQ (p.probe.lockedTriad(), -1);
}

TEST (KeyDetectorScoring, ScoringProfileByMode)
{
    Prepared p;
    p.probe.chromaSlow() = { 4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0 };     // C, E: sum 8
    p.probe.bassChromaSlow() = { 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }; // C
    p.probe.melodyChroma() = { 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1 };   // G, B: sum 4

    const PitchClassProfile spectral { 0.5 + 0.6, 0, 0, 0, 0.5, 0, 0, 0, 0, 0, 0, 0 };
    const PitchClassProfile sung { 0, 0, 0, 0, 0, 0, 0, 0.75, 0, 0, 0, 0.25 };
    PitchClassProfile blend {};
    for (size_t k = 0; k < 12; ++k)
        blend[k] = 0.5 * spectral[k] + 0.5 * sung[k];

    struct Case
    {
        int mode;
        bool soloVoice;
        PitchClassProfile expected;
    };
    const Case cases[] = {
        { KeyDetector::melody, false, sung },      { KeyDetector::melody, true, sung },
        { KeyDetector::spectral, false, spectral }, { KeyDetector::spectral, true, spectral },
        { KeyDetector::automatic, false, spectral }, { KeyDetector::automatic, true, blend },
    };
    for (const auto& c : cases)
    {
        p.detector.mode = c.mode;
        p.probe.pitchFrames() = 300;
        p.probe.voicedFrames() = c.soloVoice ? 200 : 100;
        p.probe.fullBandEnergy() = 1.0;
        p.probe.subBandEnergy() = 0.05;
        ASSERT_EQ (p.probe.isSoloVoice(), c.soloVoice);
        const PitchClassProfile got = p.probe.scoringProfile();
        for (size_t k = 0; k < 12; ++k)
            EXPECT_NEAR (got[k], c.expected[k], 1e-12) << "mode " << c.mode << ", solo " << c.soloVoice << ", bin " << k;
    }
}

TEST (KeyDetectorScoring, SoloVoiceTest)
{
    struct Case
    {
        const char* name;
        int64_t pitchFrames, voicedFrames;
        double fullBand, subBand;
        bool solo;
    };
    const Case cases[] = {
        { "a sung take", 201, 101, 1.0, 0.1, true },
        { "too few frames", 200, 150, 1.0, 0.1, false },
        { "half voiced is not enough", 202, 101, 1.0, 0.1, false },
        { "too much low band", 300, 300, 1.0, 0.12, false },
        { "no energy", 300, 300, 1e-9, 0.0, false },
    };
    for (const auto& c : cases)
    {
        Prepared p;
        p.probe.pitchFrames() = c.pitchFrames;
        p.probe.voicedFrames() = c.voicedFrames;
        p.probe.fullBandEnergy() = c.fullBand;
        p.probe.subBandEnergy() = c.subBand;
        EXPECT_EQ (p.probe.isSoloVoice(), c.solo) << c.name;
    }
}

TEST (KeyDetectorScoring, ChordFitBassAndBonuses)
{
    Prepared p;
    const PitchClassProfile flat { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }; // no correlation with any key
    TriadHistogram onlyCMajor {};
    onlyCMajor[0] = 2.0;

    KeyScores scores {};
    p.probe.scoreKeys (flat, onlyCMajor, scores);
    struct Case
    {
        const char* name;
        int key;
        double score;
    };
    const Case cases[] = {
        { "C major: I", 0, 0.55 * 1.0 },
        { "F major: V, fit clamped to 1", 5, 0.55 * 1.0 },
        { "G major: IV", 7, 0.55 * 0.875 },
        { "D major: not diatonic", 2, 0.55 * -0.625 },
        { "A minor: III, plus the minor bonus", 21, 0.55 * 0.6875 + 0.02 },
        { "E minor: VI", 16, 0.55 * 0.875 + 0.02 },
        { "C minor: the major tonic triad does not fit", 12, 0.55 * -0.625 + 0.02 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (scores[(size_t) c.key], c.score, 1e-12) << c.name;

    // A bass on A adds 0.06 to both keys on A; a locked A major triad adds 0.16 to A major only.
    KeyScores plain {}, withBassAndLock {};
    p.probe.scoreKeys (flat, {}, plain);
    p.probe.bassChromaSlow()[9] = 3.0;
    p.probe.lockedTriad() = 9;
    p.probe.scoreKeys (flat, {}, withBassAndLock);
    for (size_t key = 0; key < 24; ++key)
    {
        const double extra = (key == 9 ? 0.06 + 0.16 : key == 21 ? 0.06 : 0.0);
        EXPECT_NEAR (withBassAndLock[key] - plain[key], extra, 1e-12) << "key " << key;
        EXPECT_NEAR (plain[key], key >= 12 ? 0.02 : 0.0, 1e-12) << "key " << key;
    }
}

TEST (KeyDetectorScoring, EveryChordFitWeight)
{
    // The weight of a triad in a key, by the interval from the tonic up to the triad's root (0..11 semitones).
    struct Row
    {
        const char* name;
        bool majorKey, majorTriad;
        std::array<double, 12> weights;
    };
    const Row rows[] = {
        { "major triad in a major key", true, true, { 1, -0.5, -0.5, -0.5, -0.5, 0.7, -0.5, 0.85, -0.5, -0.5, -0.5, -0.5 } },
        { "minor triad in a major key", true, false, { -0.5, -0.5, 0.5, -0.5, 0.35, -0.5, -0.5, -0.5, -0.5, 0.6, -0.5, -0.5 } },
        { "minor triad in a minor key", false, false, { 1, -0.5, -0.5, -0.5, -0.5, 0.7, -0.5, 0.45, -0.5, -0.5, -0.5, -0.5 } },
        { "major triad in a minor key", false, true, { -0.5, -0.5, -0.5, 0.55, -0.5, 0.3, -0.5, 0.85, 0.7, -0.5, 0.6, -0.5 } },
    };

    Prepared p; // automatic mode: the chord fit takes part in the scores
    const PitchClassProfile flat { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }; // no correlation with any key
    for (const auto& row : rows)
    {
        for (int tonic = 0; tonic < 12; ++tonic)
        {
            const int key = tonic + (row.majorKey ? 0 : 12);
            for (int interval = 0; interval < 12; ++interval)
            {
                // Beside the triad, with the same weight, the triad of the other mode a tritone above the tonic:
                // -0.5 in every key. The fit then stays inside -1..1, so that no weight hides behind the clamp.
                const int triad = (tonic + interval) % 12 + (row.majorTriad ? 0 : 12);
                const int companion = (tonic + 6) % 12 + (row.majorTriad ? 12 : 0);
                TriadHistogram histogram {};
                histogram[(size_t) triad] = 1.0;
                histogram[(size_t) companion] = 1.0;

                KeyScores scores {};
                p.probe.scoreKeys (flat, histogram, scores);
                const double fit = 1.25 * (row.weights[(size_t) interval] - 0.5) / 2.0;
                EXPECT_NEAR (scores[(size_t) key], 0.55 * fit + (row.majorKey ? 0.0 : 0.02), 1e-12)
                    << row.name << ", root " << interval << " semitones above the tonic " << tonic;
            }
        }
    }
}

TEST (KeyDetectorScoring, MelodyModeScoresWithoutTheChordFit)
{
    // A minor melody, with what a voice's held notes leave in the triad histogram: the parallel major triad,
    // locked too. The bass on A adds to both keys on A.
    struct Case
    {
        int mode;
        bool chordFit;
        int best;
    };
    const Case cases[] = {
        { KeyDetector::melody, false, 21 },   // A minor
        { KeyDetector::spectral, true, 9 },   // A major
        { KeyDetector::automatic, true, 9 },
    };
    for (const auto& c : cases)
    {
        Prepared p;
        p.detector.mode = c.mode;
        p.probe.bassChromaSlow()[9] = 1.0;
        p.probe.lockedTriad() = 9;
        const PitchClassProfile sung = profileOfKey (p.probe, 21);
        TriadHistogram aMajor {};
        aMajor[9] = 3.0;

        KeyScores withTriads {}, withoutTriads {};
        p.probe.scoreKeys (sung, aMajor, withTriads);
        p.probe.scoreKeys (sung, {}, withoutTriads);
        int changed = 0;
        for (size_t key = 0; key < 24; ++key)
            changed += withTriads[key] != withoutTriads[key] ? 1 : 0;
        EXPECT_EQ (changed > 0, c.chordFit) << "mode " << c.mode;
        EXPECT_NEAR (withoutTriads[21], 1.0 + 0.06 + 0.02, 1e-12) << "mode " << c.mode; // correlation and bonuses

        p.probe.triadHistSlow() = aMajor;
        std::array<int, 4> keys {};
        std::array<double, 4> scores {};
        p.probe.rankKeys (sung, keys, scores, false);
        EXPECT_EQ (keys[0], c.best) << "mode " << c.mode;
    }
}

TEST (KeyDetectorScoring, MelodyModeScoresWithoutTheLockedTriad)
{
    // The locked triad comes from the spectrum, where a voice's held notes read as major triads: in melody mode
    // it neither adds its bonus nor lets the relative key take the lead.
    struct Case
    {
        int mode;
        bool chordTerms;
    };
    const Case cases[] = { { KeyDetector::melody, false }, { KeyDetector::spectral, true }, { KeyDetector::automatic, true } };
    for (const auto& c : cases)
    {
        Prepared p;
        p.detector.mode = c.mode;
        SCOPED_TRACE (testing::Message() << "mode " << c.mode);

        // A locked A major triad: +0.16 to A major alone, or nothing.
        const PitchClassProfile flat { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
        KeyScores plain {}, locked {};
        p.probe.scoreKeys (flat, {}, plain);
        p.probe.lockedTriad() = 9;
        p.probe.scoreKeys (flat, {}, locked);
        for (size_t key = 0; key < 24; ++key)
            EXPECT_NEAR (locked[key] - plain[key], key == 9 && c.chordTerms ? 0.16 : 0.0, 1e-12) << "key " << key;

        // A sung profile between C major and A minor whose correlations put C major 0.19 to 0.23 ahead: with the
        // locked A minor triad's bonus (and the minor bonus) A minor comes second within 0.06 and the hysteresis
        // swaps it in front; without them C major leads by more than 0.06.
        p.probe.lockedTriad() = -1;
        PitchClassProfile sung {};
        bool found = false;
        for (int step = 0; step <= 1000 && ! found; ++step)
        {
            const double share = step / 1000.0;
            for (size_t k = 0; k < 12; ++k)
                sung[k] = 1.0 + share * p.probe.keyProfiles()[0][k] + (1.0 - share) * p.probe.keyProfiles()[21][k];
            KeyScores correlations {};
            p.probe.scoreKeys (sung, {}, correlations);
            const double lead = correlations[0] - (correlations[21] - 0.02);
            found = lead > 0.19 && lead < 0.23 && *std::max_element (correlations.begin(), correlations.end()) == correlations[0];
        }
        ASSERT_TRUE (found);

        p.probe.lockedTriad() = 21;
        std::array<int, 4> keys {};
        std::array<double, 4> scores {};
        p.probe.rankKeys (sung, keys, scores, false);
        EXPECT_EQ (keys[0], c.chordTerms ? 21 : 0);
        EXPECT_EQ (keys[1], c.chordTerms ? 0 : 21);
        EXPECT_GT (scores[0] - scores[1], c.chordTerms ? 0.0 : 0.06);
        EXPECT_LT (scores[0] - scores[1], c.chordTerms ? 0.06 : 0.24);
        p.probe.rankKeys (sung, keys, scores, true); // the key-change tracking ranks the same way
        EXPECT_EQ (keys[0], c.chordTerms ? 21 : 0);
    }
}

TEST (KeyDetectorScoring, CorrelationFindsTheKeyOfAProfile)
{
    Prepared p;
    for (int key : { 0, 7, 14, 21 })
    {
        std::array<int, 4> keys {};
        std::array<double, 4> scores {};
        p.probe.rankKeys (profileOfKey (p.probe, key), keys, scores, false);
        EXPECT_EQ (keys[0], key);
        EXPECT_NEAR (scores[0], 1.0 + (key >= 12 ? 0.02 : 0.0), 1e-12) << "key " << key;
    }
}

TEST (KeyDetectorRanking, EqualScoresKeepTheLowerKeyFirst)
{
    Prepared p;
    std::array<int, 4> keys {};
    std::array<double, 4> scores {};
    p.probe.rankKeys ({ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }, keys, scores, false); // every minor key 0.02
    EXPECT_EQ (keys, (std::array<int, 4> { 12, 13, 14, 15 }));
    EXPECT_EQ (scores, (std::array<double, 4> { 0.02, 0.02, 0.02, 0.02 }));
}

TEST (KeyDetectorRanking, RelativeKeyHysteresis)
{
    struct Case
    {
        const char* name;
        double cMajor, aMinor;
        int lockedTriad;
        std::array<int, 2> top;
    };
    const Case cases[] = {
        { "locked relative within 0.06 takes the lead", 0.70, 0.66, 21, { 21, 0 } },
        { "no locked triad", 0.70, 0.66, -1, { 0, 21 } },
        { "locked triad is the leader's", 0.70, 0.66, 0, { 0, 21 } },
        { "gap just over 0.06", 0.70, 0.6399, 21, { 0, 21 } },
        { "gap just under 0.06", 0.70, 0.6401, 21, { 21, 0 } },
    };
    for (const auto& c : cases)
    {
        KeyScores all {};
        all.fill (-1.0);
        all[0] = c.cMajor;
        all[21] = c.aMinor;
        std::array<int, 4> keys {};
        std::array<double, 4> scores {};
        KeyDetectorProbe::rankScores (all, c.lockedTriad, keys, scores);
        EXPECT_EQ (keys[0], c.top[0]) << c.name;
        EXPECT_EQ (keys[1], c.top[1]) << c.name;
        EXPECT_EQ (scores[0], c.cMajor) << c.name; // the scores stay in place
        EXPECT_EQ (scores[1], c.aMinor) << c.name;
    }

    // A second-placed key that is not the relative one is never swapped in.
    KeyScores all {};
    all.fill (-1.0);
    all[0] = 0.70;
    all[19] = 0.69; // G minor
    std::array<int, 4> keys {};
    std::array<double, 4> scores {};
    KeyDetectorProbe::rankScores (all, 19, keys, scores);
    EXPECT_EQ (keys[0], 0);
}

TEST (KeyDetectorResult, CertaintyLockAndStableTime)
{
    constexpr double d = blockSeconds;
    enum class Profile
    {
        cMajor,              // correlation 1 with C major: confidence 1
        chordFitAt055,       // no correlation, C and G major triads: C major at exactly 0.55
        chordFitBelow055,    // no correlation, C major and F# minor triads 3 : 1: C major at 0.4296875
        empty                // nothing to score: the result keeps its key fields
    };
    struct Case
    {
        const char* name;
        Profile profile;
        double activeSeconds;
        int lastTopKey;
        double stableBefore, stableAfter;
        double confidence, certainty;
        bool locked;
    };
    const Case cases[] = {
        { "a new best key starts at 0 s stable", Profile::cMajor, 2.0, -1, 0.0, 0.0, 1.0, 0.25 * 0.35, false },
        { "the same best key adds the block", Profile::cMajor, 4.0, 0, 1.0, 1.0 + d, 1.0, 0.5 * ((1.0 + d) / 3.0 + 0.35), false },
        { "grows with the stable time", Profile::cMajor, 6.0, 0, 0.5, 0.5 + d, 1.0, 0.75 * ((0.5 + d) / 3.0 + 0.35), false },
        { "settled: capped at 0.99 and locked", Profile::cMajor, 10.0, 0, 3.0, 3.0 + d, 1.0, 0.99, true },
        { "another best key starts over", Profile::cMajor, 10.0, 7, 3.0, 0.0, 1.0, 0.35, false },
        { "locks at 5 s of audio and 2 s stable", Profile::cMajor, 5.0, 0, 1.95, 1.95 + d, 1.0, 0.625, true },
        { "not before 5 s of audio", Profile::cMajor, 4.99, 0, 1.95, 1.95 + d, 1.0, 0.62375, false },
        { "not before 2 s stable", Profile::cMajor, 6.0, 0, 1.9, 1.9 + d, 1.0, 0.75, false },
        { "a confidence of 0.55 is enough", Profile::chordFitAt055, 6.0, 0, 3.0, 3.0 + d, 0.55, 0.75 * 0.55, true },
        { "below 0.55 never locks", Profile::chordFitBelow055, 6.0, 0, 3.0, 3.0 + d, 0.4296875, 0.75 * 0.4296875, false },
        { "an empty profile changes neither", Profile::empty, 6.0, 0, 1.0, 1.0, 0.6, 0.3, true },
    };
    for (const auto& c : cases)
    {
        Prepared p;
        p.detector.mode = KeyDetector::spectral;
        const PitchClassProfile flat { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
        switch (c.profile)
        {
            case Profile::cMajor: p.probe.chromaSlow() = profileOfKey (p.probe, 0); break;
            case Profile::chordFitAt055:
                p.probe.chromaSlow() = flat;
                p.probe.triadHistSlow()[0] = 0.5;
                p.probe.triadHistSlow()[7] = 0.5;
                break;
            case Profile::chordFitBelow055:
                p.probe.chromaSlow() = flat;
                p.probe.triadHistSlow()[0] = 3.0;
                p.probe.triadHistSlow()[18] = 1.0;
                break;
            case Profile::empty: break;
        }
        p.probe.result().key = 0; // what an earlier update found
        p.probe.result().confidence = 0.6f;
        p.probe.result().certainty = 0.3f;
        p.probe.result().locked = true;
        p.probe.activeSeconds() = c.activeSeconds;
        p.probe.lastTopKey() = c.lastTopKey;
        p.probe.stableSeconds() = c.stableBefore;

        p.probe.updateResult (d, true);
        const crv::KeyResult r = p.detector.getResult();
        EXPECT_EQ (r.key, 0) << c.name;
        EXPECT_NEAR (p.probe.stableSeconds(), c.stableAfter, 1e-12) << c.name;
        EXPECT_NEAR (r.confidence, c.confidence, 1e-6) << c.name;
        EXPECT_NEAR (r.certainty, c.certainty, 1e-6) << c.name;
        EXPECT_EQ (r.locked, c.locked) << c.name;
    }
}

/** One active block through the key-change tracking, with a fast profile that names `fastKey` (score 1). */
void runBlock (Prepared& p, int fastKey, int resultKey, bool locked)
{
    p.probe.activeSeconds() += blockSeconds;
    p.probe.chromaFast() = profileOfKey (p.probe, fastKey);
    p.probe.trackKeyChanges (blockSeconds, resultKey, locked);
}

/** Active blocks until `untilSeconds`; the keys and the locked flag are functions of the active time. */
template <typename FastKey, typename ResultKey, typename Locked>
void runBlocks (Prepared& p, double untilSeconds, FastKey fastKeyAt, ResultKey resultKeyAt, Locked lockedAt)
{
    while (p.probe.activeSeconds() < untilSeconds)
    {
        const double t = p.probe.activeSeconds() + blockSeconds;
        runBlock (p, fastKeyAt (t), resultKeyAt (t), lockedAt (t));
    }
}

TEST (KeyDetectorKeyChanges, ALockedKeyThenAModulation)
{
    Prepared p;
    double secondEntryAddedAt = -1.0;
    while (p.probe.activeSeconds() < 30.0)
    {
        const double t = p.probe.activeSeconds() + blockSeconds;
        runBlock (p, t < 20.0 ? 0 : 7, 0, t >= 6.0); // the result stays C major, locked from 6 s
        if (p.probe.keyChangeCount() == 2 && secondEntryAddedAt < 0.0)
            secondEntryAddedAt = p.probe.activeSeconds();
        EXPECT_EQ (p.probe.keyChangeCount() >= 1, p.probe.activeSeconds() >= 6.0) << p.probe.activeSeconds();
    }

    ASSERT_EQ (p.probe.keyChangeCount(), 2);
    EXPECT_EQ (p.probe.keyChanges()[0].seconds, 0.0f);
    EXPECT_EQ (p.probe.keyChanges()[0].key, 0);
    EXPECT_EQ (p.probe.keyChanges()[1].key, 7);
    EXPECT_NEAR (p.probe.keyChanges()[1].seconds, 16.5, blockSeconds);
    EXPECT_NEAR (secondEntryAddedAt, 23.0, 2 * blockSeconds);
    EXPECT_EQ (p.probe.candidateKey(), -1);

    // The list reaches the result at the next update.
    p.probe.analyseBlock();
    EXPECT_EQ (p.detector.getResult().keyChangeCount, 2);
    EXPECT_EQ (p.detector.getResult().keyChanges[1].key, 7);
}

TEST (KeyDetectorKeyChanges, TheRelativeKeyIsNoChange)
{
    Prepared p;
    runBlocks (
        p, 30.0, [] (double t) { return t < 10.0 ? 0 : 21; }, [] (double) { return 0; }, [] (double) { return true; });
    EXPECT_EQ (p.probe.keyChangeCount(), 1);
    EXPECT_EQ (p.probe.candidateKey(), -1);
    EXPECT_EQ (p.probe.keyChanges()[0].key, 0);
}

TEST (KeyDetectorKeyChanges, TheFirstEntryFollowsTheResultKey)
{
    Prepared p;
    // The result moves from C to D major while only one entry exists: the entry moves along, no change is added.
    runBlocks (
        p, 10.0, [] (double t) { return t < 8.0 ? 0 : 2; }, [] (double t) { return t < 8.0 ? 0 : 2; },
        [] (double) { return true; });
    ASSERT_EQ (p.probe.keyChangeCount(), 1);
    EXPECT_EQ (p.probe.keyChanges()[0].key, 2);
}

TEST (KeyDetectorKeyChanges, AWeakFastKeyIsNoCandidate)
{
    Prepared p;
    runBlocks (
        p, 5.0, [] (double) { return 0; }, [] (double) { return 0; }, [] (double) { return true; });
    p.probe.candidateKey() = 7;
    p.probe.candidateSeconds() = 2.0;
    p.probe.activeSeconds() += blockSeconds;
    // G major blurred with the distant C# major: G still leads, with a correlation well below 0.6.
    PitchClassProfile weakG = profileOfKey (p.probe, 7);
    const PitchClassProfile cSharp = profileOfKey (p.probe, 1);
    for (size_t k = 0; k < 12; ++k)
        weakG[k] += 0.9 * cSharp[k];
    p.probe.chromaFast() = weakG;
    std::array<int, 4> keys {};
    std::array<double, 4> scores {};
    p.probe.rankKeys (weakG, keys, scores, true);
    ASSERT_EQ (keys[0], 7);
    ASSERT_LE (scores[0], 0.6);
    p.probe.trackKeyChanges (blockSeconds, 0, true);
    EXPECT_EQ (p.probe.candidateKey(), -1);
    EXPECT_EQ (p.probe.candidateSeconds(), 0.0);
}

TEST (KeyDetectorKeyChanges, TheListHoldsAtMost48Entries)
{
    Prepared p;
    p.probe.activeSeconds() = 100.0;
    p.probe.keyChangeCount() = 47;
    for (int i = 0; i < 47; ++i)
        p.probe.keyChanges()[(size_t) i] = { (float) i, i % 2 == 0 ? 0 : 7 };

    // Alternate between C and G major every 5 s: each holds long enough to be a change.
    runBlocks (
        p, 160.0, [] (double t) { return ((int) (t / 5.0)) % 2 == 0 ? 7 : 0; }, [] (double) { return 0; },
        [] (double) { return true; });
    EXPECT_EQ (p.probe.keyChangeCount(), 48);
    EXPECT_EQ (p.probe.keyChanges()[47].key, 7);
}
} // namespace
