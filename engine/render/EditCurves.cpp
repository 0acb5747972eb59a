#include "engine/render/EditCurves.h"

#include "engine/model/FrameGrid.h"
#include "engine/model/JobStop.h"
#include "engine/model/PitchAnalysisTiming.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace crv
{
namespace
{
    constexpr double driftWindowSeconds = 0.12;
    constexpr int minDriftWindowFrames = 4;
    constexpr double maskGapSeconds = 0.25;

    // The vibrato is the sung line less its local centre: a mean over this much either side, weighted by a
    // triangle (as two 180 ms means in a row), which keeps about 1 % of a 5 to 6 Hz vibrato and at most 5 %
    // up to 8 Hz, while a drift below 1 Hz stays in it.
    constexpr double vibratoCentreHalfSeconds = 0.18;
    // Frames of the window further than this from its weighted median are left out of the centre, so that
    // the next note, a step away, does not pull it; a vibrato of up to about a semitone either way stays in.
    constexpr float vibratoCentreReachSemitones = 1.5f;
    // At high sample rates the window reads every so many frames, at most this many either side: the
    // frames lie far closer together than a vibrato changes, and every frame of a long take may need it.
    constexpr int64_t vibratoCentreMostSteps = 48;

    // How late the pitch curve runs behind the singing, from the tracker's timing: it takes the median of
    // its last three analyses (one analysis step late), compares a window with itself one period earlier
    // (half a period late), and a frame takes the newest estimate half a window after the frame's first
    // sample, which that window's own half makes up for; the estimate is on average half an analysis step
    // old unless the steps fall on frames.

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

    /** The frames a note covers: from the frame of its start up to and including the frame that holds its
        end sample, clamped to the take's n frames (notes from a restored state are not trusted to lie inside). */
    struct FrameSpan
    {
        int64_t first, end;
    };

    FrameSpan framesOf (const Note& note, int64_t n) noexcept
    {
        return { std::clamp<int64_t> (note.start / hopSamples, 0, n), std::clamp<int64_t> (note.end / hopSamples + 1, 0, n) };
    }

    /** Counts work and polls the stop once per framesPerStopPoll units of it. */
    class StopPoll
    {
    public:
        explicit StopPoll (StopFlag s) noexcept : stop (s) {}

        bool stopped() noexcept { return ++work % framesPerStopPoll == 0 && stopRequested (stop); }

    private:
        StopFlag stop;
        int64_t work = 0;
    };

    /** For every frame the index of the last note that covers it, or -1: a later note wins on the frames it
        shares with an earlier one. The notes are laid from the last back, each only on frames that no later
        note has taken; runs of taken frames are skipped in one step (a disjoint-set forest of the next free
        frame), so the cost is about one pass over the frames and the notes however much the notes overlap.
        False when the stop was set on the way. */
    bool lastNoteOfEachFrame (const std::vector<Note>& notes, int64_t n, std::vector<int64_t>& owner, StopPoll& poll)
    {
        owner.assign (static_cast<size_t> (n), -1);
        std::vector<int64_t> nextFree (static_cast<size_t> (n) + 1);
        std::iota (nextFree.begin(), nextFree.end(), int64_t { 0 });
        auto firstFreeFrom = [&nextFree] (int64_t i) {
            auto root = i;
            while (nextFree[static_cast<size_t> (root)] != root)
                root = nextFree[static_cast<size_t> (root)];
            while (nextFree[static_cast<size_t> (i)] != root) // shorten the path for later look-ups
                i = std::exchange (nextFree[static_cast<size_t> (i)], root);
            return root;
        };

        for (auto k = static_cast<int64_t> (notes.size()); k-- > 0;)
        {
            if (poll.stopped())
                return false;
            const auto span = framesOf (notes[static_cast<size_t> (k)], n);
            for (auto i = firstFreeFrom (span.first); i < span.end; i = firstFreeFrom (i + 1))
            {
                owner[static_cast<size_t> (i)] = k;
                nextFree[static_cast<size_t> (i)] = i + 1;
                if (poll.stopped())
                    return false;
            }
        }
        return true;
    }

    /** 1 on every frame that some edited note covers (an unedited note leaves the mask as it is, whatever the
        order of the notes), through counts of the edited notes that start and end at each frame. */
    void markEditedFrames (const std::vector<Note>& notes, std::vector<float>& mask)
    {
        const auto n = static_cast<int64_t> (mask.size());
        std::vector<int64_t> openedAt (static_cast<size_t> (n) + 1, 0);
        for (const auto& note : notes)
        {
            const auto span = framesOf (note, n);
            if (isEdited (note) && span.first < span.end)
            {
                ++openedAt[static_cast<size_t> (span.first)];
                --openedAt[static_cast<size_t> (span.end)];
            }
        }
        int64_t open = 0;
        for (int64_t i = 0; i < n; ++i)
        {
            open += openedAt[static_cast<size_t> (i)];
            if (open > 0)
                mask[static_cast<size_t> (i)] = 1.0f;
        }
    }

    /** The curves of one frame from the note that covers it (spanning the given frames). */
    void writeFrame (EditCurves& curves, std::vector<float>& vibratoChange, const std::vector<float>& pitch,
                     const Note& note, FrameSpan span, int64_t i, int64_t halfWindowFrames)
    {
        const auto fi = static_cast<size_t> (i);
        curves.formant[fi] = note.formant;
        curves.gainDb[fi] = note.gainDb;
        curves.timeOffsetMs[fi] = note.timeOffsetMs;
        vibratoChange[fi] = note.vibrato - 1.0f;

        const float x = pitch[fi];
        if (! isVoiced (x))
        {
            // No sung line to keep in shape: the plain offset.
            curves.correction[fi] = note.shift;
            return;
        }

        // Slow drift: the local mean of the sung pitch within the note, about the note's pitch.
        double mean = 0.0;
        const float drift = meanVoicedPitch (pitch, std::max (span.first, i - halfWindowFrames),
                                             std::min (i + halfWindowFrames + 1, span.end), mean)
                                ? static_cast<float> (mean - static_cast<double> (note.pitch))
                                : 0.0f;
        // New centre, plus the drift pulled in by tune, plus the rest as sung; the vibrato scale acts
        // after the glide's smoothing (addVibratoChange).
        const float target = ((1.0f - note.tune) * drift + (note.pitch + note.shift)) + ((x - note.pitch) - drift);
        curves.correction[fi] = target - x;
    }

    /** Samples by which the pitch curve of a voice with the given period runs late (see the constants). */
    double pitchCurveLagSamples (double sampleRate, double periodSamples) noexcept
    {
        const int decimation = pitchAnalysisDecimationFor (sampleRate);
        const auto step = static_cast<int64_t> (decimation) * pitchAnalysisStepFor (sampleRate / decimation);
        const auto stepSamples = static_cast<double> (step);
        const double meanAge = 0.5 * static_cast<double> (step - std::gcd (step, static_cast<int64_t> (hopSamples)));
        return stepSamples + meanAge + 0.5 * periodSamples;
    }

    /** The reach of the window that finds the centre of the sung line: steps of stride frames either side. */
    struct CentreWindow
    {
        int64_t steps, stride;
    };

    CentreWindow centreWindowFor (double sampleRate) noexcept
    {
        const auto halfFrames =
            std::max<int64_t> (1, static_cast<int64_t> (vibratoCentreHalfSeconds * sampleRate / hopSamples));
        const auto stride = (halfFrames + vibratoCentreMostSteps - 1) / vibratoCentreMostSteps;
        return { halfFrames / stride, stride };
    }

    /** The fast movement of the sung line at a voiced frame: its pitch less the centre of the voiced frames
        of the window around it (see vibratoCentreHalfSeconds), across note edges: the movement belongs to
        the singing, however the notes cut it. scratch is working room for the window's pitches and weights. */
    float fastMovementAt (const std::vector<float>& pitch, int64_t frame, CentreWindow window,
                          std::vector<std::pair<float, float>>& scratch)
    {
        const auto n = static_cast<int64_t> (pitch.size());
        const float x = pitch[static_cast<size_t> (frame)];
        if (! isVoiced (x))
            return 0.0f;
        scratch.clear();
        double totalWeight = 0.0;
        for (int64_t j = -window.steps; j <= window.steps; ++j)
        {
            const auto k = frame + j * window.stride;
            if (k < 0 || k >= n)
                continue;
            const float p = pitch[static_cast<size_t> (k)];
            if (isVoiced (p))
            {
                const auto w = static_cast<float> (window.steps + 1 - std::abs (j));
                scratch.emplace_back (p, w);
                totalWeight += static_cast<double> (w);
            }
        }
        std::sort (scratch.begin(), scratch.end());
        double below = 0.0;
        float median = scratch.back().first;
        for (const auto& [p, w] : scratch)
        {
            below += static_cast<double> (w);
            if (below >= 0.5 * totalWeight)
            {
                median = p;
                break;
            }
        }
        double sum = 0.0, weights = 0.0;
        for (const auto& [p, w] : scratch)
        {
            if (std::abs (p - median) <= vibratoCentreReachSemitones)
            {
                sum += static_cast<double> (w) * static_cast<double> (p);
                weights += static_cast<double> (w);
            }
        }
        return static_cast<float> (static_cast<double> (x) - sum / weights);
    }

    /** Adds to the correction the change of the vibrato scale, faded in and out with the glide like the
        correction, times the fast movement where it was sung. The render applies a frame's correction
        over the period that follows, and the pitch curve runs late: the movement is read that much further
        on. Unvoiced frames, and frames whose faded change is 0 (every frame when no note changes its
        vibrato), keep their correction untouched. */
    bool addVibratoChange (std::vector<float>& correction, std::vector<float> change, const std::vector<float>& pitch,
                           double sampleRate, float smoothing, StopPoll& poll)
    {
        smoothForwardBackward (change, smoothing);
        const auto n = static_cast<int64_t> (pitch.size());
        const auto window = centreWindowFor (sampleRate);

        std::vector<float> movement (pitch.size(), 0.0f);
        std::vector<char> measured (pitch.size(), 0);
        std::vector<std::pair<float, float>> scratch;
        scratch.reserve (static_cast<size_t> (2 * window.steps + 1));
        auto movementAt = [&] (int64_t k) {
            const auto fk = static_cast<size_t> (k);
            if (! measured[fk])
            {
                movement[fk] = fastMovementAt (pitch, k, window, scratch);
                measured[fk] = 1;
            }
            return movement[fk];
        };

        for (int64_t i = 0; i < n; ++i)
        {
            const auto fi = static_cast<size_t> (i);
            if (poll.stopped())
                return false;
            if (change[fi] == 0.0f || ! isVoiced (pitch[fi]))
                continue;
            const double period = sampleRate / midiToHz (static_cast<double> (pitch[fi]));
            const double sungAt = static_cast<double> (i) + (pitchCurveLagSamples (sampleRate, period) + 0.5 * period) / hopSamples;
            const auto k = std::clamp<int64_t> (static_cast<int64_t> (std::floor (sungAt)), 0, n - 1);
            const auto k1 = std::min (k + 1, n - 1);
            const auto t = static_cast<float> (std::clamp (sungAt - static_cast<double> (k), 0.0, 1.0));
            const float a = movementAt (k), b = movementAt (k1);
            correction[fi] += change[fi] * (a + (b - a) * t);
        }
        return true;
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

EditCurves buildEditCurves (const Take& take, const std::vector<Note>& notes, float glideMs, StopFlag stop)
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

    StopPoll poll (stop);
    std::vector<int64_t> owner;
    if (! lastNoteOfEachFrame (notes, static_cast<int64_t> (n), owner, poll))
        return curves;
    markEditedFrames (notes, curves.mask);

    std::vector<float> vibratoChange (n, 0.0f);
    for (int64_t i = 0; i < static_cast<int64_t> (n); ++i)
    {
        if (poll.stopped())
            return curves;
        const auto k = owner[static_cast<size_t> (i)];
        if (k < 0)
            continue;
        const auto& note = notes[static_cast<size_t> (k)];
        writeFrame (curves, vibratoChange, take.pitch, note, framesOf (note, static_cast<int64_t> (n)), i, halfWindowFrames);
    }

    fillMaskGaps (curves.mask, static_cast<int64_t> (sr * maskGapSeconds / hopSamples));

    // The glide time is the time constant of the correction, in frames.
    const float glideFrames =
        std::max (glideMs, 1.0f) * 0.001f * static_cast<float> (sr) / static_cast<float> (hopSamples);
    const float glideSmoothing = 1.0f - std::exp (-1.0f / glideFrames);
    smoothForwardBackward (curves.correction, glideSmoothing);
    // The glide fades the vibrato scale in and out, not the vibrato itself, which its smoothing would
    // mostly take away.
    if (std::any_of (vibratoChange.begin(), vibratoChange.end(), [] (float v) { return v != 0.0f; })
        && ! addVibratoChange (curves.correction, std::move (vibratoChange), take.pitch, sr, glideSmoothing, poll))
        return curves;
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
