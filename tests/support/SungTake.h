#pragma once

// A take as the analysis would leave it, synthesised directly (no pitch tracking), for the editor's
// paint tests, the paint benchmark and the snapshot tool. Header-only so that programs outside the
// test support library can use it too.

#include "engine/model/FrameGrid.h"
#include "engine/model/Note.h"
#include "engine/model/Take.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace crvtest
{
struct SungTake
{
    std::shared_ptr<crv::Take> take;
    std::vector<crv::Note> notes; // in time order, as note segmentation leaves them
};

/** `noteCount` sung notes spread evenly over `seconds`, each filling about 70 % of its slot, on the degrees
    of G natural minor between G3 and D5. Every note scoops into its pitch, drifts slowly, gains a 5.5 Hz
    vibrato and has a level envelope; the gaps between notes are unvoiced and nearly silent. Notes are sung
    a little sharp or flat, so that pulling them to the centre shows. With `withAudio` the audio is a sine
    that follows the pitch at the level of the envelope (for the overview); otherwise it is silence of the
    same length. The result is the same for the same arguments. */
inline SungTake makeSungTake (double seconds, int noteCount, double sampleRate = 48000.0, bool withAudio = true,
                              int seed = 7)
{
    SungTake result;
    auto take = std::make_shared<crv::Take>();
    take->sampleRate = sampleRate;
    take->bpm = 96.0;
    take->ppq = 16.0; // recorded from the start of bar 5
    take->hostStartSample = static_cast<int64_t> (sampleRate * 10.0);

    const auto sampleCount = static_cast<int64_t> (seconds * sampleRate);
    const auto frameCount = static_cast<size_t> (crv::frameCountFor (sampleCount));
    take->pitch.assign (frameCount, -1.0f);
    take->rms.assign (frameCount, 0.0f);

    constexpr std::array<int, 9> melody { 55, 58, 60, 62, 63, 65, 67, 70, 74 }; // G minor, G3 to D5
    juce::Random random (seed);
    const double hopSeconds = crv::hopSamples / sampleRate;
    const double slotFrames = static_cast<double> (frameCount - 1) / std::max (noteCount, 1);

    int degree = 4;
    for (int i = 0; i < noteCount; ++i)
    {
        const auto first = static_cast<int64_t> (slotFrames * i + 0.1 * slotFrames);
        const auto last = std::max (first + 1, static_cast<int64_t> (slotFrames * i + 0.8 * slotFrames));
        degree = std::clamp (degree + random.nextInt ({ -2, 3 }), 0, static_cast<int> (melody.size()) - 1);
        const float centre = static_cast<float> (melody[(size_t) degree]);
        const float detune = (random.nextFloat() - 0.5f) * 0.5f;
        const float loudness = 0.15f + 0.2f * random.nextFloat();

        for (int64_t f = first; f < last && f < static_cast<int64_t> (frameCount); ++f)
        {
            const double x = static_cast<double> (f - first) / static_cast<double> (last - first); // 0..1 across the note
            const double t = static_cast<double> (f - first) * hopSeconds;
            const double scoop = -0.8 * std::exp (-x * 12.0);
            const double drift = 0.15 * std::sin (juce::MathConstants<double>::twoPi * x);
            const double vibrato = 0.3 * std::min (1.0, x * 2.0) * std::sin (juce::MathConstants<double>::twoPi * 5.5 * t);
            take->pitch[(size_t) f] = static_cast<float> (static_cast<double> (centre + detune) + scoop + drift + vibrato);
            const double envelope = std::min (1.0, x * 10.0) * std::min (1.0, (1.0 - x) * 5.0);
            take->rms[(size_t) f] = static_cast<float> (static_cast<double> (loudness) * (0.2 + 0.8 * envelope) * (0.9 + 0.1 * random.nextDouble()));
        }

        crv::Note note;
        note.start = first * crv::hopSamples;
        note.end = last * crv::hopSamples;
        note.pitch = centre + detune;
        result.notes.push_back (note);
    }
    for (auto& r : take->rms)
        r = std::max (r, 0.002f); // room noise between the notes
    take->maxRms = std::max (0.0001f, *std::max_element (take->rms.begin(), take->rms.end()));

    take->audio.assign (static_cast<size_t> (sampleCount), 0.0f);
    if (withAudio)
    {
        double phase = 0.0;
        for (size_t f = 0; f < frameCount; ++f)
        {
            const float midi = take->pitch[f];
            if (midi <= 0.0f)
                continue;
            const double step = juce::MathConstants<double>::twoPi * crv::midiToHz (midi) / sampleRate;
            const double amplitude = static_cast<double> (take->rms[f]) * 1.41421356; // a sine's peak from its rms
            const auto end = std::min<int64_t> (static_cast<int64_t> (f + 1) * crv::hopSamples, sampleCount);
            for (auto s = static_cast<int64_t> (f) * crv::hopSamples; s < end; ++s)
            {
                phase = std::fmod (phase + step, juce::MathConstants<double>::twoPi);
                take->audio[(size_t) s] = static_cast<float> (std::sin (phase) * amplitude);
            }
        }
    }
    result.take = std::move (take);
    return result;
}
} // namespace crvtest
