#include "engine/analysis/NoteSegmentation.h"

#include "engine/model/FrameGrid.h"
#include "engine/model/SampleRate.h"
#include "engine/analysis/Median.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace crv
{
namespace
{
constexpr float pitchWithoutVoicedFrames = 60.0f;
constexpr double minimumNoteSeconds = 0.07;
constexpr int smallestMinimumNoteFrames = 6;
constexpr float deviationSemitones = 0.75f;
constexpr float levelDipRatio = 0.12f;       // of the run's peak level
constexpr int64_t mergeGapSamples = 512;     // notes closer than this (start to end) may merge
constexpr float mergeSemitones = 0.5f;

// The deviation and level tests' lengths are durations, given as frame counts at this rate.
constexpr double lengthsRateHz = 48000.0;
constexpr int windowFramesAt48k = 12;        // newest frames since the last split (64 ms)
constexpr int newestLeftOutAt48k = 3;        // left out of the reference median once the window is full enough
constexpr int fullReferenceFramesAt48k = 5;  // the window size from which the newest are left out
constexpr int deviationFramesAt48k = 4;      // consecutive deviating frames that make a split
constexpr int levelFramesAt48k = 1;          // the stretch whose level a dip is judged by (5.3 ms)

/** The deviation and level tests' lengths in frames at one rate. */
struct SegmentationLengths
{
    int64_t window, newestLeftOut, fullReference, deviation, level;
};

/** Frames that cover at least the duration of framesAt48k frames at 48 kHz. Rounding up keeps 44.1 kHz at the
    48 kHz counts (12, 3, 5 and 4 frames cover 64, 16, 27 and 21 ms there too); the small allowance keeps exact
    multiples of 48 kHz at exact multiples of the counts. A rate that times cannot be converted with keeps
    the 48 kHz counts. */
int64_t framesCovering (int framesAt48k, double sampleRate) noexcept
{
    if (! isUsableSampleRate (sampleRate))
        return framesAt48k;
    const double frames = framesAt48k * sampleRate / lengthsRateHz;
    if (frames <= 1.0)
        return 1;
    return static_cast<int64_t> (std::ceil (std::min (frames, 1.0e9) - 1.0e-9));
}

SegmentationLengths segmentationLengthsFor (double sampleRate) noexcept
{
    SegmentationLengths lengths;
    lengths.newestLeftOut = framesCovering (newestLeftOutAt48k, sampleRate);
    // The reference keeps at least two values, and the window can hold the reference's full size.
    lengths.fullReference = std::max (framesCovering (fullReferenceFramesAt48k, sampleRate), lengths.newestLeftOut + 2);
    lengths.window = std::max (framesCovering (windowFramesAt48k, sampleRate), lengths.fullReference);
    lengths.deviation = framesCovering (deviationFramesAt48k, sampleRate);
    lengths.level = framesCovering (levelFramesAt48k, sampleRate);
    return lengths;
}

/** The newest pitch values of a run since its last split, in a ring of `window` places. */
class PitchWindow
{
public:
    PitchWindow (const SegmentationLengths& lengthsToUse, size_t capacity)
        : lengths (lengthsToUse), values (capacity), scratch (capacity)
    {
    }

    void clear() noexcept { oldest = count = 0; }

    void push (float v) noexcept
    {
        if (count == values.size())
        {
            values[oldest] = v;
            oldest = oldest + 1 == values.size() ? 0 : oldest + 1;
            return;
        }
        const size_t place = oldest + count++;
        values[place < values.size() ? place : place - values.size()] = v;
    }

    /** Median of the older values: all but the newest few once the window is full enough, else all of them. */
    float referenceMedian() noexcept
    {
        const auto held = static_cast<int64_t> (count);
        const auto used = static_cast<size_t> (held >= lengths.fullReference ? held - lengths.newestLeftOut : held);
        // The ring holds the values from `oldest` to its end, then from its start.
        const size_t firstPart = std::min (used, values.size() - oldest);
        std::copy_n (values.begin() + static_cast<std::ptrdiff_t> (oldest), firstPart, scratch.begin());
        std::copy_n (values.begin(), used - firstPart, scratch.begin() + static_cast<std::ptrdiff_t> (firstPart));
        return medianInPlace (scratch.data(), scratch.data() + used);
    }

private:
    const SegmentationLengths& lengths;
    std::vector<float> values, scratch;
    size_t oldest = 0, count = 0;
};

/** The voiced pitch values of a frame range that only grows to the right, with its median (the value of rank
    count / 2, as medianInPlace gives it) at hand after each step: the lower count / 2 values in a max-heap,
    the others in a min-heap whose top is the median. */
class GrowingMedian
{
public:
    explicit GrowingMedian (size_t capacity)
    {
        lower.reserve (capacity / 2 + 1);
        upper.reserve (capacity / 2 + 2);
    }

    void clear() noexcept
    {
        lower.clear();
        upper.clear();
    }

    void add (float v)
    {
        if (! upper.empty() && v < upper.front())
            pushHeap (lower, v, std::less<float>());
        else
            pushHeap (upper, v, std::greater<float>());

        const size_t wanted = (lower.size() + upper.size()) / 2;
        if (lower.size() > wanted)
            pushHeap (upper, popHeap (lower, std::less<float>()), std::greater<float>());
        else if (lower.size() < wanted)
            pushHeap (lower, popHeap (upper, std::greater<float>()), std::less<float>());
    }

    float median() const noexcept { return upper.empty() ? pitchWithoutVoicedFrames : upper.front(); }

private:
    template <typename Order>
    static void pushHeap (std::vector<float>& heap, float v, Order order)
    {
        heap.push_back (v);
        std::push_heap (heap.begin(), heap.end(), order);
    }

    template <typename Order>
    static float popHeap (std::vector<float>& heap, Order order)
    {
        std::pop_heap (heap.begin(), heap.end(), order);
        const float top = heap.back();
        heap.pop_back();
        return top;
    }

    std::vector<float> lower, upper;
};
} // namespace

float medianPitchBetween (const Take& take, int64_t start, int64_t end, std::vector<float>& scratch)
{
    const auto numFrames = static_cast<int64_t> (take.pitch.size());
    const int64_t first = std::max<int64_t> (0, start / hopSamples);
    const int64_t last = std::min (end / hopSamples, numFrames - 1);

    scratch.clear();
    for (int64_t k = first; k <= last; ++k)
        if (isVoiced (take.pitch[static_cast<size_t> (k)]))
            scratch.push_back (take.pitch[static_cast<size_t> (k)]);
    if (scratch.empty())
        return pitchWithoutVoicedFrames;
    return medianInPlace (scratch.data(), scratch.data() + scratch.size());
}

float medianPitchBetween (const Take& take, int64_t start, int64_t end)
{
    std::vector<float> scratch;
    return medianPitchBetween (take, start, end, scratch);
}

int minimumNoteFrames (double sampleRate) noexcept
{
    const double frames = sampleRate * minimumNoteSeconds / hopSamples;
    if (! (frames >= smallestMinimumNoteFrames)) // also for a rate that is not a number
        return smallestMinimumNoteFrames;
    return static_cast<int> (std::min (frames, 1.0e9));
}

std::vector<Note> segmentNotes (const Take& take, StopFlag stop)
{
    const auto& pitch = take.pitch;
    const auto n = static_cast<int64_t> (pitch.size());
    const int64_t m = minimumNoteFrames (take.sampleRate);
    const int64_t shortest = m / 2;
    const auto lengths = segmentationLengthsFor (take.sampleRate);
    // A frame's level for the dip test is that of the samples from its start over the length of a 48 kHz frame:
    // at higher rates a frame is shorter than a low voice's period, and its own level swings with the waveform.
    const auto numLevels = static_cast<int64_t> (take.rms.size());
    auto levelAt = [&take, numLevels, span = lengths.level] (int64_t k)
    {
        if (k >= numLevels)
            return 0.0f;
        if (span == 1)
            return take.rms[static_cast<size_t> (k)];
        const int64_t end = std::min (k + span, numLevels);
        double energy = 0.0;
        for (int64_t q = k; q < end; ++q)
        {
            const auto level = static_cast<double> (take.rms[static_cast<size_t> (q)]);
            energy += level * level;
        }
        return static_cast<float> (std::sqrt (energy / static_cast<double> (end - k)));
    };

    std::vector<Note> notes;
    notes.reserve (static_cast<size_t> (n / std::max<int64_t> (1, shortest) + 1));
    std::vector<int64_t> splits;
    splits.reserve (static_cast<size_t> (n / m + 2));
    std::vector<float> scratch;
    scratch.reserve (static_cast<size_t> (n + 1));
    // A window never holds more values than a run has frames.
    PitchWindow window (lengths, static_cast<size_t> (std::clamp<int64_t> (n, 1, lengths.window)));

    int64_t u = 0;
    while (u < n)
    {
        // Zero counts as unvoiced here as everywhere, so every run holds at least one frame.
        if (! isVoiced (pitch[static_cast<size_t> (u)]))
        {
            ++u;
            continue;
        }

        int64_t j = u;
        float peakLevel = 0.0f;
        while (j < n && isVoiced (pitch[static_cast<size_t> (j)]))
            peakLevel = std::max (peakLevel, levelAt (j++));
        const float dipLevel = levelDipRatio * peakLevel;

        splits.clear();
        splits.push_back (u);
        window.clear();
        int64_t deviating = 0;
        int64_t candidate = u;

        for (int64_t i = u; i < j; ++i)
        {
            if ((i - u) % framesPerStopPoll == 0 && stopRequested (stop))
                return {};
            const float p = pitch[static_cast<size_t> (i)];
            window.push (p);
            const float reference = window.referenceMedian();
            if (std::fabs (p - reference) > deviationSemitones)
            {
                if (deviating == 0)
                    candidate = i;
                ++deviating;
            }
            else
            {
                deviating = 0;
            }

            const int64_t lastSplit = splits.back();
            const bool dip = i > lastSplit + m && levelAt (i) < dipLevel;
            if ((deviating >= lengths.deviation && candidate - lastSplit >= m) || dip)
            {
                const int64_t cut = dip ? i : candidate;
                if (cut - lastSplit >= m && j - cut >= shortest)
                {
                    splits.push_back (cut);
                    window.clear();
                }
                deviating = 0;
            }
        }
        splits.push_back (j);

        for (size_t s = 1; s < splits.size(); ++s)
        {
            const int64_t a = splits[s - 1], b = splits[s];
            if (b - a < shortest)
                continue;
            Note note;
            note.start = a * hopSamples;
            note.end = b * hopSamples;
            note.pitch = medianPitchBetween (take, note.start, note.end, scratch);
            notes.push_back (note);
        }
        u = j;
    }

    // Merge neighbours that nearly touch with nearly the same pitch; a merged note is compared with its new
    // neighbour. Its pitch is the median of its whole span, kept up to date as the span grows, so a long chain
    // of merges costs one pass over its frames instead of one pass per merge.
    if (! notes.empty())
    {
        const int64_t lastFrame = n - 1;
        GrowingMedian span (static_cast<size_t> (n));
        bool spanHoldsKept = false; // `span` holds the frames of notes[kept], through spanEnd
        int64_t spanEnd = 0;
        int64_t sincePoll = 0;
        auto addFramesUpTo = [&] (int64_t end) {
            for (; spanEnd < end; ++spanEnd)
                if (isVoiced (pitch[static_cast<size_t> (spanEnd + 1)]))
                    span.add (pitch[static_cast<size_t> (spanEnd + 1)]);
        };

        size_t kept = 0;
        for (size_t i = 1; i < notes.size(); ++i)
        {
            Note& previous = notes[kept];
            const Note& current = notes[i];
            if (current.start - previous.end < mergeGapSamples && std::fabs (previous.pitch - current.pitch) < mergeSemitones)
            {
                if (! spanHoldsKept)
                {
                    span.clear();
                    spanEnd = std::max<int64_t> (0, previous.start / hopSamples) - 1;
                    spanHoldsKept = true;
                }
                const int64_t before = spanEnd;
                addFramesUpTo (std::min (current.end / hopSamples, lastFrame));
                previous.end = current.end;
                previous.pitch = span.median();
                sincePoll += spanEnd - before;
            }
            else
            {
                notes[++kept] = current;
                spanHoldsKept = false;
            }
            if (++sincePoll >= framesPerStopPoll)
            {
                if (stopRequested (stop))
                    return {};
                sincePoll = 0;
            }
        }
        notes.resize (kept + 1);
    }
    notes.shrink_to_fit();
    return notes;
}
} // namespace crv
