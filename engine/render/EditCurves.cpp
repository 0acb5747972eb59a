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
    constexpr double pi = 3.141592653589793238462643383279502884;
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

    // The fades' coefficients per frame at this rate; at other rates they are scaled so that every fade
    // lasts the same time (a frame is a fixed number of samples, so a fixed coefficient would not).
    constexpr double fadeCoefficientRate = 48000.0;
    constexpr float formantSmoothing = 0.25f;
    constexpr float gainSmoothing = 0.3f;
    constexpr float maskSmoothing = 0.12f;

    // A note's values hold across the unvoiced room beside it so that the note sounds as asked from edge to
    // edge: in a gap up to this long the two neighbours' values meet half-way; in a longer one each note's
    // values fade out beside it, and the middle asks for no change.
    constexpr double meetingGapSeconds = 0.25;
    // A raised-cosine fade this many times wider than its 10-90 % time (1 / (1 - 2 acos(0.8) / pi)).
    constexpr double raisedCosineWidthPer1090 = 1.6937;

    // A moved note leaves room behind it and takes room ahead: the room beside it is stretched or squeezed
    // over at least this long (and twice the move), so that what was there before it sounds there still.
    constexpr double timeZoneSeconds = 0.125;
    // Where two notes touched and are moved apart, no recording lies between them: the one moved less is
    // held from this far inside it, so that nothing of the other sounds at its old place.
    constexpr double holdInsideSeconds = 0.01;
    // A moved note takes this much of the room on either side along (at most a quarter of the room): the
    // frames round its onset and tail that lie outside it.
    constexpr double carrySeconds = 0.01;
    // Voiced frames just outside a note (an onset or a tail that its frames leave out) keep its values, up
    // to this far from it: a longer voiced stretch outside every note is not the note's.
    constexpr double voicedReachSeconds = 0.06;
    // Changes smaller than these leave the resynthesis as good as the recording.
    constexpr float unheardSemitones = 0.01f;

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

    int64_t floorDivide (int64_t a, int64_t b) noexcept { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

    bool isMoved (const Note& note) noexcept { return std::abs (note.timeOffsetMs) > 0.1f; }

    /** A note's move in whole samples: its time offset when it is moved at all (a smaller one asks for
        nothing), bounded by the take's length either way. */
    int64_t moveSamplesOf (const Note& note, double sampleRate, int64_t takeSamples) noexcept
    {
        if (! isMoved (note))
            return 0;
        const double move = static_cast<double> (note.timeOffsetMs) * 0.001 * sampleRate;
        if (std::isnan (move))
            return 0;
        return static_cast<int64_t> (std::llround (std::clamp (move, -static_cast<double> (takeSamples), static_cast<double> (takeSamples))));
    }

    /** The frames where a note sounds: its own frames, moved by its offset. */
    FrameSpan soundingFramesOf (const Note& note, int64_t move, int64_t n) noexcept
    {
        Note moved = note;
        moved.start = note.start + move;
        moved.end = note.end + move;
        return framesOf (moved, n);
    }

    /** A fade coefficient per frame given at 48 kHz, for a take at another rate. */
    float coefficientAtRate (float coefficient, double sampleRate) noexcept
    {
        if (sampleRate == fadeCoefficientRate || ! (sampleRate > 0.0))
            return coefficient;
        return static_cast<float> (1.0 - std::pow (1.0 - static_cast<double> (coefficient), fadeCoefficientRate / sampleRate));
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
    bool lastNoteOfEachFrame (const std::vector<int64_t>& order, const std::vector<FrameSpan>& spans, int64_t n,
                              std::vector<int64_t>& owner, StopPoll& poll)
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

        for (auto o = static_cast<int64_t> (order.size()); o-- > 0;)
        {
            if (poll.stopped())
                return false;
            const auto k = order[static_cast<size_t> (o)];
            const auto span = spans[static_cast<size_t> (k)];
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
    void markEditedFrames (const std::vector<Note>& notes, const std::vector<FrameSpan>& spans, std::vector<float>& mask)
    {
        const auto n = static_cast<int64_t> (mask.size());
        std::vector<int64_t> openedAt (static_cast<size_t> (n) + 1, 0);
        for (size_t k = 0; k < notes.size(); ++k)
        {
            const auto span = spans[k];
            if (isEdited (notes[k]) && span.first < span.end)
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
                     const Note& note, FrameSpan span, int64_t i, int64_t at, int64_t halfWindowFrames)
    {
        // i is the frame of the recording that sounds at frame at (the same frame unless the note is moved).
        const auto fi = static_cast<size_t> (at);
        curves.formant[fi] = note.formant;
        curves.gainDb[fi] = note.gainDb;
        curves.timeOffsetMs[fi] = isMoved (note) ? note.timeOffsetMs : 0.0f;
        vibratoChange[fi] = note.vibrato - 1.0f;

        const float x = pitch[static_cast<size_t> (i)];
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
    bool addVibratoChange (std::vector<float>& correction, const std::vector<float>& change, const std::vector<float>& pitch,
                           const std::vector<int64_t>& sourceFrame, double sampleRate, StopPoll& poll)
    {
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

        for (int64_t at = 0; at < n; ++at)
        {
            const auto fa = static_cast<size_t> (at);
            if (poll.stopped())
                return false;
            const auto i = sourceFrame[fa];
            const auto fi = static_cast<size_t> (i);
            if (change[fa] == 0.0f || ! isVoiced (pitch[fi]))
                continue;
            const double period = sampleRate / midiToHz (static_cast<double> (pitch[fi]));
            const double sungAt = static_cast<double> (i) + (pitchCurveLagSamples (sampleRate, period) + 0.5 * period) / hopSamples;
            const auto k = std::clamp<int64_t> (static_cast<int64_t> (std::floor (sungAt)), 0, n - 1);
            const auto k1 = std::min (k + 1, n - 1);
            const auto t = static_cast<float> (std::clamp (sungAt - static_cast<double> (k), 0.0, 1.0));
            const float a = movementAt (k), b = movementAt (k1);
            correction[fa] += change[fa] * (a + (b - a) * t);
        }
        return true;
    }

    /** The runs of frames that notes cover without a break. */
    std::vector<FrameSpan> islandsOf (const std::vector<int64_t>& owner)
    {
        std::vector<FrameSpan> islands;
        const auto n = static_cast<int64_t> (owner.size());
        for (int64_t i = 0; i < n;)
        {
            if (owner[static_cast<size_t> (i)] < 0)
            {
                ++i;
                continue;
            }
            auto end = i;
            while (end < n && owner[static_cast<size_t> (end)] >= 0)
                ++end;
            islands.push_back ({ i, end });
            i = end;
        }
        return islands;
    }

    /** Frames that no note covers, and whether a note lies on either side of them. */
    struct Gap
    {
        int64_t first, end;
        bool hasLeft, hasRight;
    };

    std::vector<Gap> gapsBetween (const std::vector<FrameSpan>& islands, int64_t n)
    {
        std::vector<Gap> gaps;
        int64_t from = 0;
        for (const auto& island : islands)
        {
            if (island.first > from)
                gaps.push_back ({ from, island.first, from > 0, true });
            from = island.end;
        }
        if (from < n && ! islands.empty())
            gaps.push_back ({ from, n, true, false });
        return gaps;
    }

    /** Frames [from, end) of a fade from a to b along a raised cosine that leaves a at frame position
        start and reaches b width frames later. */
    void writeFade (std::vector<float>& curve, int64_t from, int64_t end, double start, double width, float a, float b)
    {
        for (auto f = from; f < end; ++f)
        {
            const double x = width > 0.0 ? std::clamp ((static_cast<double> (f) - start) / width, 0.0, 1.0)
                                          : (static_cast<double> (f) >= start ? 1.0 : 0.0);
            const auto shape = static_cast<float> (0.5 - 0.5 * std::cos (pi * x));
            curve[static_cast<size_t> (f)] = a + (b - a) * shape;
        }
    }

    /** The frames that the forward-backward smoothing with coefficient a takes to carry a step from 10 % to
        90 %: its response is a two-sided exponential of time constant -1 / ln(1 - a) frames, whose step
        rises from 10 % to 90 % in 2 ln 5 time constants. */
    double riseFramesOf (float a)
    {
        if (! (a < 0.9999f) || ! (a > 0.0f))
            return 0.0;
        return 2.0 * std::log (5.0) / -std::log1p (-static_cast<double> (a));
    }

    /** Smooths a curve whose values are set on the frames of notes, so that every note keeps its own values
        up to its edges: the runs of touching notes are smoothed with coefficient a on their own (their
        changes glide centred on the notes' boundaries), and the values change across the room between notes
        along a raised cosine as long as a's smoothing takes (narrower where the room is narrower). */
    void smoothWithinNotes (std::vector<float>& curve, const std::vector<FrameSpan>& islands, const std::vector<Gap>& gaps,
                            const std::vector<char>& voiced, int64_t voicedReachFrames, float a, int64_t meetingFrames)
    {
        std::vector<float> run;
        for (const auto& island : islands)
        {
            run.assign (curve.begin() + island.first, curve.begin() + island.end);
            smoothForwardBackward (run, a);
            std::copy (run.begin(), run.end(), curve.begin() + island.first);
        }

        const double fadeFrames = raisedCosineWidthPer1090 * riseFramesOf (a);
        for (const auto& whole : gaps)
        {
            const auto length = whole.end - whole.first;
            const float left = whole.hasLeft ? curve[static_cast<size_t> (whole.first - 1)] : 0.0f;
            const float right = whole.hasRight ? curve[static_cast<size_t> (whole.first + length)] : 0.0f;
            // Voiced frames next to a note, outside it, are still its singing: they keep its values, and the
            // change happens in the unvoiced room between (or across the whole room when none of it is).
            auto gap = whole;
            while (gap.first < gap.end && gap.first - whole.first < voicedReachFrames && whole.hasLeft
                   && voiced[static_cast<size_t> (gap.first)])
                ++gap.first;
            while (gap.end > gap.first && whole.end - gap.end < voicedReachFrames && whole.hasRight
                   && voiced[static_cast<size_t> (gap.end - 1)])
                --gap.end;
            if (gap.first == gap.end)
                gap = whole;
            std::fill (curve.begin() + whole.first, curve.begin() + gap.first, left);
            std::fill (curve.begin() + gap.end, curve.begin() + whole.end, right);
            const auto room = gap.end - gap.first;
            if (gap.hasLeft && gap.hasRight && length <= meetingFrames)
            {
                // From the last frame of one note to the first of the next: half-way between them.
                const double width = std::min (fadeFrames, static_cast<double> (room + 1));
                const double middle = 0.5 * static_cast<double> (gap.first - 1 + gap.end);
                writeFade (curve, gap.first, gap.end, middle - 0.5 * width, width, left, right);
                continue;
            }
            if (gap.hasLeft != gap.hasRight && static_cast<double> (room) < fadeFrames)
            {
                // Too little room before the take's edge for a whole fade: the note's values reach the edge.
                std::fill (curve.begin() + gap.first, curve.begin() + gap.end, gap.hasLeft ? left : right);
                continue;
            }
            std::fill (curve.begin() + gap.first, curve.begin() + gap.end, 0.0f);
            const auto side = gap.hasLeft && gap.hasRight ? room / 2 : room;
            const double width = std::min (fadeFrames, static_cast<double> (side));
            if (gap.hasLeft)
                writeFade (curve, gap.first, gap.first + side, static_cast<double> (gap.first - 1), width, left, 0.0f);
            if (gap.hasRight)
                writeFade (curve, gap.end - side, gap.end, static_cast<double> (gap.end) - width, width, 0.0f, right);
        }
    }

    /** Where a note's recording lies and where it sounds, in samples. */
    struct NotePlace
    {
        int64_t start, end, move;
    };

    /** The time offset over the room between notes, from where the recording is read at every frame of it.
        Where a moved note leaves room, what lay beside it is stretched over it; where it takes room, that is
        squeezed. In a long room only zones beside the moved notes change and the middle keeps its place. */
    void mapTimeAcrossGaps (EditCurves& curves, std::vector<int64_t>& sourceFrame, const std::vector<Gap>& gaps,
                            const std::vector<int64_t>& owner, const std::vector<NotePlace>& places, double sampleRate)
    {
        const auto n = static_cast<int64_t> (owner.size());
        const auto zoneSamples = static_cast<int64_t> (timeZoneSeconds * sampleRate);
        const auto holdSamples = static_cast<double> (holdInsideSeconds * sampleRate);
        const double carrySamples = carrySeconds * sampleRate;
        const auto lerp = [] (double o, double o0, double s0, double o1, double s1)
        { return o1 > o0 ? s0 + (s1 - s0) * std::clamp ((o - o0) / (o1 - o0), 0.0, 1.0) : s0; };

        for (const auto& gap : gaps)
        {
            const NotePlace none { 0, 0, 0 };
            const auto& left = gap.hasLeft ? places[static_cast<size_t> (owner[static_cast<size_t> (gap.first - 1)])] : none;
            const auto& right = gap.hasRight ? places[static_cast<size_t> (owner[static_cast<size_t> (gap.end)])] : none;
            if (left.move == 0 && right.move == 0)
                continue;
            // The room's edges in the recording (ea, sb) and in the render (oa, ob). A moved note carries a
            // little of the room beside it along: its onset and tail may reach past its frames.
            auto ea = static_cast<double> (gap.hasLeft ? left.end : 0);
            auto sb = static_cast<double> (gap.hasRight ? right.start : n * hopSamples);
            const double carry = std::max (0.0, std::min (carrySamples, 0.25 * (sb - ea)));
            ea += left.move != 0 ? carry : 0.0;
            sb -= right.move != 0 ? carry : 0.0;
            const auto oa = ea + static_cast<double> (left.move), ob = sb + static_cast<double> (right.move);
            const auto zl = static_cast<double> (left.move != 0 ? std::max (zoneSamples, 2 * std::abs (left.move)) : 0);
            const auto zr = static_cast<double> (right.move != 0 ? std::max (zoneSamples, 2 * std::abs (right.move)) : 0);
            const bool zones = ob - oa > zl + zr;
            double from = ea, to = sb;
            if (! zones && sb - ea < holdSamples)
                from = to = std::abs (left.move) <= std::abs (right.move) ? ea - holdSamples : sb + holdSamples;

            for (auto j = gap.first; j < gap.end; ++j)
            {
                const auto o = static_cast<double> (j * hopSamples);
                double src = o;
                if (o < oa)
                    src = o - static_cast<double> (left.move);
                else if (o >= ob)
                    src = o - static_cast<double> (right.move);
                else if (! zones)
                    src = lerp (o, oa, from, ob, to);
                else if (o < oa + zl)
                    src = lerp (o, oa, ea, oa + zl, oa + zl);
                else if (o >= ob - zr)
                    src = lerp (o, ob - zr, ob - zr, ob, sb);
                curves.timeOffsetMs[static_cast<size_t> (j)] = static_cast<float> ((o - src) * 1000.0 / sampleRate);
                sourceFrame[static_cast<size_t> (j)] =
                    std::clamp<int64_t> (static_cast<int64_t> (std::floor (src / hopSamples + 0.5)), 0, n - 1);
            }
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

    /** The mask: 1 wherever the resynthesis must replace the recording (the frames of edited notes, the room
        a move stretches or squeezes, and voiced frames whose pitch or formant changes), then faded out into
        the frames beside, which the resynthesis leaves as they were, so that no edited frame is mixed with
        the recording. */
    void buildMask (EditCurves& curves, const std::vector<Note>& notes, const std::vector<FrameSpan>& spans,
                    const std::vector<float>& pitch, const std::vector<int64_t>& sourceFrame, double sampleRate)
    {
        auto& mask = curves.mask;
        markEditedFrames (notes, spans, mask);
        for (size_t j = 0; j < mask.size(); ++j)
        {
            const bool changed = curves.timeOffsetMs[j] != 0.0f
                              || (isVoiced (pitch[static_cast<size_t> (sourceFrame[j])])
                                  && (std::abs (curves.correction[j]) > unheardSemitones || std::abs (curves.formant[j]) > unheardSemitones));
            if (changed)
                mask[j] = 1.0f;
        }
        fillMaskGaps (mask, static_cast<int64_t> (sampleRate * maskGapSeconds / hopSamples));

        // Out from every such frame along a raised cosine, as long as the other curves' fades of the
        // mask's coefficient, ending at exactly 0 so that the render skips what lies beyond.
        const double width = raisedCosineWidthPer1090 * riseFramesOf (coefficientAtRate (maskSmoothing, sampleRate));
        const auto n = static_cast<int64_t> (mask.size());
        std::vector<int64_t> distance (mask.size(), std::numeric_limits<int64_t>::max());
        for (int64_t i = 0, last = -1; i < n; ++i)
        {
            if (mask[static_cast<size_t> (i)] > 0.5f)
                last = i;
            if (last >= 0)
                distance[static_cast<size_t> (i)] = i - last;
        }
        for (int64_t i = n - 1, next = -1; i >= 0; --i)
        {
            if (mask[static_cast<size_t> (i)] > 0.5f)
                next = i;
            if (next >= 0)
                distance[static_cast<size_t> (i)] = std::min (distance[static_cast<size_t> (i)], next - i);
        }
        for (size_t i = 0; i < mask.size(); ++i)
        {
            const auto d = static_cast<double> (distance[i]);
            mask[i] = d < width ? static_cast<float> (0.5 + 0.5 * std::cos (pi * d / width)) : 0.0f;
        }
    }
} // namespace

EditCurves buildEditCurves (const Take& take, const std::vector<Note>& notes, float glideMs, StopFlag stop)
{
    const auto n = take.pitch.size();
    const auto frames = static_cast<int64_t> (n);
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

    // Every note sounds over its own frames moved by its offset; a moved note wins over the notes it moves
    // into, and otherwise a later note wins over an earlier one.
    std::vector<NotePlace> places (notes.size());
    std::vector<FrameSpan> spans (notes.size());
    std::vector<int64_t> order;
    order.reserve (notes.size());
    for (size_t k = 0; k < notes.size(); ++k)
    {
        const auto move = moveSamplesOf (notes[k], sr, frames * hopSamples);
        places[k] = { notes[k].start, notes[k].end, move };
        spans[k] = soundingFramesOf (notes[k], move, frames);
        if (move == 0)
            order.push_back (static_cast<int64_t> (k));
    }
    for (size_t k = 0; k < notes.size(); ++k)
        if (places[k].move != 0)
            order.push_back (static_cast<int64_t> (k));

    StopPoll poll (stop);
    std::vector<int64_t> owner;
    if (! lastNoteOfEachFrame (order, spans, frames, owner, poll))
        return curves;

    std::vector<float> vibratoChange (n, 0.0f);
    std::vector<int64_t> sourceFrame (n);
    std::iota (sourceFrame.begin(), sourceFrame.end(), int64_t { 0 });
    for (int64_t j = 0; j < frames; ++j)
    {
        if (poll.stopped())
            return curves;
        const auto k = owner[static_cast<size_t> (j)];
        if (k < 0)
            continue;
        const auto& note = notes[static_cast<size_t> (k)];
        const auto i = std::clamp<int64_t> (floorDivide (j * hopSamples - places[static_cast<size_t> (k)].move + hopSamples / 2, hopSamples),
                                            0, frames - 1);
        sourceFrame[static_cast<size_t> (j)] = i;
        writeFrame (curves, vibratoChange, take.pitch, note, framesOf (note, frames), i, j, halfWindowFrames);
    }

    const auto islands = islandsOf (owner);
    const auto gaps = gapsBetween (islands, frames);
    const auto meetingFrames = static_cast<int64_t> (sr * meetingGapSeconds / hopSamples);
    mapTimeAcrossGaps (curves, sourceFrame, gaps, owner, places, sr);

    const auto voicedReach = static_cast<int64_t> (sr * voicedReachSeconds / hopSamples);
    std::vector<char> voiced (n);
    for (size_t j = 0; j < n; ++j)
        voiced[j] = isVoiced (take.pitch[static_cast<size_t> (sourceFrame[j])]) ? 1 : 0;

    // The glide time is the time constant of the correction, in frames.
    const float glideFrames =
        std::max (glideMs, 1.0f) * 0.001f * static_cast<float> (sr) / static_cast<float> (hopSamples);
    const float glideSmoothing = 1.0f - std::exp (-1.0f / glideFrames);
    smoothWithinNotes (curves.correction, islands, gaps, voiced, voicedReach, glideSmoothing, meetingFrames);
    // The glide fades the vibrato scale in and out, not the vibrato itself, which its smoothing would
    // mostly take away.
    if (std::any_of (vibratoChange.begin(), vibratoChange.end(), [] (float v) { return v != 0.0f; }))
    {
        smoothWithinNotes (vibratoChange, islands, gaps, voiced, voicedReach, glideSmoothing, meetingFrames);
        if (! addVibratoChange (curves.correction, vibratoChange, take.pitch, sourceFrame, sr, poll))
            return curves;
    }
    smoothWithinNotes (curves.formant, islands, gaps, voiced, voicedReach, coefficientAtRate (formantSmoothing, sr), meetingFrames);
    smoothWithinNotes (curves.gainDb, islands, gaps, voiced, voicedReach, coefficientAtRate (gainSmoothing, sr), meetingFrames);
    buildMask (curves, notes, spans, take.pitch, sourceFrame, sr);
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
