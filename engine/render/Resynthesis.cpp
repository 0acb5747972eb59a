#include "engine/render/Resynthesis.h"

#include "engine/render/EditCurves.h"
#include "engine/model/FrameGrid.h"
#include "engine/model/JobStop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>

#if defined(__linux__)
 #include <sys/mman.h>
#endif

namespace crv
{
namespace
{
    constexpr double pi = 3.141592653589793238462643383279502884;

    constexpr float silentMask = 0.0001f;      // below it a position is not resynthesised at all
    constexpr double reentrySeconds = 0.03;    // the walk re-enters this long before an edited frame
    constexpr double minJumpSamples = 64.0;
    constexpr double unvoicedGrainSeconds = 0.004; // half length of a grain without pitch marks
    // The bounds of a voiced grain are durations, given in samples at this rate and scaled to the take's,
    // so that the same voice is rebuilt at the same pitch whatever its rate.
    constexpr double boundsRate = 48000.0;
    constexpr double minPeriodSamplesAtBoundsRate = 16.0;   // 3 kHz
    constexpr double maxPeriodSamplesAtBoundsRate = 2400.0; // 20 Hz
    constexpr double minVoicedHalfLengthAtBoundsRate = 8.0;
    // A voiced grain reaches at most this many periods either side of its mark: enough for the grains of
    // a slightly lower pitch to meet, short enough that a grain holds one pitch pulse with its neighbours
    // faded out. Longer grains, laid a lower period apart, would rebuild the recorded pitch; grains of a
    // pitch lowered further are laid with silence between them (addSilenceBetween).
    constexpr float maxVoicedReachPeriods = 1.1f;
    // A grain moved by less keeps its level (its spacing differs from its period by under 0.06 %), and
    // is left without level correction: notes whose pitch is not edited, whose curves differ from 0 by
    // rounding alone, render as they always have.
    constexpr float minMovedSemitones = 0.01f;
    // A time offset that changes by more than this many samples from one frame to the next, and by less
    // before and after, is a break in the time map rather than a stretch (a room held in place changes it
    // by one frame per frame).
    constexpr double timeBreakSamples = 2.0 * hopSamples;
    // Where the room beside a moved note is stretched or squeezed, unvoiced grains read this many of their
    // half lengths either side of where the map points, at random: grains read at evenly spaced places
    // a little nearer or further apart than they are laid repeat every few milliseconds, a tone.
    constexpr double unvoicedScatterHalfLengths = 2.0;
    // How far either side of an unvoiced grain the voiced sound that its scatter keeps away from is looked for.
    constexpr double scatterSearchSeconds = 0.05;
    constexpr float minWindowSum = 0.35f;   // grains thinly covered are divided by this, not by their window
    constexpr float emptyWindowSum = 0.001f; // no grain reached the sample: keep the recording
    // At -100 dB and below a note is silent. The smoothed gain curve settles a few float steps short of
    // a note's -100 dB, so the threshold allows for that instead of leaving 1e-5 of the signal.
    constexpr float silenceDb = -100.0f;
    constexpr float silenceToleranceDb = 0.001f;

    // The restart flag is polled once per this many walk steps (a grain or a jump), and once per this
    // many frames of the final mix, so that a stale render stops within milliseconds.
    constexpr uint32_t stepsPerRestartPoll = 1024;
    constexpr int64_t framesPerRestartPoll = 64;
    constexpr size_t samplesPerZeroingSlice = 1 << 18; // the first touch of fresh memory is slow

    /** The mark nearest to a source position; a tie goes to the earlier mark. marks is not empty. */
    const PitchMark& nearestMark (const std::vector<PitchMark>& marks, double src) noexcept
    {
        auto it = std::lower_bound (marks.begin(), marks.end(), src,
                                    [] (const PitchMark& m, double s) { return static_cast<double> (m.position) < s; });
        if (it == marks.end())
            --it;
        if (it != marks.begin())
        {
            const auto previous = std::prev (it);
            if (src - static_cast<double> (previous->position) <= static_cast<double> (it->position) - src)
                return *previous;
        }
        return *it;
    }

    /** Room for n samples, not yet touched. A render's buffers are tens of megabytes that are touched
        once: on Linux the kernel is asked for huge pages before the first touch, which then costs one page
        fault per 2 MB instead of one per 4 kB (most of a long render's time where page faults are slow). */
    std::vector<float> untouchedRoomFor (size_t n)
    {
        std::vector<float> samples;
        samples.reserve (n);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        constexpr uintptr_t pageBytes = 4096;
        const auto first = (reinterpret_cast<uintptr_t> (samples.data()) + pageBytes - 1) & ~(pageBytes - 1);
        const auto last = reinterpret_cast<uintptr_t> (samples.data() + n) & ~(pageBytes - 1);
        if (last > first) // only a hint: its failure changes nothing
            madvise (reinterpret_cast<void*> (first), last - first, MADV_HUGEPAGE);
#endif
        return samples;
    }

    float gainFactor (float gainDb) noexcept
    {
        return gainDb > silenceDb + silenceToleranceDb ? std::pow (10.0f, gainDb * 0.05f) : 0.0f;
    }

    /** The time offset in samples, at most the take's length either way: a longer one moves nothing
        onto the take, and the bound keeps every position the walk computes within a few take lengths,
        where a double still tells neighbouring samples apart. A curve that overflowed to NaN asks for none. */
    double boundedOffsetSamples (float offsetMs, double sampleRate, int64_t numSamples) noexcept
    {
        const double offset = static_cast<double> (offsetMs) * 0.001 * sampleRate;
        const auto takeLength = static_cast<double> (numSamples);
        return std::isnan (offset) ? 0.0 : std::clamp (offset, -takeLength, takeLength);
    }

    /** Whether the time offset breaks between a frame and the next: it changes there by more than a frame's
        length while it changes by no more than that from the frame before and to the frame after. A moved
        note that meets another note, or a room held inside a note, makes such a single step; a stretched or
        squeezed room changes the offset by the same amount frame after frame, however steeply. */
    bool timeBreaksAfter (const std::vector<float>& offsetMs, int64_t frames, int64_t frame, double sampleRate) noexcept
    {
        const auto changeAfter = [&] (int64_t k)
        {
            if (k < 0 || k + 1 >= frames)
                return 0.0;
            const auto a = offsetMs[static_cast<size_t> (k)], b = offsetMs[static_cast<size_t> (k + 1)];
            return std::abs (static_cast<double> (b) - static_cast<double> (a)) * 0.001 * sampleRate;
        };
        return changeAfter (frame) > timeBreakSamples && changeAfter (frame - 1) <= timeBreakSamples
            && changeAfter (frame + 1) <= timeBreakSamples;
    }

    /** The time offset in samples at an output position, as curveAt reads the curve, except across a break,
        where it keeps the earlier frame's value up to the later frame's first sample: read across the frame,
        it would point the walk into the recording between the two places, which neither plays. */
    double offsetSamplesAt (const std::vector<float>& offsetMs, int64_t n, double position, double sampleRate,
                            int64_t numSamples) noexcept
    {
        const auto frames = std::min (n, static_cast<int64_t> (offsetMs.size()));
        if (frames <= 0)
            return 0.0;
        const auto frame = static_cast<int64_t> (std::clamp (std::floor (position / hopSamples), 0.0, static_cast<double> (frames - 1)));
        const bool breaks = timeBreaksAfter (offsetMs, frames, frame, sampleRate);
        return boundedOffsetSamples (breaks ? offsetMs[static_cast<size_t> (frame)] : curveAt (offsetMs, frames, position),
                                     sampleRate, numSamples);
    }

    /** Whether the time offset breaks anywhere between two output positions. */
    bool timeBreaksBetween (const std::vector<float>& offsetMs, int64_t n, double a, double b, double sampleRate) noexcept
    {
        const auto frames = std::min (n, static_cast<int64_t> (offsetMs.size()));
        const auto frameOf = [frames] (double position)
        { return static_cast<int64_t> (std::clamp (std::floor (position / hopSamples), -1.0, static_cast<double> (frames))); };
        for (auto k = frameOf (std::min (a, b)); k < frameOf (std::max (a, b)); ++k)
            if (timeBreaksAfter (offsetMs, frames, k, sampleRate))
                return true;
        return false;
    }

    /** Where an unvoiced grain read around src may be moved, as the least and the most it may be moved by
        (lo <= 0 <= hi, at most `most` either way): never towards the nearer voiced sound within `reach`
        (so that a room reads no more of a note's onset or tail than it did), and towards the other only
        as far as leaves a half length clear of it. A voiced stretch is taken to begin a period before its
        first mark and to end a period after its last. */
    std::pair<double, double> scatterRangeAt (const std::vector<PitchMark>& marks, double src, double halfLength,
                                              double most, double reach) noexcept
    {
        constexpr double none = std::numeric_limits<double>::infinity();
        auto it = std::lower_bound (marks.begin(), marks.end(), src,
                                    [] (const PitchMark& m, double s) { return static_cast<double> (m.position) < s; });
        double toAhead = none, toBack = none; // from src to the voiced sound either side
        for (auto j = it; j != marks.end() && static_cast<double> (j->position) < src + reach; ++j)
        {
            if (j->voiced)
            {
                toAhead = static_cast<double> (j->position) - static_cast<double> (j->period) - src;
                break;
            }
        }
        for (auto j = it; j != marks.begin();)
        {
            --j;
            if (static_cast<double> (j->position) <= src - reach)
                break;
            if (j->voiced)
            {
                toBack = src - static_cast<double> (j->position) - static_cast<double> (j->period);
                break;
            }
        }
        const double clear = 2.0 * halfLength; // from the grain's centre to the voiced sound
        const double back = toBack <= toAhead && toBack < none ? 0.0 : std::clamp (toBack - clear, 0.0, most);
        const double ahead = toAhead < toBack ? 0.0 : std::clamp (toAhead - clear, 0.0, most);
        return { -back, ahead };
    }

    /** A number in -1 .. 1 that looks random and depends on the position alone, so that a render is the
        same however often it is made (the mixing function of splitmix64). */
    double scatterAt (int64_t position) noexcept
    {
        auto z = static_cast<uint64_t> (position) + 0x9e3779b97f4a7c15ull;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        return static_cast<double> (z >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

    /** The raised-cosine window of a grain of half length L, 0.5 + 0.5 cos (pi i / (L + 1)), from offset i
        = first on, a sample at a time (offsets rising, or falling with direction -1), by the recurrence
        that addGrain uses. */
    struct GrainWindow
    {
        double before, at, twoCos;

        GrainWindow (int64_t first, int halfLength, int64_t direction = 1) noexcept
        {
            const double theta = pi / static_cast<double> (halfLength + 1);
            twoCos = 2.0 * std::cos (theta);
            before = std::cos (static_cast<double> (first - direction) * theta);
            at = std::cos (static_cast<double> (first) * theta);
        }

        float next() noexcept
        {
            const auto w = static_cast<float> (0.5 + 0.5 * at);
            const double following = twoCos * at - before;
            before = at;
            at = following;
            return w;
        }
    };

    /** The source at inputCentre + i * step, linear between samples; 0 outside the take. */
    inline float sourceAt (const float* source, int64_t numSamples, double inputCentre, int64_t i, float step) noexcept
    {
        const double s = inputCentre + static_cast<double> (i) * static_cast<double> (step);
        if (! (s >= 0.0 && s < static_cast<double> (numSamples - 1)))
            return 0.0f;
        const auto j = static_cast<int64_t> (s);
        const auto frac = static_cast<float> (s - static_cast<double> (j));
        return source[j] + (source[j + 1] - source[j]) * frac;
    }

    /** Sum of the windows of a grain of half length L over offsets first .. last, in closed form. */
    double windowSumOf (int64_t first, int64_t last, int halfLength) noexcept
    {
        const double theta = pi / static_cast<double> (halfLength + 1);
        const double cosineSum = (std::sin ((static_cast<double> (last) + 0.5) * theta)
                                  - std::sin ((static_cast<double> (first) - 0.5) * theta))
                                 / (2.0 * std::sin (0.5 * theta));
        return 0.5 * static_cast<double> (last - first + 1) + 0.5 * cosineSum;
    }

    /** Marks the frames that a grain laid at a new period reaches, with the hop it was laid at. */
    void markMovedGrain (std::vector<FrameLevel>& levels, double centre, int halfLength, double hop) noexcept
    {
        const auto lastFrame = static_cast<int64_t> (levels.size()) - 1;
        const auto c = static_cast<int64_t> (std::llround (centre));
        if (lastFrame < 0 || c + halfLength < 0 || (c - halfLength) / hopSamples > lastFrame)
            return;
        const auto first = std::max<int64_t> (c - halfLength, 0) / hopSamples;
        const auto last = std::min ((c + halfLength) / hopSamples, lastFrame);
        for (auto k = first; k <= last; ++k)
        {
            auto& moved = levels[static_cast<size_t> (k)].movedHop;
            moved = std::max (moved, static_cast<float> (hop));
        }
    }
} // namespace

GrainBuffers::GrainBuffers (const Take& take, const std::atomic<bool>* restart)
    : out (untouchedRoomFor (take.audio.size())),
      wsum (untouchedRoomFor (take.audio.size())),
      levels ((take.audio.size() + hopSamples - 1) / hopSamples),
      source (take.audio.data()),
      numSamples (static_cast<int64_t> (take.audio.size()))
{
    // A raised grain reaches at most the longest period at the take's rate, as renderTake bounds it.
    const double rate = std::isfinite (take.sampleRate) ? std::clamp (take.sampleRate, 0.0, 4.0e6) : 0.0;
    const auto longestRaised = static_cast<size_t> (maxPeriodSamplesAtBoundsRate * rate / boundsRate) + 1;
    raisedValues.assign (2 * longestRaised + 1, 0.0f);
    raisedWindows.assign (2 * longestRaised + 1, 0.0f);

    // Zeroed a slice at a time, so that a render that is no longer wanted stops here too.
    const auto size = take.audio.size();
    while (out.size() < size)
    {
        if (stopRequested (restart))
        {
            complete = false;
            return;
        }
        const auto next = std::min (size, out.size() + samplesPerZeroingSlice);
        out.resize (next, 0.0f);
        wsum.resize (next, 0.0f);
    }
}

void GrainBuffers::addGrain (double outputCentre, double inputCentre, int halfLength, float step, float gain) noexcept
{
    const auto c = static_cast<int64_t> (std::llround (outputCentre)); // halves away from zero
    const int64_t first = std::max<int64_t> (-halfLength, -c);
    const int64_t last = std::min<int64_t> (halfLength, numSamples - 1 - c);
    if (first > last)
        return;

    // Raised cosine over 2 (L + 1) samples, so that it stays above 0 at +-L. Its values come from the
    // cosine recurrence cos((i + 1) t) = 2 cos(t) cos(i t) - cos((i - 1) t), which in double keeps
    // far more accuracy than the float window needs and avoids one cosine per sample.
    const double theta = pi / static_cast<double> (halfLength + 1);
    const double twoCosTheta = 2.0 * std::cos (theta);
    double cosPrevious = std::cos (static_cast<double> (first - 1) * theta);
    double cosCurrent = std::cos (static_cast<double> (first) * theta);

    const double lastReadable = static_cast<double> (numSamples - 1);
    const bool integerRead = step == 1.0f && inputCentre == std::floor (inputCentre);

    float readPower = 0.0f; // sum of window * value^2 (times the gain squared)
    for (int64_t i = first; i <= last; ++i)
    {
        const auto w = static_cast<float> (0.5 + 0.5 * cosCurrent);
        const double cosNext = twoCosTheta * cosCurrent - cosPrevious;
        cosPrevious = cosCurrent;
        cosCurrent = cosNext;

        float value = 0.0f;
        if (integerRead)
        {
            const auto s = static_cast<int64_t> (inputCentre) + i;
            if (s >= 0 && s < numSamples - 1)
                value = source[s];
        }
        else
        {
            const double s = inputCentre + static_cast<double> (i) * static_cast<double> (step);
            if (s >= 0.0 && s < lastReadable)
            {
                const auto j = static_cast<int64_t> (s);
                const auto frac = static_cast<float> (s - static_cast<double> (j));
                value = source[j] + (source[j + 1] - source[j]) * frac;
            }
        }
        const auto k = static_cast<size_t> (c + i);
        const float windowed = value * w * gain;
        out[k] += windowed;
        wsum[k] += w;
        readPower += windowed * value * gain;
    }

    // The whole grain counts in the frame of its centre: the level correction sums over several hops.
    // Its windows add up to (last - first + 1) / 2 plus half the sum of the cosines, in closed form.
    const double halfTheta = 0.5 * theta;
    const double cosineSum = (std::sin ((static_cast<double> (last) + 0.5) * theta)
                              - std::sin ((static_cast<double> (first) - 0.5) * theta))
                             / (2.0 * std::sin (halfTheta));
    auto& level = levels[static_cast<size_t> (std::clamp<int64_t> (c, 0, numSamples - 1) / hopSamples)];
    level.readPower += readPower;
    level.readWeight += static_cast<float> (0.5 * static_cast<double> (last - first + 1) + 0.5 * cosineSum);
}

void GrainBuffers::addRaisedGrain (double outputCentre, double inputCentre, int halfLength, float period,
                                   float step) noexcept
{
    const int longest = static_cast<int> (raisedValues.size() / 2);
    halfLength = std::min (halfLength, longest);
    if (halfLength < 0)
        return;
    if (inputCentre != raised.inputCentre || step != raised.step || halfLength != raised.halfLength
        || period != raised.period)
        readRaisedGrain (inputCentre, halfLength, period, step);

    const auto c = static_cast<int64_t> (std::llround (outputCentre)); // halves away from zero
    const int64_t first = std::max<int64_t> (-halfLength, -c);
    const int64_t last = std::min<int64_t> (halfLength, numSamples - 1 - c);
    if (first > last)
        return;
    for (int64_t i = first; i <= last; ++i)
    {
        const auto k = static_cast<size_t> (c + i);
        const auto j = static_cast<size_t> (i + halfLength);
        out[k] += raisedValues[j];
        wsum[k] += raisedWindows[j];
    }
    auto& level = levels[static_cast<size_t> (std::clamp<int64_t> (c, 0, numSamples - 1) / hopSamples)];
    level.readPower += raised.readPower;
    level.readWeight += raised.readWeight;
}

void GrainBuffers::readRaisedGrain (double inputCentre, int halfLength, float period, float step) noexcept
{
    raised = RaisedGrain { inputCentre, step, halfLength, period, 0.0f, 0.0f };
    const bool integerRead = step == 1.0f && inputCentre == std::floor (inputCentre);
    const auto valueAt = [&] (int64_t i)
    {
        if (integerRead)
        {
            const auto s = static_cast<int64_t> (inputCentre) + i;
            return s >= 0 && s < numSamples - 1 ? source[s] : 0.0f;
        }
        return sourceAt (source, numSamples, inputCentre, i, step);
    };

    float windowedSum = 0.0f;
    GrainWindow window (-halfLength, halfLength);
    for (int64_t i = -halfLength; i <= halfLength; ++i)
    {
        const auto j = static_cast<size_t> (i + halfLength);
        const float w = window.next();
        const float windowed = valueAt (i) * w;
        raisedValues[j] = windowed;
        raisedWindows[j] = w;
        windowedSum += windowed;
    }
    // Less its windowed mean, the grain sums to 0: the grains of a raised pitch add no offset.
    const auto mean = windowedSum / static_cast<float> (windowSumOf (-halfLength, halfLength, halfLength));
    for (int64_t i = -halfLength; i <= halfLength; ++i)
    {
        const auto j = static_cast<size_t> (i + halfLength);
        raisedValues[j] -= mean * raisedWindows[j];
    }

    // The level read is the voice's power over one period about the mark (whatever the period's phase),
    // summed in eight lanes so that the loop need not wait for each addition.
    const auto periodSamples = std::max<int64_t> (1, std::llround (period));
    const auto from = static_cast<int64_t> (inputCentre) - periodSamples / 2;
    const auto begin = std::max<int64_t> (from, 0), end = std::min (from + periodSamples, numSamples);
    constexpr int lanes = 8;
    float laneSums[lanes] = {};
    auto k = begin;
    for (; k + lanes <= end; k += lanes)
        for (int lane = 0; lane < lanes; ++lane)
            laneSums[lane] += source[k + lane] * source[k + lane];
    for (; k < end; ++k)
        laneSums[0] += source[k] * source[k];
    raised.readPower = std::accumulate (std::begin (laneSums), std::end (laneSums), 0.0f);
    raised.readWeight = static_cast<float> (std::max<int64_t> (end - begin, 0));
}

void GrainBuffers::addSilenceBetween (double fromCentre, double toCentre, int halfLength) noexcept
{
    if (! (toCentre > fromCentre))
        return;
    // Bounded by the take first, so that a centre at an unbounded position still converts safely.
    const auto takeEnd = static_cast<double> (numSamples);
    const auto c0 = static_cast<int64_t> (std::llround (std::clamp (fromCentre, -1.0, takeEnd)));
    // A second centre past the take's reach of a grain stands for no grain at all.
    const auto c1 = static_cast<int64_t> (std::llround (std::clamp (toCentre, -1.0, takeEnd + halfLength + 1.0)));
    const auto first = std::max<int64_t> (c0 + 1, 0);
    const auto end = std::min (c1, numSamples);
    if (first >= end)
        return;

    // The two grains' windows, as addGrain computes them, by the same cosine recurrence: the first
    // grain's offset k - c0 rises, the second's c1 - k falls to 1, and each counts only within its grain.
    // Four plain loops: the first grain alone, both, neither, the second alone (any may be empty).
    const auto firstGrainEnd = std::clamp<int64_t> (c0 + halfLength + 1, first, end);
    const auto secondGrainFrom = std::clamp<int64_t> (c1 - halfLength, first, end);
    GrainWindow firstWindow (first - c0, halfLength);
    GrainWindow secondWindow (c1 - secondGrainFrom, halfLength, -1);
    const auto addShortfall = [this] (int64_t k, float windows)
    {
        if (windows < 1.0f)
            wsum[static_cast<size_t> (k)] += 1.0f - windows;
    };

    const auto bothFrom = std::min (secondGrainFrom, firstGrainEnd);
    for (auto k = first; k < bothFrom; ++k)
        addShortfall (k, firstWindow.next());
    for (auto k = bothFrom; k < firstGrainEnd; ++k)
        addShortfall (k, firstWindow.next() + secondWindow.next());
    for (auto k = firstGrainEnd; k < secondGrainFrom; ++k)
        wsum[static_cast<size_t> (k)] += 1.0f;
    for (auto k = std::max (secondGrainFrom, firstGrainEnd); k < end; ++k)
        addShortfall (k, secondWindow.next());
}

std::vector<float> renderTake (const Take& take, const std::vector<Note>& notes, float glideMs,
                               const std::atomic<bool>* restart)
{
    const auto& x = take.audio;
    const auto& marks = take.marks;
    const auto numSamples = static_cast<int64_t> (x.size());
    if (numSamples == 0 || marks.empty())
        return x;
    if (stopRequested (restart))
        return {};

    const auto curves = buildEditCurves (take, notes, glideMs, restart);
    const auto n = curves.frameCount();
    const double sr = take.sampleRate;
    GrainBuffers grains (take, restart);
    if (! grains.isComplete() || stopRequested (restart))
        return {};

    // Grains further apart than this many of their half lengths (plus one) leave a window sum below
    // minWindowSum midway between them: there the room between them is silence.
    const double silenceFromHalfLengths = 2.0 * std::acos (static_cast<double> (minWindowSum) - 1.0) / pi;
    const auto boundsScale = sr / boundsRate;
    const auto minPeriodSamples = static_cast<float> (minPeriodSamplesAtBoundsRate * boundsScale);
    const auto maxPeriodSamples = static_cast<float> (maxPeriodSamplesAtBoundsRate * boundsScale);
    const auto minVoicedHalfLength = static_cast<float> (minVoicedHalfLengthAtBoundsRate * boundsScale);
    const int unvoicedHalfLength = static_cast<int> (sr * unvoicedGrainSeconds);
    // At absurdly low sample rates the unvoiced grain has no length; the walk must still move on.
    const double unvoicedHop = std::max (unvoicedHalfLength * 0.5, 1.0);
    const double reentrySamples = sr * reentrySeconds;
    const double scatterSearchSamples = sr * scatterSearchSeconds;

    const double silentRead = -2.0 * static_cast<double> (numSamples) - 1.0; // a read wholly before the take: silence

    double f = 0.0;      // output position
    bool locked = false; // following the marks of one voiced stretch
    bool pitchMoved = false; // some grain was laid at a new period
    double lastLockPosition = -std::numeric_limits<double>::infinity();
    double previousVoicedGrain = 0.0; // where the last voiced grain was laid, while locked
    double previousVoicedOffset = 0.0;
    double lastGrainCentre = -std::numeric_limits<double>::infinity(); // where the last grain was laid
    double lastGrainHalfLength = 0.0;
    uint32_t steps = 0;

    // An unvoiced grain at the output position, read around src (silence outside the take), and the walk
    // moved on by its hop.
    const auto layUnvoicedGrain = [&] (double src, double offsetSamples)
    {
        const bool inside = src >= 0.0 && src < static_cast<double> (numSamples);
        double read = inside ? src : silentRead;
        const double offsetAhead = offsetSamplesAt (curves.timeOffsetMs, n, f + unvoicedHop, sr, numSamples);
        // Where the room is squeezed, the reads run ahead faster than the grains are laid. Grains one hop
        // either side, each read where the map points, share no stretch of the recording once the squeeze
        // reaches twice, and little below: noise stays noise. (Scattered reads there would land on one
        // another now and then, each such pair a tone for its few milliseconds; and grains twice as long
        // overlap in the recording at a steady lag, a tone throughout.) Next to voiced sound or the room's
        // edges the grains keep their length, so that they meet the grains beside them.
        const auto roomAt = [&] (double at)
        {
            const double from = at - offsetSamplesAt (curves.timeOffsetMs, n, at, sr, numSamples);
            return from >= 0.0 && from < static_cast<double> (numSamples) && ! nearestMark (marks, from).voiced
                   && curveAt (curves.mask, n, at) >= silentMask;
        };
        const bool squeezed = inside && offsetAhead < offsetSamples;
        const int halfLengthHere = squeezed && ! locked && lastGrainCentre + lastGrainHalfLength >= f
                                           && roomAt (f - 2.0 * unvoicedHop) && roomAt (f + 2.0 * unvoicedHop)
                                       ? std::max (1, static_cast<int> (unvoicedHop))
                                       : unvoicedHalfLength;
        if (inside && offsetAhead > offsetSamples)
        {
            // The room is stretched here: the read is scattered, away from voiced sound
            // (and not over the take's edges, where the reads would be clamped to one place).
            const auto [nearest, furthest] = scatterRangeAt (marks, src, unvoicedHalfLength,
                                                             unvoicedScatterHalfLengths * unvoicedHalfLength, scatterSearchSamples);
            const double edgeRoom = static_cast<double> (unvoicedHalfLength) + 1.0;
            const double least = std::max (nearest, std::min (0.0, edgeRoom - src));
            const double most = std::min (furthest, std::max (0.0, static_cast<double> (numSamples) - 1.0 - edgeRoom - src));
            read += std::round (least + (most - least) * 0.5 * (scatterAt (std::llround (f)) + 1.0));
        }
        // A grain read away from where it is laid stays inside the take: across the take's edge it would
        // read a cut from the recording to nothing, a click inside the render.
        const auto halfLength = static_cast<double> (unvoicedHalfLength);
        if (inside && std::abs (f - read) > halfLength && static_cast<double> (numSamples) > 2.0 * halfLength + 2.0)
            read = std::clamp (read, halfLength, static_cast<double> (numSamples) - 2.0 - halfLength);
        grains.addGrain (f, read, halfLengthHere, 1.0f, 1.0f);
        lastGrainCentre = f;
        lastGrainHalfLength = halfLengthHere;
        locked = false;
        f += unvoicedHop;
    };

    while (f < static_cast<double> (numSamples))
    {
        if (restart != nullptr && ++steps % stepsPerRestartPoll == 0 && stopRequested (restart))
            return {};

        if (curveAt (curves.mask, n, f) < silentMask)
        {
            // Unedited: skip to 30 ms before the next edited frame. (A walk moved before the take by a
            // time offset searches from the first frame.)
            auto w = std::max<int64_t> (static_cast<int64_t> (f / hopSamples) + 1, 0);
            while (w < n && curves.mask[static_cast<size_t> (w)] < silentMask)
                ++w;
            f = std::max (static_cast<double> (w * hopSamples) - reentrySamples, f + minJumpSamples);
            locked = false;
            continue;
        }

        const double offsetSamples = offsetSamplesAt (curves.timeOffsetMs, n, f, sr, numSamples);
        const double src = f - offsetSamples;
        const auto& mark = nearestMark (marks, src);

        // Before the take's first sample or after its last nothing was recorded: an unvoiced grain there
        // reads that silence, where the nearest mark would repeat the take's first or last period.
        if (! mark.voiced || src < 0.0 || src >= static_cast<double> (numSamples))
        {
            layUnvoicedGrain (src, offsetSamples);
            continue;
        }

        // Across a break in the time map the walk reads another place of the recording: it locks anew.
        if (locked && timeBreaksBetween (curves.timeOffsetMs, n, previousVoicedGrain, f, sr))
            locked = false;
        // Where the offset stops changing (a moved note begins after the room it stretched or squeezed),
        // the walk locks anew, so that the note's grains land on its own marks moved, as sung.
        if (locked && offsetSamples != previousVoicedOffset
            && offsetSamplesAt (curves.timeOffsetMs, n, f + static_cast<double> (std::clamp (mark.period, minPeriodSamples, maxPeriodSamples)),
                                sr, numSamples)
                   == offsetSamples)
            locked = false;
        const bool locking = ! locked;
        if (! locked)
        {
            // The first voiced grain after a jump or an unvoiced grain lands exactly on the displaced
            // mark, but never at or before the position of the previous lock: the walk has moved on
            // since, and going back there could send it round the same stretch for ever (an offset
            // that points past the last mark keeps choosing that mark).
            // The offset is read again where the mark lands: it changes along the room that a moved
            // note stretches or squeezes, and a mark of the moved note itself must take the note's own.
            // Across a break the mark keeps the offset it was found with: the offset beyond belongs to
            // another place of the recording.
            const double markPosition = static_cast<double> (mark.position);
            const double landing = markPosition + offsetSamples;
            const double displaced = timeBreaksBetween (curves.timeOffsetMs, n, f, landing, sr)
                                         ? landing
                                         : markPosition + offsetSamplesAt (curves.timeOffsetMs, n, landing, sr, numSamples);
            // Where the recording is read elsewhere than it is laid, a mark further ahead than the grains
            // laid so far reach would leave a hole, where the mix falls back to the recording with a hard
            // edge: what the recording holds before the mark (a note's onset, ahead of its first mark) is
            // laid there instead, as unvoiced grains. The grains laid so far reach the walk's position
            // when the last one ends within a sample of it: a raised grain's half length is its hop rounded
            // down, so it ends just short of where the next grain is laid.
            const double markReach = std::clamp (static_cast<double> (mark.period), static_cast<double> (minPeriodSamples),
                                                 static_cast<double> (maxPeriodSamples));
            const double meetingReach = silenceFromHalfLengths * (std::min (lastGrainHalfLength, markReach) + 1.0);
            if (offsetSamples != 0.0 && lastGrainCentre + lastGrainHalfLength + 1.0 >= f && displaced - lastGrainCentre > meetingReach)
            {
                layUnvoicedGrain (src, offsetSamples);
                continue;
            }
            if (displaced > lastLockPosition)
                f = displaced;
            lastLockPosition = f;
            locked = true;
        }

        const float correction = curveAt (curves.correction, n, f);
        const float ratio = std::exp2 (correction / 12.0f);
        const float formantFactor = std::exp2 (curveAt (curves.formant, n, f) / 12.0f);
        const float period = std::clamp (mark.period, minPeriodSamples, maxPeriodSamples);
        const float newPeriod = period / ratio;
        const float reach = maxVoicedReachPeriods * period;
        const bool moved = std::abs (correction) >= minMovedSemitones;
        const auto recordedHalfLength =
            static_cast<int> (std::max (minVoicedHalfLength, std::min (reach, std::max (period, newPeriod))));
        const double hop = std::max (newPeriod, minPeriodSamples);
        // Read around the mark itself: the new pitch comes from the spacing, the formant shift from the step.
        // A raised pitch takes grains one new period either side: a grain two recorded periods long, laid a
        // shorter period apart, carries the voice's harmonics rather than its spectral envelope, and the
        // new fundamental would be only what the voice has at the harmonics it lands on (an octave up, the
        // second: next to nothing on an "ooh" or a pure tone, which then keep the old pitch).
        // The first grain of a stretch keeps the recorded length: it lands on its mark wherever the walk
        // was, and must reach back over the room left since the grains before it.
        const bool raised = moved && newPeriod < period && ! locking;
        const int halfLength = raised ? static_cast<int> (std::min (hop, static_cast<double> (recordedHalfLength)))
                                      : recordedHalfLength;
        if (raised)
            grains.addRaisedGrain (f, static_cast<double> (mark.position), halfLength, period, formantFactor);
        else
            grains.addGrain (f, static_cast<double> (mark.position), halfLength, formantFactor, 1.0f);
        lastGrainCentre = f;
        lastGrainHalfLength = halfLength;
        if (moved)
        {
            markMovedGrain (grains.levels, f, halfLength, hop);
            pitchMoved = true;
        }
        const auto takeEnd = static_cast<double> (numSamples);
        if (f + hop >= takeEnd && f + halfLength + 1 < takeEnd)
        {
            // The last grain before the take's end does not reach it and no grain follows: the room after
            // it is silence up to the end, as between grains, rather than the recording.
            grains.addSilenceBetween (f, takeEnd + halfLength + 1, halfLength);
        }
        else if (hop > silenceFromHalfLengths * (halfLength + 1))
        {
            grains.addSilenceBetween (f, std::min (f + hop, takeEnd), halfLength);
        }
        previousVoicedGrain = f;
        previousVoicedOffset = offsetSamples;
        f += hop;
    }

    // Mix: crossfade recording and resynthesis by the mask, then apply the gain. The curves are read a
    // frame at a time, as curveAt reads them; the hop is a power of two, so a sample's fraction of its
    // hop below is exactly the fraction curveAt computes from the sample's position.
    static_assert ((hopSamples & (hopSamples - 1)) == 0, "the fraction of the hop must be exact");
    auto& out = grains.out;
    const auto& wsum = grains.wsum;
    auto& levels = grains.levels;
    const auto frameCount = static_cast<int64_t> (levels.size());
    const auto keepsRecording = [&] (int64_t k)
    {
        const CurveStep mask = curveStepAt (curves.mask, n, k);
        const CurveStep gainDb = curveStepAt (curves.gainDb, n, k);
        return mask.value == 0.0f && mask.rise == 0.0f && gainDb.value == 0.0f && gainDb.rise == 0.0f;
    };
    const auto rebuiltAt = [&] (size_t s)
    {
        // Every value is read whichever is chosen, so that the choice can be a select, not a branch.
        const float grainSum = out[s], windowSum = wsum[s], recorded = x[s];
        return windowSum > emptyWindowSum ? grainSum / std::max (minWindowSum, windowSum) : recorded;
    };

    // Where grains were laid at a new period, a frame's rebuilt samples are made and their power summed
    // this many frames before the frame is mixed, so that the level correction there can compare the
    // power rebuilt over its window with the power the grains read. The two passes run together, so
    // that the mix finds the rebuilt samples still in the cache.
    const int64_t measuredAhead = pitchMoved ? levelWindowFramesEitherSide (sr) + 1 : 0;
    int64_t cachedStart = -1;
    float cachedCorrection = 1.0f;
    const auto correctionAt = [&] (int64_t frameStart)
    {
        if (frameStart != cachedStart)
        {
            cachedStart = frameStart;
            cachedCorrection = levelCorrectionAt (levels, frameStart, numSamples, sr);
        }
        return cachedCorrection;
    };

    for (int64_t k = 0; k < frameCount + measuredAhead; ++k)
    {
        if (k % framesPerRestartPoll == 0 && stopRequested (restart))
            return {};

        if (pitchMoved && k < frameCount && ! keepsRecording (k))
        {
            const auto begin = k * hopSamples;
            const auto end = std::min (begin + hopSamples, numSamples);
            // Eight sums side by side, so that the loop need not wait for each addition.
            constexpr int lanes = 8;
            float laneSums[lanes] = {};
            auto i = begin;
            for (; i + lanes <= end; i += lanes)
            {
                for (int lane = 0; lane < lanes; ++lane)
                {
                    const auto s = static_cast<size_t> (i + lane);
                    const float r = rebuiltAt (s);
                    out[s] = r;
                    laneSums[lane] += r * r;
                }
            }
            for (; i < end; ++i)
            {
                const auto s = static_cast<size_t> (i);
                const float r = rebuiltAt (s);
                out[s] = r;
                laneSums[0] += r * r;
            }
            auto& level = levels[static_cast<size_t> (k)];
            level.builtPower = std::accumulate (std::begin (laneSums), std::end (laneSums), 0.0f);
            level.measured = true;
        }

        const auto mixed = k - measuredAhead;
        if (mixed < 0)
            continue;
        const auto begin = mixed * hopSamples;
        const auto end = std::min (begin + hopSamples, numSamples);
        if (pitchMoved ? ! levels[static_cast<size_t> (mixed)].measured : keepsRecording (mixed))
        {
            std::copy (x.begin() + begin, x.begin() + end, out.begin() + begin);
            continue;
        }

        const CurveStep mask = curveStepAt (curves.mask, n, mixed);
        const CurveStep gainDb = curveStepAt (curves.gainDb, n, mixed);
        const float constantGain = gainFactor (gainDb.value);
        // One loop per case, each free of the others' work: the rebuilt samples are already in out
        // where they were measured, and only frames near grains at a new period are levelled.
        const auto mixFrame = [&] (auto rebuilt, auto levelAt)
        {
            for (auto i = begin; i < end; ++i)
            {
                const auto t = static_cast<float> (i - begin) * (1.0f / static_cast<float> (hopSamples));
                const float m = mask.at (t);
                const auto s = static_cast<size_t> (i);
                const float r = levelAt (rebuilt (s), t);
                const float y = (1.0f - m) * x[s] + r * m;
                const float gain = gainDb.rise == 0.0f ? constantGain : gainFactor (gainDb.at (t));
                out[s] = gain * y;
            }
        };
        const auto stored = [&] (size_t s) { return out[s]; };
        const auto unlevelled = [] (float r, float) { return r; };
        if (! pitchMoved)
            mixFrame (rebuiltAt, unlevelled);
        else if (! frameIsLevelled (levels, mixed))
            mixFrame (stored, unlevelled);
        else
        {
            const float first = correctionAt (mixed);
            const CurveStep level { first, correctionAt (mixed + 1) - first };
            mixFrame (stored, [level] (float r, float t) { return r * level.at (t); });
        }
    }
    return std::move (out);
}
} // namespace crv
