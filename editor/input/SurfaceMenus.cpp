// The main, scale and note pop-up menus. Each is built afresh when it opens and shown
// asynchronously, so that the message thread never waits in a menu loop; the chosen id reaches a
// result handler later, and only while the surface still exists.
#include "editor/input/SurfaceMenus.h"

#include "editor/window/CorvanteEditor.h"
#include "editor/surface/KeyNames.h"
#include "editor/painting/NoteDrawing.h"
#include "editor/input/NoteEdits.h"
#include "editor/surface/NoteIndices.h"
#include "editor/surface/ParameterValues.h"
#include "editor/surface/SurfaceLayout.h"
#include "engine/model/MusicTables.h"

#include <algorithm>
#include <cmath>

namespace crvui
{
namespace
{
// Wraps a literal holding UTF-8 byte sequences so that JUCE decodes each multibyte sequence as one
// character instead of reading every byte as a separate character.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

const char* const aboutLines = "CORVANTE PRO 1.0.0\n"
                               "Editor de voz: captura, notas, afinaci\xc3\xb3n, tiempo, formante y volumen.\n"
                               "\n"
                               "vorka.audio";

/** A rectangle of the layout in whole units, as the menus are placed, in screen coordinates. */
juce::Rectangle<int> screenAreaOf (const Content& surface, const layout::Box& box)
{
    // Layout boxes are in fractional logical units; rounding each edge gives the whole-unit
    // rectangle that the menu needs as its anchor.
    const juce::Rectangle<int> local (juce::roundToInt (box.x), juce::roundToInt (box.y), juce::roundToInt (box.w),
                                      juce::roundToInt (box.h));
    // Converting to screen coordinates makes the menu open against the button wherever the window
    // sits and whatever its scale.
    return surface.localAreaToGlobal (local);
}
} // namespace

juce::String noteNameWithOctave (int midiNote)
{
    // The octave comes from truncating integer division, so 60 gives 60 / 12 - 1 = 4 (C4) and -1
    // gives 0 - 1 = -1 (B-1).
    return juce::String (crv::noteNames[static_cast<size_t> (crv::pitchClassOf (midiNote))]) + juce::String (midiNote / 12 - 1);
}

//==================================================================================================
// Building.

juce::PopupMenu buildMainMenu (const Content& surface)
{
    juce::PopupMenu menu;
    menu.addItem (menuId::undo, "Deshacer   (Ctrl+Z)");
    menu.addItem (menuId::redo, "Rehacer   (Ctrl+Y)");
    // Enabled only while there are notes to reset.
    menu.addItem (menuId::resetAllNotes, "Volver todas las notas a como las cantaste", ! surface.processor.notes.empty());
    // Enabled only while a take exists.
    menu.addItem (menuId::clearTake, "Borrar la toma (volver a capturar)", surface.take != nullptr);
    menu.addSeparator();

    juce::PopupMenu sizes;
    // Each size gets the id windowSizeBase plus its percentage, e.g. 100 + 115 = 215, so the
    // result handler can recover the percentage by subtraction.
    for (int percent : windowSizePercents)
        sizes.addItem (menuId::windowSizeBase + percent, juce::String (percent) + " %");
    menu.addSubMenu (utf8 ("Tama\xc3\xb1o de la ventana"), sizes);

    menu.addItem (menuId::openDataFolder, "Abrir la carpeta de tomas y exportados");
    // The tick shows the current GPU drawing state, read from the same source that the toggle in
    // onMainMenuResult flips.
    menu.addItem (menuId::gpuDrawing, utf8 ("Aceleraci\xc3\xb3n gr\xc3\xa1" "fica (GPU)"), true, CorvanteEditor::isGpuDrawingOn (surface));
    menu.addItem (menuId::about, "Acerca de CORVANTE PRO");
    return menu;
}

juce::PopupMenu buildScaleMenu (const Content& surface)
{
    // The current root and scale are read only to tick the matching items.
    const int root = rawParameterInt (surface.processor, "root");
    const int scale = rawParameterInt (surface.processor, "scale");

    juce::PopupMenu roots;
    // Root ids run from firstRoot to firstRoot + 11, one per pitch class.
    for (int k = 0; k < 12; ++k)
        roots.addItem (menuId::firstRoot + k,
                       juce::String (noteNamesEs[static_cast<size_t> (k)]) + "  (" + crv::noteNames[static_cast<size_t> (k)] + ")", true,
                       k == root);

    juce::PopupMenu scales;
    for (int j = 0; j < static_cast<int> (crv::scaleTable.size()); ++j)
    {
        const char* name = crv::scaleTable[static_cast<size_t> (j)].name;
        // A scale with no name still takes its slot with an empty label, so item ids stay equal to
        // firstScale plus the table index.
        scales.addItem (menuId::firstScale + j, name != nullptr ? utf8 (name) : juce::String(), true, j == scale);
    }

    juce::PopupMenu menu;
    menu.addSubMenu ("Nota", roots);
    menu.addSubMenu ("Escala", scales);
    menu.addSeparator();
    // Key detection works on the take, so the item is disabled without one.
    menu.addItem (menuId::detectKey, "Detectar con QUIL-KEY (en la toma)", surface.take != nullptr);
    return menu;
}

NoteMenuTarget prepareNoteMenu (Content& surface, juce::Point<float> position)
{
    NoteMenuTarget target;
    // noteAt gives a negative index off the notes; the target then keeps its defaults of -1 and
    // 0.0.
    const int i = surface.noteAt (position);
    if (i < 0)
        return target;

    // A right click on an unselected note replaces the selection with it; a click on an already
    // selected note keeps a multi-note selection intact for the menu's selection edits.
    if (! isFlagSet (surface.selected, i))
        selectOnly (surface.selected, static_cast<size_t> (i));

    // The time of the click in the note's own time: its time offset moved the note where it was clicked.
    const auto& note = surface.processor.notes[static_cast<size_t> (i)];
    // Without a take there is no sample rate, so 48000 stands in for the offset conversion.
    const double sampleRate = surface.take != nullptr ? surface.take->sampleRate : 48000.0;
    target.noteIndex = i;
    // Subtracting the note's time offset gives the click in unshifted sample time, which is the
    // time that cutNoteAt compares against the note's start and end.
    target.clickTime = surface.rollMapping().timeAt (position.x) - noteOffsetSamples (note, sampleRate);
    return target;
}

juce::PopupMenu buildNoteMenu (const Content& surface, int noteIndex)
{
    const auto& notes = surface.processor.notes;
    // False for the -1 index that prepareNoteMenu returns off the notes.
    const bool onNote = isIndexOf (notes, noteIndex);
    const bool any = surface.anySelected();
    // Counts the true flags, so the header below can tell one selected note from several.
    const auto count = std::count (surface.selected.begin(), surface.selected.end(), true);

    juce::PopupMenu menu;
    if (onNote && count <= 1)
    {
        const auto& note = notes[static_cast<size_t> (noteIndex)];
        // The header names the sounding pitch rounded to a whole note: pitch 59.6 with shift 0.5
        // sounds at 60.1, which rounds to 60 and is shown as C4.
        menu.addSectionHeader ("NOTA " + noteNameWithOctave (static_cast<int> (std::round (note.pitch + note.shift))));
    }
    else if (any)
    {
        menu.addSectionHeader (juce::String (static_cast<int> (count)) + " NOTAS ELEGIDAS");
    }
    else
    {
        menu.addSectionHeader ("NINGUNA NOTA ELEGIDA");
    }

    menu.addItem (menuId::cutHere, utf8 ("Cortar aqu\xc3\xad"), onNote);
    // Merging needs a following note, so it is disabled on the last note.
    menu.addItem (menuId::mergeWithNext, "Unir con la siguiente nota", onNote && isIndexOf (notes, noteIndex + 1));
    menu.addSeparator();
    menu.addItem (menuId::tuneToCentre, "Afinar al centro (100 %)", any);
    menu.addItem (menuId::snapToScale, "Llevar a la escala", any);
    menu.addItem (menuId::semitoneUp, "Subir 1 semitono", any);
    menu.addItem (menuId::semitoneDown, "Bajar 1 semitono", any);
    menu.addItem (menuId::octaveUp, "Subir 1 octava", any);
    menu.addItem (menuId::octaveDown, "Bajar 1 octava", any);
    menu.addSeparator();
    menu.addItem (menuId::removeVibrato, "Quitar vibrato", any);
    menu.addItem (menuId::naturalVibrato, "Vibrato natural", any);
    menu.addItem (menuId::quantizeTime, "Cuantizar tiempo", any);
    menu.addItem (menuId::resetToAsSung, "Volver a como la cantaste", any);
    menu.addSeparator();

    static const char* const toolNames[] { "Seleccionar", "Afinar", "Tiempo", "Cortar", "Formante" };
    juce::PopupMenu tools;
    for (int t = 0; t < layout::toolCount; ++t)
        tools.addItem (menuId::firstTool + t, toolNames[t], true, t == surface.tool);
    menu.addSubMenu ("Herramienta", tools);

    menu.addItem (menuId::selectAll, "Seleccionar todo   (Ctrl+A)");
    menu.addItem (menuId::clearSelection, "Quitar la seleccion", any);
    menu.addItem (menuId::noteUndo, "Deshacer   (Ctrl+Z)");
    menu.addItem (menuId::noteRedo, "Rehacer   (Ctrl+Y)");
    menu.addItem (menuId::showWholeTake, "Ver toda la toma");
    return menu;
}

//==================================================================================================
// Showing.

void Content::showMainMenu()
{
    // The menu is asynchronous, so the surface may be deleted before a choice arrives; the
    // SafePointer turns the callback into a no-op in that case, while withDeletionCheck closes the
    // menu along with the component.
    juce::Component::SafePointer<Content> safe (this);
    buildMainMenu (*this).showMenuAsync (juce::PopupMenu::Options()
                                             .withTargetScreenArea (screenAreaOf (*this, layout::mainMenuButton))
                                             .withDeletionCheck (*this),
                                         [safe] (int result)
                                         {
                                             if (auto* surface = safe.getComponent())
                                                 surface->onMainMenuResult (result);
                                         });
}

void Content::showScaleMenu()
{
    juce::Component::SafePointer<Content> safe (this);
    buildScaleMenu (*this).showMenuAsync (juce::PopupMenu::Options()
                                              .withTargetScreenArea (screenAreaOf (*this, layout::scaleBlock))
                                              .withDeletionCheck (*this),
                                          [safe] (int result)
                                          {
                                              if (auto* surface = safe.getComponent())
                                                  surface->onScaleMenuResult (result);
                                          });
}

void Content::showNoteMenu (juce::Point<float> position)
{
    const auto target = prepareNoteMenu (*this, position);
    auto menu = buildNoteMenu (*this, target.noteIndex);
    // The click point is converted to screen coordinates and used as a 1 x 1 anchor, so the menu
    // opens at the click rather than beside a control.
    const auto at = localPointToGlobal (position);
    juce::Component::SafePointer<Content> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetScreenArea (juce::Rectangle<int> (juce::roundToInt (at.x), juce::roundToInt (at.y), 1, 1))
                            .withDeletionCheck (*this),
                        [safe, target] (int result)
                        {
                            if (auto* surface = safe.getComponent())
                                surface->onNoteMenuResult (result, target.noteIndex, target.clickTime);
                        });
}

//==================================================================================================
// Results.

void Content::onMainMenuResult (int result)
{
    // Window sizes have no case labels, so they are caught before the switch. An id of 170
    // requests a scale of 70 / 100 = 0.7, and the other main-menu ids all lie below
    // windowSizeBase. A dismissed menu returns 0 and reaches the default case.
    if (result > menuId::windowSizeBase)
    {
        if (onScaleRequest)
            onScaleRequest (static_cast<float> (result - menuId::windowSizeBase) / 100.0f);
        return;
    }

    switch (result)
    {
        case menuId::undo:
            processor.undo();
            break;
        case menuId::redo:
            processor.redo();
            break;
        case menuId::resetAllNotes:
        {
            // Every note, selected or not.
            auto notes = processor.notes;
            // installEditedNotes adds an undo step and a render only when the list actually
            // differs, so resetting notes that are already as sung leaves the history untouched.
            for (auto& note : notes)
                resetToAsSung (note);
            installEditedNotes (std::move (notes));
            break;
        }
        case menuId::clearTake:
            // The surface drops its take at its next tick; there is nothing left to render.
            processor.clearTake();
            break;
        case menuId::openDataFolder:
        {
            const auto folder = CorvanteProcessor::dataFolder();
            // The folder is created first so that a missing folder can still be opened. The opener
            // is skipped when creation fails or when no opener is set.
            folder.createDirectory();
            if (folder.isDirectory() && desktop.openFolder)
                desktop.openFolder (folder);
            break;
        }
        case menuId::gpuDrawing:
        {
            // The toggle writes the opposite of the current state, then asks the enclosing editor
            // to apply it. With no editor ancestor the setting is stored but not applied now.
            const bool enabled = CorvanteEditor::isGpuDrawingOn (*this);
            CorvanteEditor::writeGpuSetting (! enabled);
            if (auto* editor = findParentComponentOfClass<CorvanteEditor>())
                editor->applyGpuSetting();
            break;
        }
        case menuId::about:
            // The message box is asynchronous, like the menus, so no modal loop runs.
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "CORVANTE PRO", utf8 (aboutLines), "OK", this,
                                                    nullptr);
            break;
        default:
            break;
    }
}

void Content::onScaleMenuResult (int result)
{
    // Root ids map back to pitch classes, e.g. id 4 gives root 3. A dismissed menu's 0 matches
    // none of the ranges and changes nothing.
    if (result >= menuId::firstRoot && result < menuId::firstRoot + 12)
        processor.setParameterPlain ("root", static_cast<float> (result - menuId::firstRoot));
    else if (result >= menuId::firstScale && result <= menuId::lastScale)
        processor.setParameterPlain ("scale", static_cast<float> (result - menuId::firstScale));
    else if (result == menuId::detectKey)
        processor.requestKeyDetection();
}

void Content::onNoteMenuResult (int result, int noteIndex, double clickTime)
{
    auto& notes = processor.notes;
    switch (result)
    {
        case menuId::cutHere:
            // The list can have changed while the menu was open: act only on an index that still exists.
            if (isIndexOf (notes, noteIndex))
                cutNoteAt (noteIndex, clickTime);
            break;
        case menuId::mergeWithNext:
            // No index check is needed here: mergeWithNext itself returns early unless both the
            // note and its successor still exist.
            mergeWithNext (noteIndex);
            break;
        case menuId::tuneToCentre:
            applyToSelection (crvui::tuneToCentre);
            break;
        case menuId::snapToScale:
            snapToScale();
            break;
        case menuId::semitoneUp:
            // Semitone and octave moves differ only in the shift passed, 1 or 12.
            applyToSelection ([] (crv::Note& n) { shiftBy (n, 1.0f); });
            break;
        case menuId::semitoneDown:
            applyToSelection ([] (crv::Note& n) { shiftBy (n, -1.0f); });
            break;
        case menuId::octaveUp:
            applyToSelection ([] (crv::Note& n) { shiftBy (n, 12.0f); });
            break;
        case menuId::octaveDown:
            applyToSelection ([] (crv::Note& n) { shiftBy (n, -12.0f); });
            break;
        case menuId::removeVibrato:
            applyToSelection ([] (crv::Note& n) { n.vibrato = 0.0f; });
            break;
        case menuId::naturalVibrato:
            applyToSelection ([] (crv::Note& n) { n.vibrato = 1.0f; });
            break;
        case menuId::quantizeTime:
            quantizeTime();
            break;
        case menuId::resetToAsSung:
            applyToSelection (crvui::resetToAsSung);
            break;
        case menuId::selectAll:
            // Only the existing flags are set, so a flag vector shorter than the note list stays
            // short.
            std::fill (selected.begin(), selected.end(), true);
            break;
        case menuId::clearSelection:
            std::fill (selected.begin(), selected.end(), false);
            break;
        case menuId::noteUndo:
            processor.undo();
            break;
        case menuId::noteRedo:
            processor.redo();
            break;
        case menuId::showWholeTake:
            if (take != nullptr)
            {
                // The view is set to the take's full sample range, from 0 to the audio length.
                viewStart = 0.0;
                viewEnd = static_cast<double> (take->audio.size());
            }
            break;
        default:
            // Tool ids form a range rather than fixed cases, so they are matched in the default
            // branch: id 42 selects tool 2.
            if (result >= menuId::firstTool && result < menuId::firstTool + layout::toolCount)
            {
                tool = result - menuId::firstTool;
                // Besides the surface's own field, the tool is written to the processor's uiState
                // under "tool", with a null third argument.
                processor.uiState.setProperty ("tool", tool, nullptr);
            }
            break;
    }
}
} // namespace crvui
