// corvante_bench paint [--scale S] [--notes N] [--paints K] [--json OUT.json]
// Paints the whole editor surface with JUCE's software renderer, as a repaint of the 30 Hz tick does,
// and prints the median time of K paints. With N notes the surface shows a take of N sung notes
// (pitch and level curves from the analysis, one note per sung note) with every note selected.
// The first paint, which builds the scaled background and the overview peaks, is not counted.
#include "BenchCommand.h"

#include "tools/SurfaceScene.h"

#include <algorithm>
#include <vector>

namespace
{
int paintCommand (const juce::StringArray& args)
{
    const float scale = crvbench::optionValue (args, "--scale", "1.0").getFloatValue();
    const int noteCount = std::max (0, crvbench::optionValue (args, "--notes", "0").getIntValue());
    const int paints = std::max (1, crvbench::optionValue (args, "--paints", "60").getIntValue());

    crvscene::ScratchDataFolder scratch;
    CorvanteProcessor processor;
    if (noteCount > 0)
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
    editor.content->tick (0.0);
    std::fill (editor.content->selected.begin(), editor.content->selected.end(), true);

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    const auto paintOnce = [&]
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    };
    paintOnce();

    std::vector<double> milliseconds;
    for (int i = 0; i < paints; ++i)
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        paintOnce();
        milliseconds.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }
    std::sort (milliseconds.begin(), milliseconds.end());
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
    crvbench::emitJson (args, juce::var (result));
    return 0;
}

const crvbench::Registration registration ("paint", "paint [--scale S] [--notes N] [--paints K] [--json OUT.json]", paintCommand);
} // namespace
