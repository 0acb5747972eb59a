#pragma once

#include <algorithm>
#include <cmath>

namespace crvui
{
/** One line of the roll's beat grid. */
struct BeatLine
{
    double sample = 0.0; // take position of the beat
    double quarter = 0.0; // host position in quarter notes
    bool bar = false;     // the first beat of a 4/4 bar
    int barNumber = 0;    // 1 for the bar that starts at quarter 0; 0 or less before the song start
};

/** Slowest tempo the grid is drawn at: slower (or missing) tempos are gridded at this one. */
constexpr double slowestGridBpm = 20.0;

/** Calls f (BeatLine) for every whole quarter-note position of the host from the take's start that falls in
    [viewStart, viewEnd], in increasing order. A take recorded at host position ppq (quarter notes) has its
    first sample there; beats before the take's start are not drawn. */
template <typename F>
void forEachBeatLine (double bpm, double ppq, double sampleRate, double viewStart, double viewEnd, F&& f)
{
    const double samplesPerBeat = 60.0 / std::max (bpm, slowestGridBpm) * sampleRate;
    if (! (samplesPerBeat > 0.0) || ! std::isfinite (samplesPerBeat) || ! std::isfinite (ppq)
        || ! std::isfinite (viewStart) || ! std::isfinite (viewEnd))
        return;

    // Start close to the left edge instead of at the take's start, one beat early against rounding.
    double q = std::ceil (ppq);
    if (viewStart > 0.0)
        q = std::max (q, std::ceil (ppq + viewStart / samplesPerBeat) - 1.0);

    // Far more lines than the roll has units would be sub-pixel noise; never loop without bound.
    constexpr int maxLines = 20000;
    for (int count = 0; count < maxLines; ++count, q += 1.0)
    {
        const double t = (q - ppq) * samplesPerBeat;
        if (t > viewEnd)
            break;
        if (t < viewStart)
            continue;
        // The remainder is taken positive so that positions before the song start keep their beats.
        double r = std::fmod (q, 4.0);
        if (r < 0.0)
            r += 4.0;
        BeatLine line;
        line.sample = t;
        line.quarter = q;
        line.bar = r < 0.01;
        line.barNumber = 1 - static_cast<int> (std::clamp (-q / 4.0, -1.0e9, 1.0e9)); // truncated
        f (line);
    }
}
} // namespace crvui
