#pragma once

#include "engine/model/Take.h"

#include <cmath>
#include <vector>

namespace crvtest
{
/** A take holding the given samples at the given rate, not yet analysed. */
inline crv::Take takeOf (std::vector<float> samples, double sampleRate)
{
    crv::Take take;
    take.sampleRate = sampleRate;
    take.audio = std::move (samples);
    return take;
}

/** Distance in cents between a pitch (MIDI note number) and a frequency. */
inline double centsFrom (float midi, double hz)
{
    return 100.0 * (static_cast<double> (midi) - (69.0 + 12.0 * std::log2 (hz / 440.0)));
}

/** Number of voiced frames in [first, last) of a pitch curve. */
inline int voicedFramesIn (const std::vector<float>& pitch, size_t first, size_t last)
{
    int count = 0;
    for (size_t k = first; k < last && k < pitch.size(); ++k)
        count += pitch[k] > 0.0f ? 1 : 0;
    return count;
}
} // namespace crvtest
