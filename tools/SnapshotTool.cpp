// corvante_snapshot OUT.png [--scale S] [--state empty|armed|capturing|analysing|take] [--wav IN.wav]
//                           [--seconds T [--notes N]] [--whole | --from A --to B] [--view 0|1|2] [--select-all]
//                           [--top-row] [--rendering] [--tooltip K] [--unsaved FOLDER]
//
// Builds a processor and its editor off screen, puts them in the asked state, paints the editor
// with JUCE's software renderer and writes a PNG. The editor's files go to a throw-away data folder.
// The take state shows the take in the middle of editing (notes moved, pulled to the centre, without
// vibrato, moved in time and quieter, one of them selected), in the view chosen by --view.
// --seconds makes the take a synthesised take of T seconds with N notes (3 a second unless given: syllabic
// singing), its curves made directly rather than analysed, recorded at 120 BPM from the song's start, its
// notes at gains stepping through 0, -1.5 and -3 dB. --whole shows the whole take, as "Ver toda la toma" does;
// --from and --to show the take from A to B seconds. --select-all selects every note, as Ctrl+A does.
// --top-row scrolls the roll so that the selected note sits in its top row, --rendering shows a render
// in progress, --tooltip K rests the pointer on knob K (0..5), and --unsaved shows the line that says the
// take's file could not be written into FOLDER.
#include "tools/SurfaceScene.h"
#include "tests/support/SungTake.h"

#include <algorithm>
#include <iostream>

namespace
{
/** Edits as a user makes them, so that the picture shows how the roll draws each kind: a note moved up
    two semitones (outlined where it was sung), one pulled fully to its centre (a flat corrected line), one
    moved down and half pulled, one without vibrato, and one moved later and made quieter. */
void editLikeAUser (std::vector<crv::Note>& notes)
{
    const auto edit = [&notes] (size_t i, auto change)
    {
        if (i < notes.size())
            change (notes[i]);
    };
    edit (1, [] (crv::Note& n) { n.shift = 2.0f; });
    edit (2, [] (crv::Note& n) { n.tune = 1.0f; });
    edit (4, [] (crv::Note& n) { n.shift = -1.0f; n.tune = 0.6f; });
    edit (5, [] (crv::Note& n) { n.vibrato = 0.0f; });
    edit (6, [] (crv::Note& n) { n.timeOffsetMs = 60.0f; n.gainDb = -4.0f; });
}

/** The note that the take state shows selected: the moved one. */
constexpr size_t selectedNoteInTakeState = 1;

int run (const juce::StringArray& args)
{
    const auto usage = "usage: corvante_snapshot OUT.png [--scale S] [--state empty|armed|capturing|analysing|take] [--wav IN.wav] "
                       "[--seconds T [--notes N]] [--whole | --from A --to B] [--view 0|1|2] [--select-all] [--top-row] "
                       "[--rendering] [--tooltip K] [--unsaved FOLDER]\n";
    if (args.isEmpty() || args[0].startsWith ("-"))
    {
        std::cerr << usage;
        return 2;
    }
    const auto option = [&] (const char* name, const juce::String& fallback)
    {
        const int i = args.indexOf (name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    const float scale = option ("--scale", "1.0").getFloatValue();
    const auto state = option ("--state", "empty");
    const auto wavPath = option ("--wav", {});
    const int view = juce::jlimit (0, 2, option ("--view", "0").getIntValue());
    const bool topRow = args.contains ("--top-row");
    const bool rendering = args.contains ("--rendering");
    const int tooltipKnob = option ("--tooltip", "-1").getIntValue();
    const double sungSeconds = juce::jlimit (0.0, 360.0, option ("--seconds", "0").getDoubleValue());
    const int sungNotes = juce::jlimit (1, 5000, option ("--notes", juce::String (juce::roundToInt (sungSeconds * 3.0))).getIntValue());
    const bool whole = args.contains ("--whole");
    const double fromSeconds = option ("--from", "-1").getDoubleValue(), toSeconds = option ("--to", "-1").getDoubleValue();
    const bool ranged = fromSeconds >= 0.0 && toSeconds > fromSeconds;
    const bool selectAll = args.contains ("--select-all");
    const auto unsavedFolder = option ("--unsaved", {});
    if (tooltipKnob >= crvui::layout::knobCount)
    {
        std::cerr << "no knob " << tooltipKnob << "\n" << usage;
        return 2;
    }
    if (! crvscene::stateNames().contains (state))
    {
        std::cerr << "unknown state " << state << "\n" << usage;
        return 2;
    }

    std::shared_ptr<crv::Take> take;
    if (wavPath.isNotEmpty())
    {
        take = crvscene::takeFromAudioFile (juce::File::getCurrentWorkingDirectory().getChildFile (wavPath));
        if (take == nullptr)
        {
            std::cerr << "cannot read " << wavPath << "\n";
            return 1;
        }
    }

    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    crvscene::ScratchDataFolder scratch;
    CorvanteProcessor processor;
    if (state == "take" && sungSeconds > 0.0)
    {
        crvscene::putInState (processor, "empty");
        auto sung = crvtest::makeSungTake (sungSeconds, sungNotes);
        sung.take->bpm = 120.0;
        sung.take->ppq = 0.0;
        for (size_t i = 0; i < sung.notes.size(); ++i)
            sung.notes[i].gainDb = -1.5f * static_cast<float> (i % 3);
        crvscene::installTake (processor, std::move (sung.take), std::move (sung.notes));
    }
    else
        crvscene::putInState (processor, state, take);
    if (state == "take")
        editLikeAUser (processor.notes);
    juce::Image image;
    {
        CorvanteEditor editor (processor);
        editor.setScale (scale);
        editor.content->view = view;
        editor.content->tick (0.0);
        if (whole && editor.content->take != nullptr)
        {
            editor.content->viewStart = 0.0;
            editor.content->viewEnd = static_cast<double> (editor.content->take->audio.size());
        }
        if (ranged && editor.content->take != nullptr)
        {
            editor.content->viewStart = fromSeconds * editor.content->take->sampleRate;
            editor.content->viewEnd = toSeconds * editor.content->take->sampleRate;
        }
        if (selectAll)
            std::fill (editor.content->selected.begin(), editor.content->selected.end(), true);
        // Shown as the tick shows it for a take whose file the disk would not take.
        if (unsavedFolder.isNotEmpty() && editor.content->take != nullptr)
            editor.content->unsavedTakeFolder = unsavedFolder;
        if (state == "take" && selectedNoteInTakeState < editor.content->selected.size())
        {
            editor.content->selected[selectedNoteInTakeState] = true;
            if (topRow)
                crvscene::putNoteInTopRow (*editor.content, processor.notes[selectedNoteInTakeState]);
        }
        if (rendering)
            crvscene::showRendering (processor, *editor.content);
        if (tooltipKnob >= 0)
            crvscene::hoverKnob (*editor.content, tooltipKnob);
        image = crvscene::snapshot (editor);
    }

    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "cannot write " << out.getFullPathName() << "\n";
        return 1;
    }
    std::cout << out.getFullPathName() << " " << image.getWidth() << " x " << image.getHeight() << " (" << state << ", "
              << processor.notes.size() << " notes)\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return run (args);
}
