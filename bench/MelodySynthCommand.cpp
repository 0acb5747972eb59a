// corvante_bench synth-melody OUT.wav [--key K] [--seconds S] [--rate HZ] [--harmonics H] [--json OUT.json]
// Writes the sung-like test melody of the key detector's tests (key index K, 0..23) as a mono 24-bit WAV file,
// so that the key benchmark can run over a take of any length.
#include "BenchCommand.h"

#include "tests/support/MelodySignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>
#include <memory>

namespace
{
int runSynthMelody (const juce::StringArray& args)
{
    const auto positional = crvbench::positionalArguments (args, { "--key", "--seconds", "--rate", "--harmonics", "--json" });
    const int key = crvbench::optionValue (args, "--key", "9").getIntValue();
    const double seconds = crvbench::optionValue (args, "--seconds", "360").getDoubleValue();
    const double rate = crvbench::optionValue (args, "--rate", "48000").getDoubleValue();
    const int harmonics = crvbench::optionValue (args, "--harmonics", "4").getIntValue();
    if (positional.size() != 1 || key < 0 || key > 23 || seconds <= 0.0 || rate < 8000.0 || harmonics < 1)
    {
        std::cerr << "usage: corvante_bench synth-melody OUT.wav [--key 0..23] [--seconds S] [--rate HZ] [--harmonics H]\n";
        return 2;
    }

    const auto samples = crvtest::keyMelody (key, rate, seconds, 0.3f, 0.3, harmonics);
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 24, {}, 0));
    if (writer == nullptr)
        return 1;
    stream.release(); // the writer owns it now

    const float* channels[] = { samples.data() };
    const bool written = writer->writeFromFloatArrays (channels, 1, static_cast<int> (samples.size()));
    writer.reset();

    auto* object = new juce::DynamicObject();
    object->setProperty ("file", file.getFullPathName());
    object->setProperty ("key", key);
    object->setProperty ("samples", static_cast<juce::int64> (samples.size()));
    object->setProperty ("written", written);
    crvbench::emitJson (args, juce::var (object));
    return written ? 0 : 1;
}

const crvbench::Registration registration ("synth-melody",
                                           "synth-melody OUT.wav [--key 0..23] [--seconds S] [--rate HZ] [--harmonics H]",
                                           runSynthMelody);
} // namespace
