// corvante_bench synth OUT.wav [--seconds S] [--rate HZ] [--seed N] [--json OUT.json]
// Writes a sung-like test take as mono 24-bit WAV: a harmonic melody with glides between notes, delayed
// vibrato, a vowel-like spectral tilt, breath noise and pauses between phrases. Deterministic for a seed.
#include "BenchCommand.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
constexpr int harmonicCount = 12;
constexpr double glideSeconds = 0.04;
constexpr double vibratoHz = 5.5;
constexpr double vibratoDepthSemitones = 0.35;
constexpr double vibratoDelaySeconds = 0.15;
constexpr double edgeSeconds = 0.03;       // attack and release of each phrase
constexpr double peakAmplitude = 0.4;
constexpr float breathAmplitude = 0.004f;

struct SungNote
{
    double start, end; // seconds
    double midi;
    bool phraseStart, phraseEnd;
};

/** A melody in G minor between G2 and G4, in phrases of three to eight notes with pauses between them. */
std::vector<SungNote> composeMelody (double seconds, juce::Random& random)
{
    static constexpr int degrees[] = { 0, 2, 3, 5, 7, 8, 10 };
    std::vector<SungNote> notes;
    double t = 0.3;
    int step = 7;
    while (t < seconds - 1.0)
    {
        const int phraseLength = 3 + random.nextInt (6);
        for (int i = 0; i < phraseLength && t < seconds - 0.5; ++i)
        {
            step = juce::jlimit (0, 14, step + random.nextInt (5) - 2);
            const double midi = 43.0 + 12.0 * (step / 7) + degrees[step % 7];
            const double length = 0.18 + 0.7 * random.nextDouble();
            notes.push_back ({ t, std::min (t + length, seconds - 0.2), midi, i == 0, false });
            t += length;
        }
        notes.back().phraseEnd = true;
        t += 0.25 + 1.2 * random.nextDouble(); // pause
    }
    return notes;
}

std::vector<float> singMelody (const std::vector<SungNote>& notes, double sampleRate, double seconds, juce::Random& random)
{
    std::vector<float> out (static_cast<size_t> (seconds * sampleRate), 0.0f);
    double phase = 0.0;
    double midi = notes.empty() ? 60.0 : notes.front().midi;
    const double glideCoefficient = 1.0 - std::exp (-1.0 / (glideSeconds * sampleRate));
    double tilt[harmonicCount + 1];
    for (int h = 1; h <= harmonicCount; ++h)
        tilt[h] = 1.0 / h * (h == 2 || h == 3 ? 1.6 : 1.0); // a crude first formant

    for (const auto& note : notes)
    {
        const auto first = static_cast<size_t> (note.start * sampleRate);
        const auto last = std::min (out.size(), static_cast<size_t> (note.end * sampleRate));
        if (note.phraseStart)
            midi = note.midi;
        for (size_t i = first; i < last; ++i)
        {
            const double t = static_cast<double> (i) / sampleRate;
            midi += (note.midi - midi) * glideCoefficient;
            const double sinceStart = t - note.start;
            const double vibratoAmount = juce::jlimit (0.0, 1.0, (sinceStart - vibratoDelaySeconds) / 0.2);
            const double sung = midi + vibratoAmount * vibratoDepthSemitones * std::sin (2.0 * M_PI * vibratoHz * sinceStart);
            const double hz = 440.0 * std::pow (2.0, (sung - 69.0) / 12.0);

            double v = 0.0;
            for (int h = 1; h <= harmonicCount && hz * h < 0.45 * sampleRate; ++h)
                v += tilt[h] * std::sin (phase * h);
            phase = std::fmod (phase + 2.0 * M_PI * hz / sampleRate, 2.0 * M_PI);

            double envelope = 1.0;
            if (note.phraseStart)
                envelope = std::min (envelope, sinceStart / edgeSeconds);
            if (note.phraseEnd)
                envelope = std::min (envelope, (note.end - t) / edgeSeconds);
            out[i] = static_cast<float> (peakAmplitude * 0.35 * envelope * v);
        }
    }
    for (auto& s : out)
        s += breathAmplitude * (2.0f * random.nextFloat() - 1.0f);
    return out;
}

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

    juce::Random random (seed);
    const auto notes = composeMelody (seconds, random);
    const auto samples = singMelody (notes, rate, seconds, random);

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
