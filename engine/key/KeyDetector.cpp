/*
 * Estimates musical key and related measures from a stream of samples. prepare sets up the
 * rate-dependent filters, FFT, window and rings, then resets; processSamples anti-aliases,
 * decimates, high-passes and follows the peak level. It fills the analysis ring, feeds the onset
 * and melody paths, and calls analyseBlock every blockLength decimated samples. updateResult turns
 * a ranked pitch-class profile into a KeyResult with confidence, certainty and lock. publishResult
 * hands that to getResult readers through a spin lock that only the reader ever waits on.
 */
#include "engine/key/KeyDetector.h"

#include "engine/key/FftPlanning.h"
#include "engine/key/KeyDetectorConstants.h"
#include "engine/model/SampleRate.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace crv
{
namespace
{
constexpr double targetAnalysisRateHz = 12000.0;
constexpr double highPassHz = 30.0;
constexpr double onsetLowBandHz = 180.0;
constexpr double onsetMidBandLowHz = 200.0;
constexpr double onsetMidBandHighHz = 2000.0;
constexpr double onsetHighBandHz = 2000.0;
constexpr double subBandHz = 90.0;
constexpr double hopsPerSecond = 100.0;
constexpr float peakFollowerDecayPerSample = 0.9995f;

double clamp01 (double v) noexcept { return std::clamp (v, 0.0, 1.0); }
} // namespace

KeyDetector::KeyDetector() noexcept = default;
KeyDetector::~KeyDetector() = default;

void KeyDetector::prepare (double newSampleRate)
{
    // Outside the span of take rates the bands and counts below do not fit: 0 divides by zero,
    // a huge rate overflows the decimation. Such a rate leaves no detector to feed.
    if (! isTakeSampleRate (newSampleRate))
    {
        // reset still runs on this path, so the cleared result is published for readers.
        fft.reset();
        reset();
        return;
    }

    sampleRate = newSampleRate;
    // E.g. 48000 Hz gives a decimation of 4 and an analysis rate of 12000 Hz; 44100 Hz gives
    // 3.675, rounded to 4, so 11025 Hz.
    decimation = std::max (1, static_cast<int> (std::round (sampleRate / targetAnalysisRateHz)));
    analysisRate = sampleRate / decimation;

    designAntiAlias (antiAlias1, antiAlias2, sampleRate, analysisRate);
    designHighPass (highPass, analysisRate, highPassHz, butterworthQ);

    // Planning allocates and may wait for other users of the planner, so prepare belongs off the
    // audio thread.
    fft = makeFft (fftOrder);

    analysisRing.assign (analysisRingLength, 0.0f);
    fftBuffer.assign (2 * analysisRingLength, 0.0f);
    window.resize (analysisRingLength);
    // E.g. i = 0 gives 0 and i = length / 2 gives 1; the window does not return to 0 at its last
    // sample.
    for (size_t i = 0; i < window.size(); ++i) // periodic Hann: divided by the length, not length - 1
        window[i] = 0.5f - 0.5f * std::cos (static_cast<float> (i) * juce::MathConstants<float>::twoPi
                                            / static_cast<float> (analysisRingLength));

    buildKeyProfiles();

    designLowPass (lowBandFilter, analysisRate, onsetLowBandHz, butterworthQ);
    designLowPass (subBandFilter1, analysisRate, subBandHz, butterworthQ);
    designLowPass (subBandFilter2, analysisRate, subBandHz, butterworthQ);
    designHighPass (midBandHighPass, analysisRate, onsetMidBandLowHz, butterworthQ);
    designLowPass (midBandLowPass, analysisRate, onsetMidBandHighHz, butterworthQ);
    designHighPass (highBandFilter, analysisRate, onsetHighBandHz, butterworthQ);

    // At 11025 Hz this gives round (110.25) = 110 samples per hop and a frame rate of about 100.2
    // Hz.
    hopSize = std::max (1, static_cast<int> (std::round (analysisRate / hopsPerSecond)));
    frameRate = analysisRate / hopSize;

    noveltyRing.assign (noveltyRingLength, 0.0f);
    melodyRing.assign (2 * static_cast<size_t> (melodyFrameLength), 0.0f);

    peaks.clear();
    peaks.reserve (peakCapacity);
    // One more than the bins of half the spectrum.
    spectrumSums.assign (static_cast<size_t> (analysisRingLength) / 2 + 1, 0.0);
    bpmHistory.clear();
    bpmHistory.reserve (maxTempoHistory + 1); // one more than kept: an estimate is appended before the oldest goes

    // Last, so that every running value starts from zero with the buffers just sized.
    reset();
}

// Clears the running analysis and the result, keeping the buffer sizes and filter designs that
// prepare chose.
void KeyDetector::reset() noexcept
{
    std::fill (analysisRing.begin(), analysisRing.end(), 0.0f);
    chromaSlow = {};
    bassChromaSlow = {};
    chromaFast = {};
    melodyChroma = {};
    triadHistSlow = {};
    triadHistFast = {};
    triadHistLock = {};
    lockedTriad = -1;
    std::fill (noveltyRing.begin(), noveltyRing.end(), 0.0f);

    for (auto* f : { &antiAlias1, &antiAlias2, &highPass, &lowBandFilter, &midBandHighPass, &midBandLowPass,
                     &highBandFilter, &subBandFilter1, &subBandFilter2 })
        f->reset();

    decimationPhase = ringWritePos = samplesSinceBlock = 0;
    noveltyWritePos = hopsSinceTempo = samplesInHop = 0;
    noveltyFrames = 0;
    activeSeconds = tuningCents = 0.0;
    peakLevel = 0.0f;
    lowBandEnergy = midBandEnergy = highBandEnergy = 0.0;
    prevLowLog = prevMidLog = prevHighLog = 0.0;
    subBandEnergy = fullBandEnergy = 0.0;
    bpm = 0.0;
    bpmHistory.clear();
    melodyWritePos = samplesSinceMelodyFrame = 0;
    voicedFrames = pitchFrames = 0;
    lastTopKey = candidateKey = -1;
    keyChangeCount = 0;
    stableSeconds = candidateSeconds = 0.0;
    // Published at once, so a reader sees the cleared state and not the last result.
    result = KeyResult {};
    publishResult();
}

void KeyDetector::processSamples (const float* samples, int count) noexcept
{
    // An unprepared detector (never prepared, or for a rate it cannot work at) has no buffers to fill.
    if (samples == nullptr || count <= 0 || ! isPrepared())
        return;

    // The anti-alias sections run on every input sample: working on copies keeps their state in registers
    // instead of going through memory between samples.
    Biquad firstSection = antiAlias1, secondSection = antiAlias2;
    for (int i = 0; i < count; ++i)
    {
        const float input = samples[i];
        // A non-finite sample is fed as 0, so it cannot enter the recursive filter state and stay
        // there.
        const double x = std::isfinite (input) ? static_cast<double> (input) : 0.0;
        const double antiAliased = secondSection.process (firstSection.process (x));

        // With a decimation of 4, 512 input samples yield 128 for the rest of the chain.
        if (++decimationPhase < decimation)
            continue;
        decimationPhase = 0;

        const auto y = static_cast<float> (highPass.process (antiAliased));
        // Jumps to any larger magnitude and otherwise decays by 0.9995 per decimated sample,
        // halving in about 1386 of them.
        peakLevel = std::max (peakLevel * peakFollowerDecayPerSample, std::abs (y));

        analysisRing[static_cast<size_t> (ringWritePos)] = y;
        // Wrapped by modulo, so analysisRingLength need not be a power of two.
        ringWritePos = (ringWritePos + 1) % analysisRingLength;

        pushOnsetSample (y);
        pushMelodySample (y);

        if (++samplesSinceBlock == blockLength)
        {
            samplesSinceBlock = 0;
            analyseBlock();
        }
    }
    // Written back once the loop ends, so the next call continues the filters from where this one
    // stopped.
    antiAlias1 = firstSection;
    antiAlias2 = secondSection;
}

void KeyDetector::updateResult (double blockSeconds, bool active) noexcept
{
    KeyResult r = result;
    const PitchClassProfile profile = scoringProfile();

    r.seconds = static_cast<float> (activeSeconds);
    // Twice the peak, clamped to [0, 1]: a peak of 0.5 or more reads as full level.
    r.level = static_cast<float> (clamp01 (2.0 * static_cast<double> (peakLevel)));
    const bool solo = isSoloVoice();
    const bool hasFullBandEnergy = fullBandEnergy > keydetector::minFullBandEnergy;
    // Below the minimum full-band energy the ratio is 0 rather than a quotient of near-silence.
    r.lowBandRatio = hasFullBandEnergy ? static_cast<float> (subBandEnergy / fullBandEnergy) : 0.0f;
    r.lockedTriad = lockedTriad;

    const double triadTotal = sumOf (triadHistSlow);
    for (size_t t = 0; t < triadHistSlow.size(); ++t)
        r.triadShares[t] = triadTotal > 0.0 ? static_cast<float> (triadHistSlow[t] / triadTotal) : 0.0f;
    r.bpm = static_cast<float> (bpm);

    // With an all-zero profile, key, confidence and alternatives keep the previous result's
    // values, because r starts as a copy of result.
    if (sumOf (profile) > 1e-9)
    {
        const double largest = *std::max_element (profile.begin(), profile.end());
        for (size_t k = 0; k < profile.size(); ++k)
            r.chroma[k] = static_cast<float> (profile[k] / largest);

        std::array<int, 4> keys {};
        std::array<double, 4> scores {};
        rankKeys (profile, keys, scores, false);

        // stableSeconds grows only while the top key stays the same, and any change of top key
        // restarts it at 0.
        if (keys[0] == lastTopKey)
        {
            stableSeconds += blockSeconds;
        }
        else
        {
            lastTopKey = keys[0];
            stableSeconds = 0.0;
        }

        const double confidence = clamp01 (scores[0]);
        r.key = keys[0];
        r.confidence = static_cast<float> (confidence);
        // E.g. 4 active seconds give 0.5; with confidence 0.8 and 1.5 stable seconds (0.85) the
        // certainty is 0.5 × 0.8 × 0.85 = 0.34, never above 0.99.
        const double certainty = clamp01 (activeSeconds * 0.125) * confidence * clamp01 (stableSeconds / 3.0 + 0.35);
        r.certainty = static_cast<float> (std::clamp (certainty, 0.0, 0.99));
        // All three are needed: 5 active seconds, 2 stable seconds and a confidence of at least
        // 0.55.
        r.locked = activeSeconds >= 5.0 && stableSeconds >= 2.0 && confidence >= 0.55;

        for (size_t i = 0; i < 3; ++i)
        {
            // The alternatives are the keys ranked second to fourth, with their scores clamped to
            // [0, 1].
            r.alternatives[i] = keys[i + 1];
            r.alternativeScores[i] = static_cast<float> (clamp01 (scores[i + 1]));
        }
    }

    // Key changes are tracked only for active blocks with some active time behind them.
    if (active && activeSeconds > 0.0)
        trackKeyChanges (blockSeconds, r.key, r.locked);

    r.soloVoice = solo;
    r.keyChangeCount = keyChangeCount;
    std::copy_n (keyChanges.begin(), keyChangeCount, r.keyChanges.begin());

    result = r;
    publishResult();
}

void KeyDetector::publishResult() noexcept
{
    // One attempt only: the analysis never waits for a reader; a missed update is published at the next block.
    if (resultLock.tryEnter())
    {
        publishedResult = result;
        resultLock.exit();
    }
}

KeyResult KeyDetector::getResult() const noexcept
{
    // Readers wait on the lock only while the analysis copies a result, so they always get a whole
    // copy.
    const juce::SpinLock::ScopedLockType lock (resultLock);
    return publishedResult;
}
} // namespace crv
