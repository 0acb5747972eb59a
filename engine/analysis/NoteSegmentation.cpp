#include "engine/analysis/NoteSegmentation.h"

#include "engine/model/FrameGrid.h"
#include "engine/analysis/Median.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace crv
{
namespace
{
constexpr float pitchWithoutVoicedFrames = 60.0f;
constexpr double minimumNoteSeconds = 0.07;
constexpr int smallestMinimumNoteFrames = 6;
constexpr size_t windowFrames = 12;          // newest frames since the last split
constexpr size_t newestLeftOut = 3;          // left out of the reference median once the window holds 5
constexpr size_t fullReferenceFrames = 5;
constexpr float deviationSemitones = 0.75f;
constexpr int deviationFrames = 4;
constexpr float levelDipRatio = 0.12f;       // of the run's peak level
constexpr int64_t mergeGapSamples = 512;     // notes closer than this (start to end) may merge
constexpr float mergeSemitones = 0.5f;

/** The newest pitch values of a run since its last split, oldest first. */
struct PitchWindow
{
    std::array<float, windowFrames> values {};
    size_t count = 0;

    void push (float v) noexcept
    {
        if (count == windowFrames)
        {
            std::copy (values.begin() + 1, values.end(), values.begin());
            --count;
        }
        values[count++] = v;
    }

    /** Median of the older values: all but the newest three once there are five, else all of them. */
    float referenceMedian() const noexcept
    {
        const size_t used = count >= fullReferenceFrames ? count - newestLeftOut : count;
        std::array<float, windowFrames> scratch;
        std::copy (values.begin(), values.begin() + static_cast<std::ptrdiff_t> (used), scratch.begin());
        return medianInPlace (scratch.data(), scratch.data() + used);
    }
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
    auto levelAt = [&take] (int64_t k) { return k < static_cast<int64_t> (take.rms.size()) ? take.rms[static_cast<size_t> (k)] : 0.0f; };

    std::vector<Note> notes;
    notes.reserve (static_cast<size_t> (n / std::max<int64_t> (1, shortest) + 1));
    std::vector<int64_t> splits;
    splits.reserve (static_cast<size_t> (n / m + 2));
    std::vector<float> scratch;
    scratch.reserve (static_cast<size_t> (n + 1));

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
        PitchWindow window;
        int deviating = 0;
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
            if ((deviating >= deviationFrames && candidate - lastSplit >= m) || dip)
            {
                const int64_t cut = dip ? i : candidate;
                if (cut - lastSplit >= m && j - cut >= shortest)
                {
                    splits.push_back (cut);
                    window = {};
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

    // Merge neighbours that nearly touch with nearly the same pitch; a merged note is compared with its new neighbour.
    if (! notes.empty())
    {
        size_t kept = 0;
        for (size_t i = 1; i < notes.size(); ++i)
        {
            Note& previous = notes[kept];
            const Note& current = notes[i];
            if (current.start - previous.end < mergeGapSamples && std::fabs (previous.pitch - current.pitch) < mergeSemitones)
            {
                previous.end = current.end;
                previous.pitch = medianPitchBetween (take, previous.start, current.end, scratch);
            }
            else
            {
                notes[++kept] = current;
            }
        }
        notes.resize (kept + 1);
    }
    notes.shrink_to_fit();
    return notes;
}
} // namespace crv
