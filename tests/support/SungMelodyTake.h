#pragma once

// The benchmark's sung-like take: a G-minor melody between G2 and G4 with glides between notes, delayed
// vibrato, a vowel-like spectral tilt, breath noise and pauses between phrases. Deterministic for a seed.
// Header-only and free of test-framework code, so that corvante_bench writes the very take the tests use.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace crvtest
{
struct SungMelodyNote
{
    double start, end; // seconds
    double midi;
    bool phraseStart, phraseEnd;
};

namespace sungmelody
{
constexpr int harmonicCount = 12;
constexpr double glideSeconds = 0.04;
constexpr double vibratoHz = 5.5;
constexpr double vibratoDepthSemitones = 0.35;
constexpr double vibratoDelaySeconds = 0.15;
constexpr double edgeSeconds = 0.03; // attack and release of each phrase
constexpr double peakAmplitude = 0.4;
constexpr float breathAmplitude = 0.004f;
} // namespace sungmelody

/** A melody in G minor between G2 and G4, in phrases of three to eight notes with pauses between them. */
inline std::vector<SungMelodyNote> composeSungMelody (double seconds, juce::Random& random)
{
    static constexpr int degrees[] = { 0, 2, 3, 5, 7, 8, 10 };
    std::vector<SungMelodyNote> notes;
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

/** The notes sung by a harmonic voice at `sampleRate`, `seconds` long, with breath noise from `random`. */
inline std::vector<float> singSungMelody (const std::vector<SungMelodyNote>& notes, double sampleRate, double seconds,
                                          juce::Random& random)
{
    using namespace sungmelody;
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

/** The notes and audio of the take that `corvante_bench synth` writes for these arguments. */
struct SungMelodyTake
{
    std::vector<SungMelodyNote> notes;
    std::vector<float> audio;
};

inline SungMelodyTake makeSungMelodyTake (double seconds, double sampleRate, juce::int64 seed)
{
    juce::Random random (seed);
    SungMelodyTake take;
    take.notes = composeSungMelody (seconds, random);
    take.audio = singSungMelody (take.notes, sampleRate, seconds, random);
    return take;
}
} // namespace crvtest
