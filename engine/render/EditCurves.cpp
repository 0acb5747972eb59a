#include "engine/render/EditCurves.h"

#include "engine/model/FrameGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace crv
{
namespace
{
    constexpr double driftWindowSeconds = 0.12;
    constexpr int minDriftWindowFrames = 4;
    constexpr double maskGapSeconds = 0.25;

    constexpr float formantSmoothing = 0.25f;
    constexpr float gainSmoothing = 0.3f;
    constexpr float timeOffsetSmoothing = 0.15f;
    constexpr float maskSmoothing = 0.12f;

    bool isEdited (const Note& note) noexcept
    {
        return std::abs (note.shift) > 0.001f || note.tune > 0.001f || std::abs (note.vibrato - 1.0f) > 0.001f
            || std::abs (note.formant) > 0.001f || std::abs (note.gainDb) > 0.01f
            || std::abs (note.timeOffsetMs) > 0.1f;
    }

    /** Mean of the voiced pitches over frames [from, to), or nothing when none is voiced. */
    bool meanVoicedPitch (const std::vector<float>& pitch, int64_t from, int64_t to, double& mean) noexcept
    {
        double sum = 0.0;
        int count = 0;
        for (int64_t k = from; k < to; ++k)
        {
            if (isVoiced (pitch[static_cast<size_t> (k)]))
            {
                sum += static_cast<double> (pitch[static_cast<size_t> (k)]);
                ++count;
            }
        }
        if (count == 0)
            return false;
        mean = sum / count;
        return true;
    }

    void writeNote (EditCurves& curves, const std::vector<float>& pitch, const Note& note, int64_t halfWindowFrames)
    {
        const auto n = curves.frameCount();
        // Frame of the note's start up to and including the frame that holds its end sample. Notes
        // from a restored state are not trusted to lie inside the take.
        const int64_t f0 = std::clamp<int64_t> (note.start / hopSamples, 0, n);
        const int64_t f1 = std::clamp<int64_t> (note.end / hopSamples + 1, 0, n);
        const bool edited = isEdited (note);

        for (int64_t i = f0; i < f1; ++i)
        {
            const auto fi = static_cast<size_t> (i);
            curves.formant[fi] = note.formant;
            curves.gainDb[fi] = note.gainDb;
            curves.timeOffsetMs[fi] = note.timeOffsetMs;
            if (edited)
                curves.mask[fi] = 1.0f;

            const float x = pitch[fi];
            if (! isVoiced (x))
            {
                // No sung line to keep in shape: the plain offset.
                curves.correction[fi] = note.shift;
                continue;
            }

            // Slow drift: the local mean of the sung pitch within the note, about the note's pitch.
            double mean = 0.0;
            const float drift = meanVoicedPitch (pitch, std::max (f0, i - halfWindowFrames),
                                                 std::min (i + halfWindowFrames + 1, f1), mean)
                                    ? static_cast<float> (mean - static_cast<double> (note.pitch))
                                    : 0.0f;
            // New centre, plus the drift pulled in by tune, plus the fast movement scaled by vibrato.
            const float target = ((1.0f - note.tune) * drift + (note.pitch + note.shift))
                               + ((x - note.pitch) - drift) * note.vibrato;
            curves.correction[fi] = target - x;
        }
    }

    /** Short unedited gaps between edited notes stay inside the resynthesised region, so that the
        output does not switch between recording and resynthesis for a moment. */
    void fillMaskGaps (std::vector<float>& mask, int64_t maxGapFrames)
    {
        int64_t previous = -1;
        for (int64_t i = 0; i < static_cast<int64_t> (mask.size()); ++i)
        {
            if (mask[static_cast<size_t> (i)] <= 0.5f)
                continue;
            if (previous >= 0 && i - previous > 1 && i - previous <= maxGapFrames)
                std::fill (mask.begin() + previous + 1, mask.begin() + i, 1.0f);
            previous = i;
        }
    }
} // namespace

EditCurves buildEditCurves (const Take& take, const std::vector<Note>& notes, float glideMs)
{
    const auto n = take.pitch.size();
    const auto sr = take.sampleRate;

    EditCurves curves;
    curves.correction.assign (n, 0.0f);
    curves.formant.assign (n, 0.0f);
    curves.gainDb.assign (n, 0.0f);
    curves.timeOffsetMs.assign (n, 0.0f);
    curves.mask.assign (n, 0.0f);

    const auto windowFrames =
        std::max<int64_t> (minDriftWindowFrames, static_cast<int64_t> (sr * driftWindowSeconds / hopSamples));
    const auto halfWindowFrames = windowFrames / 2;

    for (const auto& note : notes)
        writeNote (curves, take.pitch, note, halfWindowFrames);

    fillMaskGaps (curves.mask, static_cast<int64_t> (sr * maskGapSeconds / hopSamples));

    // The glide time is the time constant of the correction, in frames.
    const float glideFrames =
        std::max (glideMs, 1.0f) * 0.001f * static_cast<float> (sr) / static_cast<float> (hopSamples);
    smoothForwardBackward (curves.correction, 1.0f - std::exp (-1.0f / glideFrames));
    smoothForwardBackward (curves.formant, formantSmoothing);
    smoothForwardBackward (curves.gainDb, gainSmoothing);
    smoothForwardBackward (curves.timeOffsetMs, timeOffsetSmoothing);
    smoothForwardBackward (curves.mask, maskSmoothing);
    return curves;
}

void smoothForwardBackward (std::vector<float>& curve, float a)
{
    if (curve.empty() || a >= 0.9999f)
        return;

    float y = curve.front();
    for (auto& v : curve)
    {
        y += (v - y) * a;
        v = y;
    }
    y = curve.back();
    for (auto it = curve.rbegin(); it != curve.rend(); ++it)
    {
        y += (*it - y) * a;
        *it = y;
    }

    // A fade decays into the subnormal floats, where it can stop decaying and stay for the rest of the
    // take. A value that small asks for nothing; an exact 0 lets the render copy the recording there
    // instead of computing on subnormals.
    for (auto& v : curve)
        if (std::abs (v) < std::numeric_limits<float>::min())
            v = 0.0f;
}

float curveAt (const std::vector<float>& curve, int64_t numFrames, double samplePosition) noexcept
{
    const auto n = std::min (numFrames, static_cast<int64_t> (curve.size()));
    if (n <= 0)
        return 0.0f;

    const double x = samplePosition / hopSamples;
    const auto k = static_cast<int64_t> (std::clamp (std::floor (x), 0.0, static_cast<double> (n - 1)));
    const auto t = static_cast<float> (std::clamp (x - static_cast<double> (k), 0.0, 1.0));
    return curveStepAt (curve, n, k).at (t);
}
} // namespace crv
