#pragma once

#include <cmath>

namespace crv
{
/** One second-order section in transposed direct form II; coefficients already divided by a0. */
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    double process (double x) noexcept
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept { s1 = s2 = 0.0; }
};

/** RBJ Audio EQ Cookbook low-pass; the section's state is left as it is. */
inline void designLowPass (Biquad& f, double sampleRate, double cutoffHz, double q) noexcept
{
    const double w = 2.0 * M_PI * cutoffHz / sampleRate;
    const double c = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    f.b0 = (1.0 - c) * 0.5 / a0;
    f.b1 = (1.0 - c) / a0;
    f.b2 = f.b0;
    f.a1 = -2.0 * c / a0;
    f.a2 = (1.0 - alpha) / a0;
}

/** Q of a second-order Butterworth section. */
constexpr double butterworthQ = 0.7071;

/** The low-pass ahead of decimation to analysisRate: two sections that together lie close to a
    fourth-order Butterworth, cut at 0.42 of the analysis rate. The pitch tracker and the key detector
    both decimate through it; the sections' state is left as it is. */
inline void designAntiAlias (Biquad& first, Biquad& second, double sampleRate, double analysisRate) noexcept
{
    constexpr double cutoffRatio = 0.42;
    constexpr double firstQ = 0.54, secondQ = 1.31;
    designLowPass (first, sampleRate, cutoffRatio * analysisRate, firstQ);
    designLowPass (second, sampleRate, cutoffRatio * analysisRate, secondQ);
}

/** RBJ Audio EQ Cookbook high-pass; the section's state is left as it is. */
inline void designHighPass (Biquad& f, double sampleRate, double cutoffHz, double q) noexcept
{
    const double w = 2.0 * M_PI * cutoffHz / sampleRate;
    const double c = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    f.b0 = (1.0 + c) * 0.5 / a0;
    f.b1 = -(1.0 + c) / a0;
    f.b2 = f.b0;
    f.a1 = -2.0 * c / a0;
    f.a2 = (1.0 - alpha) / a0;
}
} // namespace crv
