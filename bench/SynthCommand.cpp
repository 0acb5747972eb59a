// corvante_bench synth OUT.wav [--seconds S] [--rate HZ] [--seed N] [--json OUT.json]
// Writes a sung-like test take as mono 24-bit WAV: a harmonic melody with glides between notes, delayed
// vibrato, a vowel-like spectral tilt, breath noise and pauses between phrases. Deterministic for a seed.
#include "BenchCommand.h"

#include "support/SungMelodyTake.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>
#include <memory>

namespace
{
int synth (const juce::StringArray& args)
{
    const auto outputs = crvbench::positionalArguments (args, { "--seconds", "--rate", "--seed", "--json" });
    const double seconds = crvbench::optionValue (args, "--seconds", "360").getDoubleValue();
    const double rate = crvbench::optionValue (args, "--rate", "48000").getDoubleValue();
    const auto seed = crvbench::optionValue (args, "--seed", "1").getLargeIntValue();
    if (outputs.size() != 1 || ! (seconds > 0.0 && seconds <= 3600.0) || ! (rate >= 8000.0 && rate <= 384000.0))
    {
        std::cerr << "synth: expected OUT.wav, --seconds in (0, 3600] and --rate in [8000, 384000]\n";
        return 2;
    }

    const auto take = crvtest::makeSungMelodyTake (seconds, rate, seed);
    const auto& notes = take.notes;
    const auto& samples = take.audio;

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (outputs[0]);
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
    {
        std::cerr << "synth: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 24, {}, 0));
    if (writer == nullptr)
    {
        std::cerr << "synth: no WAV writer\n";
        return 1;
    }
    stream.release(); // the writer owns it now
    const float* channels[] = { samples.data() };
    const bool written = writer->writeFromFloatArrays (channels, 1, static_cast<int> (samples.size()));
    writer.reset();

    auto* result = new juce::DynamicObject();
    result->setProperty ("file", file.getFullPathName());
    result->setProperty ("sampleRate", rate);
    result->setProperty ("samples", static_cast<juce::int64> (samples.size()));
    result->setProperty ("notes", static_cast<int> (notes.size()));
    result->setProperty ("written", written);
    crvbench::emitJson (args, juce::var (result));
    return written ? 0 : 1;
}

const crvbench::Registration registration ("synth", "synth OUT.wav [--seconds 360] [--rate 48000] [--seed 1]", synth);
} // namespace
