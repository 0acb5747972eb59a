#pragma once

// Numbers that more than one stage of the key detector reads (input, spectrum, scoring, melody).
// A number only one stage reads stays in that stage's file.

#include <algorithm>
#include <cmath>

namespace crv::keydetector
{
/** Memory of the slow profiles (spectral chroma, bass chroma, sung pitch classes, triad histogram):
    about two minutes, so that the key is the one of the whole passage. */
constexpr double slowSeconds = 120.0;
/** Memory of the fast profiles (fast chroma, fast triad histogram) that key changes are detected on. */
constexpr double fastSeconds = 5.0;

/** The share of the bass chroma added to the chroma wherever the two are combined: the spectral scoring
    profile, the triad matching and the fast profile. */
constexpr double bassShare = 0.6;

/** Weight of an analysed block or melody frame by its rms level: louder input counts more, within limits,
    so that neither a faint passage nor a loud one dominates. */
constexpr double weightPerRms = 40.0;
constexpr double minInputWeight = 0.2;
constexpr double maxInputWeight = 3.0;

/** Cumulative full-band energy below which there is no low-band ratio to speak of. */
constexpr double minFullBandEnergy = 1e-9;

inline double inputWeightOfRms (double rms) noexcept
{
    return std::clamp (weightPerRms * rms, minInputWeight, maxInputWeight);
}

/** The factor by which a profile with the given memory decays over elapsedSeconds. */
inline double decayOver (double elapsedSeconds, double memorySeconds) noexcept
{
    return std::exp (-elapsedSeconds / memorySeconds);
}

/** Offset of the vertex of the parabola through three neighbouring values from the middle one, within
    half a step either way; 0 when the three lie (almost) on a line. */
inline double parabolicVertexOffset (double before, double here, double after) noexcept
{
    const double den = before - 2.0 * here + after;
    return std::abs (den) > 1e-12 ? std::clamp (0.5 * (before - after) / den, -0.5, 0.5) : 0.0;
}
} // namespace crv::keydetector
