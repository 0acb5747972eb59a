// Side paths of the key detector on every decimated sample: the sung pitch classes (YIN every 256 samples)
// and the onset novelty with the tempo estimate once per 100 hops.
#include "engine/key/KeyDetectorMelody.h"
#include "engine/analysis/AnalysisKernels.h"
#include "engine/key/KeyDetector.h"
#include "engine/key/KeyDetectorConstants.h"
#include "engine/model/MusicTables.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace crv
{
namespace
{
constexpr int maxMelodyLag = 255;
constexpr int lagsPerBlock = 32; // lags of the difference function computed at a time
constexpr double highestMelodyHz = 1500.0;
constexpr double lowestMelodyHz = 70.0;
constexpr double dipThreshold = 0.15;
constexpr double melodyGateMeanSquare = 1e-6;

constexpr double noveltyEnergyScale = 1000.0;
constexpr double lowBandNoveltyWeight = 1.2; // low-band rises (kicks, plosives) weigh most
constexpr double highBandNoveltyWeight = 0.8;
constexpr int hopsPerTempoEstimate = 100;
constexpr int64_t minNoveltyFramesForTempo = 400; // about 4 s
constexpr double fastestBpm = 200.0, slowestBpm = 60.0;
constexpr double preferredBpm = 110.0;
constexpr double tempoPreferenceWidthOctaves = 0.55;
constexpr double minPeriodicity = 0.3;
constexpr int maxTempoLag = 254; // far above any reachable lag: frame rates stay below 150 hops per second
} // namespace

MelodyPitch findMelodyPitch (const float* frame, double analysisRate) noexcept
{
    MelodyPitch pitch;
    const int minLag = std::max (2, static_cast<int> (analysisRate / highestMelodyHz));
    const int maxLag = std::min (maxMelodyLag, static_cast<int> (analysisRate / lowestMelodyHz));
    if (maxLag < minLag)
        return pitch;

    // Difference function, then in place the cumulative mean normalised difference, by lag. Both are
    // computed a block of lags at a time and only as far as the search reads them: a pitched frame seldom
    // needs the longest lags. Every value computed is the one a computation of all lags would give.
    std::array<double, maxMelodyLag + 1> cmnd;
    cmnd[0] = 1.0;
    const KernelForm form = bestKernelForm();
    int computedLags = 0;
    double runningSum = 0.0;
    auto computeThrough = [&] (int lag) {
        if (lag <= computedLags)
            return;
        const int last = std::min (maxLag, std::max (lag, computedLags + lagsPerBlock));
        sumMelodyDifferences (form, frame, computedLags + 1, last, cmnd.data());
        for (int t = computedLags + 1; t <= last; ++t)
        {
            double& value = cmnd[static_cast<size_t> (t)]; // the difference in, the normalised difference out
            runningSum += value;
            value = runningSum > 0.0 ? t * value / runningSum : 1.0;
        }
        computedLags = last;
    };
    auto cmndAt = [&cmnd] (int lag) { return cmnd[static_cast<size_t> (lag)]; };

    int tau = minLag;
    computeThrough (tau);
    while (cmndAt (tau) >= dipThreshold)
    {
        if (++tau > maxLag)
            return pitch;
        computeThrough (tau);
    }
    // Descent to the local minimum; the refinement below reads one lag past it.
    computeThrough (std::min (tau + 1, maxLag));
    while (tau + 1 <= maxLag && cmndAt (tau) > cmndAt (tau + 1))
    {
        ++tau;
        computeThrough (std::min (tau + 1, maxLag));
    }

    pitch.voiced = true;
    pitch.lag = tau;
    pitch.refinedLag = tau;
    pitch.dipDepth = cmndAt (tau);
    if (minLag < tau && tau < maxLag)
        pitch.refinedLag = tau + keydetector::parabolicVertexOffset (cmndAt (tau - 1), cmndAt (tau), cmndAt (tau + 1));
    return pitch;
}

void KeyDetector::pushMelodySample (float y) noexcept
{
    // Mirrored ring: the last 512 samples are always contiguous from the write position on.
    melodyRing[static_cast<size_t> (melodyWritePos)] = y;
    melodyRing[static_cast<size_t> (melodyWritePos + melodyFrameLength)] = y;
    melodyWritePos = (melodyWritePos + 1) % melodyFrameLength;

    if (++samplesSinceMelodyFrame < melodyFrameHop)
        return;
    samplesSinceMelodyFrame = 0;

    const float* frame = melodyRing.data() + melodyWritePos;
    double sumOfSquares = 0.0;
    for (int l = 0; l < melodyFrameLength; ++l)
        sumOfSquares += static_cast<double> (frame[l]) * static_cast<double> (frame[l]);
    const double meanSquare = sumOfSquares / melodyFrameLength;
    if (meanSquare < melodyGateMeanSquare)
        return;

    ++pitchFrames;
    const MelodyPitch pitch = findMelodyPitch (frame, analysisRate);
    if (! pitch.voiced)
        return;
    ++voicedFrames;

    const double frequency = analysisRate / pitch.refinedLag;
    const int pc = pitchClassOf (static_cast<int> (std::round (tunedMidiOf (frequency, tuningCents))));
    const double levelWeight = keydetector::inputWeightOfRms (std::sqrt (meanSquare));
    const double weight = (1.0 - pitch.dipDepth) * levelWeight;

    const double decay = keydetector::decayOver (melodyFrameHop / analysisRate, keydetector::slowSeconds);
    for (double& v : melodyChroma)
        v *= decay;
    melodyChroma[static_cast<size_t> (pc)] += weight;
}

void KeyDetector::pushOnsetSample (float y) noexcept
{
    const auto x = static_cast<double> (y);
    const double low = lowBandFilter.process (x);
    const double mid = midBandLowPass.process (midBandHighPass.process (x));
    const double high = highBandFilter.process (x);
    const double sub = subBandFilter2.process (subBandFilter1.process (x));

    lowBandEnergy += low * low;
    midBandEnergy += mid * mid;
    highBandEnergy += high * high;
    fullBandEnergy += x * x;
    subBandEnergy += sub * sub;

    if (++samplesInHop < hopSize)
        return;
    samplesInHop = 0;

    const double lowLog = std::log1p (noveltyEnergyScale * lowBandEnergy / hopSize);
    const double midLog = std::log1p (noveltyEnergyScale * midBandEnergy / hopSize);
    const double highLog = std::log1p (noveltyEnergyScale * highBandEnergy / hopSize);

    // Only rises of the band levels count as onsets.
    const double novelty = lowBandNoveltyWeight * std::max (0.0, lowLog - prevLowLog)
                           + std::max (0.0, midLog - prevMidLog)
                           + highBandNoveltyWeight * std::max (0.0, highLog - prevHighLog);

    prevLowLog = lowLog;
    prevMidLog = midLog;
    prevHighLog = highLog;
    lowBandEnergy = midBandEnergy = highBandEnergy = 0.0;

    noveltyRing[static_cast<size_t> (noveltyWritePos)] = static_cast<float> (novelty);
    noveltyWritePos = (noveltyWritePos + 1) % noveltyRingLength;
    ++noveltyFrames;

    if (++hopsSinceTempo == hopsPerTempoEstimate)
    {
        hopsSinceTempo = 0;
        estimateTempo();
    }
}

void KeyDetector::estimateTempo() noexcept
{
    if (noveltyFrames < minNoveltyFramesForTempo)
        return;

    // Fixed-size scratch on the stack: the estimate runs inside processSamples, which must not allocate.
    const int n = static_cast<int> (std::min<int64_t> (noveltyFrames, noveltyRingLength));
    const auto count = static_cast<size_t> (n);
    const auto oldest = static_cast<size_t> (noveltyWritePos - n + noveltyRingLength); // before wrapping
    std::array<double, noveltyRingLength> x;
    double mean = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        x[i] = static_cast<double> (noveltyRing[(oldest + i) % noveltyRingLength]);
        mean += x[i];
    }
    mean /= n;
    double energy = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        x[i] -= mean;
        energy += x[i] * x[i];
    }
    if (energy < 1e-9)
        return; // flat novelty: keep the previous tempo

    const int lagMin = std::max (1, static_cast<int> (std::floor (frameRate * 60.0 / fastestBpm)));
    const int lagMax = std::min (maxTempoLag, static_cast<int> (std::ceil (frameRate * 60.0 / slowestBpm)));

    std::array<double, maxTempoLag + 2> ac {};
    for (int lag = lagMin - 1; lag <= lagMax + 1; ++lag)
    {
        const auto shift = static_cast<size_t> (lag);
        double sum = 0.0;
        for (size_t k = shift; k < count; ++k)
            sum += x[k - shift] * x[k];
        ac[shift] = sum / energy;
    }

    int best = lagMin;
    double bestValue = -1e9;
    for (int j = lagMin; j <= lagMax; ++j)
    {
        double s = ac[static_cast<size_t> (j)];
        if (2 * j <= lagMax + 1)
            s += 0.5 * ac[static_cast<size_t> (2 * j)]; // support from the period of half the tempo
        const double lagBpm = frameRate * 60.0 / j;
        const double octavesFromPreferred = std::log2 (lagBpm / preferredBpm) / tempoPreferenceWidthOctaves;
        const double weight = 0.55 + 0.45 * std::exp (-0.5 * octavesFromPreferred * octavesFromPreferred);
        const double value = s * weight;
        if (value > bestValue)
        {
            bestValue = value;
            best = j;
        }
    }

    const auto bestLag = static_cast<size_t> (best);
    const double here = ac[bestLag];
    const double offset = keydetector::parabolicVertexOffset (ac[bestLag - 1], here, ac[bestLag + 1]);
    pushTempoEstimate (here >= minPeriodicity ? frameRate * 60.0 / (best + offset) : -1.0);
}

void KeyDetector::pushTempoEstimate (double estimate) noexcept
{
    // prepare() reserved one slot more than kept, so neither call below allocates.
    bpmHistory.push_back (estimate);
    if (static_cast<int> (bpmHistory.size()) > maxTempoHistory)
        bpmHistory.erase (bpmHistory.begin());

    std::array<double, maxTempoHistory> positive {};
    size_t count = 0;
    for (double v : bpmHistory)
        if (v > 0.0)
            positive[count++] = v;

    // Enough clear periods: the upper median of them; otherwise no tempo.
    if (count > 0 && 2 * count >= bpmHistory.size())
    {
        std::sort (positive.begin(), positive.begin() + static_cast<std::ptrdiff_t> (count));
        bpm = std::round (positive[count / 2]);
    }
    else
    {
        bpm = 0.0;
    }
}
} // namespace crv
