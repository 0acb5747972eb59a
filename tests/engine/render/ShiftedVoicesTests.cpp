#include "engine/model/FrameGrid.h"
#include "engine/render/Resynthesis.h"
#include "engine/analysis/TakeAnalysis.h"

#include "support/SoundMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// A shifted note must sound at the asked pitch whatever the voice: voices whose first harmonic leads
// (an "ooh", high soprano notes, a pure tone) as much as a bright one. Each voice sings a few notes with
// drift and vibrato, the engine analyses the take as in the program, every detected note is shifted and
// the render is measured with the test's own pitch track and levels.

namespace
{
struct Voice
{
    const char* name;
    std::vector<double> harmonicsDb; // the level of harmonics 1, 2, ... against the first
    std::vector<double> notes;       // MIDI centres of the sung notes
    double sampleRate;
};

constexpr double firstNoteSeconds = 0.1;
constexpr double noteSeconds = 0.36;
constexpr double gapSeconds = 0.12;
constexpr double edgeSeconds = 0.02;

double noteStart (size_t k) { return firstNoteSeconds + (double) k * (noteSeconds + gapSeconds); }

/** The voice singing its notes with silence between them: each note drifts slowly, gains a vibrato
    after its first tenth of a second and swells in and out over 20 ms. */
std::vector<float> sing (const Voice& voice)
{
    const double sr = voice.sampleRate;
    const double seconds = noteStart (voice.notes.size()) + 0.1;
    std::vector<float> out ((size_t) (seconds * sr), 0.0f);
    std::vector<double> amplitudes;
    double sum = 0.0;
    for (const double db : voice.harmonicsDb)
    {
        amplitudes.push_back (std::pow (10.0, db / 20.0));
        sum += amplitudes.back();
    }
    for (size_t k = 0; k < voice.notes.size(); ++k)
    {
        const double start = noteStart (k);
        double phase = 0.0;
        for (auto i = (size_t) (start * sr); i < (size_t) ((start + noteSeconds) * sr); ++i)
        {
            const double t = (double) i / sr - start;
            const double vibrato = 0.25 * std::clamp ((t - 0.1) / 0.1, 0.0, 1.0) * std::sin (2.0 * M_PI * 5.3 * t);
            const double drift = 0.12 * std::sin (2.0 * M_PI * 1.3 * t + (double) k);
            const double hz = crv::midiToHz ((float) (voice.notes[k] + drift + vibrato));
            double v = 0.0;
            for (size_t h = 0; h < amplitudes.size(); ++h)
                if (hz * (double) (h + 1) < 0.45 * sr)
                    v += amplitudes[h] * std::sin (phase * (double) (h + 1));
            phase = std::fmod (phase + 2.0 * M_PI * hz / sr, 2.0 * M_PI);
            const double envelope = std::min ({ 1.0, t / edgeSeconds, (noteSeconds - t) / edgeSeconds });
            out[i] = (float) (0.3 * envelope * v / sum);
        }
    }
    return out;
}

float largestStepOf (const std::vector<float>& audio)
{
    float largest = 0.0f;
    for (size_t i = 1; i < audio.size(); ++i)
        largest = std::max (largest, std::abs (audio[i] - audio[i - 1]));
    return largest;
}

double rmsDb (const std::vector<float>& audio, double fromSeconds, double toSeconds, double sampleRate)
{
    return crvtest::decibels (crvtest::rmsOf (audio, (size_t) (fromSeconds * sampleRate), (size_t) (toSeconds * sampleRate)));
}
} // namespace

TEST (ShiftedVoices, EveryVoiceSoundsAtTheShiftedPitchAndKeepsItsLevel)
{
    // Each voice at one rate, so that every rate from 44.1 to 192 kHz is tried without trying each voice at each.
    const Voice voices[] = {
        { "pure tone", { 0.0 }, { 57.0, 53.0, 60.0 }, 48000.0 },
        { "near sine", { 0.0, -30.0, -40.0 }, { 55.0, 59.0, 62.0 }, 96000.0 },
        // An "ooh": the second harmonic 35 dB under the first, the third 15 dB.
        { "ooh", { 0.0, -35.0, -15.0, -45.0 }, { 59.0, 55.0, 62.0 }, 48000.0 },
        { "soprano", { 0.0, -20.0, -28.0, -36.0 }, { 72.0, 76.0, 74.0 }, 44100.0 },
        // The sung melody's voice: harmonics falling as 1/h, the second and third raised by a first formant.
        { "bright", { 0.0, -1.9, -5.5, -12.0, -14.0, -15.6, -16.9, -18.1, -19.1, -20.0, -20.8, -21.6 }, { 55.0, 60.0, 57.0 }, 192000.0 },
    };
    constexpr double hopSeconds = 0.01;
    constexpr double middleSeconds = 0.08; // the notes' edges glide: frames this close to them are not judged

    for (const auto& voice : voices)
    {
        const double sr = voice.sampleRate;
        crv::Take take;
        take.sampleRate = sr;
        take.audio = sing (voice);
        const auto notes = crv::analyseTake (take, true);
        ASSERT_GE (notes.size(), voice.notes.size()) << voice.name << ": the notes must be detected";
        const crvtest::PitchTrack sung (take.audio, sr, hopSeconds);
        const float recordedStep = largestStepOf (take.audio);

        for (const float shift : { 12.0f, 24.0f, -12.0f })
        {
            auto shifted = notes;
            for (auto& note : shifted)
                note.shift = shift;
            const auto rendered = crv::renderTake (take, shifted, 35.0f, nullptr);
            ASSERT_EQ (rendered.size(), take.audio.size());
            const crvtest::PitchTrack heard (rendered, sr, hopSeconds);

            int frames = 0, within = 0;
            double worstLevelDb = 0.0;
            for (size_t k = 0; k < voice.notes.size(); ++k)
            {
                const double start = noteStart (k), end = start + noteSeconds;
                for (auto f = sung.frameAt (start + middleSeconds); f <= sung.frameAt (end - middleSeconds); ++f)
                {
                    if (! crvtest::PitchTrack::voiced (sung.at (f)))
                        continue;
                    ++frames;
                    const double cents = (heard.at (f) - sung.at (f) - (double) shift) * 100.0;
                    within += crvtest::PitchTrack::voiced (heard.at (f)) && std::abs (cents) <= 25.0 ? 1 : 0;
                }
                const double from = start + 0.25 * noteSeconds, to = end - 0.25 * noteSeconds;
                const double levelDb = rmsDb (rendered, from, to, sr) - rmsDb (take.audio, from, to, sr);
                if (std::abs (levelDb) > std::abs (worstLevelDb))
                    worstLevelDb = levelDb;
            }
            // A waveform raised keeps its level, so its slopes steepen with the pitch: a step more than half
            // again as steep as that is a click (where the grains at a note's start leave the recording).
            const double stepRatio = largestStepOf (rendered) / recordedStep / std::exp2 (std::max (0.0, (double) shift / 12.0));
            const double share = frames > 0 ? (double) within / (double) frames : 0.0;
            const auto name = std::string (voice.name) + " at " + std::to_string ((int) sr) + " Hz, shift "
                            + std::to_string ((int) shift);
            RecordProperty (name, "within 25 cents " + std::to_string (share) + ", level " + std::to_string (worstLevelDb)
                                      + " dB, step " + std::to_string (stepRatio));
            ASSERT_GT (frames, 60) << name << ": the voice must be tracked";
            EXPECT_GE (share, 0.85) << name << ": " << within << " of " << frames << " voiced frames within 25 cents";
            EXPECT_NEAR (worstLevelDb, 0.0, 1.5) << name << ": the note furthest from its level (dB)";
            if (shift > 0.0f) // lowered grains stand taller than the recording (the downward tests weigh their steps)
                EXPECT_LE (stepRatio, 1.5) << name << ": the largest step against the recording's, for the pitch";
        }
    }
}
