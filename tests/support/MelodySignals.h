#pragma once

// A sung-like melody for the key detector's tests and its benchmark: harmonic tones with short glides,
// light vibrato and breaths between phrases, moving scale-wise and outlining the tonic triad of a key.
// Header-only and free of test-framework code, so that corvante_bench can synthesise the same signal.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace crvtest
{
struct MelodyNote
{
    int degree;     // index into the scale's eight degrees (7 = the octave); -1 = a breath
    double beats;
};

/** Four phrases: up and down the scale, the tonic arpeggio, a descent from the fifth, a turn around the third. */
inline const std::vector<MelodyNote>& keyMelodyPhrases()
{
    static const std::vector<MelodyNote> notes {
        { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 2 }, { 3, 1 }, { 2, 1 }, { 1, 1 }, { 0, 3 }, { -1, 1 },
        { 0, 1 }, { 2, 1 }, { 4, 1 }, { 7, 2 }, { 4, 1 }, { 2, 1 }, { 0, 3 }, { -1, 1 },
        { 4, 1 }, { 5, 1 }, { 4, 1 }, { 3, 1 }, { 2, 1 }, { 1, 1 }, { 0, 2 }, { -1, 1 },
        { 2, 1 }, { 3, 1 }, { 2, 1 }, { 1, 1 }, { 2, 1 }, { 4, 2 }, { 2, 1 }, { 0, 4 }, { -1, 1 },
    };
    return notes;
}

/** The melody in key index `key` (0..11 major, 12..23 natural minor, tonic pitch class key % 12), repeated
    for `seconds`, sung around G3..F#4 with `harmonics` harmonics of amplitude 1/h (from the fifth harmonic
    on, a major third above every held note). */
inline std::vector<float> keyMelody (int key, double sampleRate, double seconds, float amplitude = 0.3f,
                                     double secondsPerBeat = 0.3, int harmonics = 4)
{
    static constexpr std::array<int, 8> major { 0, 2, 4, 5, 7, 9, 11, 12 };
    static constexpr std::array<int, 8> minor { 0, 2, 3, 5, 7, 8, 10, 12 };
    const auto& scale = key < 12 ? major : minor;
    const int tonicMidi = 55 + ((key % 12) - 7 + 12) % 12;

    const auto total = static_cast<size_t> (seconds * sampleRate);
    std::vector<float> out (total, 0.0f);
    const auto& phrases = keyMelodyPhrases();

    double norm = 0.0;
    for (int h = 1; h <= harmonics; ++h)
        norm += 1.0 / h;

    constexpr double glideSeconds = 0.03, fadeSeconds = 0.02, vibratoHz = 5.5, vibratoSemitones = 0.25;
    double phase = 0.0, previousMidi = -1.0;
    size_t position = 0;
    for (size_t noteIndex = 0; position < total; ++noteIndex)
    {
        const auto& note = phrases[noteIndex % phrases.size()];
        const auto length = static_cast<size_t> (note.beats * secondsPerBeat * sampleRate);
        const size_t end = std::min (total, position + length);
        if (note.degree < 0)
        {
            position = end; // a breath: silence, and the next note starts without a glide
            previousMidi = -1.0;
            continue;
        }
        const double midi = tonicMidi + scale[(size_t) note.degree];
        const double startMidi = previousMidi > 0.0 ? previousMidi : midi;
        for (size_t i = position; i < end; ++i)
        {
            const double t = static_cast<double> (i - position) / sampleRate;
            const double untilEnd = static_cast<double> (end - i) / sampleRate;
            const double glide = std::min (1.0, t / glideSeconds);
            const double pitch = startMidi + (midi - startMidi) * glide
                                 + vibratoSemitones * std::sin (2.0 * M_PI * vibratoHz * t);
            const double f = 440.0 * std::pow (2.0, (pitch - 69.0) / 12.0);
            double v = 0.0;
            for (int h = 1; h <= harmonics; ++h)
                if (f * h < sampleRate * 0.45)
                    v += std::sin (phase * h) / h;
            const double envelope = std::min ({ 1.0, t / fadeSeconds, untilEnd / fadeSeconds });
            out[i] = static_cast<float> (static_cast<double> (amplitude) * envelope * v / norm);
            phase += 2.0 * M_PI * f / sampleRate;
            if (phase > 2.0 * M_PI)
                phase -= 2.0 * M_PI;
        }
        previousMidi = midi;
        position = end;
    }
    return out;
}
} // namespace crvtest
