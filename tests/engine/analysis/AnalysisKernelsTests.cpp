/*
 * Checks each kernel form (plain, SSE2 and AVX2, each only where the machine has it) against a
 * direct loop written in the test. Sums must match the loop bit for bit, so each form has to add
 * its terms in the same order and precision. Output buffers are pre-filled with -1 and sized so
 * that writes outside the requested range would show. For logOnePlus the plain form is measured
 * against the double log1p, and every other form must equal the plain result.
 */
#include "engine/analysis/AnalysisKernels.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Each test skips any form here that kernelFormAvailable rejects on the running machine.
const crv::KernelForm allForms[] = { crv::KernelForm::plain, crv::KernelForm::sse2, crv::KernelForm::avx2 };

// Values are uniform in -0.5..0.5, scaled by 10 to a power from -5 to 1 because nextInt(7) - 5
// ranges over -5..1; the fixed seeds make each test repeatable.
std::vector<float> randomFloats (size_t count, juce::Random& random)
{
    std::vector<float> v (count);
    for (auto& x : v) // a wide spread of magnitudes, so that the order of the additions shows in the sums
        x = (random.nextFloat() - 0.5f) * std::pow (10.0f, static_cast<float> (random.nextInt (7) - 5));
    return v;
}

TEST (AnalysisKernels, PlainAndSse2FormsAreAlwaysAvailableOnX64)
{
    EXPECT_TRUE (crv::kernelFormAvailable (crv::KernelForm::plain));
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_TRUE (crv::kernelFormAvailable (crv::KernelForm::sse2));
#endif
    // Whatever bestKernelForm picks must itself be usable.
    EXPECT_TRUE (crv::kernelFormAvailable (crv::bestKernelForm()));
}

TEST (AnalysisKernels, SquaredDifferencesEqualTheirDefinitionInEveryForm)
{
    juce::Random random (11);
    for (int maxLag : { 1, 2, 17, 33, 158, 172, 254 })
    {
        // The input holds the window plus the largest lag, then kernelPadding and one more sample
        // of slack beyond what the reference loop reads.
        const auto x = randomFloats (static_cast<size_t> (crv::squaredDifferenceWindow + maxLag + crv::kernelPadding + 1), random);
        std::vector<double> expected (static_cast<size_t> (maxLag + 1), 0.0);
        for (int lag = 1; lag <= maxLag; ++lag)
        {
            double sum = 0.0;
            // The reference sums from the last window position down to the first, squaring in
            // float and accumulating in double; exact equality means every form must follow that
            // order and that precision.
            for (int j = crv::squaredDifferenceWindow - 1; j >= 0; --j)
            {
                const float diff = x[static_cast<size_t> (j)] - x[static_cast<size_t> (j + lag)];
                sum += static_cast<double> (diff * diff);
            }
            expected[static_cast<size_t> (lag)] = sum;
        }
        for (auto form : allForms)
        {
            if (! crv::kernelFormAvailable (form))
                continue;
            // Only lags 1 to maxLag are compared; lag 0 and the padded tail may hold anything.
            std::vector<double> sums (static_cast<size_t> (maxLag + crv::kernelPadding + 1), -1.0);
            crv::sumSquaredDifferences (form, x.data(), maxLag, sums.data());
            for (int lag = 1; lag <= maxLag; ++lag)
                ASSERT_EQ (sums[static_cast<size_t> (lag)], expected[static_cast<size_t> (lag)])
                    << "form " << static_cast<int> (form) << ", " << maxLag << " lags, lag " << lag;
        }
    }
}

TEST (AnalysisKernels, MelodyDifferencesEqualTheirDefinitionInEveryForm)
{
    juce::Random random (23);
    // Range lengths fall on both sides of multiples of 4 and 8, and some ranges start past lag 1,
    // so counts that do and do not divide evenly are both tried.
    const std::pair<int, int> lagRanges[] = { { 1, 1 },  { 1, 3 },  { 1, 4 },   { 1, 7 },    { 1, 8 },    { 1, 11 },
                                              { 1, 31 }, { 1, 32 }, { 1, 36 },  { 1, 114 },  { 1, 171 },  { 1, 255 },
                                              { 5, 40 }, { 33, 64 }, { 33, 66 }, { 97, 171 }, { 200, 255 } };
    for (auto [firstLag, lastLag] : lagRanges)
    {
        // Exactly the samples the kernel may read, and sentinels around the lags it writes: nothing is read or
        // written past them (the sanitizer builds check the reads).
        const auto x = randomFloats (static_cast<size_t> (crv::melodyDifferenceWindow + lastLag), random);
        for (auto form : allForms)
        {
            if (! crv::kernelFormAvailable (form))
                continue;
            // lastLag + 2 entries: index firstLag - 1 and index lastLag + 1 are sentinels that
            // must keep their -1.
            std::vector<double> sums (static_cast<size_t> (lastLag + 2), -1.0);
            crv::sumMelodyDifferences (form, x.data(), firstLag, lastLag, sums.data());
            for (int lag = firstLag; lag <= lastLag; ++lag)
            {
                double expected = 0.0;
                for (int i = 0; i < crv::melodyDifferenceWindow; ++i)
                {
                    // Unlike the squared-difference test, the difference is widened to double
                    // before squaring, and the sum runs from the first sample up.
                    const auto diff = static_cast<double> (x[static_cast<size_t> (i)] - x[static_cast<size_t> (i + lag)]);
                    expected += diff * diff;
                }
                ASSERT_EQ (sums[static_cast<size_t> (lag)], expected)
                    << "form " << static_cast<int> (form) << ", lags " << firstLag << ".." << lastLag << ", lag " << lag;
            }
            EXPECT_EQ (sums[static_cast<size_t> (firstLag - 1)], -1.0) << "form " << static_cast<int> (form) << ", lags " << firstLag << ".." << lastLag;
            EXPECT_EQ (sums.back(), -1.0) << "form " << static_cast<int> (form) << ", lags " << firstLag << ".." << lastLag;
        }
    }
}

TEST (AnalysisKernels, LogOnePlusIsTheRoundedLog1pInEveryForm)
{
    // Values from subnormal to huge, a spread of magnitudes within each decade, exact powers of two around
    // the points where the formula changes (2^-20, sqrt 2 - 1), zero and the values that are left alone.
    juce::Random random (31);
    std::vector<float> values { 0.0f, 0x1p-20f, std::nextafter (0x1p-20f, 0.0f), 0.41421354f, 0.41421357f, 1.0f,
                                std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
                                std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    // Decade -40 lies below the smallest normal float, and the top of decade 38 passes the largest
    // float into infinity; with the ten fixed values this gives 158010 inputs.
    for (int decade = -40; decade <= 38; ++decade)
        for (int i = 0; i < 2000; ++i)
            values.push_back (std::pow (10.0f, static_cast<float> (decade) + random.nextFloat()));

    std::vector<float> plain = values;
    crv::logOnePlus (crv::KernelForm::plain, plain.data(), static_cast<int> (plain.size()));
    int differences = 0;
    for (size_t k = 0; k < values.size(); ++k)
    {
        const float expected = static_cast<float> (std::log1p (static_cast<double> (values[k])));
        if (! std::isfinite (expected))
        {
            // Infinity must stay infinity and NaN must stay NaN.
            EXPECT_TRUE (plain[k] == expected || (std::isnan (plain[k]) && std::isnan (expected))) << values[k];
            continue;
        }
        // One float step at most from the correctly rounded value, and that only rarely.
        ASSERT_LE (std::abs (plain[k] - expected), std::abs (std::nextafter (expected, HUGE_VALF) - expected))
            << "log1p of " << values[k];
        differences += plain[k] != expected ? 1 : 0;
    }
    // 158010 / 10000 allows at most 15 values one float step away from the rounded log1p.
    EXPECT_LE (differences, static_cast<int> (values.size()) / 10000);

    for (auto form : allForms)
    {
        if (! crv::kernelFormAvailable (form))
            continue;
        // Counts below and above 4, and 63, try partial runs. Values past count must come back
        // untouched, which the comparison below also checks.
        for (int count : { 0, 1, 3, 4, 5, 63, static_cast<int> (values.size()) })
        {
            std::vector<float> got = values;
            crv::logOnePlus (form, got.data(), count);
            for (size_t k = 0; k < values.size(); ++k)
            {
                const float want = k < static_cast<size_t> (count) ? plain[k] : values[k];
                ASSERT_TRUE (got[k] == want || (std::isnan (got[k]) && std::isnan (want)))
                    << "form " << static_cast<int> (form) << ", " << count << " values, log1p of " << values[k];
            }
        }
    }
}

TEST (AnalysisKernels, CorrelationsEqualTheirDefinitionInEveryForm)
{
    juce::Random random (5);
    struct Case
    {
        int candidates, terms;
    };
    const Case cases[] = { { 1, 1 }, { 5, 9 }, { 8, 33 }, { 17, 51 }, { 81, 101 }, { 161, 201 } };
    for (const auto& c : cases)
    {
        // Candidate k reads samples k, k + 2, … up to k + 2(terms - 1). For 5 candidates and 9
        // terms, the last candidate reaches index 20, and the buffer adds kernelPadding on top.
        const auto length = static_cast<size_t> (c.candidates + crv::kernelPadding + 2 * c.terms);
        std::vector<double> samples (length), squares (length), reference (static_cast<size_t> (c.terms));
        const auto sampleFloats = randomFloats (length, random);
        const auto referenceFloats = randomFloats (reference.size(), random);
        for (size_t i = 0; i < length; ++i)
        {
            samples[i] = static_cast<double> (sampleFloats[i]);
            squares[i] = samples[i] * samples[i];
        }
        for (size_t t = 0; t < reference.size(); ++t)
            reference[t] = static_cast<double> (referenceFloats[t]);

        for (auto form : allForms)
        {
            if (! crv::kernelFormAvailable (form))
                continue;
            // Outputs have kernelPadding spare entries; only the first candidates entries are
            // compared.
            std::vector<double> cross (static_cast<size_t> (c.candidates + crv::kernelPadding)), energy (cross.size());
            crv::correlateCandidates (form, samples.data(), squares.data(), reference.data(), c.terms, c.candidates,
                                      cross.data(), energy.data());
            for (int k = 0; k < c.candidates; ++k)
            {
                double expectedCross = 0.0, expectedEnergy = 0.0;
                for (int t = 0; t < c.terms; ++t)
                {
                    // Terms step by two samples with t rising, and the energy adds the precomputed
                    // squares at the same positions.
                    expectedCross += samples[static_cast<size_t> (k + 2 * t)] * reference[static_cast<size_t> (t)];
                    expectedEnergy += squares[static_cast<size_t> (k + 2 * t)];
                }
                ASSERT_EQ (cross[static_cast<size_t> (k)], expectedCross) << "form " << static_cast<int> (form) << ", candidate " << k;
                ASSERT_EQ (energy[static_cast<size_t> (k)], expectedEnergy) << "form " << static_cast<int> (form) << ", candidate " << k;
            }
        }
    }
}
} // namespace
