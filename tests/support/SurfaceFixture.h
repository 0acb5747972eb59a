#pragma once

// An editor surface on a processor whose worker has stopped, for tests of the surface's editing:
// every render request stays in the worker's job slot, where a test can see that it happened and
// with which notes. The surface's desktop calls (file manager, file drag out) are recorded instead
// of reaching a desktop.

#include "editor/surface/Content.h"
#include "engine/processor/CorvanteProcessor.h"
#include "engine/processor/CorvanteWorker.h"
#include "engine/model/FrameGrid.h"
#include "support/MouseDriver.h"
#include "support/ProcessorHandOff.h"

#include <memory>
#include <vector>

namespace crvtest
{
/** The whole surface painted at a scale, as the window paints it. */
inline juce::Image paintAt (crvui::Content& content, float scale)
{
    juce::Image image (juce::Image::RGB, juce::roundToInt (1600.0f * scale), juce::roundToInt (1000.0f * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    content.paint (g);
    return image;
}

/** A take of the given length whose audio is silent and whose pitch curve holds `pitch` in every frame
    (negative for unvoiced). The editor's operations read only the length, rate, tempo and pitch curve. */
inline std::shared_ptr<crv::Take> takeWithFlatPitch (int64_t samples, float pitch = 60.0f, double sampleRate = 48000.0)
{
    auto take = makeTake (std::vector<float> (static_cast<size_t> (samples), 0.0f), 0, sampleRate);
    take->pitch.assign (static_cast<size_t> (crv::frameCountFor (samples)), pitch);
    take->rms.assign (take->pitch.size(), 0.1f);
    take->maxRms = 0.1f;
    return take;
}

/** Sets the pitch curve frames that hold the samples [start, end) to a value. */
inline void setPitchBetween (crv::Take& take, int64_t start, int64_t end, float pitch)
{
    for (int64_t f = start / crv::hopSamples; f * crv::hopSamples < end && f < static_cast<int64_t> (take.pitch.size()); ++f)
        take.pitch[static_cast<size_t> (f)] = pitch;
}

inline crv::Note noteBetween (int64_t start, int64_t end, float pitch, float shift = 0.0f)
{
    crv::Note note;
    note.start = start;
    note.end = end;
    note.pitch = pitch;
    note.shift = shift;
    return note;
}

struct SurfaceFixture
{
    SurfaceFixture()
    {
        stopWorker (processor);
        surface.desktop.openFolder = [this] (const juce::File& folder)
        {
            openedFolders.push_back (folder);
            return true;
        };
        surface.desktop.dragFileOut = [this] (const juce::File& file, juce::Component*)
        {
            draggedFiles.push_back (file);
            return true;
        };
    }

    /** Makes a take current with its notes and lets the surface take it over (its tick fits the view). */
    void show (std::shared_ptr<crv::Take> take, std::vector<crv::Note> notes)
    {
        publishTake (processor, std::move (take));
        processor.notes = std::move (notes);
        surface.tick (0.0);
    }

    void setView (double start, double end, float low, float high)
    {
        surface.viewStart = start;
        surface.viewEnd = end;
        surface.pitchLow = low;
        surface.pitchHigh = high;
    }

    void select (std::initializer_list<int> indices)
    {
        surface.selected.assign (processor.notes.size(), false);
        for (int i : indices)
            surface.selected[static_cast<size_t> (i)] = true;
    }

    std::vector<int> selectedIndices() const
    {
        std::vector<int> result;
        for (size_t i = 0; i < surface.selected.size(); ++i)
            if (surface.selected[i])
                result.push_back (static_cast<int> (i));
        return result;
    }

    /** Whether a render was requested since the last look; the request is taken out of the slot. */
    bool takeRenderRequest()
    {
        auto& worker = *processor.worker;
        const juce::ScopedLock lock (worker.jobLock);
        const bool pending = worker.jobRenderPending;
        worker.jobRenderPending = false;
        renderedNotes = worker.jobRenderNotes;
        return pending;
    }

    size_t undoDepth() const { return processor.undoStack.size(); }

    /** Surface position of a take time and a pitch in the roll's mapping. */
    juce::Point<float> pointAt (double t, float pitch) const
    {
        const auto x = 93.0 + (t - surface.viewStart) / (surface.viewEnd - surface.viewStart) * 1150.0;
        const float y = 788.0f - (pitch - surface.pitchLow) / (surface.pitchHigh - surface.pitchLow) * 626.0f;
        return { static_cast<float> (x), y };
    }

    /** The middle of a note's drawn box (its row is centred half a semitone above its shifted pitch). */
    juce::Point<float> centreOf (int index) const
    {
        const auto& note = processor.notes[static_cast<size_t> (index)];
        const double offset = static_cast<double> (note.timeOffsetMs) * 0.001 * (surface.take != nullptr ? surface.take->sampleRate : 48000.0);
        return pointAt (0.5 * static_cast<double> (note.start + note.end) + offset, note.pitch + note.shift + 0.5f);
    }

    CorvanteProcessor processor;
    crvui::Content surface { processor };
    MouseDriver mouse { surface };
    std::vector<juce::File> openedFolders;
    std::vector<juce::File> draggedFiles;
    std::vector<crv::Note> renderedNotes; // the notes of the last render request taken
};
} // namespace crvtest
