// Keys pressed while a mouse gesture that edits notes is held, and note lists that change under such a
// gesture: the history stays whole. A key that edits, selects or walks the history first ends the
// gesture, whose edit is then one undo step; the rest of the gesture, up to the release, does nothing more.
#include "support/EditorFixture.h"
#include "support/ProcessorTakes.h"
#include "support/ThreeNoteSurface.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using crvtest::knobCentre;
using crvtest::noteBetween;
using crvtest::ThreeNotes;
using P = juce::Point<float>;
using Notes = std::vector<crv::Note>;

enum class Gesture
{
    noteDrag,  // note 1 dragged up in the roll
    knobDrag,  // the tuning knob dragged up over the selection (note 1)
    wheelDrag, // the pitch wheel turned up over the selection (note 1)
};

struct GestureCase
{
    const char* name;
    Gesture kind;
};

const GestureCase gestureCases[] = {
    { "note drag", Gesture::noteDrag },
    { "knob drag", Gesture::knobDrag },
    { "wheel drag", Gesture::wheelDrag },
};

/** Where a gesture presses, where its first drag event edits note 1, and where a later drag event
    would edit it further. */
struct Path
{
    P press, first, further;
};

Path pathOf (Gesture kind, const ThreeNotes& f)
{
    const float semitone = ThreeNotes::semitoneUnits;
    switch (kind)
    {
        case Gesture::noteDrag:
        {
            const auto from = f.centreOf (1);
            return { from, from - P (0.0f, 2.0f * semitone), from - P (0.0f, 4.0f * semitone) }; // +2, then +4
        }
        case Gesture::knobDrag:
            return { knobCentre (0), knobCentre (0) - P (0.0f, 50.0f), knobCentre (0) - P (0.0f, 100.0f) }; // tune 0.25, then 0.5
        case Gesture::wheelDrag:
            break;
    }
    return { crvtest::pitchWheelCentre, crvtest::pitchWheelCentre + P (80.0f, 0.0f), crvtest::pitchWheelCentre + P (160.0f, 0.0f) }; // +2, then +4
}

/** Whether the surface still holds an editing gesture. */
bool gestureHeld (const crvui::Content& s)
{
    return s.pressedNote >= 0 || s.dragKnob >= 0 || s.wheelDragging;
}

/** Undoes to the start of the history and redoes to its end, checking that the notes pass through the
    expected states one by one. `now` is the index of the current state in `states`. */
void expectHistory (ThreeNotes& f, const std::vector<Notes>& states, size_t now, const std::string& name)
{
    ASSERT_LT (now, states.size()) << name;
    EXPECT_EQ (f.processor.notes, states[now]) << name << ": the current state";
    for (size_t i = now; i-- > 0;)
    {
        EXPECT_TRUE (f.processor.undo()) << name << ": undo to state " << i;
        EXPECT_EQ (f.processor.notes, states[i]) << name << ": undo to state " << i;
    }
    EXPECT_FALSE (f.processor.undo()) << name << ": undo past the first state";
    for (size_t i = 1; i < states.size(); ++i)
    {
        EXPECT_TRUE (f.processor.redo()) << name << ": redo to state " << i;
        EXPECT_EQ (f.processor.notes, states[i]) << name << ": redo to state " << i;
    }
    EXPECT_FALSE (f.processor.redo()) << name << ": redo past the latest state";
}
} // namespace

TEST (HeldGesture, EditingKeysEndTheGestureAndKeepEveryStateReachable)
{
    using K = juce::KeyPress;
    const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier);
    enum class Effect { undo, redo, reset, up, selectAll };
    struct KeyCase
    {
        const char* name;
        K key;
        Effect effect;
    };
    const KeyCase keyCases[] = {
        { "Ctrl+Z", K ('z', ctrl, 0), Effect::undo },
        { "Ctrl+Y", K ('y', ctrl, 0), Effect::redo },
        { "Delete", K (K::deleteKey), Effect::reset },
        { "Up", K (K::upKey), Effect::up },
        { "Ctrl+A", K ('a', ctrl, 0), Effect::selectAll }, // the rest of the drag would move every note
    };

    for (const auto& g : gestureCases)
    {
        for (const auto& k : keyCases)
        {
            const std::string name = std::string (g.name) + " + " + k.name;
            ThreeNotes f;
            f.processor.notes[1].gainDb = -4.0f; // so that resetting note 1 gives a state of its own
            std::vector<Notes> states { f.processor.notes };

            // Note 0 up a semitone by key.
            f.select ({ 0 });
            ASSERT_TRUE (f.surface.keyPressed (K (K::upKey))) << name;
            states.push_back (f.processor.notes);

            // The gesture edits note 1 and is held.
            f.select ({ 1 });
            const auto path = pathOf (g.kind, f);
            f.mouse.press (path.press);
            f.mouse.dragTo (path.first);
            ASSERT_NE (f.processor.notes, states.back()) << name << ": the gesture edits";
            states.push_back (f.processor.notes);

            EXPECT_TRUE (f.surface.keyPressed (k.key)) << name;
            EXPECT_FALSE (gestureHeld (f.surface)) << name << ": the key ends the gesture";

            size_t now = states.size() - 1;
            if (k.effect == Effect::undo)
            {
                --now;
            }
            else if (k.effect == Effect::reset || k.effect == Effect::up)
            {
                auto edited = states.back();
                auto& note = edited[1];
                if (k.effect == Effect::up)
                    note.shift += 1.0f;
                else
                    note = noteBetween (note.start, note.end, note.pitch); // every edit field neutral
                states.push_back (edited);
                ++now;
            }

            // The rest of the gesture does nothing.
            f.mouse.dragTo (path.further);
            f.mouse.release (path.further);
            EXPECT_EQ (f.processor.notes, states[now]) << name << ": after the release";
            EXPECT_TRUE (f.takeRenderRequest()) << name;
            EXPECT_EQ (f.renderedNotes, f.processor.notes) << name << ": the latest render request";

            // Note 2 was never touched.
            for (const auto& state : states)
                EXPECT_EQ (state[2], noteBetween (240000, 288000, 64.0f)) << name;

            expectHistory (f, states, now, name);
        }
    }
}

TEST (HeldGesture, KeyDuringAGlideKnobDragEndsTheHostChangeGesture)
{
    using K = juce::KeyPress;
    const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier);
    for (const auto& key : { K ('z', ctrl, 0), K ('y', ctrl, 0), K (K::deleteKey), K (K::upKey) })
    {
        const auto name = key.getTextDescription();
        ThreeNotes f;
        auto* glide = f.processor.parameters.getParameter ("glide");
        crvtest::ParameterGestures gestures;
        glide->addListener (&gestures);

        f.mouse.press (knobCentre (2));
        f.mouse.dragTo (knobCentre (2) - P (0.0f, 20.0f));
        const float held = glide->getValue();
        EXPECT_TRUE (f.surface.keyPressed (key)) << name;
        EXPECT_EQ (gestures.begun, 1) << name;
        EXPECT_EQ (gestures.ended, 1) << name << ": the key ends the host's change gesture";
        EXPECT_EQ (f.surface.dragKnob, -1) << name;

        f.mouse.dragTo (knobCentre (2) - P (0.0f, 60.0f));
        f.mouse.release (knobCentre (2) - P (0.0f, 60.0f));
        EXPECT_EQ (glide->getValue(), held) << name << ": the rest of the drag moves nothing";
        EXPECT_EQ (gestures.begun, 1) << name;
        EXPECT_EQ (gestures.ended, 1) << name << ": one end for one begin";
        glide->removeListener (&gestures);
    }
}

TEST (HeldGesture, CutThenTwoUndosDuringADragLeaveEveryStateReachable)
{
    ThreeNotes f;
    const auto original = f.processor.notes;

    // "Cortar" cuts note 0 in two.
    f.surface.tool = 3;
    f.mouse.click (f.centreOf (0));
    ASSERT_EQ (f.processor.notes.size(), 4u);
    const auto cut = f.processor.notes;

    // The next note (the right half) dragged up 2 and held; Ctrl+Z twice.
    f.surface.tool = 1;
    const auto from = f.centreOf (1);
    f.mouse.press (from);
    f.mouse.dragTo (from - P (0.0f, 2.0f * ThreeNotes::semitoneUnits));
    const auto dragged = f.processor.notes;
    ASSERT_NE (dragged, cut);
    const juce::KeyPress undoKey ('z', juce::ModifierKeys::ctrlModifier, 0);
    EXPECT_TRUE (f.surface.keyPressed (undoKey));
    EXPECT_TRUE (f.surface.keyPressed (undoKey));
    f.mouse.dragTo (from - P (0.0f, 3.0f * ThreeNotes::semitoneUnits));
    f.mouse.release (from - P (0.0f, 3.0f * ThreeNotes::semitoneUnits));

    expectHistory (f, { original, cut, dragged }, 0, "cut, drag, two undos");
}

TEST (HeldGesture, AnEditDragNeverWritesOntoAnotherNoteListOrTake)
{
    struct ChangeCase
    {
        const char* name;
        bool anotherTake;
        Notes installed; // the notes that arrive while the gesture is held
        bool tick;       // whether the surface's tick runs before the next drag event
    };
    const Notes threeElsewhere { noteBetween (24000, 72000, 57.0f), noteBetween (100000, 150000, 59.0f),
                                 noteBetween (300000, 350000, 61.0f) };
    const Notes twoOfThem { noteBetween (48000, 96000, 60.3f), noteBetween (144000, 192000, 62.0f) };
    Notes four = threeElsewhere;
    four.push_back (noteBetween (400000, 450000, 63.0f));
    const ChangeCase changeCases[] = {
        { "another take, as many notes", true, threeElsewhere, false },
        { "another take, as many notes, after a tick", true, threeElsewhere, true },
        { "another take, one note more", true, four, false },
        { "another take, one note more, after a tick", true, four, true },
        { "the same take, one note fewer", false, twoOfThem, false },
        { "the same take, one note fewer, after a tick", false, twoOfThem, true },
    };

    for (const auto& g : gestureCases)
    {
        for (const auto& c : changeCases)
        {
            const std::string name = std::string (g.name) + ", " + c.name;
            ThreeNotes f;
            f.select ({ 1 });
            const auto path = pathOf (g.kind, f);
            f.mouse.press (path.press);
            f.mouse.dragTo (path.first);
            ASSERT_NE (f.processor.notes[1], noteBetween (144000, 192000, 62.0f)) << name << ": the gesture edits";
            const auto undoBefore = f.processor.undoStack;

            // The processor installs the notes of another analysis meanwhile.
            if (c.anotherTake)
                crvtest::publishTake (f.processor, crvtest::takeWithFlatPitch (ThreeNotes::takeLength, 58.0f));
            f.processor.notes = c.installed;
            if (c.tick)
                f.surface.tick (0.0);
            f.takeRenderRequest();

            f.mouse.dragTo (path.further);
            f.mouse.release (path.further);
            EXPECT_EQ (f.processor.notes, c.installed) << name;
            EXPECT_EQ (f.processor.undoStack, undoBefore) << name;
            EXPECT_FALSE (f.takeRenderRequest()) << name << ": nothing to render";
        }
    }
}

TEST (HeldGesture, AGestureOnANoteListThatIsReplacedEndsWithoutWritingAndUndoStaysOnItsTake)
{
    // A project saved with three notes on a take of its own, whose file the restore reads.
    const Notes restoredNotes { noteBetween (24000, 40000, 57.0f), noteBetween (50000, 70000, 59.0f),
                                noteBetween (80000, 90000, 61.0f) };
    juce::MemoryBlock project;
    {
        CorvanteProcessor source;
        crvtest::stopWorker (source);
        crvscene::installTake (source, crvtest::savedTake (48000.0, 2.0), restoredNotes);
        source.getStateInformation (project);
    }
    // The notes of a new take's analysis, as many as on show.
    const Notes newTakeNotes { noteBetween (30000, 80000, 55.0f), noteBetween (110000, 160000, 57.0f),
                               noteBetween (250000, 300000, 59.0f) };

    enum class Change
    {
        restore,            // the host restores a project while the gesture is held
        pressedBeforeNotes, // pressed after a new take was published, before its notes arrived
        newTakeMidGesture   // a new take and its notes both arrive while the gesture is held
    };
    struct ChangeCase
    {
        const char* name;
        Change change;
    };
    const ChangeCase changeCases[] = {
        { "a restore", Change::restore },
        { "a new take's notes after a press between its publication and its notes", Change::pressedBeforeNotes },
        { "a new take with its notes", Change::newTakeMidGesture },
    };

    for (const auto& g : gestureCases)
    {
        for (const auto& c : changeCases)
        {
            for (const bool tick : { false, true })
            {
                const std::string name = std::string (g.name) + ", " + c.name + (tick ? ", after a tick" : "");
                ThreeNotes f;
                // An edit on the take on show: its step must never be undone onto another take.
                f.select ({ 0 });
                ASSERT_TRUE (f.surface.keyPressed (juce::KeyPress (juce::KeyPress::upKey))) << name;
                ASSERT_EQ (f.undoDepth(), 1u) << name;

                if (c.change == Change::pressedBeforeNotes)
                    crvtest::publishTake (f.processor, crvtest::takeWithFlatPitch (ThreeNotes::takeLength, 58.0f));

                f.select ({ 1 });
                const auto path = pathOf (g.kind, f);
                f.mouse.press (path.press);
                f.mouse.dragTo (path.first);
                ASSERT_NE (f.processor.notes[1], noteBetween (144000, 192000, 62.0f)) << name << ": the gesture edits";

                Notes installed;
                if (c.change == Change::restore)
                {
                    f.processor.setStateInformation (project.getData(), static_cast<int> (project.getSize()));
                    installed = restoredNotes;
                }
                else
                {
                    if (c.change == Change::newTakeMidGesture)
                        crvtest::publishTake (f.processor, crvtest::takeWithFlatPitch (ThreeNotes::takeLength, 58.0f));
                    crvtest::deliverNotes (f.processor, newTakeNotes, false);
                    f.processor.timerCallback();
                    installed = newTakeNotes;
                }
                ASSERT_EQ (f.processor.notes, installed) << name;
                if (tick)
                    f.surface.tick (0.0);
                f.takeRenderRequest();

                f.mouse.dragTo (path.further);
                f.mouse.release (path.further);
                EXPECT_EQ (f.processor.notes, installed) << name << ": the gesture writes nothing onto the new list";
                EXPECT_FALSE (gestureHeld (f.surface)) << name;
                EXPECT_FALSE (f.takeRenderRequest()) << name << ": nothing to render";
                EXPECT_TRUE (f.processor.undoStack.empty()) << name << ": the history holds no other list's notes";
                EXPECT_TRUE (f.processor.redoStack.empty()) << name;

                // Undo has nothing to put on the new list.
                EXPECT_TRUE (f.surface.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0))) << name;
                EXPECT_EQ (f.processor.notes, installed) << name << ": after an undo";

                // A gesture pressed on the new list edits it as usual.
                f.select ({ 1 });
                const auto again = pathOf (g.kind, f);
                f.mouse.drag (again.press, again.first);
                EXPECT_NE (f.processor.notes, installed) << name << ": a new gesture edits the new list";
                EXPECT_EQ (f.undoDepth(), 1u) << name;
                ASSERT_FALSE (f.processor.undoStack.empty()) << name;
                EXPECT_EQ (f.processor.undoStack.back(), installed) << name;
            }
        }
    }
}

namespace
{
/** The real editor window over three notes, as ThreeNotes shows them, on a processor whose worker has
    stopped; the window can be closed while the processor lives on. */
struct ClosableEditor
{
    ClosableEditor()
    {
        crvtest::stopWorker (processor);
        crvscene::installTake (processor, crvtest::takeWithFlatPitch (ThreeNotes::takeLength),
                               { noteBetween (48000, 96000, 60.3f), noteBetween (144000, 192000, 62.0f),
                                 noteBetween (240000, 288000, 64.0f) });
        editor = std::make_unique<CorvanteEditor> (processor);
        auto& s = surface();
        s.tick (0.0);
        s.viewStart = 0.0;
        s.viewEnd = 384000.0;
        s.pitchLow = 52.0f;
        s.pitchHigh = 76.0f;
        s.tool = 1;
        s.view = 0;
    }

    crvui::Content& surface() { return *editor->content; }

    void select (std::initializer_list<int> indices)
    {
        surface().selected.assign (processor.notes.size(), false);
        for (int i : indices)
            surface().selected[static_cast<size_t> (i)] = true;
    }

    CorvanteProcessor processor;
    std::unique_ptr<CorvanteEditor> editor;
};

using HeldGestureInTheWindow = crvtest::EditorFixture; // clears the window's size and drawing files
} // namespace

TEST_F (HeldGestureInTheWindow, ClosingTheEditorMidGestureEndsItAsItsReleaseWould)
{
    using K = juce::KeyPress;
    const float semitone = ThreeNotes::semitoneUnits;
    enum class Kind
    {
        noteDrag,
        formantKnob,
        wheelDrag,
        glideKnob,
        noteClick // pressed and held without moving: no step
    };
    struct Case
    {
        const char* name;
        Kind kind;
    };
    const Case cases[] = {
        { "note drag", Kind::noteDrag },
        { "Formante knob drag", Kind::formantKnob },
        { "pitch-wheel drag", Kind::wheelDrag },
        { "Transición knob drag", Kind::glideKnob },
        { "note pressed, not moved", Kind::noteClick },
    };
    for (const auto& c : cases)
    {
        ClosableEditor w;
        auto& p = w.processor;
        auto* glide = p.parameters.getParameter ("glide");
        crvtest::ParameterGestures gestures;
        glide->addListener (&gestures);

        const auto original = p.notes;
        // E1: note 0 up a semitone.
        w.select ({ 0 });
        ASSERT_TRUE (w.surface().keyPressed (K (K::upKey))) << c.name;
        const auto afterE1 = p.notes;

        w.select ({ 1 });
        crvtest::MouseDriver mouse (w.surface());
        const P noteCentre (93.0f + 168000.0f / 384000.0f * 1150.0f, 788.0f - (62.5f - 52.0f) * semitone);
        switch (c.kind)
        {
            case Kind::noteDrag:
                mouse.press (noteCentre);
                mouse.dragTo (noteCentre - P (0.0f, 2.0f * semitone));
                break;
            case Kind::formantKnob:
                mouse.press (knobCentre (3));
                mouse.dragTo (knobCentre (3) - P (0.0f, 50.0f));
                break;
            case Kind::wheelDrag:
                mouse.press (crvtest::pitchWheelCentre);
                mouse.dragTo (crvtest::pitchWheelCentre + P (80.0f, 0.0f));
                break;
            case Kind::glideKnob:
                mouse.press (knobCentre (2));
                mouse.dragTo (knobCentre (2) - P (0.0f, 40.0f));
                break;
            case Kind::noteClick:
                mouse.press (noteCentre);
                break;
        }
        const auto heldNotes = p.notes;
        const bool editsNotes = c.kind != Kind::glideKnob && c.kind != Kind::noteClick;
        ASSERT_EQ (heldNotes != afterE1, editsNotes) << c.name;

        w.editor.reset(); // the window is closed with the button still down

        glide->removeListener (&gestures);
        EXPECT_EQ (gestures.begun, c.kind == Kind::glideKnob ? 1 : 0) << c.name;
        EXPECT_EQ (gestures.ended, gestures.begun) << c.name << ": every host gesture begun is ended";
        EXPECT_EQ (p.notes, heldNotes) << c.name;
        EXPECT_EQ (p.undoStack.size(), editsNotes ? 2u : 1u) << c.name;
        EXPECT_TRUE (p.undo()) << c.name;
        if (editsNotes)
        {
            EXPECT_EQ (p.notes, afterE1) << c.name << ": the first undo takes back the gesture alone";
            EXPECT_TRUE (p.undo()) << c.name;
        }
        EXPECT_EQ (p.notes, original) << c.name;
        EXPECT_FALSE (p.undo()) << c.name;
    }
}

TEST (HeldGesture, AWheelEventDuringAGestureEndsItFirstAndEveryUndoGoesBackOneEdit)
{
    struct WheelCase
    {
        const char* name;
        P at;
        float deltaY;
        bool edits; // whether the notch itself changes notes
    };
    const WheelCase wheelCases[] = {
        { "a notch up over the Formante knob", knobCentre (3), 0.5f, true },
        { "a notch down over the Formante knob", knobCentre (3), -0.5f, true },
        { "a notch up over the Volumen knob", knobCentre (4), 0.5f, true },
        { "a notch over the Transición knob", knobCentre (2), 0.5f, false },
        { "a notch over the roll", ThreeNotes::emptyRoll(), 0.5f, false },
    };
    struct DragCase
    {
        const char* name;
        std::function<Path (const ThreeNotes&)> path;
    };
    const DragCase dragCases[] = {
        { "note drag", [] (const ThreeNotes& f) { return pathOf (Gesture::noteDrag, f); } },
        { "tuning knob drag", [] (const ThreeNotes& f) { return pathOf (Gesture::knobDrag, f); } },
        { "Formante knob drag",
          [] (const ThreeNotes&) { return Path { knobCentre (3), knobCentre (3) - P (0.0f, 25.0f), knobCentre (3) - P (0.0f, 50.0f) }; } },
        { "pitch-wheel drag", [] (const ThreeNotes& f) { return pathOf (Gesture::wheelDrag, f); } },
    };

    for (const auto& d : dragCases)
    {
        for (const auto& w : wheelCases)
        {
            const std::string name = std::string (d.name) + " + " + w.name;
            ThreeNotes f;
            std::vector<Notes> states { f.processor.notes };

            f.select ({ 1 });
            const auto path = d.path (f);
            f.mouse.press (path.press);
            f.mouse.dragTo (path.first);
            ASSERT_NE (f.processor.notes, states.back()) << name << ": the gesture edits";
            states.push_back (f.processor.notes);

            f.mouse.wheel (w.at, 0.0f, w.deltaY);
            EXPECT_FALSE (gestureHeld (f.surface)) << name << ": the wheel ends the gesture";
            if (w.edits)
            {
                ASSERT_NE (f.processor.notes, states.back()) << name << ": the notch edits";
                states.push_back (f.processor.notes);
            }

            // The rest of the gesture does nothing.
            f.mouse.dragTo (path.further);
            f.mouse.release (path.further);
            EXPECT_EQ (f.processor.notes, states.back()) << name << ": after the release";
            f.takeRenderRequest();

            expectHistory (f, states, states.size() - 1, name);
        }
    }
}
