// Key decisions of the key detector: key profiles, triad matching and locking, the scoring profile by mode,
// the solo-voice test, key scores (correlation, chord fit, bonuses), ranking and key-change tracking.
#include "engine/key/KeyDetector.h"
#include "engine/key/KeyDetectorConstants.h"
#include "engine/model/MusicTables.h"

#include <algorithm>
#include <cmath>

namespace crv
{
namespace
{
// Weights of the pitch classes above the tonic.
constexpr PitchClassProfile temperleyMajor { 5, 2, 3.5, 2, 4.5, 4, 2, 4.5, 2, 3.5, 1.5, 4 };
constexpr PitchClassProfile krumhanslMajor { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
constexpr PitchClassProfile krumhanslMinor { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };
constexpr PitchClassProfile temperleyMinor { 5, 2, 3.5, 4.5, 2, 4, 2, 4.5, 3.5, 2, 1.5, 4 };

constexpr double thirdWeight = 0.9, fifthWeight = 0.8; // triad template 1, 0.9, 0.8
constexpr double triadBassBonus = 0.3;
constexpr double minTriadScore = 0.55;
constexpr double triadScoreFloor = 0.4;
constexpr double lockAfterSeconds = 2.5;
constexpr double tonicBassBonus = 0.06;
constexpr double chordFitScale = 1.25;
constexpr double chordFitShare = 0.55, correlationShare = 0.45;
constexpr double lockedTriadBonus = 0.16;
constexpr double minorKeyBonus = 0.02;
constexpr double relativeKeyHysteresis = 0.06;
constexpr double keyChangeMinScore = 0.6;
constexpr double keyChangeHoldSeconds = 3.0;
constexpr double keyChangeBackdateSeconds = 3.5; // the change began before the candidate was first seen
constexpr int soloVoiceMinPitchFrames = 200;
constexpr double soloVoiceMaxLowBandRatio = 0.12;

/** Weight of triad `triad` in key `key`, by the interval from the tonic up to the triad's root. */
constexpr double chordFitWeight (int key, int triad)
{
    const int v = ((triad % 12) - (key % 12) + 12) % 12;
    const bool majorKey = key < 12, majorTriad = triad < 12;
    if (majorKey && majorTriad) // I, IV, V
        return v == 0 ? 1.0 : v == 5 ? 0.7 : v == 7 ? 0.85 : -0.5;
    if (majorKey) // ii, iii, vi
        return v == 2 ? 0.5 : v == 4 ? 0.35 : v == 9 ? 0.6 : -0.5;
    if (! majorTriad) // i, iv, v
        return v == 0 ? 1.0 : v == 5 ? 0.7 : v == 7 ? 0.45 : -0.5;
    // III, IV, V, VI, VII of a minor key
    return v == 3 ? 0.55 : v == 5 ? 0.3 : v == 7 ? 0.85 : v == 8 ? 0.7 : v == 10 ? 0.6 : -0.5;
}

using ChordFitTable = std::array<std::array<double, 24>, 24>;

constexpr ChordFitTable makeChordFitTable()
{
    ChordFitTable table {};
    for (size_t key = 0; key < 24; ++key)
        for (size_t triad = 0; triad < 24; ++triad)
            table[key][triad] = chordFitWeight (static_cast<int> (key), static_cast<int> (triad));
    return table;
}

constexpr ChordFitTable chordFit = makeChordFitTable();
} // namespace

void KeyDetector::buildKeyProfiles() noexcept
{
    PitchClassProfile major {}, minor {};
    for (size_t n = 0; n < 12; ++n)
    {
        // Each source is divided by its tonic weight so that both count alike.
        major[n] = temperleyMajor[n] / 5.0 + krumhanslMajor[n] / 6.35;
        minor[n] = krumhanslMinor[n] / 6.33 + temperleyMinor[n] / 5.0;
    }
    normaliseProfile (major);
    normaliseProfile (minor);

    for (int tonic = 0; tonic < 12; ++tonic)
    {
        const auto majorKey = static_cast<size_t> (tonic), minorKey = static_cast<size_t> (12 + tonic);
        for (int pc = 0; pc < 12; ++pc)
        {
            const auto degree = static_cast<size_t> (pitchClassOf (pc - tonic));
            keyProfiles[majorKey][static_cast<size_t> (pc)] = major[degree];
            keyProfiles[minorKey][static_cast<size_t> (pc)] = minor[degree];
        }
    }
}

void KeyDetector::normaliseProfile (PitchClassProfile& profile) noexcept
{
    const double mean = sumOf (profile) / 12.0;
    double sumOfSquares = 0.0;
    for (double& v : profile)
    {
        v -= mean;
        sumOfSquares += v * v;
    }
    const double norm = std::sqrt (sumOfSquares); // used on the fixed, non-constant source profiles only
    for (double& v : profile)
        v /= norm;
}

void KeyDetector::scoreTriads (const PitchClassProfile& chroma, const PitchClassProfile& bassChroma,
                               TriadHistogram& scores, double& norm) noexcept
{
    PitchClassProfile combined {};
    double sumOfSquares = 0.0;
    for (size_t k = 0; k < 12; ++k)
    {
        combined[k] = chroma[k] + keydetector::bassShare * bassChroma[k];
        sumOfSquares += combined[k] * combined[k];
    }
    norm = std::sqrt (sumOfSquares);
    scores = {};
    if (norm < 1e-12)
        return;

    // Cosine similarity with the template (1, 0.9, 0.8), whose norm is sqrt (2.45), plus a bass-root bonus.
    const double templateNorm = std::sqrt (1.0 + thirdWeight * thirdWeight + fifthWeight * fifthWeight);
    for (size_t t = 0; t < 24; ++t)
    {
        const size_t root = t % 12;
        const size_t third = (root + (t < 12 ? 4 : 3)) % 12;
        const size_t fifth = (root + 7) % 12;
        scores[t] = (combined[root] + thirdWeight * combined[third] + fifthWeight * combined[fifth])
                        / (norm * templateNorm)
                    + triadBassBonus * bassChroma[root];
    }
}

void KeyDetector::matchTriads (const PitchClassProfile& chroma, const PitchClassProfile& bassChroma, double weight,
                               double blockSeconds) noexcept
{
    TriadHistogram scores {};
    double norm = 0.0;
    scoreTriads (chroma, bassChroma, scores, norm);
    if (norm < 1e-12)
        return;

    int best = -1;
    double bestScore = 0.0; // a triad must score above 0 to count at all
    for (size_t t = 0; t < scores.size(); ++t)
    {
        if (scores[t] > bestScore)
        {
            best = static_cast<int> (t);
            bestScore = scores[t];
        }
    }
    if (best < 0 || bestScore < minTriadScore)
        return;
    const auto bestTriad = static_cast<size_t> (best);

    const double amount = (bestScore - triadScoreFloor) * weight;
    const double slow = keydetector::decayOver (blockSeconds, keydetector::slowSeconds);
    const double fast = keydetector::decayOver (blockSeconds, keydetector::fastSeconds);
    for (auto& v : triadHistSlow)
        v *= slow;
    for (auto& v : triadHistFast)
        v *= fast;
    triadHistSlow[bestTriad] += amount;
    triadHistFast[bestTriad] += amount;

    if (lockedTriad != -1)
        return;

    // The first triad that dominates the opening seconds is kept for good.
    triadHistLock[bestTriad] += amount;
    if (activeSeconds >= lockAfterSeconds)
    {
        const auto largest = std::max_element (triadHistLock.begin(), triadHistLock.end());
        if (*largest > 0.0)
            lockedTriad = static_cast<int> (largest - triadHistLock.begin());
    }
}

PitchClassProfile KeyDetector::scoringProfile() const noexcept
{
    const PitchClassProfile main = normalisedToSumOne (chromaSlow);
    const PitchClassProfile bass = normalisedToSumOne (bassChromaSlow);
    const PitchClassProfile sung = normalisedToSumOne (melodyChroma);

    if (mode == melody)
        return sung;

    PitchClassProfile profile {};
    const bool blend = mode == automatic && isSoloVoice();
    for (size_t k = 0; k < 12; ++k)
    {
        const double spectralBin = main[k] + keydetector::bassShare * bass[k];
        profile[k] = blend ? 0.5 * spectralBin + 0.5 * sung[k] : spectralBin;
    }
    return profile;
}

bool KeyDetector::isSoloVoice() const noexcept
{
    // Many melody frames, most of them pitched, and little energy below 90 Hz.
    const bool mostlyPitched = static_cast<double> (voicedFrames) > 0.5 * static_cast<double> (pitchFrames);
    const bool littleLowBand = fullBandEnergy > keydetector::minFullBandEnergy
                               && subBandEnergy / fullBandEnergy < soloVoiceMaxLowBandRatio;
    return pitchFrames > soloVoiceMinPitchFrames && mostlyPitched && littleLowBand;
}

void KeyDetector::scoreKeys (const PitchClassProfile& profile, const TriadHistogram& histogram,
                             KeyScores& scores) const noexcept
{
    const PitchClassProfile bass = normalisedToSumOne (bassChromaSlow);
    const double bassMax = std::max (0.0, *std::max_element (bass.begin(), bass.end()));

    const double total = sumOf (histogram);

    const bool chordTermsApply = mode != melody;
    const double mean = sumOf (profile) / 12.0;
    PitchClassProfile centred {};
    double u = 0.0;
    for (size_t k = 0; k < 12; ++k)
    {
        centred[k] = profile[k] - mean;
        u += centred[k] * centred[k];
    }

    for (size_t i = 0; i < 24; ++i)
    {
        // The key rows are zero-mean with norm 1: this is the Pearson correlation.
        double corr = 0.0;
        if (u > 1e-18)
        {
            double dot = 0.0;
            for (size_t k = 0; k < 12; ++k)
                dot += centred[k] * keyProfiles[i][k];
            corr = dot / std::sqrt (u);
        }
        if (bassMax > 0.0)
            corr += tonicBassBonus * bass[i % 12] / bassMax;

        // The triads are heard in the spectrum, where a solo voice's held notes read as major triads (a lone
        // note's fifth, then its fifth harmonic, a major third up): the chord fit and the locked triad would pull
        // a melody toward keys it never sang, so melodies are scored on the sung pitch classes alone.
        double s = corr;
        if (total > 1e-9 && chordTermsApply)
        {
            double fitSum = 0.0;
            for (size_t j = 0; j < 24; ++j)
                fitSum += chordFit[i][j] * histogram[j];
            const double fit = std::clamp (chordFitScale * fitSum / total, -1.0, 1.0);
            s = chordFitShare * fit + correlationShare * corr;
        }
        if (chordTermsApply && lockedTriad >= 0 && lockedTriad == static_cast<int> (i))
            s += lockedTriadBonus;
        if (i >= 12)
            s += minorKeyBonus;
        scores[i] = s;
    }
}

void KeyDetector::rankKeys (const PitchClassProfile& profile, std::array<int, 4>& keys, std::array<double, 4>& scores,
                            bool fast) const noexcept
{
    KeyScores all {};
    scoreKeys (profile, fast ? triadHistFast : triadHistSlow, all);
    // Melodies are ranked without the locked triad, as they are scored without it.
    rankScores (all, mode == melody ? -1 : lockedTriad, keys, scores);
}

void KeyDetector::rankScores (const KeyScores& all, int lockedTriadIndex, std::array<int, 4>& keys,
                              std::array<double, 4>& scores) noexcept
{
    keys.fill (-1);
    scores.fill (-2.0);

    for (int i = 0; i < 24; ++i)
    {
        const double s = all[static_cast<size_t> (i)];
        for (size_t p = 0; p < 4; ++p)
        {
            if (s > scores[p]) // strictly: among equal scores the lower key index stays in front
            {
                for (size_t q = 3; q > p; --q)
                {
                    keys[q] = keys[q - 1];
                    scores[q] = scores[q - 1];
                }
                keys[p] = i;
                scores[p] = s;
                break;
            }
        }
    }

    // A close relative key whose tonic triad was locked takes the lead; the scores stay in place.
    if (keys[0] >= 0 && keys[1] >= 0 && keys[1] == relativeKey (keys[0])
        && scores[0] - scores[1] < relativeKeyHysteresis && lockedTriadIndex == keys[1])
        std::swap (keys[0], keys[1]);
}

void KeyDetector::trackKeyChanges (double blockSeconds, int resultKey, bool resultLocked) noexcept
{
    const PitchClassProfile fastProfile = normalisedToSumOne (chromaFast);
    std::array<int, 4> fastKeys {};
    std::array<double, 4> fastScores {};
    rankKeys (fastProfile, fastKeys, fastScores, true);

    int fastKey = fastKeys[0];
    if (resultKey >= 0 && fastKey == relativeKey (resultKey))
        fastKey = resultKey; // a move to the relative key is not a change

    if (keyChangeCount == 0)
    {
        if (resultLocked)
        {
            keyChanges[0] = { 0.0f, resultKey };
            keyChangeCount = 1;
        }
        return;
    }

    const int lastChangeKey = keyChanges[static_cast<size_t> (keyChangeCount - 1)].key;
    if (fastKey == lastChangeKey || fastScores[0] <= keyChangeMinScore)
    {
        candidateKey = -1;
        candidateSeconds = 0.0;
    }
    else if (fastKey == candidateKey)
    {
        candidateSeconds += blockSeconds;
        if (candidateSeconds >= keyChangeHoldSeconds && keyChangeCount < maxKeyChanges)
        {
            const double since = std::max (0.0, activeSeconds - candidateSeconds - keyChangeBackdateSeconds);
            keyChanges[static_cast<size_t> (keyChangeCount)] = { static_cast<float> (since), fastKey };
            ++keyChangeCount;
            candidateKey = -1;
            candidateSeconds = 0.0;
        }
    }
    else
    {
        candidateKey = fastKey;
        candidateSeconds = 0.0;
    }

    if (keyChangeCount == 1) // the first entry follows the result's key until a second entry exists
        keyChanges[0].key = resultKey;
}
} // namespace crv
