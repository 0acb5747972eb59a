// Note operations that change the note list as a whole (cut, merge, edits of the selection, scale
// snap, time quantize) and the fixed view steps (zoom buttons, overview jump). Each operation that
// changes notes adds one undo snapshot of the notes before it and requests one render after its last
// change; one that changes nothing (it returns early, or every note already is as it would make it)
// leaves the history, redo included, as it was.
#include "editor/surface/Content.h"

#include "editor/surface/NoteIndices.h"
#include "editor/surface/ParameterValues.h"
#include "editor/surface/SurfaceLayout.h"
#include "editor/surface/ViewLimits.h"
#include "engine/model/MusicTables.h"
#include "engine/model/NoteLimits.h"
#include "engine/analysis/NoteSegmentation.h"

#include <algorithm>
#include <cmath>

namespace crvui
{
namespace
{
constexpr int64_t shortestCutHalfSamples = 1024;
constexpr float shiftTolerance = 0.001f; // a smaller shift counts as none

// Snap to the scale: how far the search looks either side of the sounding pitch (a span of at least
// 13 pitches holds every pitch class), and the tune that a snapped note gets at least.
constexpr int snapSearchSemitones = 6;
constexpr float snapSmallestTune = 0.8f;
constexpr float largestSnappedPitch = 1.0e6f;

// Quantize: the slowest tempo considered, and how far notes move toward their sixteenth line.
constexpr double slowestTempoBpm = 20.0;
constexpr double quantizeStrength = 0.5;

// Zoom steps.
constexpr float pitchZoomOutFactor = 1.25f, pitchZoomInFactor = 0.8f;
constexpr double timeZoomOutFactor = 1.33, timeZoomInFactor = 0.75;

/** Whether pitch n lies on the scale with the given root and degrees. */
bool isScalePitch (int n, int root, const crv::Scale& scale) noexcept
{
    const int degree = (((n - root) % 12) + 12) % 12;
    return std::find (scale.degrees.begin(), scale.degrees.end(), degree) != scale.degrees.end();
}

/** The scale pitch nearest to p; of two equally near the lower, as the search runs upward and only a
    strictly nearer candidate replaces the best. */
float nearestScalePitch (float p, int root, const crv::Scale& scale) noexcept
{
    float result = std::round (p);
    float bestDistance = 99.0f;
    const int first = static_cast<int> (std::floor (p)) - snapSearchSemitones;
    const int last = static_cast<int> (std::ceil (p)) + snapSearchSemitones;
    for (int n = first; n <= last; ++n)
    {
        if (! isScalePitch (n, root, scale))
            continue;
        const float distance = std::abs (static_cast<float> (n) - p);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            result = static_cast<float> (n);
        }
    }
    return result;
}
} // namespace

void Content::cutNoteAt (int noteIndex, double noteTime)
{
    auto& notes = processor.notes;
    if (take == nullptr || ! isIndexOf (notes, noteIndex) || ! std::isfinite (noteTime))
        return;

    const auto i = static_cast<size_t> (noteIndex);
    const crv::Note original = notes[i];
    // Outside the note one half would be empty (and the conversion below needs a time in range).
    if (noteTime <= static_cast<double> (original.start) || noteTime >= static_cast<double> (original.end))
        return;
    const auto cut = static_cast<int64_t> (noteTime); // truncated to a whole sample
    if (cut - original.start < shortestCutHalfSamples || original.end - cut < shortestCutHalfSamples)
        return;

    processor.pushUndo();

    const float leftPitch = crv::medianPitchBetween (*take, original.start, cut);
    const float rightPitch = crv::medianPitchBetween (*take, cut, original.end);

    // A moved note keeps sounding where it was moved to in both halves.
    const bool shifted = std::abs (original.shift) > shiftTolerance;
    const float sounding = original.pitch + original.shift;

    crv::Note left = original;
    left.end = cut;
    left.pitch = leftPitch;
    left.shift = shifted ? sounding - leftPitch : 0.0f;

    crv::Note right = original;
    right.start = cut;
    right.pitch = rightPitch;
    right.shift = shifted ? sounding - rightPitch : 0.0f;

    notes[i] = left;
    notes.insert (notes.begin() + static_cast<std::ptrdiff_t> (i + 1), right);
    // The right half starts unselected; the flags beyond keep their notes. A flag vector shorter than
    // the list is resized by the next tick and is left alone here.
    if (i + 1 <= selected.size())
        selected.insert (selected.begin() + static_cast<std::ptrdiff_t> (i + 1), false);

    processor.requestRender();
}

void Content::mergeWithNext (int noteIndex)
{
    auto& notes = processor.notes;
    if (take == nullptr || ! isIndexOf (notes, noteIndex) || ! isIndexOf (notes, noteIndex + 1))
        return;

    processor.pushUndo();

    const auto i = static_cast<size_t> (noteIndex);
    auto& note = notes[i];
    const auto& next = notes[i + 1];
    // The gap between the two notes, if any, becomes part of the merged note.
    const float merged = crv::medianPitchBetween (*take, note.start, next.end);
    note.shift = std::abs (note.shift) > shiftTolerance ? note.pitch + note.shift - merged : 0.0f;
    note.pitch = merged;
    note.end = next.end;

    notes.erase (notes.begin() + static_cast<std::ptrdiff_t> (i + 1));
    if (i + 1 < selected.size())
        selected.erase (selected.begin() + static_cast<std::ptrdiff_t> (i + 1));

    processor.requestRender();
}

bool Content::installEditedNotes (std::vector<crv::Note> edited)
{
    if (edited == processor.notes)
        return false;
    processor.pushUndo();
    processor.notes = std::move (edited);
    processor.requestRender();
    return true;
}

void Content::applyToSelection (std::function<void (crv::Note&)> edit)
{
    auto notes = processor.notes;
    const size_t count = std::min (notes.size(), selected.size());
    if (edit)
        for (size_t i = 0; i < count; ++i)
            if (selected[i])
                edit (notes[i]);
    installEditedNotes (std::move (notes));
}

void Content::snapToScale()
{
    auto notes = processor.notes;
    if (notes.empty())
        return;

    const int root = rawParameterInt (processor, "root");
    const int scaleIndex = std::clamp (rawParameterInt (processor, "scale"), 0, static_cast<int> (crv::scaleTable.size()) - 1);
    const auto& scale = crv::scaleTable[static_cast<size_t> (scaleIndex)];

    for (int index : selectedOrAllIndices())
    {
        auto& note = notes[static_cast<size_t> (index)];
        const float sounding = note.pitch + note.shift;
        if (! std::isfinite (sounding) || std::abs (sounding) > largestSnappedPitch)
            continue; // no scale pitch to find (and none that an int could hold)
        note.shift = nearestScalePitch (sounding, root, scale) - note.pitch;
        note.tune = std::max (note.tune, snapSmallestTune);
    }

    installEditedNotes (std::move (notes));
}

void Content::quantizeTime()
{
    auto notes = processor.notes;
    if (take == nullptr || notes.empty())
        return;

    const double sampleRate = take->sampleRate;
    const double bpm = take->bpm > slowestTempoBpm ? take->bpm : slowestTempoBpm; // also for a missing tempo
    const double sixteenth = 60.0 / bpm * sampleRate * 0.25;
    // Distance from the sixteenth line before the take's first sample to that sample (fmod keeps the
    // sign of the position, so a take before the song's start measures backward).
    double phase = std::fmod (4.0 * take->ppq, 1.0) * sixteenth;
    if (! std::isfinite (phase))
        phase = 0.0;

    for (int index : selectedOrAllIndices())
    {
        auto& note = notes[static_cast<size_t> (index)];
        const double q = static_cast<double> (note.start) + phase;
        const double line = std::round (q / sixteenth) * sixteenth;
        const double offsetMs = (line - q) * quantizeStrength / sampleRate * 1000.0;
        note.timeOffsetMs = std::clamp (static_cast<float> (offsetMs), -crv::noteLimits::largestTimeOffsetMs,
                                       crv::noteLimits::largestTimeOffsetMs);
    }

    installEditedNotes (std::move (notes));
}

void Content::zoomStep (int step)
{
    if (step == 0 || step == 1)
    {
        const float centre = (pitchLow + pitchHigh) / 2.0f;
        const float factor = step == 0 ? pitchZoomOutFactor : pitchZoomInFactor;
        const float range = viewLimits::limitedPitchRange ((pitchHigh - pitchLow) * factor);
        setPitchView (centre - range / 2.0f, range);
        return;
    }

    if ((step == 2 || step == 3) && take != nullptr)
    {
        const auto length = static_cast<double> (take->audio.size());
        const double factor = step == 2 ? timeZoomOutFactor : timeZoomInFactor;
        const double span = viewLimits::limitedTimeSpan ((viewEnd - viewStart) * factor, take->sampleRate, length);
        setTimeView ((viewStart + viewEnd) / 2.0 - span / 2.0, span);
    }
}

void Content::jumpOverviewTo (float x)
{
    if (take == nullptr)
        return;
    // The strip draws the take inside a margin at each side; the margins stand for its two ends.
    const auto& inner = layout::overviewInner;
    const double fraction = std::clamp (static_cast<double> ((x - inner.x) / inner.w), 0.0, 1.0);
    const auto length = static_cast<double> (take->audio.size());
    const double span = viewEnd - viewStart;
    setTimeView (fraction * length - span / 2.0, span);
}
} // namespace crvui
