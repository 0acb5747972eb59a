#include "editor/surface/Content.h"

#include "editor/painting/NoteDrawing.h"
#include "editor/surface/NoteIndices.h"
#include "editor/surface/SurfaceLayout.h"
#include "editor/surface/SurfaceTexts.h"
#include "editor/surface/ViewLimits.h"
#include "engine/model/Status.h"

#include <algorithm>
#include <cmath>

namespace crvui
{
namespace
{
// The view fit of a new take: at least 3 semitones to spare on each side, never less than 14
// semitones in all, and the first 12 seconds.
constexpr float fitMarginSemitones = 6.0f;
constexpr float fitSmallestRangeSemitones = 14.0f;
constexpr double fitSeconds = 12.0;

// The audition follow: page when the play position comes within 5 % of the right edge, and land
// it 10 % of the span from the left edge.
constexpr double pageTriggerFraction = 0.05;
constexpr double pageLandingFraction = 0.1;

constexpr double keyMessageSeconds = 3.0;
constexpr float noteRowHalfHeight = 0.65f; // semitones either side of the row centre
constexpr double sampleRateWithoutTake = 48000.0;
} // namespace

Content::Content (CorvanteProcessor& processorToUse)
    : processor (processorToUse)
{
    assets = getSharedAssets();
    setOpaque (true);
    setWantsKeyboardFocus (true);
    setSize (static_cast<int> (layout::surfaceWidth), static_cast<int> (layout::surfaceHeight));
    // Stored values are taken as they are: the painting and input layers index by them safely.
    tool = static_cast<int> (processor.uiState.getProperty ("tool", 1));
    view = static_cast<int> (processor.uiState.getProperty ("view", 0));
}

Content::~Content()
{
    // The editor can close with the button still down: the gesture keeps its undo step, and the host
    // hears the end of every change gesture it heard begin.
    endHeldGesture();
}

void Content::resized() {}

void Content::tick (double elapsedSeconds)
{
    clock += elapsedSeconds;

    // Take: a null take counts as a value of its own, so a cleared take is a change too.
    auto current = processor.getCurrentTake();
    if (current != take)
    {
        take = std::move (current);
        viewFitted = false;
        overviewPeaks.clear();
        pitchDisplay.clear();
    }

    // Shown until the take's file is written, which the processor tries again after the next job and at the next save.
    unsavedTakeFolder = processor.takeFiles.unsavedFolderOf (take);
    // Shown until a capture is armed at a rate that takes are recorded at.
    captureRefused = processor.captureRefused;
    refusedCaptureRate = processor.refusedCaptureRate;
    // Shown until the next capture is armed.
    captureCutShortSeconds = processor.captureCutShortSeconds;
    // Shown while a restored project waits for its take file, until a take replaces the project.
    const auto held = processor.heldProject;
    unreadTakeFile = held != nullptr ? held->take->filePath : juce::String();
    unreadTakeFileExists = held != nullptr && held->fileExists;

    // A gesture held on a list that has since been replaced writes nothing more.
    letGoOfReplacedNotes();

    const auto& notes = processor.notes;
    if (selected.size() != notes.size())
        selected.assign (notes.size(), false);

    // Fitted once the notes of the take on show are there: a new take is published before its notes.
    if (! viewFitted && take != nullptr && ! notes.empty() && processor.notesBelongTo (take))
    {
        float lo = 200.0f, hi = 0.0f;
        for (const auto& note : notes)
        {
            lo = std::min (lo, note.pitch + note.shift);
            hi = std::max (hi, note.pitch + note.shift);
        }
        const float centre = (hi + lo) / 2.0f;
        const float half = std::max (hi - lo + fitMarginSemitones, fitSmallestRangeSemitones) / 2.0f;
        pitchLow = centre - half;
        pitchHigh = centre + half;
        viewStart = 0.0;
        viewEnd = std::min (fitSeconds * take->sampleRate, static_cast<double> (take->audio.size()));
        viewFitted = true;
    }

    if (take != nullptr)
    {
        const auto position = processor.previewPosition.load();
        if (position >= 0 && ! processor.hostPlaying.load())
        {
            const double span = viewEnd - viewStart;
            const auto p = static_cast<double> (position);
            if (p > viewEnd - pageTriggerFraction * span)
            {
                const double length = static_cast<double> (take->audio.size());
                const double newStart = std::min (std::max (length - span, 0.0), p - pageLandingFraction * span);
                viewStart = newStart;
                viewEnd = newStart + span;
            }
        }
    }

    if (processor.keyDetectStatus.load() >= crv::KeyDetectStatus::found)
    {
        keyMessageUntil = clock + keyMessageSeconds;
        keyMessageFound = processor.keyDetectStatus.load() == crv::KeyDetectStatus::found;
        processor.keyDetectStatus.exchange (crv::KeyDetectStatus::idle);
    }

    repaint();
}

std::vector<int> Content::selectedOrAllIndices() const
{
    const int count = static_cast<int> (processor.notes.size());
    std::vector<int> indices;
    for (int i = 0; i < count; ++i)
        if (isFlagSet (selected, i))
            indices.push_back (i);
    if (indices.empty())
        for (int i = 0; i < count; ++i)
            indices.push_back (i);
    return indices;
}

bool Content::anySelected() const
{
    return std::find (selected.begin(), selected.end(), true) != selected.end();
}

int Content::noteAt (juce::Point<float> position) const
{
    if (! layout::roll.contains (position.x, position.y))
        return -1;

    const auto roll = rollMapping();
    const double t = roll.timeAt (position.x);
    const float q = roll.pitchAt (position.y);
    const double sampleRate = take != nullptr ? take->sampleRate : sampleRateWithoutTake;

    const auto& notes = processor.notes;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& note = notes[i];
        const double offset = noteOffsetSamples (note, sampleRate);
        const bool inTime = static_cast<double> (note.start) + offset <= t && t <= static_cast<double> (note.end) + offset;
        if (inTime && std::abs (q - (note.pitch + note.shift + 0.5f)) < noteRowHalfHeight)
            return static_cast<int> (i);
    }
    return -1;
}

void Content::setPitchView (float low, float range) noexcept
{
    pitchLow = viewLimits::limitedPitchLow (low, range);
    pitchHigh = pitchLow + range;
}

void Content::setTimeView (double start, double span) noexcept
{
    const double length = take != nullptr ? static_cast<double> (take->audio.size()) : 0.0;
    viewStart = viewLimits::limitedViewStart (start, span, length);
    viewEnd = viewStart + span;
}
} // namespace crvui
