// Spectral stage of the key detector: one windowed FFT per 1024 decimated samples, peak picking,
// harmonic suppression, chroma and bass chroma with the tuning offset, tuning follow, accumulators.
#include "engine/analysis/AnalysisKernels.h"
#include "engine/key/KeyDetector.h"
#include "engine/key/KeyDetectorConstants.h"
#include "engine/model/MusicTables.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace crv
{
namespace
{
constexpr double levelGateRms = 0.0025;
constexpr double lowestPeakHz = 40.0;
constexpr double highestPeakHz = 3500.0;
constexpr int highestUsableBin = 4094;
constexpr float peakMeanFactor = 1.35f;  // a peak must stand this far above its local mean ...
constexpr float peakMeanOffset = 0.02f;  // ... plus this, in compressed-magnitude units
constexpr int minimumMeanHalfWidthBins = 4;
constexpr int meanHalfWidthDivisor = 24; // the local mean widens with frequency (about a quarter tone)
constexpr double harmonicSearchLimit = 0.9;
constexpr double harmonicTolerancePerOrder = 0.018;
constexpr double harmonicSalienceRatio = 0.35;
constexpr double evenHarmonicFactor = 0.6;  // octaves of a lower peak keep more: they share its pitch class
constexpr double oddHarmonicFactor = 0.25;
constexpr double trebleFromHz = 1200.0;
constexpr double trebleWeight = 0.55;
constexpr double bassBelowHz = 220.0;
constexpr double tuningStepRate = 0.05;
constexpr double maxTuningStepCents = 2.0;
constexpr double maxTuningCents = 50.0;
} // namespace

void KeyDetector::analyseBlock() noexcept
{
    const double blockSeconds = blockLength / analysisRate;
    const double rms = std::sqrt (windowBlock() / analysisRingLength);
    const bool active = rms > levelGateRms;

    if (active)
    {
        activeSeconds += blockSeconds;

        const auto binHz = static_cast<float> (analysisRate / (1 << fftOrder));
        const int hi = std::min (highestUsableBin, static_cast<int> (highestPeakHz / static_cast<double> (binHz)));
        const int lo = static_cast<int> (lowestPeakHz / static_cast<double> (binHz));
        compressedSpectrum (lo, hi);

        pickPeaks (lo, hi, binHz);
        suppressHarmonics();

        PitchClassProfile chroma {}, bassChroma {};
        double deviationSum = 0.0, salienceSum = 0.0;
        foldPeaksIntoChroma (chroma, bassChroma, deviationSum, salienceSum);
        followTuning (deviationSum, salienceSum);

        chroma = normalisedToSumOne (chroma);
        bassChroma = normalisedToSumOne (bassChroma);
        const double weight = keydetector::inputWeightOfRms (rms);

        matchTriads (chroma, bassChroma, weight, blockSeconds);
        accumulateChroma (chroma, bassChroma, weight, blockSeconds);
    }

    updateResult (blockSeconds, active);
}

void KeyDetector::compressedSpectrum (int lo, int hi) noexcept
{
    // The unscaled magnitudes of the frequency-only transform, taken only for the bins the peak picking reads.
    // Bin k's value goes to index k, below the 2k where its complex value lies, so the ascending order never
    // overwrites a value still to be read. Log compression keeps weak partials comparable with strong ones.
    float* m = fftBuffer.data();
    fft->performRealOnlyForwardTransform (m, true);
    const auto* spectrum = reinterpret_cast<const std::complex<float>*> (m);
    for (int k = lo; k <= hi; ++k)
        m[k] = 0.5f * std::abs (spectrum[k]);
    logOnePlus (bestKernelForm(), m + lo, hi - lo + 1);
}

double KeyDetector::windowBlock() noexcept
{
    // Oldest sample first: the ring continues at the write position.
    double sumOfSquares = 0.0;
    const int firstPart = analysisRingLength - ringWritePos;
    const float* ring = analysisRing.data();
    const float* w = window.data();
    float* out = fftBuffer.data();

    for (int i = 0; i < firstPart; ++i)
    {
        const float s = ring[ringWritePos + i];
        out[i] = s * w[i];
        sumOfSquares += static_cast<double> (s) * static_cast<double> (s);
    }
    for (int i = firstPart; i < analysisRingLength; ++i)
    {
        const float s = ring[i - firstPart];
        out[i] = s * w[i];
        sumOfSquares += static_cast<double> (s) * static_cast<double> (s);
    }
    // The upper half of fftBuffer needs no clearing: the real-only transform reads only the first 8192 values,
    // and the peak picking reads only the bins that compressedSpectrum() fills.
    return sumOfSquares;
}

void KeyDetector::pickPeaks (int lo, int hi, float binHz) noexcept
{
    peaks.clear();
    const float* m = fftBuffer.data();

    // Running sums of the spectrum give every local mean at once, but rounded differently from the mean summed
    // bin by bin. They only screen: a candidate whose estimated threshold exceeds its height by far more than
    // the two can differ (about 2e-12 of the spectrum's absolute sum at most) is rejected at once; the others
    // are decided on the mean summed bin by bin, so the peaks are exactly those of the plain scan. A spectrum
    // that is not finite is never screened (the margin is then not finite either).
    double* running = spectrumSums.data();
    running[0] = 0.0;
    double absoluteSum = 0.0;
    for (int k = lo; k <= hi; ++k)
    {
        running[k - lo + 1] = running[k - lo] + static_cast<double> (m[k]);
        absoluteSum += std::abs (static_cast<double> (m[k]));
    }
    const double screenMargin = 1e-9 * (absoluteSum + 1.0);

    for (int j = lo + 2; j <= hi - 2; ++j)
    {
        // Strictly above the left neighbours, at least equal to the right ones: a flat top counts once.
        if (! (m[j] > m[j - 1] && m[j] >= m[j + 1] && m[j] > m[j - 2] && m[j] >= m[j + 2]))
            continue;

        const int halfWidth = std::max (minimumMeanHalfWidthBins, j / meanHalfWidthDivisor);
        const int first = std::max (lo, j - halfWidth);
        const int last = std::min (hi, j + halfWidth);
        const int count = std::max (1, last - first + 1);
        const double height = static_cast<double> (m[j]);

        const double estimatedMean = (running[last - lo + 1] - running[first - lo]) / count;
        if (static_cast<double> (peakMeanFactor) * estimatedMean + static_cast<double> (peakMeanOffset)
            > height + screenMargin)
            continue;

        double sum = 0.0;
        for (int k = first; k <= last; ++k)
            sum += static_cast<double> (m[k]);
        const double mean = sum / count;

        if (static_cast<double> (peakMeanFactor) * mean + static_cast<double> (peakMeanOffset) > height)
            continue;

        const double delta = keydetector::parabolicVertexOffset (static_cast<double> (m[j - 1]), height,
                                                                 static_cast<double> (m[j + 1]));

        const double frequency = (j + delta) * static_cast<double> (binHz);
        if (frequency < lowestPeakHz || frequency > highestPeakHz)
            continue;

        peaks.push_back ({ frequency, height - mean });
        if (static_cast<int> (peaks.size()) == maxPeaksPerBlock)
            break;
    }
}

void KeyDetector::suppressHarmonics() noexcept
{
    // Overtones of a lower peak would otherwise add the fifth and the major third of every sung note.
    for (auto& p : peaks)
    {
        for (const auto& q : peaks)
        {
            if (q.frequency >= harmonicSearchLimit * p.frequency)
                break;

            const double ratio = p.frequency / q.frequency;
            const double order = std::round (ratio);
            if (order >= 2.0 && order <= 6.0 && std::abs (ratio - order) < harmonicTolerancePerOrder * order
                && q.salience > harmonicSalienceRatio * p.salience)
            {
                const auto n = static_cast<int> (order);
                p.salience *= (n == 2 || n == 4) ? evenHarmonicFactor : oddHarmonicFactor;
                break;
            }
        }
    }
}

void KeyDetector::foldPeaksIntoChroma (PitchClassProfile& chroma, PitchClassProfile& bassChroma,
                                       double& deviationSum, double& salienceSum) const noexcept
{
    for (const auto& peak : peaks)
    {
        const double midi = tunedMidiOf (peak.frequency, tuningCents);
        const double nearest = std::round (midi);
        const double deviation = midi - nearest;

        // A peak between two semitones is shared between them by a raised-cosine weight.
        const double onWeight = std::cos (juce::MathConstants<double>::halfPi * deviation);
        const double on = peak.salience * onWeight * onWeight;
        const double off = peak.salience - on;

        const int pc = pitchClassOf (static_cast<int> (nearest));
        const int neighbour = deviation > 0.0 ? (pc + 1) % 12 : (pc + 11) % 12;
        const double treble = peak.frequency < trebleFromHz ? 1.0 : trebleWeight;

        chroma[static_cast<size_t> (pc)] += treble * on;
        chroma[static_cast<size_t> (neighbour)] += treble * off;
        if (peak.frequency < bassBelowHz)
        {
            bassChroma[static_cast<size_t> (pc)] += on;
            bassChroma[static_cast<size_t> (neighbour)] += off;
        }
        deviationSum += peak.salience * deviation * 100.0;
        salienceSum += peak.salience;
    }
}

void KeyDetector::followTuning (double deviationSum, double salienceSum) noexcept
{
    if (salienceSum <= 1e-9)
        return;
    const double step = std::clamp (tuningStepRate * deviationSum / salienceSum, -maxTuningStepCents, maxTuningStepCents);
    tuningCents = std::clamp (tuningCents + step, -maxTuningCents, maxTuningCents);
}

void KeyDetector::accumulateChroma (const PitchClassProfile& chroma, const PitchClassProfile& bassChroma,
                                    double weight, double blockSeconds) noexcept
{
    const double slow = keydetector::decayOver (blockSeconds, keydetector::slowSeconds);
    const double fast = keydetector::decayOver (blockSeconds, keydetector::fastSeconds);
    for (size_t k = 0; k < 12; ++k)
    {
        chromaSlow[k] = slow * chromaSlow[k] + weight * chroma[k];
        bassChromaSlow[k] = slow * bassChromaSlow[k] + weight * bassChroma[k];
        chromaFast[k] = fast * chromaFast[k] + weight * (chroma[k] + keydetector::bassShare * bassChroma[k]);
    }
}
} // namespace crv
