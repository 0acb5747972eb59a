/*
 * Gives tests access to a KeyDetector's private state and steps through one struct that holds a
 * reference to the detector, and compares two KeyResults. Each accessor returns a reference to a
 * detector member, so a test can read it, or set it up before calling a step. Each operation
 * forwards its arguments unchanged to the detector's method of the same name. sameKeyResult checks
 * the results' fields in a fixed order and reports the first one that differs.
 */
#pragma once

// White-box access to a KeyDetector's state for the tests (the detector names this struct its friend).

#include "engine/key/KeyDetector.h"

#include <gtest/gtest.h>

namespace crv
{
struct KeyDetectorProbe
{
    // Held by reference, so the detector must outlive the probe; the probe neither copies nor owns
    // it.
    KeyDetector& d;

    // state
    auto& keyProfiles() { return d.keyProfiles; }
    auto& peaks() { return d.peaks; }
    auto& analysisRing() { return d.analysisRing; }
    auto& fftBuffer() { return d.fftBuffer; }
    // Writable: assigning through tuningCents() or any other accessor changes the detector itself,
    // which lets a test seed a state before it runs a single step.
    double& tuningCents() { return d.tuningCents; }
    double& activeSeconds() { return d.activeSeconds; }
    PitchClassProfile& chromaSlow() { return d.chromaSlow; }
    PitchClassProfile& bassChromaSlow() { return d.bassChromaSlow; }
    PitchClassProfile& chromaFast() { return d.chromaFast; }
    PitchClassProfile& melodyChroma() { return d.melodyChroma; }
    TriadHistogram& triadHistSlow() { return d.triadHistSlow; }
    TriadHistogram& triadHistFast() { return d.triadHistFast; }
    TriadHistogram& triadHistLock() { return d.triadHistLock; }
    int& lockedTriad() { return d.lockedTriad; }
    int& keyChangeCount() { return d.keyChangeCount; }
    auto& keyChanges() { return d.keyChanges; }
    int& candidateKey() { return d.candidateKey; }
    double& candidateSeconds() { return d.candidateSeconds; }
    double& stableSeconds() { return d.stableSeconds; }
    int& lastTopKey() { return d.lastTopKey; }
    int64_t& voicedFrames() { return d.voicedFrames; }
    int64_t& pitchFrames() { return d.pitchFrames; }
    double& subBandEnergy() { return d.subBandEnergy; }
    double& fullBandEnergy() { return d.fullBandEnergy; }
    auto& noveltyRing() { return d.noveltyRing; }
    int& noveltyWritePos() { return d.noveltyWritePos; }
    int64_t& noveltyFrames() { return d.noveltyFrames; }
    double& bpm() { return d.bpm; }
    auto& bpmHistory() { return d.bpmHistory; }
    KeyResult& result() { return d.result; }
    KeyResult& publishedResult() { return d.publishedResult; }
    juce::SpinLock& resultLock() { return d.resultLock; }

    // operations
    void analyseBlock() { d.analyseBlock(); }
    // The operations add no checks of their own, so a test can run one step alone or call the
    // steps in any order.
    void pickPeaks (int lo, int hi, float binHz) { d.pickPeaks (lo, hi, binHz); }
    void suppressHarmonics() { d.suppressHarmonics(); }
    // All four arguments are non-const references, so whatever the detector writes to them lands
    // in the test's own variables.
    void foldPeaksIntoChroma (PitchClassProfile& c, PitchClassProfile& b, double& a, double& w)
    {
        d.foldPeaksIntoChroma (c, b, a, w);
    }
    void followTuning (double a, double w) { d.followTuning (a, w); }
    void matchTriads (const PitchClassProfile& c, const PitchClassProfile& b, double w, double s)
    {
        d.matchTriads (c, b, w, s);
    }
    // Static, forwarding to the detector's static method, so it needs no detector and can run on
    // profiles a test builds by hand.
    static void scoreTriads (const PitchClassProfile& c, const PitchClassProfile& b, TriadHistogram& scores, double& norm)
    {
        KeyDetector::scoreTriads (c, b, scores, norm);
    }
    PitchClassProfile scoringProfile() { return d.scoringProfile(); }
    bool isSoloVoice() { return d.isSoloVoice(); }
    void scoreKeys (const PitchClassProfile& p, const TriadHistogram& h, KeyScores& s) { d.scoreKeys (p, h, s); }
    // The two four-element arrays are filled by reference, and fast is passed through as the
    // detector's last argument.
    void rankKeys (const PitchClassProfile& p, std::array<int, 4>& k, std::array<double, 4>& s, bool fast)
    {
        d.rankKeys (p, k, s, fast);
    }
    static void rankScores (const KeyScores& all, int locked, std::array<int, 4>& k, std::array<double, 4>& s)
    {
        KeyDetector::rankScores (all, locked, k, s);
    }
    void trackKeyChanges (double seconds, int key, bool locked) { d.trackKeyChanges (seconds, key, locked); }
    void updateResult (double seconds, bool active) { d.updateResult (seconds, active); }
    void pushMelodySample (float y) { d.pushMelodySample (y); }
    void pushOnsetSample (float y) { d.pushOnsetSample (y); }
    void estimateTempo() { d.estimateTempo(); }
    void pushTempoEstimate (double e) { d.pushTempoEstimate (e); }
};

/** Field-by-field equality of two results, naming the first field that differs. */
inline testing::AssertionResult sameKeyResult (const KeyResult& a, const KeyResult& b)
{
    // Builds the failure that gtest prints, naming only the field; the differing values are not
    // printed.
    auto differs = [] (const char* field) { return testing::AssertionFailure() << "results differ in " << field; };
    // Fields are compared exactly with !=, with no tolerance on floating values, so any rounding
    // difference counts as a mismatch.
    if (a.key != b.key) return differs ("key");
    if (a.confidence != b.confidence) return differs ("confidence");
    if (a.certainty != b.certainty) return differs ("certainty");
    if (a.locked != b.locked) return differs ("locked");
    if (a.alternatives != b.alternatives) return differs ("alternatives");
    if (a.alternativeScores != b.alternativeScores) return differs ("alternativeScores");
    if (a.chroma != b.chroma) return differs ("chroma");
    if (a.bpm != b.bpm) return differs ("bpm");
    if (a.seconds != b.seconds) return differs ("seconds");
    if (a.level != b.level) return differs ("level");
    if (a.lowBandRatio != b.lowBandRatio) return differs ("lowBandRatio");
    if (a.lockedTriad != b.lockedTriad) return differs ("lockedTriad");
    if (a.triadShares != b.triadShares) return differs ("triadShares");
    if (a.soloVoice != b.soloVoice) return differs ("soloVoice");
    if (a.keyChangeCount != b.keyChangeCount) return differs ("keyChangeCount");
    // Only seconds and key of each entry are compared, over every index of a.keyChanges, not just
    // the first keyChangeCount entries.
    for (size_t i = 0; i < a.keyChanges.size(); ++i)
        if (a.keyChanges[i].seconds != b.keyChanges[i].seconds || a.keyChanges[i].key != b.keyChanges[i].key)
            return differs ("keyChanges");
    return testing::AssertionSuccess();
}
} // namespace crv
