/*
 * Provides the analysis's inner loops, each in plain C++, SSE2 and, on GCC or Clang, AVX2 forms,
 * reached through entry points that take a KernelForm. The loops sum squared differences over a
 * run of lags, replace floats in place by log (1 + a), and correlate a reference against
 * candidates read every second sample while summing their energy. bestKernelForm picks the widest
 * form that the build and the processor allow, once per process. Vector forms widen to double at
 * the same step as the plain ones and add each output's terms in the same order. Blocked loops
 * write whole blocks, so buffers must reach the end of the last block.
 */
#include "engine/analysis/AnalysisKernels.h"

#include <algorithm>
#include <cmath>

// SSE2 is part of every x86-64 processor. AVX2 forms are built, as functions of their own, only where the
// compiler can target one function at a time (GCC, Clang); the processor is asked at run time.
#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define CRV_KERNELS_SSE2 1
#else
 #define CRV_KERNELS_SSE2 0
#endif

#if CRV_KERNELS_SSE2 && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 // This only says the AVX2 functions are compiled; whether they may run is asked of the processor
 // in kernelFormAvailable.
 #define CRV_KERNELS_AVX2 1
 #define CRV_TARGET_AVX2 __attribute__ ((target ("avx2")))
#else
 #define CRV_KERNELS_AVX2 0
#endif

namespace crv
{
namespace
{
// Lags or candidates per block in the plain forms; each block writes all eight outputs, even past
// the last one asked for.
constexpr int plainBlock = 8;

void sumSquaredDifferencesPlain (const float* x, int maxLag, double* sums) noexcept
{
    // Blocks start at lags 1, 9, 17 and so on: maxLag 10 fills sums[1] to sums[16] and reads x up
    // to index squaredDifferenceWindow - 1 + 16, so both buffers must cover the rounded-up block.
    for (int firstLag = 1; firstLag <= maxLag; firstLag += plainBlock)
    {
        double s[plainBlock] = {};
        // Down from the last window position to the first; every form of this kernel adds a lag's
        // terms in this order.
        for (int j = squaredDifferenceWindow - 1; j >= 0; --j)
        {
            const float current = x[j];
            const float* earlier = x + j + firstLag;
            for (int k = 0; k < plainBlock; ++k)
            {
                const float diff = current - earlier[k];
                // The square is taken in float and only the running sum is in double, as in the
                // SSE2 and AVX2 forms.
                s[k] += static_cast<double> (diff * diff);
            }
        }
        std::copy (s, s + plainBlock, sums + firstLag);
    }
}

// Four lags at a time while four remain, then one by one.
void sumMelodyDifferencesPlain (const float* x, int firstLag, int lastLag, double* sums) noexcept
{
    int lag = firstLag;
    // With firstLag 5 and lastLag 14 the quads cover 5 to 8 and 9 to 12, and the loop below does
    // 13 and 14; nothing past lastLag is written.
    for (; lag + 3 <= lastLag; lag += 4)
    {
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (int i = 0; i < melodyDifferenceWindow; ++i)
        {
            const float current = x[i];
            // Here the difference is in float but the square is in double, unlike the
            // squared-difference kernel above.
            const auto d0 = static_cast<double> (current - x[i + lag]);
            const auto d1 = static_cast<double> (current - x[i + lag + 1]);
            const auto d2 = static_cast<double> (current - x[i + lag + 2]);
            const auto d3 = static_cast<double> (current - x[i + lag + 3]);
            s0 += d0 * d0;
            s1 += d1 * d1;
            s2 += d2 * d2;
            s3 += d3 * d3;
        }
        sums[lag] = s0;
        sums[lag + 1] = s1;
        sums[lag + 2] = s2;
        sums[lag + 3] = s3;
    }
    for (; lag <= lastLag; ++lag)
    {
        double s = 0.0;
        for (int i = 0; i < melodyDifferenceWindow; ++i)
        {
            const auto d = static_cast<double> (x[i] - x[i + lag]);
            s += d * d;
        }
        sums[lag] = s;
    }
}

// log1p (a) for a >= 0 in double precision. Tiny values take the series a - a^2 / 2 + a^3 / 3; the others
// split 1 + a (exact for a >= 2^-20 in float) into 2^e x f with f in [sqrt (1/2), sqrt (2)), then
// log (f) = 2 atanh (s) with s = (f - 1) / (f + 1), |s| < 0.172, by its series up to s^25, and
// log (1 + a) = e ln 2 + log (f) with ln 2 in two parts.
constexpr double logSeriesBelow = 0x1p-20;
constexpr double third = 1.0 / 3.0;
constexpr double sqrtHalfUpper = 1.4142135623730951; // f above this is halved
constexpr double ln2High = 6.93147180369123816490e-01; // its last bits zero: e x ln2High is exact
constexpr double ln2Low = 1.90821492927058770002e-10;
// 2 / (2n + 1) for n = 1 to 12: the coefficients of 2 atanh (s) after its leading 2s, up to s^25.
constexpr double atanhSeries[] = { 2.0 / 3.0,  2.0 / 5.0,  2.0 / 7.0,  2.0 / 9.0,  2.0 / 11.0, 2.0 / 13.0,
                                   2.0 / 15.0, 2.0 / 17.0, 2.0 / 19.0, 2.0 / 21.0, 2.0 / 23.0, 2.0 / 25.0 };
constexpr int atanhTerms = 12;

double logOnePlusPlain (double a) noexcept
{
    // Below 2^-20 three terms are enough: the next, a^4 / 4, is under 2^-62 times a.
    if (a < logSeriesBelow)
        return (a - (0.5 * a) * a) + ((a * a) * a) * third;
    const double u = 1.0 + a;
    int exponent = 0;
    // frexp gives u = m x 2^exponent with m in [0.5, 1); doubling m gives f in [1, 2) with e =
    // exponent - 1. For a = 3: u = 4, m = 0.5, exponent 3, so f = 1, e = 2, s = 0 and the result
    // is 2 ln 2.
    double f = 2.0 * std::frexp (u, &exponent); // [1, 2)
    double e = exponent - 1;
    // Moving f above sqrt 2 down an octave keeps |s| small: a = 0.5 gives f = 1.5, halved to 0.75
    // with e = 1, so s = -1/7.
    if (f > sqrtHalfUpper)
    {
        f *= 0.5;
        e += 1.0;
    }
    const double s = (f - 1.0) / (f + 1.0);
    const double z = s * s;
    double series = atanhSeries[atanhTerms - 1];
    // Horner evaluation from the s^25 coefficient down to 2/3.
    for (int i = atanhTerms - 2; i >= 0; --i)
        series = series * z + atanhSeries[i];
    const double logF = (s + s) + (s * z) * series;
    // The small parts, log f and e x ln2Low, are added together first so they are not lost against
    // the larger e x ln2High.
    return e * ln2High + (logF + e * ln2Low);
}

void logOnePlusPlain (float* values, int first, int end) noexcept
{
    for (int k = first; k < end; ++k)
    {
        const auto a = static_cast<double> (values[k]);
        // Infinity and NaN stay in place; finite values become log1p computed in double and
        // rounded to float.
        if (std::isfinite (a))
            values[k] = static_cast<float> (logOnePlusPlain (a));
    }
}

// For each candidate c, cross[c] sums samples[c + 2t] x reference[t] and energy[c] sums squares[c
// + 2t] over t below terms. Outputs are written in blocks of eight, so candidates = 10 fills cross
// and energy up to index 15 and reads samples up to index 15 + 2 (terms - 1).
void correlateCandidatesPlain (const double* samples, const double* squares, const double* reference, int terms,
                               int candidates, double* cross, double* energy) noexcept
{
    for (int first = 0; first < candidates; first += plainBlock)
    {
        double c[plainBlock] = {}, e[plainBlock] = {};
        for (int t = 0; t < terms; ++t)
        {
            const double r = reference[t];
            const double* s = samples + first + 2 * t;
            const double* q = squares + first + 2 * t;
            for (int k = 0; k < plainBlock; ++k)
            {
                c[k] += s[k] * r;
                e[k] += q[k];
            }
        }
        std::copy (c, c + plainBlock, cross + first);
        std::copy (e, e + plainBlock, energy + first);
    }
}

#if CRV_KERNELS_SSE2
// Sixteen lags at a time: eight two-lane accumulators keep the adders busy.
void sumSquaredDifferencesSse2 (const float* x, int maxLag, double* sums) noexcept
{
    // Blocks of sixteen lags from 1: maxLag 10 writes sums[1] to sums[16], maxLag 20 up to
    // sums[32].
    for (int firstLag = 1; firstLag <= maxLag; firstLag += 16)
    {
        __m128d s[8];
        for (auto& v : s)
            v = _mm_setzero_pd();
        for (int j = squaredDifferenceWindow - 1; j >= 0; --j)
        {
            const __m128 current = _mm_set1_ps (x[j]);
            const float* earlier = x + j + firstLag;
            for (int g = 0; g < 4; ++g)
            {
                const __m128 diff = _mm_sub_ps (current, _mm_loadu_ps (earlier + 4 * g));
                const __m128 squares = _mm_mul_ps (diff, diff);
                // _mm_cvtps_pd widens the lower two squares (lags 4g and 4g + 1 of the block);
                // movehl brings the upper two down for lags 4g + 2 and 4g + 3, which is why
                // accumulator 2g + 1 is stored two lags after 2g.
                s[2 * g] = _mm_add_pd (s[2 * g], _mm_cvtps_pd (squares));
                s[2 * g + 1] = _mm_add_pd (s[2 * g + 1], _mm_cvtps_pd (_mm_movehl_ps (squares, squares)));
            }
        }
        for (int g = 0; g < 8; ++g)
            _mm_storeu_pd (sums + firstLag + 2 * g, s[g]);
    }
}

// Eight lags at a time in four two-lane accumulators; the last few lags in the plain form.
void sumMelodyDifferencesSse2 (const float* x, int firstLag, int lastLag, double* sums) noexcept
{
    // firstLag advances in place, so the plain call below starts at the first lag not yet done:
    // lags 5 to 14 give one block 5 to 12 and leave 13 and 14 to it.
    for (; firstLag + 7 <= lastLag; firstLag += 8)
    {
        __m128d s[4];
        for (auto& v : s)
            v = _mm_setzero_pd();
        for (int i = 0; i < melodyDifferenceWindow; ++i)
        {
            const __m128 current = _mm_set1_ps (x[i]);
            const float* later = x + i + firstLag;
            for (int g = 0; g < 2; ++g)
            {
                const __m128 diff = _mm_sub_ps (current, _mm_loadu_ps (later + 4 * g));
                // Each difference is widened to double before squaring, as in the plain form.
                const __m128d low = _mm_cvtps_pd (diff), high = _mm_cvtps_pd (_mm_movehl_ps (diff, diff));
                s[2 * g] = _mm_add_pd (s[2 * g], _mm_mul_pd (low, low));
                s[2 * g + 1] = _mm_add_pd (s[2 * g + 1], _mm_mul_pd (high, high));
            }
        }
        for (int g = 0; g < 4; ++g)
            _mm_storeu_pd (sums + firstLag + 2 * g, s[g]);
    }
    sumMelodyDifferencesPlain (x, firstLag, lastLag, sums);
}

void correlateCandidatesSse2 (const double* samples, const double* squares, const double* reference, int terms,
                              int candidates, double* cross, double* energy) noexcept
{
    // Eight candidates per block, two per accumulator; candidates = 10 writes cross and energy up
    // to index 15.
    for (int first = 0; first < candidates; first += 8)
    {
        __m128d c[4], e[4];
        for (int g = 0; g < 4; ++g)
            c[g] = e[g] = _mm_setzero_pd();
        for (int t = 0; t < terms; ++t)
        {
            const __m128d r = _mm_set1_pd (reference[t]);
            const double* s = samples + first + 2 * t;
            const double* q = squares + first + 2 * t;
            for (int g = 0; g < 4; ++g)
            {
                c[g] = _mm_add_pd (c[g], _mm_mul_pd (_mm_loadu_pd (s + 2 * g), r));
                e[g] = _mm_add_pd (e[g], _mm_loadu_pd (q + 2 * g));
            }
        }
        for (int g = 0; g < 4; ++g)
        {
            _mm_storeu_pd (cross + first + 2 * g, c[g]);
            _mm_storeu_pd (energy + first + 2 * g, e[g]);
        }
    }
}
#endif

#if CRV_KERNELS_AVX2
// Thirty-two lags at a time in eight four-lane accumulators.
CRV_TARGET_AVX2 void sumSquaredDifferencesAvx2 (const float* x, int maxLag, double* sums) noexcept
{
    // Blocks of thirty-two lags: maxLag 10 writes sums[1] through sums[32].
    for (int firstLag = 1; firstLag <= maxLag; firstLag += 32)
    {
        __m256d s[8];
        for (auto& v : s)
            v = _mm256_setzero_pd();
        for (int j = squaredDifferenceWindow - 1; j >= 0; --j)
        {
            const __m256 current = _mm256_set1_ps (x[j]);
            const float* earlier = x + j + firstLag;
            for (int g = 0; g < 4; ++g)
            {
                const __m256 diff = _mm256_sub_ps (current, _mm256_loadu_ps (earlier + 8 * g));
                const __m256 squares = _mm256_mul_ps (diff, diff);
                // The lower 128 bits hold lags 8g to 8g + 3 and the upper 128 bits lags 8g + 4 to
                // 8g + 7, stored four lags apart.
                s[2 * g] = _mm256_add_pd (s[2 * g], _mm256_cvtps_pd (_mm256_castps256_ps128 (squares)));
                s[2 * g + 1] = _mm256_add_pd (s[2 * g + 1], _mm256_cvtps_pd (_mm256_extractf128_ps (squares, 1)));
            }
        }
        for (int g = 0; g < 8; ++g)
            _mm256_storeu_pd (sums + firstLag + 4 * g, s[g]);
    }
}

// Thirty-two lags at a time in eight four-lane accumulators, then four at a time; the last few in the plain form.
CRV_TARGET_AVX2 void sumMelodyDifferencesAvx2 (const float* x, int firstLag, int lastLag, double* sums) noexcept
{
    // Lags 5 to 44 take one block 5 to 36, then the four-lag loop does 37 to 44 and the plain call
    // finds nothing left.
    for (; firstLag + 31 <= lastLag; firstLag += 32)
    {
        __m256d s[8];
        for (auto& v : s)
            v = _mm256_setzero_pd();
        for (int i = 0; i < melodyDifferenceWindow; ++i)
        {
            const __m256 current = _mm256_set1_ps (x[i]);
            const float* later = x + i + firstLag;
            for (int g = 0; g < 4; ++g)
            {
                const __m256 diff = _mm256_sub_ps (current, _mm256_loadu_ps (later + 8 * g));
                const __m256d low = _mm256_cvtps_pd (_mm256_castps256_ps128 (diff));
                const __m256d high = _mm256_cvtps_pd (_mm256_extractf128_ps (diff, 1));
                s[2 * g] = _mm256_add_pd (s[2 * g], _mm256_mul_pd (low, low));
                s[2 * g + 1] = _mm256_add_pd (s[2 * g + 1], _mm256_mul_pd (high, high));
            }
        }
        for (int g = 0; g < 8; ++g)
            _mm256_storeu_pd (sums + firstLag + 4 * g, s[g]);
    }
    for (; firstLag + 3 <= lastLag; firstLag += 4)
    {
        __m256d s = _mm256_setzero_pd();
        for (int i = 0; i < melodyDifferenceWindow; ++i)
        {
            const __m128 diff = _mm_sub_ps (_mm_set1_ps (x[i]), _mm_loadu_ps (x + i + firstLag));
            const __m256d wide = _mm256_cvtps_pd (diff);
            s = _mm256_add_pd (s, _mm256_mul_pd (wide, wide));
        }
        _mm256_storeu_pd (sums + firstLag, s);
    }
    sumMelodyDifferencesPlain (x, firstLag, lastLag, sums);
}

// Four values at a time by the plain form's operations in the same order; the last few in the plain form.
CRV_TARGET_AVX2 void logOnePlusAvx2 (float* values, int count) noexcept
{
    const __m256d one = _mm256_set1_pd (1.0), half = _mm256_set1_pd (0.5);
    // These bit patterns rebuild frexp by integer operations on the doubles, with no library call
    // per lane.
    const __m256i mantissaBits = _mm256_set1_epi64x (0x000FFFFFFFFFFFFFLL);
    const __m256i exponentOfOne = _mm256_set1_epi64x (0x3FF0000000000000LL);
    const __m256i twoTo52Bits = _mm256_set1_epi64x (0x4330000000000000LL);
    const __m256d twoTo52PlusBias = _mm256_set1_pd (4503599627370496.0 + 1023.0);
    const __m256d infinity = _mm256_set1_pd (HUGE_VAL);
    int k = 0;
    for (; k + 4 <= count; k += 4)
    {
        const __m256d a = _mm256_cvtps_pd (_mm_loadu_ps (values + k));

        const __m256d tiny = _mm256_add_pd (_mm256_sub_pd (a, _mm256_mul_pd (_mm256_mul_pd (half, a), a)),
                                            _mm256_mul_pd (_mm256_mul_pd (_mm256_mul_pd (a, a), a), _mm256_set1_pd (third)));

        const __m256d u = _mm256_add_pd (one, a);
        const __m256i bits = _mm256_castpd_si256 (u);
        // Keeping u's mantissa and giving it the exponent of 1.0 yields f in [1, 2), as 2 x frexp
        // does in the plain form; u = 1 + a is a positive normal number for a >= 0.
        __m256d f = _mm256_castsi256_pd (_mm256_or_si256 (_mm256_and_si256 (bits, mantissaBits), exponentOfOne));
        // The biased exponent, shifted down and ORed into the mantissa of 2^52, reads as 2^52 +
        // biased exponent; subtracting 2^52 + 1023 leaves the unbiased exponent as a double. For u
        // = 4 the biased 1025 gives e = 2.
        __m256d e = _mm256_sub_pd (_mm256_castsi256_pd (_mm256_or_si256 (_mm256_srli_epi64 (bits, 52), twoTo52Bits)),
                                   twoTo52PlusBias);
        // The compare sets all bits in lanes where f > sqrt 2; those lanes halve f, and ANDing the
        // mask with 1.0 adds exactly 1 to their e.
        const __m256d upper = _mm256_cmp_pd (f, _mm256_set1_pd (sqrtHalfUpper), _CMP_GT_OQ);
        f = _mm256_blendv_pd (f, _mm256_mul_pd (f, half), upper);
        e = _mm256_add_pd (e, _mm256_and_pd (upper, one));

        const __m256d s = _mm256_div_pd (_mm256_sub_pd (f, one), _mm256_add_pd (f, one));
        const __m256d z = _mm256_mul_pd (s, s);
        __m256d series = _mm256_set1_pd (atanhSeries[atanhTerms - 1]);
        for (int i = atanhTerms - 2; i >= 0; --i)
            series = _mm256_add_pd (_mm256_mul_pd (series, z), _mm256_set1_pd (atanhSeries[i]));
        const __m256d logF = _mm256_add_pd (_mm256_add_pd (s, s), _mm256_mul_pd (_mm256_mul_pd (s, z), series));
        const __m256d general = _mm256_add_pd (_mm256_mul_pd (e, _mm256_set1_pd (ln2High)),
                                               _mm256_add_pd (logF, _mm256_mul_pd (e, _mm256_set1_pd (ln2Low))));

        // Both results are computed for every lane and the compare picks one, in place of the
        // plain form's branch at 2^-20.
        __m256d result = _mm256_blendv_pd (general, tiny, _mm256_cmp_pd (a, _mm256_set1_pd (logSeriesBelow), _CMP_LT_OQ));
        // Infinity and NaN stay as they are (|a| < infinity fails for both).
        result = _mm256_blendv_pd (a, result, _mm256_cmp_pd (a, infinity, _CMP_LT_OQ));
        // Narrowing back to float, as the plain form's static_cast does.
        _mm_storeu_ps (values + k, _mm256_cvtpd_ps (result));
    }
    // The last zero to three values: count = 10 does 0 to 7 above and 8 and 9 here.
    logOnePlusPlain (values, k, count);
}

CRV_TARGET_AVX2 void correlateCandidatesAvx2 (const double* samples, const double* squares, const double* reference,
                                              int terms, int candidates, double* cross, double* energy) noexcept
{
    // Sixteen candidates per block in four four-lane accumulators; candidates = 20 fills outputs
    // up to index 31.
    for (int first = 0; first < candidates; first += 16)
    {
        __m256d c[4], e[4];
        for (int g = 0; g < 4; ++g)
            c[g] = e[g] = _mm256_setzero_pd();
        for (int t = 0; t < terms; ++t)
        {
            const __m256d r = _mm256_set1_pd (reference[t]);
            const double* s = samples + first + 2 * t;
            const double* q = squares + first + 2 * t;
            for (int g = 0; g < 4; ++g)
            {
                c[g] = _mm256_add_pd (c[g], _mm256_mul_pd (_mm256_loadu_pd (s + 4 * g), r));
                e[g] = _mm256_add_pd (e[g], _mm256_loadu_pd (q + 4 * g));
            }
        }
        for (int g = 0; g < 4; ++g)
        {
            _mm256_storeu_pd (cross + first + 4 * g, c[g]);
            _mm256_storeu_pd (energy + first + 4 * g, e[g]);
        }
    }
}
#endif
} // namespace

bool kernelFormAvailable (KernelForm form) noexcept
{
    // plain always runs; sse2 only when this file was built with SSE2; avx2 needs both the build
    // support and a processor that reports AVX2 at run time.
    switch (form)
    {
        case KernelForm::plain: return true;
        case KernelForm::sse2: return CRV_KERNELS_SSE2 != 0;
        case KernelForm::avx2:
#if CRV_KERNELS_AVX2
            return __builtin_cpu_supports ("avx2") != 0;
#else
            return false;
#endif
    }
    // Reached only for a value outside the three named forms.
    return false;
}

KernelForm bestKernelForm() noexcept
{
    // Worked out on the first call and kept; the language runs this initialisation once even when
    // several threads call at the same time.
    static const KernelForm best = kernelFormAvailable (KernelForm::avx2)   ? KernelForm::avx2
                                   : kernelFormAvailable (KernelForm::sse2) ? KernelForm::sse2
                                                                            : KernelForm::plain;
    return best;
}

void sumSquaredDifferences (KernelForm form, const float* x, int maxLag, double* sums) noexcept
{
#if CRV_KERNELS_AVX2
    // No processor check is made here, so an avx2 request runs AVX2 instructions; a form not built
    // into this file falls through to the plain loop.
    if (form == KernelForm::avx2)
        return sumSquaredDifferencesAvx2 (x, maxLag, sums);
#endif
#if CRV_KERNELS_SSE2
    if (form == KernelForm::sse2)
        return sumSquaredDifferencesSse2 (x, maxLag, sums);
#endif
    sumSquaredDifferencesPlain (x, maxLag, sums);
}

void sumMelodyDifferences (KernelForm form, const float* x, int firstLag, int lastLag, double* sums) noexcept
{
#if CRV_KERNELS_AVX2
    if (form == KernelForm::avx2)
        return sumMelodyDifferencesAvx2 (x, firstLag, lastLag, sums);
#endif
#if CRV_KERNELS_SSE2
    if (form == KernelForm::sse2)
        return sumMelodyDifferencesSse2 (x, firstLag, lastLag, sums);
#endif
    sumMelodyDifferencesPlain (x, firstLag, lastLag, sums);
}

void logOnePlus (KernelForm form, float* values, int count) noexcept
{
#if CRV_KERNELS_AVX2
    if (form == KernelForm::avx2)
        return logOnePlusAvx2 (values, count);
#endif
    // An sse2 request runs the plain loop too.
    static_cast<void> (form); // no vector form without AVX2
    logOnePlusPlain (values, 0, count);
}

void correlateCandidates (KernelForm form, const double* samples, const double* squares, const double* reference,
                          int terms, int candidates, double* cross, double* energy) noexcept
{
#if CRV_KERNELS_AVX2
    if (form == KernelForm::avx2)
        return correlateCandidatesAvx2 (samples, squares, reference, terms, candidates, cross, energy);
#endif
#if CRV_KERNELS_SSE2
    if (form == KernelForm::sse2)
        return correlateCandidatesSse2 (samples, squares, reference, terms, candidates, cross, energy);
#endif
    correlateCandidatesPlain (samples, squares, reference, terms, candidates, cross, energy);
}
} // namespace crv
