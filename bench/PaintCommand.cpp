// corvante_bench paint [--scale S] [--notes N] [--paints P]
//
// Paints the whole editor surface with JUCE's software renderer, as the window does on every tick:
// a synthesised 6-minute take with N notes (300 by default), all of them in view, a few of them
// edited and one selected. Prints the median time of one paint after the caches have been built:
// msPerPaint is the painting thread's CPU time, which on an idle machine is its wall time and which
// other processes on a busy machine do not inflate as much; msWallPerPaint is the wall time.
#include "BenchCommand.h"

#include "editor/Content.h"
#include "tests/support/SungTake.h"
#include "tools/SurfaceScene.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace
{
constexpr double takeSeconds = 360.0;
constexpr int warmUpPaints = 5; // background cache, pitch display cache, glyph caches

double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) * 1.0e3 + static_cast<double> (t.tv_nsec) * 1.0e-6;
}

double medianOfSorted (std::vector<double>& v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

int runPaint (const juce::StringArray& args)
{
    const float scale = juce::jlimit (0.25f, 4.0f, crvbench::optionValue (args, "--scale", "1.0").getFloatValue());
    const int noteCount = juce::jlimit (0, 5000, crvbench::optionValue (args, "--notes", "300").getIntValue());
    const int paints = juce::jlimit (5, 10000, crvbench::optionValue (args, "--paints", "100").getIntValue());

    crvscene::ScratchDataFolder scratch;
    CorvanteProcessor processor;
    auto sung = crvtest::makeSungTake (takeSeconds, noteCount);
    // A take in the middle of editing: notes moved, one pulled to the centre, one with its vibrato
    // removed, one moved in time, one quieter, and one selected.
    for (size_t i = 0; i < sung.notes.size(); ++i)
    {
        auto& note = sung.notes[i];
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
    const auto sampleCount = static_cast<double> (sung.take->audio.size());
    crvscene::installTake (processor, sung.take, sung.notes);

    crvui::Content content (processor);
    content.tick (0.0);
    if (! content.selected.empty())
        content.selected[content.selected.size() / 2] = true;
    content.viewStart = 0.0; // every note in view
    content.viewEnd = sampleCount;

    // The window's backing image, kept from paint to paint as a peer keeps it.
    juce::Image image (juce::Image::RGB, juce::roundToInt (1600.0f * scale), juce::roundToInt (1000.0f * scale), true);
    const auto paintOnce = [&]
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        content.paint (g);
    };
    for (int i = 0; i < warmUpPaints; ++i)
        paintOnce();

    std::vector<double> cpuMs, wallMs;
    cpuMs.reserve (static_cast<size_t> (paints));
    wallMs.reserve (static_cast<size_t> (paints));
    for (int i = 0; i < paints; ++i)
    {
        content.tick (1.0 / 30.0); // the clock moves as it does between real paints
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        paintOnce();
        cpuMs.push_back (threadCpuMs() - cpuStart);
        wallMs.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - wallStart).count());
    }

    auto* result = new juce::DynamicObject();
    result->setProperty ("msPerPaint", medianOfSorted (cpuMs));
    result->setProperty ("msFastest", cpuMs.front());
    result->setProperty ("msP90", cpuMs[cpuMs.size() * 9 / 10]);
    result->setProperty ("msWallPerPaint", medianOfSorted (wallMs));
    result->setProperty ("paints", paints);
    result->setProperty ("scale", scale);
    result->setProperty ("notes", noteCount);
    result->setProperty ("takeSeconds", takeSeconds);
    result->setProperty ("renderer", "software");
    result->setProperty ("clock", "msPerPaint: painting thread CPU time; msWallPerPaint: wall time");
    crvbench::emitJson (args, juce::var (result));
    return 0;
}

const crvbench::Registration registration ("paint", "paint [--scale S] [--notes N] [--paints P]", runPaint);
} // namespace
