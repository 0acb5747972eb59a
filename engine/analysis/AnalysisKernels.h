#pragma once

namespace crv
{
/** The inner loops that dominate the take analysis and the key detection, in a plain form and in vector
    forms. Every form does each value's operations (a sum's terms one by one) in the same order as the plain
    form, so all forms give identical results; they differ only in how many values advance side by side. */
enum class KernelForm
{
    plain,
    sse2,
    avx2
};

/** Whether this build and this processor can run the form. */
bool kernelFormAvailable (KernelForm form) noexcept;

/** The fastest form available, chosen once. */
KernelForm bestKernelForm() noexcept;

/** Decimated samples compared per lag by the pitch tracker. */
constexpr int squaredDifferenceWindow = 256;
/** Lags, and correlation candidates, that a kernel may compute past the requested ones (reads and writes). */
constexpr int kernelPadding = 32;

/** For every lag l = 1 .. maxLag: sums[l] = the sum over j = 255 down to 0 of (x[j] - x[j + l])^2, with x the
    window newest sample first, the difference and square in float and the sum in double.
    Reads x[0 .. 255 + maxLag + kernelPadding]; writes sums[1 .. maxLag + kernelPadding]. */
void sumSquaredDifferences (KernelForm form, const float* x, int maxLag, double* sums) noexcept;

/** Decimated samples compared per lag by the key detector's melody search. */
constexpr int melodyDifferenceWindow = 256;

/** For every lag l = firstLag .. lastLag: sums[l] = the sum over i = 0 .. 255 in order of (x[i] - x[i + l])^2,
    with x the frame oldest sample first, the difference in float, the square and the sum in double.
    Reads x[0 .. 255 + lastLag]; writes sums[firstLag .. lastLag] and nothing else. */
void sumMelodyDifferences (KernelForm form, const float* x, int firstLag, int lastLag, double* sums) noexcept;

/** For k = 0 .. count - 1, in place: values[k] = log1p (values[k]) rounded to float, for values that are 0 or
    more (or not finite: those are left as they are). Evaluated in double precision by one fixed formula, the
    same in every form, whose error stays within a few units in the last place of a double: the float result
    is the correctly rounded log1p but for values within that distance of a rounding boundary. */
void logOnePlus (KernelForm form, float* values, int count) noexcept;

/** For every candidate k = 0 .. candidates - 1, over t = 0 .. terms - 1 in order:
    cross[k] = the sum of samples[k + 2t] * reference[t], energy[k] = the sum of squares[k + 2t], in double.
    Reads samples and squares up to index candidates + kernelPadding + 2 * (terms - 1);
    writes cross and energy up to index candidates + kernelPadding - 1. */
void correlateCandidates (KernelForm form, const double* samples, const double* squares, const double* reference,
                          int terms, int candidates, double* cross, double* energy) noexcept;
} // namespace crv
