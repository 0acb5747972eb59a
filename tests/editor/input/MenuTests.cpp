// The surface's pop-up menus: the items, enabled states and ticks as built for the situation at
// hand, and the result handlers, called directly as the menus' callbacks call them.
#include "editor/window/CorvanteEditor.h"
#include "editor/input/SurfaceMenus.h"
#include "support/MessagePump.h"
#include "support/SurfaceFixture.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using crvtest::MouseDriver;
using crvtest::noteBetween;
using crvtest::SurfaceFixture;

/** One entry of a built menu, as it would be shown: submenus are entered, in order. */
struct Entry
{
    // Zero for entries without an id: the main menu's separator and its window-size submenu parent
    // both carry 0, and itemsOf drops every such entry.
    int id = 0;
    juce::String text;
    bool enabled = false;
    bool ticked = false;
    bool header = false;
    bool separator = false;
    bool submenu = false;
};

// Flattens a menu into the order it is shown. A submenu's parent entry comes first, with submenu
// set, followed directly by its children: the scale menu's "Nota" sits at index 0 and its twelve
// roots at 1 to 12.
std::vector<Entry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<Entry> entries;
    // The second argument makes the iterator descend into submenus. Without it, the root and scale
    // items would be missing and every index the tests use would shift.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        // Only whether a submenu exists is kept; its items already appear as their own entries
        // through the recursive iteration.
        entries.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.isSectionHeader, item.isSeparator,
                             item.subMenu != nullptr });
    }
    return entries;
}

/** The items with an id, by id. */
std::map<int, Entry> itemsOf (const juce::PopupMenu& menu)
{
    // Keyed by item id, so a test can reach an item with at() whatever its position. at() throws
    // for an absent id, which fails the test instead of reading a default Entry.
    std::map<int, Entry> items;
    for (const auto& e : entriesOf (menu))
        if (e.id != 0)
            items[e.id] = e;
    return items;
}

// Reads the bytes as UTF-8, so that expected texts with multi-byte characters compare equal to the
// menu texts.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// The GPU setting lives in this file in the data folder. Tests delete it to start as a first run,
// and the GPU item writes "0" or "1" into it.
juce::File gpuFile() { return CorvanteProcessor::dataFolder().getChildFile ("gpu.txt"); }

/** Menus and message boxes open real windows: only where there is a display to open them on. */
bool haveDisplay() { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(); }

/** Three notes on a 10 s take whose pitch curve reads 60 (notes at 60, 62 and 69.5 sounding). */
struct MenuFixture : SurfaceFixture
{
    // 480000 samples make the 10 s take, so the fixture's clock is 48000 samples a second. The
    // notes span 48000–96000, 144000–192000 and 240000–288000.
    MenuFixture()
    {
        show (crvtest::takeWithFlatPitch (480000),
              { noteBetween (48000, 96000, 60.0f), noteBetween (144000, 192000, 62.0f), noteBetween (240000, 288000, 69.0f, 0.5f) });
        // Horizontally the view shows samples 0 to 384000, which covers all three notes up to
        // 288000. Vertically it shows 52 to 76, which holds pitches 60 to 69.5.
        setView (0.0, 384000.0, 52.0f, 76.0f);
    }
};

// Counts what a parameter reports, so a test can check that a menu result changes its parameter
// inside exactly one begin/end gesture pair.
struct Gestures : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++changes; }
    // The ternary picks which counter to increment: begun when a gesture starts, ended when it
    // finishes.
    void parameterGestureChanged (int, bool starting) override { (starting ? begun : ended)++; }
    int changes = 0, begun = 0, ended = 0;
};
} // namespace

//==================================================================================================
// Main menu.

TEST (Menus, MainMenuOfANewInstance)
{
    // Without the file the GPU item starts ticked. The expected list below relies on this.
    gpuFile().deleteFile(); // a first run
    SurfaceFixture f;
    const auto entries = entriesOf (crvui::buildMainMenu (f.surface));

    struct Expected
    {
        int id;
        juce::String text;
        bool enabled, ticked;
    };
    // Size ids are the percentage plus 100: 160 is 60 % and 215 is 115 %. The two zero-id rows are
    // the separator and the submenu parent, whose own items follow them in order.
    const Expected expected[] = {
        { 10, "Deshacer   (Ctrl+Z)", true, false },
        { 11, "Rehacer   (Ctrl+Y)", true, false },
        { 12, "Volver todas las notas a como las cantaste", false, false }, // no notes
        { 13, "Borrar la toma (volver a capturar)", false, false },          // no take
        { 0, {}, true, false },                                                 // separator
        { 0, utf8 ("Tama\xc3\xb1o de la ventana"), true, false },
        { 160, "60 %", true, false },
        { 170, "70 %", true, false },
        { 180, "80 %", true, false },
        { 190, "90 %", true, false },
        { 200, "100 %", true, false },
        { 215, "115 %", true, false },
        { 2, "Abrir la carpeta de tomas y exportados", true, false },
        { 4, utf8 ("Aceleraci\xc3\xb3n gr\xc3\xa1" "fica (GPU)"), true, true }, // on without "gpu.txt"
        { 3, "Acerca de CORVANTE PRO", true, false },
    };
    // Asserted rather than expected, so the indexed loop and the fixed indices 4 and 5 below never
    // read past the end.
    ASSERT_EQ (entries.size(), std::size (expected));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].id, expected[i].id) << "entry " << i;
        EXPECT_EQ (entries[i].text, expected[i].text) << "entry " << i;
        EXPECT_EQ (entries[i].enabled, expected[i].enabled) << "entry " << i;
        EXPECT_EQ (entries[i].ticked, expected[i].ticked) << "entry " << i;
    }
    // The separator and submenu flags are not in Expected, so the two special rows are checked
    // here by position.
    EXPECT_TRUE (entries[4].separator);
    EXPECT_TRUE (entries[5].submenu);
}

TEST (Menus, MainMenuEnablesTheResetWithNotesAndTheClearWithATake)
{
    // Reset (12) and clear (13) are enabled independently: reset needs notes, clear needs a take.
    // The three cases separate the two conditions.
    struct Case
    {
        const char* name;
        bool take, notes;
    };
    for (const auto& c : { Case { "take and notes", true, true }, Case { "take without notes", true, false },
                           Case { "notes without a take", false, true } })
    {
        SurfaceFixture f;
        std::vector<crv::Note> notes;
        if (c.notes)
            notes.push_back (noteBetween (0, 48000, 60.0f));
        // show installs a take together with the notes. The no-take case assigns notes on the
        // processor alone, so notes exist with no take.
        if (c.take)
            f.show (crvtest::takeWithFlatPitch (96000), notes);
        else
            f.processor.notes = notes;
        const auto items = itemsOf (crvui::buildMainMenu (f.surface));
        EXPECT_EQ (items.at (12).enabled, c.notes) << c.name;
        EXPECT_EQ (items.at (13).enabled, c.take) << c.name;
    }
}

TEST (Menus, MainMenuNoteHistoryAndReset)
{
    MenuFixture f;
    // Only note 1 is selected, yet the reset below must reach all three notes.
    f.select ({ 1 });
    for (auto& n : f.processor.notes)
    {
        n.tune = 0.6f;
        n.gainDb = 2.0f;
    }
    // Kept to check that undo brings back exactly these edited values.
    const auto edited = f.processor.notes;

    // Reset every note, selected or not, with one snapshot and one render.
    f.surface.onMainMenuResult (12);
    for (const auto& n : f.processor.notes)
    {
        EXPECT_EQ (n.tune, 0.0f);
        EXPECT_EQ (n.gainDb, 0.0f);
        EXPECT_EQ (n.shift, 0.0f);
    }
    // The reset clears the edits (tune, gain, shift) but leaves the note's pitch of 69.
    EXPECT_EQ (f.processor.notes[2].pitch, 69.0f);
    // One snapshot for the whole reset, not one per note, so a single undo restores all three
    // notes.
    EXPECT_EQ (f.undoDepth(), 1u);
    EXPECT_TRUE (f.takeRenderRequest());

    // Undo (10) restores the edited notes, and redo (11) applies the reset again. Each step asks
    // for a new render.
    f.surface.onMainMenuResult (10);
    EXPECT_EQ (f.processor.notes, edited);
    EXPECT_TRUE (f.takeRenderRequest());
    f.surface.onMainMenuResult (11);
    EXPECT_EQ (f.processor.notes[0].tune, 0.0f);
    EXPECT_TRUE (f.takeRenderRequest());

    // Dismissed, or an id that is not there: nothing.
    const auto before = f.processor.notes;
    // 0 is a dismissed menu; 1, 5, 99 and 100 are ids the main menu never holds. The false render
    // check after them only holds if each earlier check took the pending request.
    for (int r : { 0, 1, 5, 99, 100 })
        f.surface.onMainMenuResult (r);
    EXPECT_EQ (f.processor.notes, before);
    EXPECT_FALSE (f.takeRenderRequest());
}

TEST (Menus, ClearTakeDropsTakeNotesAndHistoryWithoutARender)
{
    MenuFixture f;
    // A pushed snapshot and a set preview position show that clearing empties the history and puts
    // the position back to -1.
    f.processor.pushUndo();
    f.processor.previewPosition.store (5000);
    f.surface.onMainMenuResult (13);
    EXPECT_EQ (f.processor.getCurrentTake(), nullptr);
    EXPECT_TRUE (f.processor.notes.empty());
    EXPECT_TRUE (f.processor.undoStack.empty());
    EXPECT_EQ (f.processor.previewPosition.load(), -1);
    EXPECT_EQ (f.processor.captureState.load(), crv::CaptureState::empty);
    // With no take left there is nothing to render, so clearing asks for no render.
    EXPECT_FALSE (f.takeRenderRequest());
    // The surface's own take pointer is dropped only on its next tick, once it sees the processor
    // has none.
    f.surface.tick (0.0);
    EXPECT_EQ (f.surface.take, nullptr);
}

TEST (Menus, WindowSizesGoToTheScaleRequest)
{
    SurfaceFixture f;
    std::vector<float> requests;
    // Sent before a handler is installed, so it is not recorded. The test checks that it does
    // nothing and does not fail.
    f.surface.onMainMenuResult (160); // nothing installed yet: nothing happens
    f.surface.onScaleRequest = [&requests] (float s) { requests.push_back (s); };
    for (int id : { 160, 170, 180, 190, 200, 215 })
        f.surface.onMainMenuResult (id);
    // Each request is (id − 100) / 100; for example 215 gives 1.15.
    const std::vector<float> expected { 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.15f };
    ASSERT_EQ (requests.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ (requests[i], expected[i]) << "request " << i;
}

TEST (Menus, WindowSizeThroughTheEditorResizesTheWindow)
{
    SurfaceFixture f;
    std::unique_ptr<juce::AudioProcessorEditor> editor (f.processor.createEditor());
    // A reference dynamic_cast throws if the editor is not a CorvanteEditor, which fails the test
    // instead of dereferencing a null pointer.
    auto& corvante = dynamic_cast<CorvanteEditor&> (*editor);
    corvante.content->onMainMenuResult (215);
    // 1840 × 1150 is 1600 × 1000 times 1.15, the scale that id 215 requests through the editor.
    EXPECT_EQ (editor->getWidth(), 1840);
    EXPECT_EQ (editor->getHeight(), 1150);
}

TEST (Menus, DataFolderOpensThroughTheDesktop)
{
    SurfaceFixture f;
    f.surface.onMainMenuResult (2);
    // The fixture's openedFolders receives the folder in place of the desktop. The check asks for
    // exactly one opening, of the data folder, which must exist as a directory.
    ASSERT_EQ (f.openedFolders.size(), 1u);
    EXPECT_EQ (f.openedFolders[0], CorvanteProcessor::dataFolder());
    EXPECT_TRUE (f.openedFolders[0].isDirectory());
}

TEST (Menus, GpuItemWritesTheSettingAndSwitchesTheEditor)
{
    gpuFile().deleteFile();
    SurfaceFixture f;
    std::unique_ptr<juce::AudioProcessorEditor> editor (f.processor.createEditor());
    auto& corvante = dynamic_cast<CorvanteEditor&> (*editor);
    auto& surface = *corvante.content;
    // A first run inside an editor draws on the GPU, and the item shows this with a tick.
    EXPECT_TRUE (corvante.isGpuAttached());
    EXPECT_TRUE (itemsOf (crvui::buildMainMenu (surface)).at (4).ticked);

    // Each choice flips the setting. It writes the file and, within an editor, detaches or
    // attaches drawing to match, so the tick follows.
    surface.onMainMenuResult (4);
    EXPECT_EQ (gpuFile().loadFileAsString().trim(), "0");
    EXPECT_FALSE (corvante.isGpuAttached());
    EXPECT_FALSE (itemsOf (crvui::buildMainMenu (surface)).at (4).ticked);

    surface.onMainMenuResult (4);
    EXPECT_EQ (gpuFile().loadFileAsString().trim(), "1");
    EXPECT_TRUE (corvante.isGpuAttached());

    // A surface outside an editor only writes the setting.
    f.surface.onMainMenuResult (4);
    EXPECT_EQ (gpuFile().loadFileAsString().trim(), "0");
    // The editor goes first, then the file, so later tests again start as a first run.
    editor.reset();
    gpuFile().deleteFile();
}

TEST (Menus, GpuItemTicksWhatTheEditorDraws)
{
    // Without "gpu.txt" an editor whose OpenGL renderer turns out to be software draws without it:
    // the item is unticked, and choosing it switches GPU drawing on for good ("1").
    struct Case
    {
        const char* name;
        const char* rendererName;
        bool drawsOnGpu;
    };
    for (const auto& c : { Case { "software rasteriser", "llvmpipe (LLVM 15.0.6, 256 bits)", false },
                           Case { "GPU", "AMD Radeon", true } })
    {
        gpuFile().deleteFile();
        SurfaceFixture f;
        std::unique_ptr<juce::AudioProcessorEditor> editor (f.processor.createEditor());
        auto& corvante = dynamic_cast<CorvanteEditor&> (*editor);
        auto& surface = *corvante.content;
        // Makes the editor act as if its OpenGL context had reported this renderer name. With no
        // file, a software renderer leads to detaching.
        corvante.rendererNamed (c.rendererName);
        EXPECT_EQ (corvante.isGpuAttached(), c.drawsOnGpu) << c.name;
        EXPECT_EQ (itemsOf (crvui::buildMainMenu (surface)).at (4).ticked, c.drawsOnGpu) << c.name;
        EXPECT_FALSE (gpuFile().exists()) << c.name;

        surface.onMainMenuResult (4);
        // The choice writes the opposite of what was drawn, then switches to it: "1" after
        // software drawing, "0" after GPU drawing.
        EXPECT_EQ (gpuFile().loadFileAsString().trim(), c.drawsOnGpu ? "0" : "1") << c.name;
        EXPECT_EQ (corvante.isGpuAttached(), ! c.drawsOnGpu) << c.name;
        EXPECT_EQ (itemsOf (crvui::buildMainMenu (surface)).at (4).ticked, ! c.drawsOnGpu) << c.name;

        // A context made anew names the same renderer; the file's choice holds.
        corvante.rendererNamed (c.rendererName);
        EXPECT_EQ (corvante.isGpuAttached(), ! c.drawsOnGpu) << c.name;
        editor.reset();
    }
    gpuFile().deleteFile();
}

TEST (Menus, GpuItemOnScreenIsUntickedWhereOpenGlIsSoftware)
{
    // Only runs with a real window and context, where the renderer name arrives from the platform.
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (CI runs the tests under xvfb-run, whose OpenGL is llvmpipe)";
    gpuFile().deleteFile();
    SurfaceFixture f;
    std::unique_ptr<juce::AudioProcessorEditor> editor (f.processor.createEditor());
    auto& corvante = dynamic_cast<CorvanteEditor&> (*editor);
    auto& surface = *corvante.content;
    corvante.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    corvante.setVisible (true);
    // Generous: only a fault waits a minute for a context to name its renderer.
    for (int waited = 0; waited < 60000 && ! corvante.rendererName.has_value() && corvante.isGpuAttached(); waited += 20)
        crvtest::pumpMessages (20);
    // The rest assumes a software renderer, so a display with a GPU renderer skips the test.
    if (corvante.rendererName.has_value() && ! crvui::isSoftwareRenderer (*corvante.rendererName))
        GTEST_SKIP() << "this display's OpenGL is a GPU: " << corvante.rendererName->toStdString();

    EXPECT_FALSE (corvante.glContext.isAttached());
    EXPECT_FALSE (itemsOf (crvui::buildMainMenu (surface)).at (4).ticked);

    surface.onMainMenuResult (4);
    EXPECT_EQ (gpuFile().loadFileAsString().trim(), "1");
    EXPECT_TRUE (corvante.isGpuAttached());
    EXPECT_TRUE (itemsOf (crvui::buildMainMenu (surface)).at (4).ticked);
    // Gives a context attached again time to report its software renderer. The stored "1" must
    // keep drawing on the GPU anyway.
    crvtest::pumpMessages (500);
    EXPECT_TRUE (corvante.isGpuAttached()) << "\"1\" keeps it on over a software renderer";
    editor.reset();
    gpuFile().deleteFile();
}

TEST (Menus, AboutBoxOpensWithoutWaiting)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display for the message box";
    SurfaceFixture f;
    auto& modal = *juce::ModalComponentManager::getInstance();
    const int before = modal.getNumModalComponents();
    // The box is launched asynchronously: the call returns with it already registered as one more
    // modal component, without blocking.
    f.surface.onMainMenuResult (3);
    ASSERT_EQ (modal.getNumModalComponents(), before + 1);
    auto* box = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "CORVANTE PRO");
    // Cancelling alone is not enough. The pump lets the box actually close before the count is
    // compared.
    modal.cancelAllModalComponents();
    crvtest::pumpMessages (100);
    EXPECT_EQ (modal.getNumModalComponents(), before);
}

//==================================================================================================
// Scale menu.

TEST (Menus, ScaleMenuOfANewInstance)
{
    SurfaceFixture f;
    const auto entries = entriesOf (crvui::buildScaleMenu (f.surface));
    const char* const roots[] { "Do  (C)", "Do#  (C#)", "Re  (D)", "Re#  (D#)", "Mi  (E)", "Fa  (F)",
                                "Fa#  (F#)", "Sol  (G)", "Sol#  (G#)", "La  (A)", "La#  (A#)", "Si  (B)" };
    const char* const scales[] { "Mayor", "Menor natural", "Menor arm\xc3\xb3nica", "Menor mel\xc3\xb3" "dica",
                                 "D\xc3\xb3rico", "Frigio", "Lidio", "Mixolidio" };

    // "Nota" with its 12 items, "Escala" with its 8, a separator and the detection item.
    ASSERT_EQ (entries.size(), 1u + 12u + 1u + 8u + 1u + 1u);
    EXPECT_EQ (entries[0].text, "Nota");
    EXPECT_TRUE (entries[0].submenu);
    for (int k = 0; k < 12; ++k)
    {
        const auto& e = entries[static_cast<size_t> (1 + k)];
        // A root's id is its semitone above C plus 1, so G, semitone 7, is id 8. Scale ids are 100
        // plus the scale index.
        EXPECT_EQ (e.id, k + 1);
        EXPECT_EQ (e.text, roots[k]);
        EXPECT_TRUE (e.enabled);
        // Default root parameter 7 ticks the item at k == 7.
        EXPECT_EQ (e.ticked, k == 7) << roots[k]; // G by default
    }
    EXPECT_EQ (entries[13].text, "Escala");
    for (int j = 0; j < 8; ++j)
    {
        const auto& e = entries[static_cast<size_t> (14 + j)];
        EXPECT_EQ (e.id, 100 + j);
        EXPECT_EQ (e.text, utf8 (scales[j]));
        // Default scale parameter 1 ticks the second scale.
        EXPECT_EQ (e.ticked, j == 1) << scales[j]; // natural minor by default
    }
    EXPECT_TRUE (entries[22].separator);
    EXPECT_EQ (entries[23].id, 500);
    EXPECT_EQ (entries[23].text, "Detectar con QUIL-KEY (en la toma)");
    EXPECT_FALSE (entries[23].enabled); // no take

    MenuFixture withTake;
    // With a take loaded, detection becomes available.
    EXPECT_TRUE (itemsOf (crvui::buildScaleMenu (withTake.surface)).at (500).enabled);
}

TEST (Menus, ScaleMenuResultsSetTheParametersInOneGestureEach)
{
    struct Case
    {
        int result;
        const char* parameter;
        float expected;
    };
    // The result maps to a value with the offset removed: 3 − 1 gives root 2, and 107 − 100 gives
    // scale 7.
    const Case cases[] = {
        { 3, "root", 2.0f },   // Re  (D)
        { 1, "root", 0.0f },   // Do  (C)
        { 12, "root", 11.0f }, // Si  (B)
        { 100, "scale", 0.0f },
        { 107, "scale", 7.0f },
    };
    for (const auto& c : cases)
    {
        SurfaceFixture f;
        auto* parameter = f.processor.parameters.getParameter (c.parameter);
        Gestures gestures;
        parameter->addListener (&gestures);
        f.surface.onScaleMenuResult (c.result);
        // Removed inside the loop because gestures is destroyed at the end of each pass while the
        // parameter lives on.
        parameter->removeListener (&gestures);
        // The raw value is in the parameter's own units, root 0–11 and scale 0–7, not normalised.
        EXPECT_EQ (f.processor.parameters.getRawParameterValue (c.parameter)->load(), c.expected) << c.result;
        EXPECT_EQ (gestures.begun, 1) << c.result;
        EXPECT_EQ (gestures.ended, 1) << c.result;
        const auto ticked = itemsOf (crvui::buildScaleMenu (f.surface));
        // The inverse of the id mapping: root 2 ticks id 3, scale 7 ticks id 107.
        const int tickedId = std::string (c.parameter) == "root" ? 1 + static_cast<int> (c.expected) : 100 + static_cast<int> (c.expected);
        EXPECT_TRUE (ticked.at (tickedId).ticked) << c.result;
    }

    SurfaceFixture untouched;
    // These ids fall just outside 1–12, 100–107 and 500. The defaults 7 and 1 must survive them,
    // and no detection may start.
    for (int r : { 0, 13, 99, 200, 499, 501 })
        untouched.surface.onScaleMenuResult (r);
    EXPECT_EQ (untouched.processor.parameters.getRawParameterValue ("root")->load(), 7.0f);
    EXPECT_EQ (untouched.processor.parameters.getRawParameterValue ("scale")->load(), 1.0f);
    EXPECT_EQ (untouched.processor.keyDetectStatus.load(), crv::KeyDetectStatus::idle);
}

TEST (Menus, KeyDetectionFromTheScaleMenu)
{
    MenuFixture f;
    f.surface.onScaleMenuResult (500);
    EXPECT_EQ (f.processor.keyDetectStatus.load(), crv::KeyDetectStatus::listening);
    // Detection takes the surface's current take to the worker, and its status shows it is waiting
    // on that job.
    EXPECT_EQ (f.processor.worker->jobKeyTake, f.surface.take);

    SurfaceFixture noTake;
    noTake.surface.onScaleMenuResult (500);
    // Without a take, 500 leaves detection idle.
    EXPECT_EQ (noTake.processor.keyDetectStatus.load(), crv::KeyDetectStatus::idle);
}

//==================================================================================================
// Note menu.

TEST (Menus, NoteNamesWithOctave)
{
    const std::pair<int, const char*> cases[] = { { 60, "C4" }, { 70, "A#4" }, { 0, "C-1" }, { 127, "G9" },
                                                  { -1, "B-1" }, { 11, "B-1" }, { 12, "C0" }, { -12, "C-2" } };
    for (const auto& [midi, name] : cases)
        EXPECT_EQ (crvui::noteNameWithOctave (midi), name) << midi;
}

TEST (Menus, NoteMenuHeaderSelectionAndEnabledItems)
{
    struct Case
    {
        const char* name;
        std::initializer_list<int> before;
        // A click off every note gives noteIndex -1; the test then uses a fixed empty point.
        int clicked; // -1: off the notes
        juce::String header;
        std::vector<int> after;
        bool cutEnabled, mergeEnabled, editsEnabled;
    };
    const Case cases[] = {
        { "unselected note while two others are selected", { 0, 2 }, 1, "NOTA D4", { 1 }, true, true, true },
        { "one of three selected notes", { 0, 1, 2 }, 1, "3 NOTAS ELEGIDAS", { 0, 1, 2 }, true, true, true },
        { "the last note, alone", {}, 2, "NOTA A#4", { 2 }, true, false, true }, // 69.5 rounds to 70
        { "off the notes with one selected", { 0 }, -1, "1 NOTAS ELEGIDAS", { 0 }, false, false, true },
        { "off the notes with none selected", {}, -1, "NINGUNA NOTA ELEGIDA", {}, false, false, false },
    };
    for (const auto& c : cases)
    {
        MenuFixture f;
        f.select (c.before);
        const auto at = c.clicked >= 0 ? f.centreOf (c.clicked) : juce::Point<float> (452.0f, 300.0f);
        // Prepares the menu before it is built. It updates the selection and returns the clicked
        // note's index and the time of the click.
        const auto target = crvui::prepareNoteMenu (f.surface, at);
        EXPECT_EQ (target.noteIndex, c.clicked) << c.name;
        EXPECT_EQ (f.selectedIndices(), c.after) << c.name;

        const auto entries = entriesOf (crvui::buildNoteMenu (f.surface, target.noteIndex));
        ASSERT_FALSE (entries.empty()) << c.name;
        EXPECT_TRUE (entries[0].header) << c.name;
        EXPECT_EQ (entries[0].text, c.header) << c.name;

        const auto items = itemsOf (crvui::buildNoteMenu (f.surface, target.noteIndex));
        EXPECT_EQ (items.at (1).enabled, c.cutEnabled) << c.name;
        EXPECT_EQ (items.at (2).enabled, c.mergeEnabled) << c.name;
        // Items 3–12 and 21 need a selection. Cut needs a clicked note, and merge also needs a
        // next note. Items 20, 22–24 and 40–44 are always enabled.
        for (int id = 3; id <= 12; ++id)
            EXPECT_EQ (items.at (id).enabled, c.editsEnabled) << c.name << " item " << id;
        EXPECT_EQ (items.at (21).enabled, c.editsEnabled) << c.name;
        for (int id : { 20, 22, 23, 24, 40, 41, 42, 43, 44 })
            EXPECT_TRUE (items.at (id).enabled) << c.name << " item " << id;
    }
}

TEST (Menus, NoteMenuTextsAndToolTick)
{
    MenuFixture f;
    // Tool 4 ticks item 44, as tool items are 40 plus the tool number.
    f.surface.tool = 4;
    const auto items = itemsOf (crvui::buildNoteMenu (f.surface, 0));
    const std::pair<int, juce::String> texts[] = {
        { 1, utf8 ("Cortar aqu\xc3\xad") },
        { 2, "Unir con la siguiente nota" },
        { 3, "Afinar al centro (100 %)" },
        { 4, "Llevar a la escala" },
        { 5, "Subir 1 semitono" },
        { 6, "Bajar 1 semitono" },
        { 7, "Subir 1 octava" },
        { 8, "Bajar 1 octava" },
        { 9, "Quitar vibrato" },
        { 10, "Vibrato natural" },
        { 11, "Cuantizar tiempo" },
        { 12, "Volver a como la cantaste" },
        { 40, "Seleccionar" },
        { 41, "Afinar" },
        { 42, "Tiempo" },
        { 43, "Cortar" },
        { 44, "Formante" },
        { 20, "Seleccionar todo   (Ctrl+A)" },
        { 21, "Quitar la seleccion" },
        { 22, "Deshacer   (Ctrl+Z)" },
        { 23, "Rehacer   (Ctrl+Y)" },
        { 24, "Ver toda la toma" },
    };
    // The header has no id, so the 22 id-bearing items are exactly those listed.
    EXPECT_EQ (items.size(), std::size (texts));
    for (const auto& [id, text] : texts)
    {
        EXPECT_EQ (items.at (id).text, text) << id;
        EXPECT_EQ (items.at (id).ticked, id == 44) << id;
    }
}

TEST (Menus, NoteMenuTimeOfTheClickIsInTheNotesOwnTime)
{
    MenuFixture f;
    // 50 ms at 48000 samples per second is 2400 samples, so the note is drawn 2400 samples later
    // than its own times.
    f.processor.notes[1].timeOffsetMs = 50.0f; // 2400 samples late
    // Inside note 1 as drawn: its own span 144000–192000 appears at 146400–194400.
    const auto at = f.pointAt (170400.0, 62.5f);
    const auto target = crvui::prepareNoteMenu (f.surface, at);
    ASSERT_EQ (target.noteIndex, 1);
    // 170400 on screen minus the 2400-sample offset gives 168000 in the note's own time.
    EXPECT_NEAR (target.clickTime, 168000.0, 0.5);
    f.surface.onNoteMenuResult (1, target.noteIndex, target.clickTime);
    // Cutting at 168000 splits note 1 into two, so three notes become four, and the first half
    // ends at the cut.
    ASSERT_EQ (f.processor.notes.size(), 4u);
    EXPECT_NEAR (static_cast<double> (f.processor.notes[1].end), 168000.0, 1.0);
}

TEST (Menus, NoteMenuPerNoteEditsActOnTheSelection)
{
    enum Field { shift, tune, vibrato };
    struct Case
    {
        int result;
        Field field;
        float expected;
    };
    // Note 1: pitch 62, shift 20.3, tune 0.2, vibrato 1.4; note 0 stays unselected.
    const Case cases[] = {
        { 3, shift, 20.0f },   { 3, tune, 1.0f },       { 5, shift, 21.3f },    { 6, shift, 19.3f },
        { 7, shift, 32.3f },   { 8, shift, 8.3f },      { 9, vibrato, 0.0f },   { 10, vibrato, 1.0f },
        { 12, shift, 0.0f },   { 12, tune, 0.0f },      { 12, vibrato, 1.0f },  { 4, shift, 20.0f },
    };
    for (const auto& c : cases)
    {
        MenuFixture f;
        auto& note = f.processor.notes[1];
        note.shift = 20.3f;
        note.tune = 0.2f;
        note.vibrato = 1.4f;
        f.select ({ 1 });
        const auto untouched = f.processor.notes[0];
        // The click time plays no part in these items.
        f.surface.onNoteMenuResult (c.result, 1, 150000.0);
        const auto& got = f.processor.notes[1];
        const float value = c.field == shift ? got.shift : c.field == tune ? got.tune : got.vibrato;
        EXPECT_NEAR (value, c.expected, 1.0e-4f) << "item " << c.result;
        // Note 0 lies outside the selection and must come out identical.
        EXPECT_EQ (f.processor.notes[0], untouched) << "item " << c.result;
        // Each edit is one undoable step with one render request.
        EXPECT_EQ (f.undoDepth(), 1u) << "item " << c.result;
        EXPECT_TRUE (f.takeRenderRequest()) << "item " << c.result;
    }
}

TEST (Menus, NoteMenuCutMergeQuantizeAndTheirStaleIndices)
{
    MenuFixture f;
    // Merging note 0 with note 1 takes note 1's end, 192000.
    f.surface.onNoteMenuResult (2, 0, 0.0); // merge 0 and 1
    ASSERT_EQ (f.processor.notes.size(), 2u);
    EXPECT_EQ (f.processor.notes[0].end, 192000);

    // The list shrank while the menu was open: indices that are gone do nothing.
    f.surface.onNoteMenuResult (1, 2, 260000.0);
    f.surface.onNoteMenuResult (2, 1, 0.0);
    EXPECT_EQ (f.processor.notes.size(), 2u);
    EXPECT_EQ (f.undoDepth(), 1u);

    // Moved 1000 samples off its original 245000.
    f.processor.notes[1].start = 244000;
    f.surface.onNoteMenuResult (11, -1, 0.0); // quantize every note (none selected)
    // 20.8333 ms is 1000 samples at 48000 per second. Quantising records the move as a time offset
    // instead of moving start.
    EXPECT_NEAR (f.processor.notes[1].timeOffsetMs, 20.8333f, 1.0e-3f);
    EXPECT_EQ (f.undoDepth(), 2u);
}

TEST (Menus, NoteMenuSelectionHistoryViewAndTool)
{
    MenuFixture f;
    f.select ({ 1 });
    // 20 selects all notes and 21 clears the selection, whatever the clicked index.
    f.surface.onNoteMenuResult (20, -1, 0.0);
    EXPECT_EQ (f.selectedIndices(), (std::vector<int> { 0, 1, 2 }));
    f.surface.onNoteMenuResult (21, -1, 0.0);
    EXPECT_TRUE (f.selectedIndices().empty());

    f.processor.pushUndo();
    f.processor.notes[0].shift = 3.0f;
    // 22 and 23 run undo and redo on the snapshot pushed just before the shift edit.
    f.surface.onNoteMenuResult (22, -1, 0.0);
    EXPECT_EQ (f.processor.notes[0].shift, 0.0f);
    f.surface.onNoteMenuResult (23, -1, 0.0);
    EXPECT_EQ (f.processor.notes[0].shift, 3.0f);

    f.setView (100000.0, 200000.0, 40.0f, 50.0f);
    // 24 fits the whole take horizontally, 0 to 480000, and leaves the pitch range as it was.
    f.surface.onNoteMenuResult (24, -1, 0.0);
    EXPECT_EQ (f.surface.viewStart, 0.0);
    EXPECT_EQ (f.surface.viewEnd, 480000.0);
    EXPECT_EQ (f.surface.pitchLow, 40.0f);
    EXPECT_EQ (f.surface.pitchHigh, 50.0f);

    for (int t = 0; t < 5; ++t)
    {
        // Items 40 to 44 set tools 0 to 4 and also store the tool in the processor's uiState.
        f.surface.onNoteMenuResult (40 + t, -1, 0.0);
        EXPECT_EQ (f.surface.tool, t);
        EXPECT_EQ (static_cast<int> (f.processor.uiState.getProperty ("tool")), t);
    }

    const auto notes = f.processor.notes;
    const auto depth = f.undoDepth();
    // Ids that no note-menu item holds leave notes, history and the tool (4 from the loop above)
    // unchanged.
    for (int r : { 0, 13, 30, 39, 45, 100 })
        f.surface.onNoteMenuResult (r, 0, 60000.0);
    EXPECT_EQ (f.processor.notes, notes);
    EXPECT_EQ (f.undoDepth(), depth);
    EXPECT_EQ (f.surface.tool, 4);
}

//==================================================================================================
// Showing the menus: they open without waiting, and a dismissed menu does nothing.

TEST (Menus, MenusOpenWithoutWaitingAndADismissedMenuDoesNothing)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display for pop-up menus";
    MenuFixture f;
    f.select ({ 0, 2 });
    const auto notes = f.processor.notes;

    // Each press returns with its menu open; dismissed, the menu reports 0 from the message loop.
    const auto dismissOpenMenu = []
    {
        const bool wasOpen = juce::PopupMenu::dismissAllActiveMenus();
        crvtest::pumpMessages (100);
        return wasOpen;
    };
    // Each click returns at once, with its menu still open, so the next line can dismiss it.
    f.mouse.click ({ 1540.0f, 60.0f }); // main-menu button
    EXPECT_TRUE (dismissOpenMenu());
    f.mouse.click ({ 1300.0f, 80.0f }); // scale block
    EXPECT_TRUE (dismissOpenMenu());

    // A right click on an unselected note opens the note menu, which selects that note alone.
    f.mouse.click (f.centreOf (1), MouseDriver::right);
    EXPECT_EQ (f.selectedIndices(), (std::vector<int> { 1 }));
    EXPECT_TRUE (dismissOpenMenu());

    // A right click on the overview opens nothing.
    f.mouse.click ({ 480.0f, 900.0f }, MouseDriver::right);
    // No menu opened, so there was nothing to dismiss.
    EXPECT_FALSE (dismissOpenMenu());
    EXPECT_EQ (f.processor.notes, notes);
    EXPECT_EQ (f.undoDepth(), 0u);
    // The selection made by the earlier right click stays, and none of the dismissals changed
    // notes or history.
    EXPECT_EQ (f.selectedIndices(), (std::vector<int> { 1 }));
}

TEST (Menus, AMenuOutlivingItsSurfaceDoesNothing)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display for pop-up menus";
    MenuFixture f;
    auto surface = std::make_unique<crvui::Content> (f.processor);
    // The tick picks up the processor's take, so the note menu can be placed on note 0.
    surface->tick (0.0);
    surface->showMainMenu();
    surface->showScaleMenu();
    surface->showNoteMenu (f.centreOf (0));
    // The surface is destroyed while its three menus are still open.
    surface.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    // Their dismissal callbacks run after the surface is gone. The checks below require that they
    // edit nothing and that no menu is left open.
    crvtest::pumpMessages (100);
    EXPECT_EQ (f.processor.notes.size(), 3u);
    EXPECT_EQ (f.undoDepth(), 0u);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}
