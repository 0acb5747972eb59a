#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace crv
{
/** Every per-frame curve (pitch, level, edit curves) holds one value per hop of 256 samples. */
constexpr int hopSamples = 256;

/** A take of N samples has N / 256 + 1 frames: the last one is partial, or empty when N is a multiple of 256. */
constexpr int64_t frameCountFor (int64_t numSamples) noexcept { return numSamples / hopSamples + 1; }

/** Frame that holds sample s, clamped to 0 .. numFrames - 1 for readers that look curves up anywhere. */
inline int64_t frameOfSample (int64_t s, int64_t numFrames) noexcept
{
    return std::clamp<int64_t> (s / hopSamples, 0, std::max<int64_t> (numFrames - 1, 0));
}

/** A pitch curve value greater than 0 is voiced; -1 marks an unvoiced frame. */
constexpr bool isVoiced (float pitch) noexcept { return pitch > 0.0f; }

inline double midiToHz (double midi) noexcept { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }
inline double hzToMidi (double hz) noexcept { return 69.0 + 12.0 * std::log2 (hz / 440.0); }
} // namespace crv
