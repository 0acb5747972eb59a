#pragma once

#include "engine/analysis/Biquad.h"
#include "engine/model/FrameGrid.h"
#include "engine/key/KeyDetectorResult.h"
#include "engine/model/KeyIndex.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace juce::dsp
{
class FFT;
}

namespace crv
{
/** A spectral peak of one analysis block. */
struct SpectralPeak
{
    double frequency = 0.0; // Hz
    double salience = 0.0;  // height above the local mean, in compressed-magnitude units
};

using PitchClassProfile = std::array<double, 12>; // bins 0 = C .. 11 = B
using TriadHistogram = std::array<double, 24>;    // triad index: 0..11 major, 12..23 minor, by root
using KeyScores = std::array<double, 24>;         // per key index

/** Listens to a mono signal and names its key (one of 24), with tuning, tempo, solo-voice and key-change
    estimates on the side. A plain value object without a thread: prepare it for a rate, feed it blocks of
    any length and read the latest published result. The constructor allocates nothing, so the object may
    live on a thread's stack; prepare() allocates every buffer, after which feeding allocates nothing. */
class KeyDetector
{
public:
    /** Selects the profile that the keys are scored against, and whether the spectrum's triads take part in the
        key scores and the ranking (the chord fit, the locked triad's bonus and its relative-key swap: not in
        melody mode); all analysis runs in every mode. */
    enum Mode
    {
        automatic = 0, // spectral profile, or its average with the melody chroma for a solo voice
        spectral = 1,  // chroma plus a share of the bass chroma
        melody = 2     // the sung pitch classes alone, scored without the triads
    };

    static constexpr int fftOrder = 13;                       // one transform covers the whole analysis ring
    static constexpr int analysisRingLength = 1 << fftOrder; // 8192 decimated samples seen by one block analysis
    static constexpr int blockLength = 1024;         // decimated samples between block analyses
    static constexpr int noveltyRingLength = 1024;   // hops of onset novelty kept for the tempo
    static constexpr int melodyFrameLength = 512;    // decimated samples seen by one melody frame
    static constexpr int melodyFrameHop = 256;       // decimated samples between melody frames
    static constexpr int maxPeaksPerBlock = 160;
    static constexpr int peakCapacity = 200;
    static constexpr int maxTempoHistory = 9;

    KeyDetector() noexcept;
    ~KeyDetector();
    KeyDetector (const KeyDetector&) = delete;
    KeyDetector& operator= (const KeyDetector&) = delete;

    /** Sets the rates, designs the filters, allocates the buffers and tables, then resets. A rate
        outside 8 kHz to 768 kHz (the span of take rates) leaves the detector unprepared instead:
        its rates stay, feeding it does nothing and its result stays the initial record. */
    void prepare (double newSampleRate);
    /** The last prepare() was for a rate the detector works at. */
    bool isPrepared() const noexcept { return fft != nullptr; }
    /** Clears the analysis state and publishes the initial result; rates, tables and `mode` stay. */
    void reset() noexcept;
    /** Runs samples through the input stage; the result is updated after every 1024 decimated samples.
        An unprepared detector ignores them. */
    void processSamples (const float* samples, int count) noexcept;
    /** A copy of the latest published result; may be called from another thread. */
    KeyResult getResult() const noexcept;

    /** The relative minor of a major key, the relative major of a minor key (0..23 only). */
    static int relativeKey (int key) noexcept { return crv::relativeKey (key); }

    double getSampleRate() const noexcept { return sampleRate; }
    double getAnalysisRate() const noexcept { return analysisRate; }
    int getDecimation() const noexcept { return decimation; }
    int getHopSize() const noexcept { return hopSize; }
    double getFrameRate() const noexcept { return frameRate; }

private:
    friend struct KeyDetectorProbe; // white-box access for the tests

    // Input stage and result (KeyDetector.cpp)
    void updateResult (double blockSeconds, bool active) noexcept;
    void publishResult() noexcept;

    // Spectral chroma and tuning (KeyDetectorSpectrum.cpp)
    void analyseBlock() noexcept;
    double windowBlock() noexcept;
    void compressedSpectrum (int lo, int hi) noexcept;
    void pickPeaks (int lo, int hi, float binHz) noexcept;
    void suppressHarmonics() noexcept;
    void foldPeaksIntoChroma (PitchClassProfile& chroma, PitchClassProfile& bassChroma, double& deviationSum,
                              double& salienceSum) const noexcept;
    void followTuning (double deviationSum, double salienceSum) noexcept;
    void accumulateChroma (const PitchClassProfile& chroma, const PitchClassProfile& bassChroma, double weight,
                           double blockSeconds) noexcept;

    // Triads and key scoring (KeyDetectorScoring.cpp)
    void buildKeyProfiles() noexcept;
    static void normaliseProfile (PitchClassProfile& profile) noexcept;
    static void scoreTriads (const PitchClassProfile& chroma, const PitchClassProfile& bassChroma,
                             TriadHistogram& scores, double& norm) noexcept;
    void matchTriads (const PitchClassProfile& chroma, const PitchClassProfile& bassChroma, double weight,
                      double blockSeconds) noexcept;
    PitchClassProfile scoringProfile() const noexcept;
    bool isSoloVoice() const noexcept;
    void scoreKeys (const PitchClassProfile& profile, const TriadHistogram& histogram, KeyScores& scores) const noexcept;
    void rankKeys (const PitchClassProfile& profile, std::array<int, 4>& keys, std::array<double, 4>& scores,
                   bool fast) const noexcept;
    static void rankScores (const KeyScores& all, int lockedTriadIndex, std::array<int, 4>& keys,
                            std::array<double, 4>& scores) noexcept;
    void trackKeyChanges (double blockSeconds, int resultKey, bool resultLocked) noexcept;

    // Melody pitch and tempo (KeyDetectorMelody.cpp)
    void pushMelodySample (float y) noexcept;
    void pushOnsetSample (float y) noexcept;
    void estimateTempo() noexcept;
    void pushTempoEstimate (double estimate) noexcept;

    double sampleRate = 48000.0;
    double analysisRate = 12000.0;
    int decimation = 4;
    int decimationPhase = 0;
    int ringWritePos = 0;
    int samplesSinceBlock = 0;

public:
    int mode = automatic; // a KeyDetector::Mode, set by the owner after prepare()

private:
    Biquad antiAlias1, antiAlias2;  // run at sampleRate
    Biquad highPass;                // run at analysisRate from here on
    Biquad lowBandFilter;           // onset low band
    Biquad midBandHighPass, midBandLowPass;
    Biquad highBandFilter;
    Biquad subBandFilter1, subBandFilter2;

    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> analysisRing; // last 8192 decimated samples
    std::vector<float> fftBuffer;    // 16384: windowed block in, magnitudes out
    std::vector<float> window;       // 8192 periodic Hann weights
    std::vector<float> noveltyRing;  // 1024 onset-novelty values, one per hop
    std::vector<float> melodyRing;   // the last 512 decimated samples, stored twice
    std::vector<SpectralPeak> peaks; // peaks of the current block, capacity reserved by prepare()
    std::vector<double> spectrumSums; // running sums of the compressed spectrum, for the peaks' local means

    std::array<PitchClassProfile, 24> keyProfiles {};
    PitchClassProfile chromaSlow {};
    PitchClassProfile bassChromaSlow {};
    PitchClassProfile chromaFast {};
    PitchClassProfile melodyChroma {};
    TriadHistogram triadHistSlow {};
    TriadHistogram triadHistFast {};
    TriadHistogram triadHistLock {};
    int lockedTriad = -1;
    double activeSeconds = 0.0;
    double tuningCents = 0.0;
    float peakLevel = 0.0f;
    int hopSize = 120;
    int noveltyWritePos = 0;
    int hopsSinceTempo = 0;
    int samplesInHop = 0;
    int64_t noveltyFrames = 0;
    double subBandEnergy = 0.0;
    double fullBandEnergy = 0.0;
    double frameRate = 100.0;
    double lowBandEnergy = 0.0, midBandEnergy = 0.0, highBandEnergy = 0.0;
    double prevLowLog = 0.0, prevMidLog = 0.0, prevHighLog = 0.0;
    double bpm = 0.0;
    std::vector<double> bpmHistory; // oldest first, at most 9; -1 marks an estimate without a clear period
    int melodyWritePos = 0;
    int samplesSinceMelodyFrame = 0;
    int64_t voicedFrames = 0;
    int64_t pitchFrames = 0;
    int lastTopKey = -1;
    int candidateKey = -1;
    int keyChangeCount = 0;
    double stableSeconds = 0.0;
    double candidateSeconds = 0.0;
    std::array<KeyChange, maxKeyChanges> keyChanges {};
    KeyResult result;
    KeyResult publishedResult;
    mutable juce::SpinLock resultLock;
};

/** The sum of a profile's or a histogram's bins, added first to last. */
template <size_t binCount>
double sumOf (const std::array<double, binCount>& bins) noexcept
{
    double sum = 0.0;
    for (double v : bins)
        sum += v;
    return sum;
}

/** The profile divided by its sum when that sum exceeds 1e-12; otherwise unchanged (an empty profile stays empty). */
inline PitchClassProfile normalisedToSumOne (PitchClassProfile p) noexcept
{
    const double sum = sumOf (p);
    if (sum > 1e-12)
        for (double& v : p)
            v /= sum;
    return p;
}

/** MIDI pitch of a frequency, corrected by the detected tuning offset. */
inline double tunedMidiOf (double frequencyHz, double tuningCents) noexcept
{
    return hzToMidi (frequencyHz) - tuningCents / 100.0;
}
} // namespace crv
