// corvante_bench paint [--scale S] [--notes N] [--paints K] [--seconds T] [--panning] [--view V] [--json OUT.json]
// Paints the whole editor surface with JUCE's software renderer, as a repaint of the 30 Hz tick does,
// and prints the median time of K paints. With N notes the surface shows a take of N sung notes
// (pitch and level curves from the analysis, one note per sung note) with every note selected.
// With --seconds the take is instead a synthesised take of T seconds (its curves made directly, not
// analysed) with the N notes spread over it, the whole take in view, and some notes edited: moved,
// pulled to the centre, without vibrato, moved in time, quieter. With --panning the view moves by a
// few pixels before every paint, as during a pan or a zoom drag, so that nothing that depends on the
// view is reused from the paint before. --view shows the roll in view V (0 notes, 1 pitch, 2 volume with
// every note's gain label).
// The first paint, which builds the scaled background and the overview peaks, is not counted.
// msPerPaint is wall time; cpuMsPerPaint is the painting thread's CPU time, which other processes on
// a busy machine inflate less.
#include "BenchCommand.h"

#include "tests/support/SungTake.h"
#include "tools/SurfaceScene.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace
{
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) * 1.0e3 + static_cast<double> (t.tv_nsec) * 1.0e-6;
}

/** A few notes of each kind of edit, spread over the take. */
void editSome (std::vector<crv::Note>& notes)
{
    for (size_t i = 0; i < notes.size(); ++i)
    {
        auto& note = notes[i];
        if (i % 7 == 3)
            note.shift = (i % 2 == 0) ? 2.0f : -1.0f;
        if (i % 11 == 5)
            note.tune = 1.0f;
        if (i % 13 == 6)
            note.vibrato = 0.0f;
        if (i % 17 == 8)
            note.timeOffsetMs = 60.0f;
        if (i % 19 == 9)
            note.gainDb = -6.0f;
    }
}

int paintCommand (const juce::StringArray& args)
{
    const float scale = crvbench::optionValue (args, "--scale", "1.0").getFloatValue();
    const int noteCount = std::max (0, crvbench::optionValue (args, "--notes", "0").getIntValue());
    const int paints = std::max (1, crvbench::optionValue (args, "--paints", "60").getIntValue());
    const double takeSeconds = juce::jlimit (0.0, 3600.0, crvbench::optionValue (args, "--seconds", "0").getDoubleValue());
    const bool panning = crvbench::hasOption (args, "--panning");
    const int view = juce::jlimit (0, 2, crvbench::optionValue (args, "--view", "0").getIntValue());

    crvscene::ScratchDataFolder scratch;
    CorvanteProcessor processor;
    if (takeSeconds > 0.0)
    {
        auto sung = crvtest::makeSungTake (takeSeconds, noteCount);
        editSome (sung.notes);
        crvscene::installTake (processor, std::move (sung.take), std::move (sung.notes));
    }
    else if (noteCount > 0)
    {
        constexpr double sampleRate = 48000.0;
        auto take = crvscene::takeFromSamples (crvscene::synthesiseSungPhrase (sampleRate, noteCount), sampleRate);
        crv::analyseTake (*take, false);
        // One note per sung note of the phrase, placed where the phrase sings it.
        crvscene::installTake (processor, std::move (take), crvscene::sungPhraseNotes (sampleRate, noteCount));
    }

    CorvanteEditor editor (processor);
    editor.stopTimer();
    editor.setScale (scale);
    editor.content->view = view;
    editor.content->tick (0.0);
    std::fill (editor.content->selected.begin(), editor.content->selected.end(), true);
    if (takeSeconds > 0.0)
    {
        editor.content->viewStart = 0.0; // every note in view
        editor.content->viewEnd = static_cast<double> (processor.getCurrentTake()->audio.size());
    }
    const double panStep = (editor.content->viewEnd - editor.content->viewStart) / 400.0;

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    const auto paintOnce = [&]
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    };
    paintOnce();

    std::vector<double> milliseconds, cpuMilliseconds;
    for (int i = 0; i < paints; ++i)
    {
        if (panning)
        {
            const double step = (i % 2 == 0) ? panStep : -panStep;
            editor.content->viewStart += step;
            editor.content->viewEnd += step;
        }
        const double start = juce::Time::getMillisecondCounterHiRes();
        const double cpuStart = threadCpuMs();
        paintOnce();
        cpuMilliseconds.push_back (threadCpuMs() - cpuStart);
        milliseconds.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }
    std::sort (milliseconds.begin(), milliseconds.end());
    std::sort (cpuMilliseconds.begin(), cpuMilliseconds.end());
    const double median = milliseconds[milliseconds.size() / 2];

    auto* result = new juce::DynamicObject();
    result->setProperty ("msPerPaint", median);
    result->setProperty ("fastestMs", milliseconds.front());
    result->setProperty ("slowestMs", milliseconds.back());
    result->setProperty ("scale", editor.getWidth() / 1600.0);
    result->setProperty ("width", editor.getWidth());
    result->setProperty ("height", editor.getHeight());
    result->setProperty ("notes", static_cast<int> (processor.notes.size()));
    result->setProperty ("paints", paints);
    result->setProperty ("cpuMsPerPaint", cpuMilliseconds[cpuMilliseconds.size() / 2]);
    result->setProperty ("takeSeconds", processor.getCurrentTake() != nullptr
                                            ? static_cast<double> (processor.getCurrentTake()->audio.size()) / processor.getCurrentTake()->sampleRate
                                            : 0.0);
    result->setProperty ("panning", panning);
    result->setProperty ("view", view);
    crvbench::emitJson (args, juce::var (result));
    return 0;
}

const crvbench::Registration registration ("paint", "paint [--scale S] [--notes N] [--paints K] [--seconds T] [--panning] [--view V] [--json OUT.json]", paintCommand);
} // namespace
