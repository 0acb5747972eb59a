// corvante_bench key IN.wav [--mode automatic|spectral|melody] [--json OUT.json]
// Runs the key detector over an audio file the way the worker's key job runs it over a take (melody mode
// unless told otherwise) and prints the key, its name, the confidence, the tempo and the detection time.
#include "BenchAudioFile.h"
#include "BenchCommand.h"

#include "engine/model/KeyIndex.h"
#include "engine/model/MusicTables.h"
#include "engine/key/TakeKeyDetection.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>
#include <memory>

namespace
{
int modeFromName (const juce::String& name)
{
    if (name == "automatic")
        return crv::KeyDetector::automatic;
    if (name == "spectral")
        return crv::KeyDetector::spectral;
    if (name == "melody")
        return crv::KeyDetector::melody;
    return -1;
}

juce::String keyName (int key)
{
    if (key < 0)
        return "none";
    return juce::String (crv::noteNames[static_cast<size_t> (crv::rootForKey (key))]) + " "
           + juce::String::fromUTF8 (crv::scaleTable[static_cast<size_t> (crv::scaleForKey (key))].name);
}

int runKey (const juce::StringArray& args)
{
    const auto positional = crvbench::positionalArguments (args, { "--mode", "--json" });
    const int mode = modeFromName (crvbench::optionValue (args, "--mode", "melody"));
    if (positional.size() != 1 || mode < 0)
    {
        std::cerr << "usage: corvante_bench key IN.wav [--mode automatic|spectral|melody] [--json OUT.json]\n";
        return 2;
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    auto take = std::make_shared<crv::Take>();
    if (! crvbench::readTakeAudio (file, *take))
    {
        std::cerr << "cannot read " << file.getFullPathName() << "\n";
        return 1;
    }

    const double startMs = juce::Time::getMillisecondCounterHiRes();
    const crv::KeyResult result = crv::analyseTakeKey (*take, mode);
    const double elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;

    auto* object = new juce::DynamicObject();
    object->setProperty ("key", result.key);
    object->setProperty ("name", keyName (result.key));
    object->setProperty ("confidence", static_cast<double> (result.confidence));
    object->setProperty ("bpm", static_cast<double> (result.bpm));
    object->setProperty ("seconds", elapsedSeconds);
    crvbench::emitJson (args, juce::var (object));
    return 0;
}

const crvbench::Registration registration ("key", "key IN.wav [--mode automatic|spectral|melody] [--json OUT.json]", runKey);
} // namespace
