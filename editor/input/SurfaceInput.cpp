// Mouse and keyboard editing. A press is dispatched on the zone under it; the drags and the release
// that follow continue the gesture that the press began, through the surface's gesture members.
// Every note edit made here is followed by one render request in the same handler (or the called
// operation requests its own). A gesture, click or key that changes notes adds one undo step holding the
// notes as they were before it; one that changes nothing leaves the history, redo included, as it was.
// A drag that edits notes or the glide edits only the note list it started on, and ends early when a key
// edits the notes, selects or walks the history, or the mouse wheel turns, while the button is still
// held; closing the editor ends it as its release would.
#include "editor/surface/Content.h"

#include "editor/surface/KnobTable.h"
#include "editor/painting/NoteDrawing.h"
#include "editor/input/KnobMoves.h"
#include "editor/input/NoteEdits.h"
#include "editor/surface/NoteIndices.h"
#include "editor/surface/SurfaceLayout.h"
#include "editor/surface/ViewLimits.h"
#include "engine/model/NoteLimits.h"

#include <algorithm>
#include <cmath>

namespace crvui
{
namespace
{
namespace zone = layout::zone;

constexpr float clickTolerance = 3.0f; // farther than this from the press, the gesture is a drag

constexpr int timeTool = 2;
constexpr int cutTool = 3;
constexpr int formantTool = 4;
constexpr int volumeView = 2;

// Drag rates.
constexpr float pitchStripZoomPerUnit = 0.006f;       // exponent per unit of vertical drag
constexpr float knobRatePerUnit = 0.005f;             // 200 units span a knob
constexpr float fineKnobRatePerUnit = 0.0012f;        // with Shift: 833 units
constexpr float wheelUnitsPerSemitone = 40.0f;
constexpr float fineWheelFactor = 0.25f;
constexpr float wheelSpinPerSemitone = 0.4f;
// A pitch-wheel gesture adds at most 24 semitones either way to each note.
constexpr double largestWheelTravelUnits = 24.0 * static_cast<double> (wheelUnitsPerSemitone);
constexpr float gainDbPerUnit = 0.1f;                 // view 2: 10 units per dB
constexpr float formantUnitsPerSemitone = 25.0f;
constexpr float bandHalfHeight = 4.0f;                // a note's box for the rubber band

// Mouse wheel rates.
constexpr float knobWheelStep = 0.06f;
constexpr float pitchStripWheelBase = 0.85f;
constexpr double timeZoomWheelBase = 0.8;
constexpr double timeScrollFraction = 0.4;
constexpr float pitchScrollSemitones = 6.0f;
constexpr float wheelPowerScale = 4.0f;

constexpr double exportMessageSeconds = 3.0;
constexpr double keyFailureMessageSeconds = 2.0;

bool isKnobZone (int z) noexcept { return z >= zone::firstKnob && z < zone::firstKnob + layout::knobCount; }

juce::RangedAudioParameter* glideParameter (CorvanteProcessor& p)
{
    return p.parameters.getParameter ("glide");
}

/** Whether setKnobValue (glideKnob, value) would change the glide parameter. */
bool glideWriteChangesIt (const Content& c, float value)
{
    const auto* glide = glideParameter (c.processor);
    return glide != nullptr && glide->convertTo0to1 (glide->convertFrom0to1 (value)) != glide->getValue();
}

/** A knob's value as drawn, where its gestures start: a field beyond the knob's sweep (a volume below
    -12 dB) stands at the sweep's near end. */
float knobValueAsDrawn (const Content& c, int knob) { return clampKnobValue (c.getKnobValue (knob)); }

//==================================================================================================
// Gestures that edit notes or the glide: a note drag, a knob drag, a pitch-wheel drag.

/** Remembers the note list that an editing gesture starts on. */
void startEditingNotes (Content& c)
{
    c.gestureNotes.startOn (c.processor.notesGeneration, c.processor.getCurrentTake(), c.processor.notes.size());
}

/** Whether the processor's notes are still the list that the editing gesture started on. */
bool onTheGestureNotes (Content& c)
{
    return c.gestureNotes.isStill (c.processor.notesGeneration, c.processor.getCurrentTake(), c.processor.notes.size());
}

/** Whether the gesture in progress edits notes: a pressed note, a note knob or the pitch wheel. */
bool gestureEditsNotes (const Content& c) noexcept
{
    return c.pressedNote >= 0 || (c.dragKnob >= 0 && c.dragKnob != glideKnob) || c.wheelDragging;
}

/** Lets go of the editing gesture without a step of its own (the glide knob ends the host's change
    gesture); the drag events up to the release then do nothing. */
void dropEditGesture (Content& c)
{
    if (c.dragKnob == glideKnob)
        if (auto* glide = glideParameter (c.processor))
            glide->endChangeGesture();
    c.dragKnob = -1;
    c.pressedNote = -1;
    c.wheelDragging = false;
    c.dragSnapshot.clear();
}

/** Ends the editing gesture, at its release or early (a key while the button is held). The history
    takes the gesture's step only here, so that a gesture that changes nothing (a click, a drag back to
    where it started) leaves undo and redo as they were: the step holds the notes of the press, and is
    added only when the notes differ from them. */
void endEditGesture (Content& c)
{
    if (gestureEditsNotes (c) && onTheGestureNotes (c) && c.processor.notes != c.dragSnapshot)
        c.processor.pushUndo (std::move (c.dragSnapshot));
    dropEditGesture (c);
}

/** Whether the processor's notes are still the list the editing gesture started on. When another list
    has been installed meanwhile (a new take's notes, a restore, a cleared take), the gesture ends
    without writing and without a step: its snapshot belongs to the old list. */
bool stillOnTheGestureNotes (Content& c)
{
    if (onTheGestureNotes (c))
        return true;
    dropEditGesture (c);
    return false;
}

//==================================================================================================
// Shared pieces of the gestures.

/** Zoom of the pitch range around the pitch under y, for the wheel: up narrows. */
void wheelZoomPitch (Content& c, float y, float wheelDelta, bool clampView)
{
    const float anchor = c.rollMapping().pitchAt (y);
    const float range = c.pitchHigh - c.pitchLow;
    const float newRange = viewLimits::limitedPitchRange (std::pow (pitchStripWheelBase, wheelPowerScale * wheelDelta) * range);
    const float low = anchor - (anchor - c.pitchLow) / range * newRange;
    if (clampView)
    {
        c.setPitchView (low, newRange);
    }
    else
    {
        c.pitchLow = low;
        c.pitchHigh = low + newRange;
    }
}

/** The audition starts at a take sample: the position first, then the fade counter, which the
    audio thread reads in that order. */
void startAudition (CorvanteProcessor& p, double t) noexcept
{
    p.previewPosition.store (t > 0.0 ? static_cast<int64_t> (std::floor (t)) : 0);
    p.previewFadeCount = 0;
}

void stopAudition (CorvanteProcessor& p) noexcept { p.previewPosition.store (-1); }

void pressRoll (Content& c, const juce::MouseEvent& event)
{
    if (c.processor.previewPosition.load() >= 0)
        stopAudition (c.processor);

    auto& notes = c.processor.notes;
    if (c.take == nullptr || notes.empty())
        return;

    const auto position = event.position;
    const int i = c.noteAt (position);
    const bool shiftHeld = event.mods.isShiftDown();

    if (c.tool == cutTool)
    {
        if (i >= 0)
        {
            // The click lands where the note sounds; the cut works in the note's own, unshifted time.
            const auto& note = notes[static_cast<size_t> (i)];
            c.cutNoteAt (i, c.rollMapping().timeAt (position.x) - noteOffsetSamples (note, c.take->sampleRate));
        }
        return;
    }

    if (i >= 0)
    {
        const auto index = static_cast<size_t> (i);
        if (shiftHeld)
        {
            if (index < c.selected.size())
                c.selected[index] = ! c.selected[index];
        }
        else if (! isFlagSet (c.selected, index))
        {
            selectOnly (c.selected, index);
        }
        // A pressed note of the selection leaves it as it is, so that a drag moves all selected notes.
        c.pressedNote = i;
        c.dragSnapshot = notes;
        startEditingNotes (c);
        return;
    }

    if (! shiftHeld)
        std::fill (c.selected.begin(), c.selected.end(), false);
    c.rubberBanding = true;
    c.bandStart = c.bandEnd = position;
}

void dragRubberBand (Content& c, bool shiftHeld)
{
    const auto band = juce::Rectangle<float>::leftTopRightBottom (std::min (c.bandStart.x, c.bandEnd.x), std::min (c.bandStart.y, c.bandEnd.y),
                                                                  std::max (c.bandStart.x, c.bandEnd.x), std::max (c.bandStart.y, c.bandEnd.y));
    const auto roll = c.rollMapping();
    const auto& notes = c.processor.notes;
    const size_t count = std::min (notes.size(), c.selected.size());
    for (size_t i = 0; i < count; ++i)
    {
        const auto& note = notes[i];
        // The box as the note sits in the list, without its time offset.
        const float centreY = roll.yOf (note.pitch + note.shift + 0.5f);
        const auto box = juce::Rectangle<float>::leftTopRightBottom (roll.xOf (static_cast<double> (note.start)), centreY - bandHalfHeight,
                                                                     roll.xOf (static_cast<double> (note.end)), centreY + bandHalfHeight);
        if (box.intersects (band))
            c.selected[i] = true;
        else if (! shiftHeld)
            c.selected[i] = false;
    }
}

/** Whether note i moves with the note drag: the pressed note, the one under the hand, and with it the
    selection it belongs to after the press. A Shift+press that took the pressed note out of the
    selection moves that note alone. */
bool movesWithTheNoteDrag (const Content& c, size_t i)
{
    const auto pressed = static_cast<size_t> (c.pressedNote);
    return i == pressed || (isFlagSet (c.selected, pressed) && isFlagSet (c.selected, i));
}

void dragNotes (Content& c, float dx, float dy, bool altHeld)
{
    if (c.take == nullptr || c.pressedNote < 0)
        return;
    auto& notes = c.processor.notes;
    const float dp = -dy * (c.pitchHigh - c.pitchLow) / layout::roll.h;
    // Whole-semitone steps follow a vertical move of the hand only: within the click tolerance, as
    // after a drag back to the press or a sideways wobble, the note keeps the pitch it had.
    const bool snappedMove = std::abs (dy) > clickTolerance;
    // The note list can change during a gesture: only indices in the list and the snapshot.
    const size_t count = std::min (notes.size(), c.dragSnapshot.size());
    for (size_t i = 0; i < count; ++i)
    {
        if (! movesWithTheNoteDrag (c, i))
            continue;
        const auto& snap = c.dragSnapshot[i];
        auto& note = notes[i];
        // A field whose travel is zero is the press's, also where it lies beyond the drag's limits.
        if (c.view == volumeView)
        {
            note.gainDb = dy == 0.0f ? snap.gainDb
                                     : std::clamp (snap.gainDb - gainDbPerUnit * dy, crv::noteLimits::lowestGainDb,
                                                   crv::noteLimits::highestGainDb);
        }
        else if (c.tool == timeTool)
        {
            const double ms = static_cast<double> (snap.timeOffsetMs)
                              + static_cast<double> (dx) / static_cast<double> (layout::roll.w) * (c.viewEnd - c.viewStart)
                                    / c.take->sampleRate * 1000.0;
            note.timeOffsetMs = dx == 0.0f ? snap.timeOffsetMs
                                           : std::clamp (static_cast<float> (ms), -crv::noteLimits::largestTimeOffsetMs,
                                                         crv::noteLimits::largestTimeOffsetMs);
        }
        else if (c.tool == formantTool)
        {
            note.formant = dy == 0.0f ? snap.formant
                                      : std::clamp (snap.formant - dy / formantUnitsPerSemitone, -crv::noteLimits::largestFormantSt,
                                                    crv::noteLimits::largestFormantSt);
        }
        else if (altHeld)
        {
            note.shift = snap.shift + dp;
        }
        else if (snappedMove)
        {
            // Whole semitones of sounding pitch.
            note.shift = std::round (snap.pitch + snap.shift + dp) - snap.pitch;
        }
        else
        {
            note.shift = snap.shift;
        }
    }
}
} // namespace

//==================================================================================================
// Ending a held gesture from outside the mouse handlers.

void Content::endHeldGesture() { endEditGesture (*this); }

void Content::letGoOfReplacedNotes()
{
    if (gestureEditsNotes (*this))
        stillOnTheGestureNotes (*this);
}

//==================================================================================================
// Press.

void Content::mouseDown (const juce::MouseEvent& event)
{
    grabKeyboardFocus();

    // A press while an editing gesture is still held (its release never came) ends that gesture first.
    endEditGesture (*this);

    const auto position = event.position;
    const int z = hitZoneAt (position);
    pressPosition = position;

    dragKnob = -1;
    pressedNote = -1;
    rubberBanding = wheelDragging = overviewDragging = exportDragDone = dragMoved = panning = false;

    if (event.mods.isRightButtonDown())
    {
        // The right button pans the roll, from the roll or the overview strip; elsewhere it does nothing.
        if (z == zone::roll || z == zone::overview)
        {
            panning = true;
            panStartViewStart = viewStart;
            panStartViewEnd = viewEnd;
            panStartPitchLow = pitchLow;
            panStartPitchHigh = pitchHigh;
            setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        }
        return;
    }

    const auto roll = rollMapping();

    if (z >= zone::firstTool && z < zone::firstTool + layout::toolCount)
    {
        tool = z - zone::firstTool;
        processor.uiState.setProperty ("tool", tool, nullptr);
        return;
    }
    if (z >= zone::firstView && z < zone::firstView + layout::viewCount)
    {
        view = z - zone::firstView;
        processor.uiState.setProperty ("view", view, nullptr);
        return;
    }
    if (isKnobZone (z))
    {
        const int k = z - zone::firstKnob;
        dragKnob = k;
        knobStartValue = knobValueAsDrawn (*this, k);
        if (k == glideKnob)
        {
            // The glide is a host parameter: the host hears of a change gesture instead of an undo step.
            if (auto* glide = glideParameter (processor))
                glide->beginChangeGesture();
        }
        else
        {
            dragSnapshot = processor.notes;
        }
        startEditingNotes (*this);
        return;
    }
    if (z >= zone::firstZoom && z < zone::firstZoom + layout::zoomCount)
    {
        zoomStep (z - zone::firstZoom);
        return;
    }

    switch (z)
    {
        case zone::capture:
            processor.toggleCapture();
            break;
        case zone::mainMenu:
            showMainMenu();
            break;
        case zone::keyDetect:
            if (take != nullptr)
            {
                processor.requestKeyDetection();
            }
            else
            {
                keyMessageUntil = clock + keyFailureMessageSeconds;
                keyMessageFound = false;
            }
            break;
        case zone::scaleBlock:
            showScaleMenu();
            break;
        case zone::pitchWheel:
            if (anySelected())
            {
                wheelDragging = true;
                wheelLastPosition = position;
                wheelTravelUnits = 0.0;
                dragSnapshot = processor.notes;
                startEditingNotes (*this);
            }
            break;
        case zone::firstAction:
            snapToScale();
            break;
        case zone::firstAction + 1:
            quantizeTime();
            break;
        case zone::overview:
            overviewDragging = true;
            jumpOverviewTo (position.x);
            break;
        case zone::pitchStrip:
            pitchZooming = true;
            zoomStartRange = pitchHigh - pitchLow;
            zoomAnchorPitch = roll.pitchAt (position.y);
            break;
        case zone::timeRuler:
            if (take != nullptr)
            {
                const double t = roll.timeAt (position.x);
                startAudition (processor, std::max (t, 0.0));
                lastClickTime = t;
            }
            break;
        case zone::roll:
            pressRoll (*this, event);
            break;
        default: // the export button acts at the drag or the release; no zone, nothing
            break;
    }
}

//==================================================================================================
// Drag.

void Content::mouseDrag (const juce::MouseEvent& event)
{
    const auto position = event.position;
    const float dx = position.x - pressPosition.x;
    const float dy = position.y - pressPosition.y;
    if (position.getDistanceFrom (pressPosition) > clickTolerance)
        dragMoved = true;


    if (pitchZooming)
    {
        // Down widens, up narrows; the pitch under the press keeps its height.
        const float range = viewLimits::limitedPitchRange (zoomStartRange * std::exp (pitchStripZoomPerUnit * dy));
        const float low = zoomAnchorPitch - (zoomAnchorPitch - pitchLow) / (pitchHigh - pitchLow) * range;
        setPitchView (low, range);
        return;
    }

    if (panning)
    {
        if (take != nullptr && dragMoved)
        {
            // The content follows the pointer; the roll's width is the time scale, also from the overview.
            const double span = panStartViewEnd - panStartViewStart;
            setTimeView (panStartViewStart - static_cast<double> (dx) / static_cast<double> (layout::roll.w) * span, span);
            const float range = panStartPitchHigh - panStartPitchLow;
            setPitchView (panStartPitchLow + dy * (pitchHigh - pitchLow) / layout::roll.h, range);
        }
        return;
    }

    if (dragKnob >= 0)
    {
        // Like a note, a knob moves only once the pointer has left the click tolerance: a click with a
        // little jitter writes nothing.
        if (! dragMoved)
            return;
        const float rate = event.mods.isShiftDown() ? fineKnobRatePerUnit : knobRatePerUnit;
        const float value = knobStartValue - dy * rate;
        if (dragKnob == glideKnob)
        {
            setKnobValue (dragKnob, value);
            return;
        }
        if (! stillOnTheGestureNotes (*this))
            return;
        const auto move = dy < 0.0f ? KnobMove::up : (dy > 0.0f ? KnobMove::down : KnobMove::atStart);
        moveNotesWithKnob (processor.notes, dragSnapshot, selectedOrAllIndices(), dragKnob, clampKnobValue (value), move);
        processor.requestRender();
        return;
    }

    if (wheelDragging)
    {
        if (! stillOnTheGestureNotes (*this))
            return;
        // The travel adds up in units (exactly, in double), so that coming back to the start gives
        // every note its start value again. Its limit bounds what the gesture adds, not the note, and
        // applies to the travel from the press as it stands, never to the steps on the way: a hand that
        // went past the limit and comes back to the press brings every note back too.
        double units = (static_cast<double> (position.x) - static_cast<double> (wheelLastPosition.x))
                       - (static_cast<double> (position.y) - static_cast<double> (wheelLastPosition.y));
        if (event.mods.isShiftDown())
            units *= static_cast<double> (fineWheelFactor);
        wheelLastPosition = position;
        wheelAngle += wheelSpinPerSemitone * static_cast<float> (units / static_cast<double> (wheelUnitsPerSemitone));
        wheelTravelUnits += units;
        const auto added = static_cast<float> (std::clamp (wheelTravelUnits, -largestWheelTravelUnits, largestWheelTravelUnits)
                                               / static_cast<double> (wheelUnitsPerSemitone));
        auto& notes = processor.notes;
        const size_t count = std::min ({ notes.size(), dragSnapshot.size(), selected.size() });
        for (size_t i = 0; i < count; ++i)
            if (selected[i])
                notes[i].shift = shiftWithinLimits (dragSnapshot[i].shift, dragSnapshot[i].shift + added);
        processor.requestRender();
        return;
    }

    if (overviewDragging)
    {
        jumpOverviewTo (position.x);
        return;
    }

    if (rubberBanding)
    {
        bandEnd = position;
        dragRubberBand (*this, event.mods.isShiftDown());
        return;
    }

    if (hitZoneAt (pressPosition) == zone::firstAction + 2)
    {
        // The export button dragged out: export once per gesture and hand the file to the desktop.
        if (! exportDragDone && dragMoved)
        {
            exportDragDone = true;
            const juce::File file (processor.exportTakeToWav());
            if (file != juce::File() && file.existsAsFile() && desktop.dragFileOut)
                desktop.dragFileOut (file, this);
        }
        return;
    }

    if (pressedNote >= 0 && dragMoved)
    {
        if (! stillOnTheGestureNotes (*this))
            return;
        dragNotes (*this, dx, dy, event.mods.isAltDown());
        processor.requestRender();
    }
}

//==================================================================================================
// Release.

void Content::mouseUp (const juce::MouseEvent& event)
{
    const auto position = event.position;

    if (panning)
    {
        panning = false;
        setMouseCursor (juce::MouseCursor());
        // A right click that did not move opens the note menu; it leaves a running audition playing.
        if (! dragMoved && hitZoneAt (position) == zone::roll && take != nullptr && ! processor.notes.empty())
            showNoteMenu (position);
        return;
    }

    constexpr int exportZone = zone::firstAction + 2;
    if (hitZoneAt (pressPosition) == exportZone && ! exportDragDone && hitZoneAt (position) == exportZone)
    {
        const juce::File file (processor.exportTakeToWav());
        if (file != juce::File() && file.existsAsFile())
        {
            exportMessageUntil = clock + exportMessageSeconds;
            if (desktop.openFolder)
                desktop.openFolder (file.getParentDirectory());
        }
    }

    if (pressedNote >= 0 && ! dragMoved && ! event.mods.isShiftDown())
    {
        // A click on one note of a selection selects that note alone; a drag moved them all.
        selectOnly (selected, static_cast<size_t> (pressedNote));
    }

    // The glide knob's host gesture ends here; a gesture that changed notes becomes one undo step.
    endEditGesture (*this);
    rubberBanding = overviewDragging = pitchZooming = false;
}

//==================================================================================================
// Double click: the presses and releases of both clicks have already acted.

void Content::mouseDoubleClick (const juce::MouseEvent& event)
{
    const auto position = event.position;
    const int z = hitZoneAt (position);

    if (isKnobZone (z))
    {
        // The glide is no part of the note history: its default takes no undo step.
        const int k = z - zone::firstKnob;
        if (k == glideKnob)
        {
            if (auto* glide = glideParameter (processor))
                setKnobValue (k, glide->getDefaultValue());
            return;
        }
        auto notes = processor.notes;
        for (int i : selectedOrAllIndices())
            if (isIndexOf (notes, i))
                writeKnobValueToNote (k, knobDefaultValue (k), notes[static_cast<size_t> (i)]);
        installEditedNotes (std::move (notes));
        return;
    }

    if (take == nullptr || (z != zone::roll && z != zone::timeRuler))
        return;

    const int i = z == zone::roll ? noteAt (position) : -1;
    if (i >= 0)
    {
        auto notes = processor.notes;
        for (size_t n = 0; n < notes.size(); ++n)
            if (isFlagSet (selected, n) || n == static_cast<size_t> (i))
                tuneToCentre (notes[n]);
        installEditedNotes (std::move (notes));
        return;
    }

    const double t = std::max (rollMapping().timeAt (position.x), 0.0);
    startAudition (processor, t);
    lastClickTime = t;
}

//==================================================================================================
// Mouse wheel.

void Content::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // As a key does, the wheel first ends a held editing gesture: its edit becomes a step of its own
    // before the notch's, and the rest of the drag writes nothing over the notch.
    endHeldGesture();

    const auto position = event.position;
    const int z = hitZoneAt (position);

    if (isKnobZone (z))
    {
        // A notch that moves nothing (no vertical movement, or every note already at the end it turns
        // to) takes no snapshot and asks for no render; the notches of one sweep share one snapshot. The
        // glide is no part of the note history: its notches take none.
        const int k = z - zone::firstKnob;
        if (wheel.deltaY == 0.0f)
            return;
        const float value = clampKnobValue (knobValueAsDrawn (*this, k) + knobWheelStep * wheel.deltaY);
        if (k == glideKnob)
        {
            if (glideWriteChangesIt (*this, value))
                setKnobValue (k, value);
            return;
        }
        auto notes = processor.notes;
        const auto move = wheel.deltaY > 0.0f ? KnobMove::up : KnobMove::down;
        moveNotesWithKnob (notes, processor.notes, selectedOrAllIndices(), k, value, move);
        if (notes == processor.notes)
            return;
        if (! knobWheel.continuesWith (k, clock, processor.notesGeneration, processor.notes, selected, getKnobValue (k)))
            processor.pushUndo();
        processor.notes = std::move (notes);
        processor.requestRender();
        knobWheel.notchDone (k, clock, processor.notesGeneration, processor.notes, selected, getKnobValue (k));
        return;
    }

    if (z == zone::pitchStrip)
    {
        wheelZoomPitch (*this, position.y, wheel.deltaY, true);
        return;
    }

    if ((z != zone::roll && z != zone::timeRuler && z != zone::overview) || take == nullptr)
        return;

    const auto length = static_cast<double> (take->audio.size());
    const double span = viewEnd - viewStart;
    const auto& mods = event.mods;

    if (mods.isCtrlDown())
    {
        const double anchor = rollMapping().timeAt (position.x);
        const double newSpan = viewLimits::limitedTimeSpan (
            std::pow (timeZoomWheelBase, static_cast<double> (wheelPowerScale * wheel.deltaY)) * span, take->sampleRate, length);
        viewStart = anchor - (anchor - viewStart) / span * newSpan;
        viewEnd = viewStart + newSpan;
    }
    else if (mods.isShiftDown() || std::abs (wheel.deltaX) > std::abs (wheel.deltaY))
    {
        const double d = static_cast<double> (wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY);
        viewStart -= timeScrollFraction * d * span;
        viewEnd -= timeScrollFraction * d * span;
    }
    else if (mods.isAltDown())
    {
        wheelZoomPitch (*this, position.y, wheel.deltaY, false);
    }
    else
    {
        pitchLow += pitchScrollSemitones * wheel.deltaY;
        pitchHigh += pitchScrollSemitones * wheel.deltaY;
    }

    // Roll wheel limits: the view inside the take, the pitch range inside 24 ... 96 and at least 8.
    if (viewStart < 0.0)
    {
        viewEnd -= viewStart;
        viewStart = 0.0;
    }
    if (viewEnd > length)
    {
        viewStart = std::max (viewStart - (viewEnd - length), 0.0);
        viewEnd = length;
    }
    const float range = pitchHigh - pitchLow;
    const float low = viewLimits::limitedPitchLow (pitchLow, range);
    pitchLow = low;
    pitchHigh = std::max (low + viewLimits::smallestWheelPitchRange, low + range);
}

//==================================================================================================
// Keys.

bool Content::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool ctrl = mods.isCtrlDown();
    const bool shiftHeld = mods.isShiftDown();
    const bool plain = ! ctrl && ! shiftHeld && ! mods.isAltDown();
    const int code = key.getKeyCode();
    // Letters arrive in either case depending on the platform and Shift.
    const auto letter = code >= 0 && code < 256 ? juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (code)) : 0;

    // The keys that edit notes or walk the history first end a held editing gesture, so that its edit
    // is one undo step of its own and its later drag events do not write over the result.
    if (ctrl)
    {
        if (letter == 'z' || letter == 'y')
        {
            endEditGesture (*this);
            if (letter == 'z' && ! shiftHeld)
                processor.undo();
            else
                processor.redo();
            return true;
        }
        if (letter == 'a')
        {
            // A held drag moves the selection it started with: a wider one would take notes it never pressed.
            endEditGesture (*this);
            std::fill (selected.begin(), selected.end(), true);
            return true;
        }
        return false;
    }

    if (! plain)
        return false;

    if (code == juce::KeyPress::spaceKey)
    {
        if (take == nullptr)
            return false; // the host may use the key
        if (processor.previewPosition.load() >= 0)
            stopAudition (processor);
        else
            startAudition (processor, lastClickTime >= 0.0 ? lastClickTime : viewStart);
        return true;
    }

    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        endEditGesture (*this);
        applyToSelection (resetToAsSung);
        return true;
    }

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        const float step = code == juce::KeyPress::upKey ? 1.0f : -1.0f;
        endEditGesture (*this);
        applyToSelection ([step] (crv::Note& note) { shiftBy (note, step); });
        return true;
    }

    return false;
}
} // namespace crvui
