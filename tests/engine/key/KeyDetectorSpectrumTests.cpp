// Key detector: the spectral block analysis (level gate, peaks, harmonic suppression, chroma, tuning).
#include "engine/key/KeyDetector.h"
#include "support/KeyDetectorProbe.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using crv::KeyDetector;
using crv::KeyDetectorProbe;
using crv::PitchClassProfile;
using crv::SpectralPeak;

// Width of one spectrum bin at the 12 kHz rate: 12000 / 8192 ≈ 1.465 Hz.
constexpr float binHz12k = 12000.0f / 8192.0f;
// Band edges in bins: 27 × 1.465 ≈ 39.6 Hz and 2389 × 1.465 ≈ 3499.5 Hz, the bins just inside the
// 40 to 3500 Hz range that plainPeaks keeps.
constexpr int lo12k = 27, hi12k = 2389;

// Equal temperament with MIDI 69 at 440 Hz, so 57 gives 220 Hz and each 0.01 step is one cent.
double hzOfMidi (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }

struct Prepared
{
    explicit Prepared (double rate = 12000.0) { detector.prepare (rate); }
    KeyDetector detector;
    KeyDetectorProbe probe { detector };
};

/** Writes a signal into the analysis ring as if it had just been decimated (oldest first). */
void fillRing (KeyDetectorProbe& probe, const std::vector<float>& signal)
{
    // Copies exactly ring.size() samples, so the signal must hold at least that many; the
    // one-second signals used here hold 12000.
    auto& ring = probe.analysisRing();
    for (size_t i = 0; i < ring.size(); ++i)
        ring[i] = signal[i];
}

double sumOf (const PitchClassProfile& p)
{
    double s = 0.0;
    for (double v : p)
        s += v;
    return s;
}

TEST (KeyDetectorSpectrum, AQuietBlockOnlyUpdatesTheResult)
{
    Prepared p;
    p.probe.chromaSlow()[3] = 2.0;
    p.probe.chromaFast()[5] = 1.0;
    p.probe.tuningCents() = 7.0;
    // Gating is by rms, and a sine's rms is its amplitude / √2, so 0.99 and 1.01 of this amplitude
    // sit one percent either side of the gate.
    const float gateAmplitude = 0.0025f * std::sqrt (2.0f); // a sine of this amplitude has rms 0.0025
    fillRing (p.probe, crvtest::sine (440.0, 12000.0, 1.0, gateAmplitude * 0.99f));
    // Below the gate no active time is counted and chroma, fast chroma and tuning keep their
    // values exactly.
    p.probe.analyseBlock();

    EXPECT_EQ (p.probe.activeSeconds(), 0.0);
    EXPECT_EQ (p.probe.chromaSlow()[3], 2.0);
    EXPECT_EQ (p.probe.chromaSlow()[9], 0.0);
    EXPECT_EQ (p.probe.chromaFast()[5], 1.0);
    EXPECT_EQ (p.probe.tuningCents(), 7.0);
    EXPECT_EQ (p.detector.getResult().key % 12, 3); // the update still ran and scored the accumulated D#

    // One percent above the gate the block counts as 1024 / 12000 ≈ 0.0853 s of activity.
    fillRing (p.probe, crvtest::sine (440.0, 12000.0, 1.0, gateAmplitude * 1.01f));
    p.probe.analyseBlock();
    EXPECT_DOUBLE_EQ (p.probe.activeSeconds(), 1024.0 / 12000.0);
    // The slow chroma decays with a 120 s time constant: 2 × exp(-0.0853 / 120) ≈ 1.99858.
    EXPECT_DOUBLE_EQ (p.probe.chromaSlow()[3], 2.0 * std::exp (-(1024.0 / 12000.0) / 120.0));
    EXPECT_GT (p.probe.chromaSlow()[9], 0.0); // the 440 Hz peak landed on A
}

TEST (KeyDetectorSpectrum, AnActiveBlockWithoutPeaksOnlyDecays)
{
    Prepared p;
    p.probe.chromaSlow()[0] = 1.0;
    p.probe.bassChromaSlow()[0] = 1.0;
    p.probe.chromaFast()[0] = 1.0;
    p.probe.triadHistSlow()[0] = 1.0;
    // At 12 kHz a 5000 Hz sine lies above the 3500 Hz limit, so the block passes the gate but
    // yields no peaks.
    fillRing (p.probe, crvtest::sine (5000.0, 12000.0, 1.0, 0.1f)); // loud, but above the 3500 Hz band
    p.probe.analyseBlock();

    const double d = 1024.0 / 12000.0;
    EXPECT_TRUE (p.probe.peaks().empty());
    EXPECT_DOUBLE_EQ (p.probe.activeSeconds(), d);
    // Slow chroma and slow bass chroma share the 120 s time constant, and the fast chroma uses 5
    // s.
    EXPECT_DOUBLE_EQ (p.probe.chromaSlow()[0], std::exp (-d / 120.0));
    EXPECT_DOUBLE_EQ (p.probe.bassChromaSlow()[0], std::exp (-d / 120.0));
    EXPECT_DOUBLE_EQ (p.probe.chromaFast()[0], std::exp (-d / 5.0));
    // The sum equals the one decayed bin, so nothing was added to any other bin.
    EXPECT_DOUBLE_EQ (sumOf (p.probe.chromaSlow()), std::exp (-d / 120.0));
    EXPECT_EQ (p.probe.triadHistSlow()[0], 1.0); // the triad matcher saw an empty chroma
    // With no peaks there is no deviation to follow, so the tuning stays at zero.
    EXPECT_EQ (p.probe.tuningCents(), 0.0);
}

TEST (KeyDetectorSpectrum, PeaksMustStandAboveTheirLocalMean)
{
    struct Case
    {
        const char* name;
        int bin;
        float floor;
        float spike;
        bool kept;
        double salience;
    };
    // Bin 300 averages 25 bins (half-width 300 / 24 = 12); bin 29 averages bins 27..33 (half-width 4, cut at lo).
    const Case cases[] = {
        { "0.03 over silence", 300, 0.0f, 0.03f, true, 0.03 - 0.03 / 25.0 },
        { "0.02 over silence", 300, 0.0f, 0.02f, false, 0.0 },
        { "1 over 0.5", 300, 0.5f, 1.0f, true, 1.0 - 13.0 / 25.0 },
        { "0.6 over 0.5", 300, 0.5f, 0.6f, false, 0.0 },
        { "0.03 next to the band's lower edge", 29, 0.0f, 0.03f, true, 0.03 - 0.03 / 7.0 },
    };
    // Threshold is 1.35 × local mean + 0.02. For "1 over 0.5" the mean is (24 × 0.5 + 1) / 25 =
    // 0.52, giving a threshold of 0.722 below 1, so the peak is kept with salience 0.48. For "0.6
    // over 0.5" the mean is 0.504 and the threshold 0.7004 exceeds 0.6. For "0.02 over silence"
    // the threshold is 0.02108, just above the spike.
    for (const auto& c : cases)
    {
        Prepared p;
        auto& m = p.probe.fftBuffer();
        for (int k = lo12k; k <= hi12k; ++k)
            m[(size_t) k] = c.floor;
        // Bins outside lo..hi stay zero, which the scan never reads.
        m[(size_t) c.bin] = c.spike;
        p.probe.pickPeaks (lo12k, hi12k, binHz12k);

        ASSERT_EQ (p.probe.peaks().size(), c.kept ? 1u : 0u) << c.name;
        if (c.kept)
        {
            // Both neighbours equal the floor, so the parabola offset is zero and the frequency is
            // the bin centre.
            EXPECT_NEAR (p.probe.peaks()[0].frequency, c.bin * (double) binHz12k, 1e-9) << c.name;
            EXPECT_NEAR (p.probe.peaks()[0].salience, c.salience, 1e-6) << c.name;
        }
    }
}

/** The peak picking written out plainly: every candidate's local mean summed bin by bin. */
std::vector<SpectralPeak> plainPeaks (const std::vector<float>& m, int lo, int hi, float binHz)
{
    std::vector<SpectralPeak> found;
    // Candidates start two bins inside each edge because the local-maximum test reads j ± 2. The
    // scan stops once maxPeaksPerBlock are found, so the lowest bins win.
    for (int j = lo + 2; j <= hi - 2 && found.size() < (size_t) KeyDetector::maxPeaksPerBlock; ++j)
    {
        const auto at = [&m] (int k) { return m[(size_t) k]; };
        // Strict on the left and non-strict on the right, so a two-bin flat top yields only its
        // left bin.
        if (! (at (j) > at (j - 1) && at (j) >= at (j + 1) && at (j) > at (j - 2) && at (j) >= at (j + 2)))
            continue;
        // The averaging half-width grows with frequency (bin 300 gives 12) and never falls below
        // 4. The window is clipped to lo..hi, and the mean includes the candidate itself.
        const int h = std::max (4, j / 24), first = std::max (lo, j - h), last = std::min (hi, j + h);
        double sum = 0.0;
        for (int k = first; k <= last; ++k)
            sum += (double) at (k);
        const double mean = sum / (last - first + 1), height = (double) at (j);
        // The constants are float literals widened to double; the exact EXPECT_EQ comparisons in
        // the next test need this rounding.
        if ((double) 1.35f * mean + (double) 0.02f > height)
            continue;
        // Parabola through the three bins around the peak. The vertex offset is clamped to half a
        // bin, and a flat triple (den near zero) keeps the bin centre.
        const double den = (double) at (j - 1) - 2.0 * height + (double) at (j + 1);
        const double delta = std::abs (den) > 1e-12 ? std::clamp (0.5 * ((double) at (j - 1) - (double) at (j + 1)) / den, -0.5, 0.5) : 0.0;
        const double f = (j + delta) * (double) binHz;
        // The band test runs on the interpolated frequency, so a peak near 40 or 3500 Hz can fall
        // out after the shift.
        if (f >= 40.0 && f <= 3500.0)
            found.push_back ({ f, height - mean });
    }
    return found;
}

TEST (KeyDetectorSpectrum, PeaksAreThoseOfThePlainScan)
{
    // Random floors with spikes set to their threshold (1.35 x local mean + 0.02) and one float step either
    // side of it: the decisions closest to the edge.
    juce::Random random (3);
    for (int spectrum = 0; spectrum < 20; ++spectrum)
    {
        Prepared p;
        auto& m = p.probe.fftBuffer();
        const float floor = spectrum % 2 == 0 ? 0.5f : 4.0f;
        for (int k = lo12k; k <= hi12k; ++k)
            m[(size_t) k] = floor * random.nextFloat();
        // Spikes are spaced 37 to 76 bins apart, each ringed by ±2 bins at 1 % of the floor so
        // that it passes the local-maximum test.
        for (int j = lo12k + 40; j <= hi12k - 40; j += 37 + random.nextInt (40))
        {
            for (int k = j - 2; k <= j + 2; ++k)
                m[(size_t) k] = 0.01f * floor;
            const int h = std::max (4, j / 24), first = std::max (lo12k, j - h), last = std::min (hi12k, j + h);
            double others = 0.0;
            for (int k = first; k <= last; ++k)
                others += k == j ? 0.0 : (double) m[(size_t) k];
            const double n = last - first + 1;
            // Solves spike = 1.35 × (others + spike) / n + 0.02 for spike: spike × (1 − 1.35 / n)
            // = 1.35 × others / n + 0.02, since the candidate is part of its own mean.
            auto spike = static_cast<float> ((1.35 * others / n + 0.02) / (1.0 - 1.35 / n));
            // The step is −1, 0 or +1 float ulp, which puts the spike just under, on, or just over
            // its threshold.
            const int step = random.nextInt (3) - 1;
            for (int i = 0; i < std::abs (step); ++i)
                spike = std::nextafter (spike, step > 0 ? 10.0f : 0.0f);
            m[(size_t) j] = spike;
        }

        const auto expected = plainPeaks (m, lo12k, hi12k, binHz12k);
        p.probe.pickPeaks (lo12k, hi12k, binHz12k);
        ASSERT_EQ (p.probe.peaks().size(), expected.size()) << "spectrum " << spectrum;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (p.probe.peaks()[i].frequency, expected[i].frequency) << "spectrum " << spectrum << ", peak " << i;
            EXPECT_EQ (p.probe.peaks()[i].salience, expected[i].salience) << "spectrum " << spectrum << ", peak " << i;
        }
    }
}

TEST (KeyDetectorSpectrum, APeakBetweenBinsIsPlacedByAParabola)
{
    Prepared p;
    auto& m = p.probe.fftBuffer();
    m[500] = 0.5f;
    m[501] = 1.0f;
    // The peak moves toward the larger right neighbour.
    m[502] = 0.75f; // den = 0.5 - 2 + 0.75 = -0.75; delta = 0.5 x (0.5 - 0.75) / -0.75 = 1/6
    p.probe.pickPeaks (lo12k, hi12k, binHz12k);
    ASSERT_EQ (p.probe.peaks().size(), 1u);
    EXPECT_NEAR (p.probe.peaks()[0].frequency, (501.0 + 1.0 / 6.0) * (double) binHz12k, 1e-6);
}

TEST (KeyDetectorSpectrum, MoreThan160PeaksKeepTheLowest)
{
    Prepared p;
    auto& m = p.probe.fftBuffer();
    // At least four bins on each side always separate spikes six bins apart from a neighbouring
    // spike, so each spike's mean is tiny and every one qualifies.
    for (int k = lo12k + 2; k <= hi12k - 2; k += 6) // about 390 spikes
        m[(size_t) k] = 1.0f;
    p.probe.pickPeaks (lo12k, hi12k, binHz12k);
    ASSERT_EQ ((int) p.probe.peaks().size(), KeyDetector::maxPeaksPerBlock);
    // The cap keeps scan order, so the last kept peak is the 160th spike: bin 29 + 954 = 983.
    EXPECT_NEAR (p.probe.peaks().front().frequency, (lo12k + 2) * (double) binHz12k, 1e-9);
    EXPECT_NEAR (p.probe.peaks().back().frequency, (lo12k + 2 + 6 * 159) * (double) binHz12k, 1e-9);
    // Capacity must already cover peakCapacity, so filling the list never grows it.
    EXPECT_GE (p.probe.peaks().capacity(), (size_t) KeyDetector::peakCapacity); // no reallocation happened
}

TEST (KeyDetectorSpectrum, HarmonicSuppression)
{
    struct Case
    {
        const char* name;
        std::vector<SpectralPeak> peaks;
        std::vector<double> saliences;
    };
    const Case cases[] = {
        // 700 Hz: 3.5 x 200 rounds to 4 and is too far; 1.75 x 400 rounds to 2, too far; 600 / 700 gives n = 1.
        { "200, 400, 600, 700", { { 200, 1 }, { 400, 1 }, { 600, 1 }, { 700, 1 } }, { 1, 0.6, 0.25, 1 } },
        { "weak fundamental", { { 200, 0.35 }, { 400, 1 } }, { 0.35, 1 } },
        { "fundamental just strong enough", { { 200, 0.36 }, { 400, 1 } }, { 0.36, 0.6 } },
        { "fifth and sixth harmonics", { { 100, 1 }, { 500, 1 }, { 600, 1 } }, { 1, 0.25, 0.25 } },
        { "seventh harmonic is left alone", { { 100, 1 }, { 700, 1 } }, { 1, 1 } },
        { "2.035 times is within 1.8 % per order", { { 100, 1 }, { 203.5, 1 } }, { 1, 0.6 } },
        { "2.04 times is not", { { 100, 1 }, { 204, 1 } }, { 1, 1 } },
        { "3.05 times is within", { { 100, 1 }, { 305, 1 } }, { 1, 0.25 } },
        // 900 Hz is 9 x 100 (no order) and 3 x 300, but 300 Hz was lowered to 0.25, below 0.35 x 1.
        { "a lowered salience is what later peaks see", { { 100, 1 }, { 300, 1 }, { 900, 1 } }, { 1, 0.25, 1 } },
    };
    for (const auto& c : cases)
    {
        Prepared p;
        // The cases show the rules: a second harmonic keeps 0.6 of its salience and the third to
        // sixth keep 0.25. The fundamental must exceed 0.35 × the harmonic's salience. A ratio may
        // miss its integer by 1.8 % per order: 2 × 0.018 = 0.036 admits 2.035 but not 2.04.
        p.probe.peaks() = c.peaks;
        // Saliences change in place and no peak is removed, so the count stays the same.
        p.probe.suppressHarmonics();
        ASSERT_EQ (p.probe.peaks().size(), c.saliences.size()) << c.name;
        for (size_t i = 0; i < c.saliences.size(); ++i)
            EXPECT_NEAR (p.probe.peaks()[i].salience, c.saliences[i], 1e-12) << c.name << ", peak " << i;
    }
}

TEST (KeyDetectorSpectrum, ChromaSharesAPeakBetweenNeighbouringSemitones)
{
    struct Bin
    {
        int pc;
        double value;
    };
    struct Case
    {
        const char* name;
        double frequency;
        std::vector<Bin> chroma;
        std::vector<Bin> bass;
    };
    const Case cases[] = {
        { "exactly 440 Hz", 440.0, { { 9, 1.0 } }, {} },
        { "midi 69.25", hzOfMidi (69.25), { { 9, 0.854 }, { 10, 0.146 } }, {} },
        { "midi 68.75", hzOfMidi (68.75), { { 9, 0.854 }, { 8, 0.146 } }, {} },
        { "E6 is treble", 1318.5, { { 4, 0.55 } }, {} },
        { "150 Hz is bass too", hzOfMidi (50.0), { { 2, 1.0 } }, { { 2, 1.0 } } }, // D3, about 147 Hz
        { "300 Hz is not bass", hzOfMidi (62.0), { { 2, 1.0 } }, {} },
        { "a low peak below C wraps to B", hzOfMidi (35.0), { { 11, 1.0 } }, { { 11, 1.0 } } },
    };
    for (const auto& c : cases)
    {
        Prepared p;
        p.probe.peaks() = { { c.frequency, 1.0 } };
        PitchClassProfile chroma {}, bass {};
        double deviationSum = 0.0, salienceSum = 0.0;
        p.probe.foldPeaksIntoChroma (chroma, bass, deviationSum, salienceSum);

        PitchClassProfile expectedChroma {}, expectedBass {};
        for (auto b : c.chroma)
            expectedChroma[(size_t) b.pc] = b.value;
        for (auto b : c.bass)
            expectedBass[(size_t) b.pc] = b.value;
        for (size_t k = 0; k < 12; ++k)
        {
            EXPECT_NEAR (chroma[k], expectedChroma[k], 1e-3) << c.name << ", chroma bin " << k;
            EXPECT_NEAR (bass[k], expectedBass[k], 1e-3) << c.name << ", bass bin " << k;
        }
        // salienceSum takes the peak's full salience even when the chroma bins receive less, as
        // with E6 at 0.55.
        EXPECT_EQ (salienceSum, 1.0) << c.name;
    }
}

TEST (KeyDetectorSpectrum, ChromaAppliesTheTuningOffset)
{
    Prepared p;
    // The offset is subtracted before folding, so a peak at MIDI 69.25 lands exactly on A and
    // deviates by nothing.
    p.probe.tuningCents() = 25.0; // the input is a quarter semitone sharp
    p.probe.peaks() = { { hzOfMidi (69.25), 1.0 } };
    PitchClassProfile chroma {}, bass {};
    double deviationSum = 0.0, salienceSum = 0.0;
    p.probe.foldPeaksIntoChroma (chroma, bass, deviationSum, salienceSum);
    EXPECT_NEAR (chroma[9], 1.0, 1e-9);
    EXPECT_NEAR (deviationSum, 0.0, 1e-6);
}

TEST (KeyDetectorSpectrum, TuningFollowsByAtMostTwoCentsPerBlock)
{
    struct Case
    {
        const char* name;
        double centsAboveOffset; // where the peaks lie, relative to the current tuning offset
        double startCents;
        double expectedCents;
    };
    // The offset moves by 5 % of the salience-weighted deviation, with a step of at most 2 cents
    // and a ceiling of 50 cents. For example, 20 gives 1 and 45 gives 2.25, capped to 2; 49 + 2 is
    // limited to 50.
    const Case cases[] = {
        { "20 cents sharp", 20.0, 0.0, 1.0 },
        { "45 cents sharp: the step limit", 45.0, 0.0, 2.0 },
        { "30 cents flat", -30.0, 0.0, -1.5 },
        { "at the upper limit", 45.0, 49.0, 50.0 },
        { "in tune with the current offset", 0.0, 10.0, 10.0 },
    };
    for (const auto& c : cases)
    {
        Prepared p;
        p.probe.tuningCents() = c.startCents;
        // Peaks on several notes with different saliences, all off by the same amount.
        const double off = (c.startCents + c.centsAboveOffset) / 100.0;
        // Unequal saliences check that weighting leaves a common deviation unchanged.
        p.probe.peaks() = { { hzOfMidi (57.0 + off), 2.0 }, { hzOfMidi (64.0 + off), 1.0 }, { hzOfMidi (72.0 + off), 0.5 } };
        PitchClassProfile chroma {}, bass {};
        double deviationSum = 0.0, salienceSum = 0.0;
        p.probe.foldPeaksIntoChroma (chroma, bass, deviationSum, salienceSum);
        p.probe.followTuning (deviationSum, salienceSum);
        EXPECT_NEAR (p.probe.tuningCents(), c.expectedCents, 1e-9) << c.name;
    }
}

TEST (KeyDetectorSpectrum, ASharpToneMovesTheTuningBlockByBlock)
{
    // A 20-cent-sharp A3 with harmonics, straight into the ring: every active block steps by +1 cent at most.
    Prepared p;
    // 220 × 2^(0.2 / 12) ≈ 222.55 Hz, which is A3 twenty cents sharp.
    fillRing (p.probe, crvtest::harmonicTone (220.0 * std::pow (2.0, 0.2 / 12.0), 12000.0, 1.0, 6, 0.3f));
    double previous = 0.0;
    for (int block = 0; block < 5; ++block)
    {
        // The ring is not refilled, so every block sees the same tone. The first step is 5 % of 20
        // = 1 cent; later steps shrink as the offset approaches the tone.
        p.probe.analyseBlock();
        const double step = p.probe.tuningCents() - previous;
        EXPECT_GT (step, 0.5) << "block " << block;
        EXPECT_LE (step, 1.0 + 1e-9) << "block " << block;
        previous = p.probe.tuningCents();
    }
}
} // namespace
