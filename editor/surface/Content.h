#pragma once

#include "editor/window/Assets.h"
#include "editor/window/DesktopActions.h"
#include "editor/input/GestureNoteList.h"
#include "editor/input/KnobWheelGesture.h"
#include "editor/painting/RollLayerCache.h"
#include "editor/surface/RollMapping.h"
#include "engine/processor/CorvanteProcessor.h"
#include "engine/model/Note.h"
#include "engine/model/Take.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace crvui
{
/** The whole editor surface: one component of fixed logical size 1600 x 1000 that paints
    everything by hand over the background picture and handles every gesture itself; it has no
    child components. The editor window scales it and calls tick 30 times a second.

    Its state is public: the painting, input and menu layers live in their own files and read and
    write it, as do the tests. Everything here runs on the message thread (painting also on the
    OpenGL render thread while it holds the message-thread lock). */
class Content : public juce::Component
{
public:
    explicit Content (CorvanteProcessor& processorToUse);
    ~Content() override;

    //==============================================================================================
    // juce::Component (in slot order)
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    /** Ends a held note, knob or pitch-wheel gesture as its release would (SurfaceInput.cpp): one undo
        step when it changed notes, and the end of the host's change gesture of the glide knob. The
        drag events up to the release then do nothing. */
    void endHeldGesture();
    /** Lets go of a held note, knob or pitch-wheel gesture, without a step, once the processor has
        replaced the note list it started on (SurfaceInput.cpp); run by every tick. */
    void letGoOfReplacedNotes();

    //==============================================================================================
    // State, tick and note queries (Content.cpp)

    /** The per-frame update, with the elapsed time already limited to [0, 0.1] s by the editor. */
    void tick (double elapsedSeconds);

    /** Indices of the selected notes in ascending order, or of all notes when none is selected. */
    std::vector<int> selectedOrAllIndices() const;
    bool anySelected() const;

    /** Index of the note under a surface position in the piano roll, or -1; the lower index wins
        where notes overlap. */
    int noteAt (juce::Point<float> position) const;

    /** The piano roll's mapping over the current view, both ways. */
    RollMapping rollMapping() const noexcept { return { viewStart, viewEnd, pitchLow, pitchHigh }; }

    /** Shows `range` semitones from `low`, moved inside the view's pitch limits. */
    void setPitchView (float low, float range) noexcept;

    /** Shows `span` take samples from `start`, moved inside the take shown. */
    void setTimeView (double start, double span) noexcept;

    //==============================================================================================
    // Hit zones and hover (SurfaceHitZones.cpp)

    /** The zone id under a position in logical units, or -1. Depends on the position alone. */
    static int hitZoneAt (juce::Point<float> position);

    //==============================================================================================
    // Painting: the paint order, background, header, overview, selection caption, action buttons,
    // message box and capture view (SurfacePaint.cpp, SurfaceHeader.cpp)
    void paintHeader (juce::Graphics&);
    void paintOverview (juce::Graphics&);
    void paintSelectionCaption (juce::Graphics&);
    void paintActionButtons (juce::Graphics&);
    void drawMessageBox (juce::Graphics&, const juce::String& title, const juce::String& subtitle);
    void paintCaptureView (juce::Graphics&);

    //==============================================================================================
    // Knobs, pitch wheel, view indicator, meters and knob tooltip (SurfaceKnobs.cpp)
    float getKnobValue (int knob) const;
    juce::String getKnobText (int knob) const;
    void setKnobValue (int knob, float value);
    void drawKnob (juce::Graphics&, juce::Point<float> centre, float radius, float value, juce::Colour colour,
                   bool bipolar, bool enabled);
    void paintWheelAndMeters (juce::Graphics&);
    void paintKnobTooltip (juce::Graphics&);

    //==============================================================================================
    // Piano roll (SurfacePianoRoll.cpp) and notes with pitch curves (SurfaceNotes.cpp)
    void paintMainArea (juce::Graphics&);
    void drawZoomIcon (juce::Graphics&, juce::Point<float> centre, bool vertical);
    void paintNotes (juce::Graphics&);
    void rebuildPitchDisplay();

    //==============================================================================================
    // Note operations and view steps (SurfaceNoteOperations.cpp)
    void cutNoteAt (int noteIndex, double noteTime);
    void mergeWithNext (int noteIndex);
    void applyToSelection (std::function<void (crv::Note&)> edit);
    /** Makes an edited copy of the note list the processor's list, as one undo step with one render
        request; a copy equal to the list changes nothing and leaves the history, redo included, as it
        is. Returns whether the notes changed. */
    bool installEditedNotes (std::vector<crv::Note> edited);
    void snapToScale();
    void quantizeTime();
    void zoomStep (int step);
    void jumpOverviewTo (float x);

    //==============================================================================================
    // Pop-up menus (SurfaceMenus.cpp)
    void showMainMenu();
    void showScaleMenu();
    void showNoteMenu (juce::Point<float> position);
    void onMainMenuResult (int result);
    void onScaleMenuResult (int result);
    /** The note menu's result with the note index (-1 none) and take time fixed when it opened. */
    void onNoteMenuResult (int result, int noteIndex, double clickTime);

    //==============================================================================================
    // State, in declaration order. Positions in logical units; times in take samples; pitches in
    // MIDI note numbers.
    std::shared_ptr<crv::Take> take;   // the take on show, refreshed by every tick
    std::vector<bool> selected;        // one flag per processor note; an index beyond it is not selected
    double viewStart = 0.0;
    double viewEnd = 384000.0;
    float pitchLow = 52.0f;
    float pitchHigh = 76.0f;
    bool viewFitted = false;           // fitted once per take, when its notes exist
    std::vector<float> pitchDisplay;   // smoothed pitch per hop; emptied for a new take
    std::vector<float> overviewPeaks;  // overview strip buckets in 0..1; emptied for a new take
    std::function<void (float)> onScaleRequest; // the window's scale setter
    CorvanteProcessor& processor;
    std::shared_ptr<Assets> assets;
    juce::Image backgroundCache;       // the background picture at the physical scale it was last rebuilt for
    float backgroundCacheScale = -1.0f;
    double clock = 0.0;                // seconds of surface time: message deadlines and animations
    double keyMessageUntil = -1.0;
    double exportMessageUntil = -1.0;
    bool keyMessageFound = false;
    juce::String unsavedTakeFolder;    // the folder that the take on show could not be written into; empty while it has its file
    bool captureRefused = false;       // the last capture was refused at the host's rate, refusedCaptureRate
    double refusedCaptureRate = 0.0;
    double captureCutShortSeconds = 0.0; // where the last recording stopped when its buffer was full early; 0 otherwise
    juce::String unreadTakeFile;       // the restored project's take file that could not be read; empty otherwise
    bool unreadTakeFileExists = false; // the file is there but cannot be read, rather than missing
    int tool = 1;                      // 0 Seleccionar, 1 Afinar, 2 Tiempo, 3 Cortar, 4 Formante
    int view = 0;                      // 0 NOTAS, 1 TONO, 2 VOLUMEN
    int hoverZone = -1;

    // Gesture state, set and cleared by the input layer.
    int dragKnob = -1;
    int pressedNote = -1;
    float knobStartValue = 0.0f;
    float wheelAngle = 0.0f;
    bool rubberBanding = false;
    bool wheelDragging = false;
    bool overviewDragging = false;
    bool exportDragDone = false;
    bool dragMoved = false;
    juce::Point<float> pressPosition;
    juce::Point<float> bandStart;
    juce::Point<float> bandEnd;
    juce::Point<float> wheelLastPosition;
    double wheelTravelUnits = 0.0;     // the pitch wheel's travel since the press; it adds at most +-24 semitones
    bool panning = false;
    double panStartViewStart = 0.0;
    double panStartViewEnd = 1.0;
    float panStartPitchLow = 0.0f;
    float panStartPitchHigh = 1.0f;
    bool pitchZooming = false;
    float zoomStartRange = 24.0f;
    float zoomAnchorPitch = 60.0f;
    double lastClickTime = -1.0;
    std::vector<crv::Note> dragSnapshot; // the notes at the press of a note, note-knob or pitch-wheel gesture
    GestureNoteList gestureNotes;      // the note list that a note, knob or pitch-wheel drag started on
    KnobWheelGesture knobWheel;        // mouse-wheel notches over a knob that share one undo step

    /** File-manager and drag-out calls of the export button and the main menu. */
    DesktopActions desktop = DesktopActions::system();

    // Painting cache of the piano roll's rows and grid (SurfacePianoRoll.cpp).
    RollLayerCache rollLayer;

private:
    void paintBackground (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
};
} // namespace crvui
