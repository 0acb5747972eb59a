// corvante_snapshot OUT.png [--scale S] [--state empty|armed|capturing|analysing|take] [--wav IN.wav]
//
// Builds a processor and its editor off screen, puts them in the asked state, paints the editor
// with JUCE's software renderer and writes a PNG. The editor's files go to a throw-away data folder.
#include "tools/SurfaceScene.h"

#include <iostream>

namespace
{
int run (const juce::StringArray& args)
{
    const auto usage = "usage: corvante_snapshot OUT.png [--scale S] [--state empty|armed|capturing|analysing|take] [--wav IN.wav]\n";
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
    crvscene::putInState (processor, state, take);
    juce::Image image;
    {
        CorvanteEditor editor (processor);
        editor.setScale (scale);
        editor.content->tick (0.0);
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
