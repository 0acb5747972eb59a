/*
 * Measures rendered audio apart from the engine. SweepSignal averages the input down to 44.1 or 48
 * kHz and keeps prefix sums of its squares. With those sums, pitchAt and periodicity get any
 * window's energy by one subtraction, and their lagged products come from correlate, which runs
 * two real sequences through one radix-2 transform. The free functions work on the raw float
 * samples.
 */
#include "SweepMeasures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>

namespace crvbench
{
namespace
{
using Complex = std::complex<double>;

/** An in-place radix-2 transform of a power-of-two size, written out so that the figures are the same
    on every machine and run (no planner choosing among algorithms by timing). */
void transform (std::vector<Complex>& a, bool inverse)
{
    const size_t n = a.size();
    // Bit-reversal reordering: j counts in reversed bit order, so for n = 8 index 1 (001) trades
    // places with 4 (100) and 3 with 6; the i < j test swaps each pair once.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    // The turns of the largest stage, kept per size: the stage of a given length uses every (n / length)-th.
    thread_local std::map<size_t, std::vector<Complex>> turnsBySize;
    // Turns e^(−2πik/n) for k < n/2 are built once per size on each thread; for n = 8 the length-4
    // stage reads entries 0 and 2.
    auto& turns = turnsBySize[n];
    if (turns.size() != n / 2)
    {
        turns.resize (n / 2);
        for (size_t k = 0; k < n / 2; ++k)
            turns[k] = std::polar (1.0, -2.0 * 3.141592653589793 * (double) k / (double) n);
    }
    // The inverse uses conjugate turns and is left unscaled, so callers divide by n.
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const size_t stride = n / length;
        for (size_t start = 0; start < n; start += length)
            for (size_t k = 0; k < length / 2; ++k)
            {
                const Complex w = inverse ? std::conj (turns[k * stride]) : turns[k * stride];
                const Complex u = a[start + k], v = a[start + k + length / 2] * w;
                a[start + k] = u + v;
                a[start + k + length / 2] = u - v;
            }
    }
}

constexpr double unvoicedDifference = 0.3;   // the best normalised difference of a voiced window, at most
constexpr double fractionTolerance = 0.05;   // how much worse a whole fraction of the best lag may repeat
constexpr double quietestVoicedLevel = 1.0e-6; // mean square: -60 dB
constexpr float silenceBelow = 1.0e-6f;       // digital silence, about -120 dB
} // namespace

SweepSignal::SweepSignal (const std::vector<float>& audio, double sampleRate)
{
    // 96 kHz gives factor 2 and rate 48 kHz, and 88.2 kHz rounds 1.84 to 2 and gives 44.1 kHz;
    // input samples after the last whole group are dropped.
    const int factor = std::max (1, (int) std::lround (sampleRate / 48000.0));
    rate = sampleRate / factor;
    x.resize (audio.size() / (size_t) factor);
    for (size_t i = 0; i < x.size(); ++i)
    {
        double sum = 0.0;
        for (int k = 0; k < factor; ++k)
            sum += (double) audio[i * (size_t) factor + (size_t) k];
        x[i] = sum / factor;
    }
    // energyBefore[i] sums x² before sample i, so the energy of [a, b) is energyBefore[b] −
    // energyBefore[a]; the leading zero serves a = 0.
    energyBefore.resize (x.size() + 1, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        energyBefore[i + 1] = energyBefore[i] + x[i] * x[i];
}

void SweepSignal::correlate (int64_t first, int width, int longestLag, std::vector<double>& c) const
{
    // A size of at least width + longestLag + 1 keeps every product with j < width from wrapping
    // round the circular correlation.
    const int span = width + longestLag + 1;
    size_t n = 1;
    while (n < (size_t) span)
        n <<= 1;
    // The window in the real part, the window and the lags beyond it in the imaginary part.
    std::vector<Complex> z (n, Complex {});
    for (int j = 0; j < span; ++j)
        z[(size_t) j] = Complex (j < width ? x[(size_t) (first + j)] : 0.0, x[(size_t) (first + j)]);
    transform (z, false);
    std::vector<Complex> cross (n);
    for (size_t k = 0; k < n; ++k)
    {
        // The real part's spectrum is (Z[k] + conj Z[n−k]) / 2 and the imaginary part's is (Z[k] −
        // conj Z[n−k]) / 2i; (n − k) % n maps k = 0 to itself.
        const Complex mirrored = std::conj (z[(n - k) % n]);
        const Complex windowed = 0.5 * (z[k] + mirrored);
        const Complex whole = Complex (0.0, -0.5) * (z[k] - mirrored);
        cross[k] = std::conj (windowed) * whole;
    }
    transform (cross, true);
    c.resize ((size_t) longestLag + 1);
    for (int lag = 0; lag <= longestLag; ++lag)
        c[(size_t) lag] = cross[(size_t) lag].real() / (double) n;
}

SweepSignal::Pitch SweepSignal::pitchAt (double seconds, double lowestHz, double highestHz) const
{
    // At 48 kHz, looking between 80 and 1000 Hz: shortestLag 48, longestLag 601, width 1200, and
    // first centres the time in the 1801-sample span.
    lowestHz = std::max (lowestHz, 15.0);
    highestHz = std::min (highestHz, rate / 2.5);
    const int shortestLag = std::max (2, (int) std::floor (rate / highestHz));
    const int longestLag = std::min ((int) std::ceil (rate / lowestHz), (int) (0.12 * rate)) + 1;
    const int width = std::clamp ((int) (0.8 * longestLag), (int) (0.025 * rate), (int) (0.06 * rate));
    const auto first = (int64_t) std::llround (seconds * rate - 0.5 * (width + longestLag));
    Pitch pitch;
    if (first < 0 || first + width + longestLag + 1 > (int64_t) x.size() || shortestLag + 2 >= longestLag)
        return pitch;
    pitch.measurable = true;

    const double windowEnergy = energyBefore[(size_t) (first + width)] - energyBefore[(size_t) first];
    if (windowEnergy < quietestVoicedLevel * width)
        return pitch;
    std::vector<double> c;
    correlate (first, width, longestLag, c);

    std::vector<double> normalised ((size_t) longestLag + 1, 1.0);
    double runningSum = 0.0;
    for (int lag = 1; lag <= longestLag; ++lag)
    {
        const double shifted = energyBefore[(size_t) (first + lag + width)] - energyBefore[(size_t) (first + lag)];
        // d equals the sum of (x[j] − x[j + lag])², clamped at zero against rounding. Dividing it
        // by its running mean over lags 1..lag gives values near 1 that dip toward 0 where the
        // signal repeats.
        const double d = std::max (0.0, windowEnergy + shifted - 2.0 * c[(size_t) lag]);
        runningSum += d;
        normalised[(size_t) lag] = runningSum > 0.0 ? d * lag / runningSum : 1.0;
    }

    // The lowest local minimum in [from, to], or −1 if there is none; the clamps keep lag − 1 and
    // lag + 1 inside normalised.
    const auto lowestBetween = [&] (int from, int to)
    {
        from = std::max (from, shortestLag);
        to = std::min (to, longestLag - 1);
        int best = -1;
        for (int lag = from; lag <= to; ++lag)
        {
            const bool dip = normalised[(size_t) lag] <= normalised[(size_t) lag - 1]
                          && normalised[(size_t) lag] <= normalised[(size_t) lag + 1];
            if (dip && (best < 0 || normalised[(size_t) lag] < normalised[(size_t) best]))
                best = lag;
        }
        return best;
    };
    const int best = lowestBetween (shortestLag, longestLag - 1);
    if (best < 0 || normalised[(size_t) best] > unvoicedDifference)
        return pitch;
    int chosen = best;
    // Fractions go from a sixth upward and the loop stops at the first that holds, so the shortest
    // period wins; for best = 600 the half is sought over lags 290 to 310.
    for (int fraction = 6; fraction >= 2 && chosen == best; --fraction)
    {
        const double lag = (double) best / fraction;
        const int near = lowestBetween ((int) std::floor (lag * 0.97) - 1, (int) std::ceil (lag * 1.03) + 1);
        if (near > 0 && normalised[(size_t) near] <= normalised[(size_t) best] + fractionTolerance)
            chosen = near;
    }

    const double below = normalised[(size_t) chosen - 1], at = normalised[(size_t) chosen],
                 above = normalised[(size_t) chosen + 1];
    // A parabola through the three points refines the lag when they are convex. A lag of 109.09 at
    // 48 kHz is 440 Hz, which gives midi 69.
    const double curvature = below - 2.0 * at + above;
    const double lag = chosen + (curvature > 0.0 ? 0.5 * (below - above) / curvature : 0.0);
    pitch.midi = 69.0 + 12.0 * std::log2 (rate / lag / 440.0);
    return pitch;
}

double SweepSignal::periodicity (double fromSeconds, double toSeconds) const
{
    const auto first = std::max<int64_t> (0, std::llround (fromSeconds * rate));
    const auto last = std::min<int64_t> ((int64_t) x.size(), std::llround (toSeconds * rate));
    // At 48 kHz the lags run from 24 to 960 and width must reach 720, about 35 ms in all. The
    // window ends longestLag + 1 samples before last, so correlate reads no further than last − 1.
    const int longestLag = (int) std::lround (0.02 * rate), shortestLag = (int) std::lround (0.0005 * rate);
    const auto width = (int) (last - first) - longestLag - 1;
    if (width < (int) (0.015 * rate))
        return -1.0;
    std::vector<double> c;
    correlate (first, width, longestLag, c);
    const double windowEnergy = energyBefore[(size_t) (first + width)] - energyBefore[(size_t) first];
    // Each correlation is divided by the geometric mean of the two windows' energies; starting at
    // zero keeps the result non-negative.
    double highest = 0.0;
    for (int lag = shortestLag; lag <= longestLag; ++lag)
    {
        const double shifted = energyBefore[(size_t) (first + lag + width)] - energyBefore[(size_t) (first + lag)];
        const double product = windowEnergy * shifted;
        if (product > 0.0)
            highest = std::max (highest, c[(size_t) lag] / std::sqrt (product));
    }
    return highest;
}

float largestStepOf (const std::vector<float>& audio)
{
    float largest = 0.0f;
    // Stopping before the last index leaves out the step into the final sample.
    for (size_t i = 1; i + 1 < audio.size(); ++i)
        largest = std::max (largest, std::abs (audio[i] - audio[i - 1]));
    return largest;
}

int holesIn (const std::vector<float>& audio, const std::vector<SampleSpan>& spans, int64_t minimumSamples)
{
    int holes = 0;
    for (const auto& span : spans)
    {
        // A run closes at a louder sample or at the i == to pass, which ends the span, so runs
        // never join across spans; span.to is exclusive.
        int64_t run = 0;
        const auto to = std::min<int64_t> (span.to, (int64_t) audio.size());
        for (auto i = std::max<int64_t> (span.from, 0); i <= to; ++i)
        {
            if (i < to && std::abs (audio[(size_t) i]) < silenceBelow)
            {
                ++run;
                continue;
            }
            holes += run >= minimumSamples ? 1 : 0;
            run = 0;
        }
    }
    return holes;
}

double levelDbOf (const std::vector<float>& audio, int64_t from, int64_t to)
{
    from = std::max<int64_t> (from, 0);
    to = std::min<int64_t> (to, (int64_t) audio.size());
    if (to <= from)
        return -240.0;
    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += (double) audio[(size_t) i] * (double) audio[(size_t) i];
    const double meanSquare = sum / (double) (to - from);
    return meanSquare > 1.0e-24 ? 10.0 * std::log10 (meanSquare) : -240.0;
}
} // namespace crvbench
