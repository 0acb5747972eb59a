#pragma once

// Puts a processor and its editor into one of the states the surface shows, off screen, for the
// snapshot tool, the paint benchmark and the editor tests. Header-only so that each of them can
// use it without a library of its own.

#include "editor/window/CorvanteEditor.h"
#include "editor/surface/SurfaceLayout.h"
#include "engine/processor/CorvanteProcessor.h"
#include "engine/model/Status.h"
#include "engine/analysis/TakeAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace crvscene
{
/** Points HOME at a fresh temporary folder for the life of the object, so that an editor built
    here writes "size.txt" and reads "gpu.txt" in a throw-away data folder, never the user's. */
class ScratchDataFolder
{
public:
    ScratchDataFolder()
        : folder (juce::File::createTempFile ("corvante-scene"))
    {
        folder.createDirectory();
        if (const char* home = std::getenv ("HOME"))
            previousHome = home;
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
    }
    ~ScratchDataFolder()
    {
        folder.deleteRecursively();
        if (previousHome.isNotEmpty())
            setenv ("HOME", previousHome.toRawUTF8(), 1);
    }
    ScratchDataFolder (const ScratchDataFolder&) = delete;
    ScratchDataFolder& operator= (const ScratchDataFolder&) = delete;

private:
    juce::File folder;
    juce::String previousHome;
};

/** Where the notes of synthesiseSungPhrase are sung, as notes of the take (start, end, pitch). */
inline std::vector<crv::Note> sungPhraseNotes (double sampleRate, int noteCount = 8);

/** A sung phrase: eight notes of a harmonic voice with a soft attack, gaps between the notes and
    vibrato on the held part of each note. */
namespace phrase
{
    inline constexpr int melody[] { 62, 64, 66, 67, 69, 67, 66, 64, 62, 66, 69, 71 };
    constexpr double noteSeconds = 0.45, gapSeconds = 0.08;
} // namespace phrase

inline std::vector<crv::Note> sungPhraseNotes (double sampleRate, int noteCount)
{
    const auto noteSamples = static_cast<int64_t> (phrase::noteSeconds * sampleRate);
    const auto gapSamples = static_cast<int64_t> (phrase::gapSeconds * sampleRate);
    std::vector<crv::Note> notes;
    for (int n = 0; n < noteCount; ++n)
    {
        crv::Note note;
        note.start = gapSamples + n * (noteSamples + gapSamples);
        note.end = note.start + noteSamples;
        note.pitch = static_cast<float> (phrase::melody[n % static_cast<int> (std::size (phrase::melody))]);
        notes.push_back (note);
    }
    return notes;
}

inline std::vector<float> synthesiseSungPhrase (double sampleRate, int noteCount = 8)
{
    using phrase::melody, phrase::noteSeconds, phrase::gapSeconds;
    constexpr double edgeSeconds = 0.02;
    constexpr double vibratoHz = 5.5, vibratoSemitones = 0.3, vibratoDelaySeconds = 0.15;
    constexpr int harmonics = 6;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    const auto noteSamples = static_cast<size_t> (noteSeconds * sampleRate);
    const auto gapSamples = static_cast<size_t> (gapSeconds * sampleRate);
    std::vector<float> out ((noteSamples + gapSamples) * static_cast<size_t> (noteCount) + gapSamples, 0.0f);
    double phase = 0.0;
    for (int n = 0; n < noteCount; ++n)
    {
        const size_t begin = gapSamples + static_cast<size_t> (n) * (noteSamples + gapSamples);
        const double midi = melody[n % static_cast<int> (std::size (melody))];
        for (size_t i = 0; i < noteSamples; ++i)
        {
            const double t = static_cast<double> (i) / sampleRate;
            const double vibrato = t > vibratoDelaySeconds ? vibratoSemitones * std::sin (twoPi * vibratoHz * t) : 0.0;
            const double hz = 440.0 * std::pow (2.0, (midi + vibrato - 69.0) / 12.0);
            const double envelope = std::min ({ 1.0, t / edgeSeconds, (noteSeconds - t) / edgeSeconds });
            double v = 0.0;
            for (int h = 1; h <= harmonics; ++h)
                v += std::sin (phase * h) / h;
            out[begin + i] = static_cast<float> (0.3 * envelope * v);
            phase = std::fmod (phase + twoPi * hz / sampleRate, twoPi);
        }
    }
    return out;
}

/** Reads an audio file as a mono take (the mean of its channels); null when it cannot be read. */
inline std::shared_ptr<crv::Take> takeFromAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels <= 0)
        return nullptr;
    const auto length = static_cast<int> (reader->lengthInSamples);
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), length);
    reader->read (&buffer, 0, length, 0, true, true);

    auto take = std::make_shared<crv::Take>();
    take->sampleRate = reader->sampleRate;
    take->audio.assign (static_cast<size_t> (length), 0.0f);
    const float share = 1.0f / static_cast<float> (buffer.getNumChannels());
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < length; ++i)
            take->audio[static_cast<size_t> (i)] += buffer.getSample (c, i) * share;
    return take;
}

inline std::shared_ptr<crv::Take> takeFromSamples (std::vector<float> samples, double sampleRate)
{
    auto take = std::make_shared<crv::Take>();
    take->sampleRate = sampleRate;
    take->audio = std::move (samples);
    return take;
}

/** Makes the take the processor's current take, with these notes, ready to show. */
inline void installTake (CorvanteProcessor& processor, std::shared_ptr<crv::Take> take, std::vector<crv::Note> notes)
{
    processor.notesTake = take;
    {
        const juce::SpinLock::ScopedLockType lock (processor.takeLock);
        if (processor.currentTake != nullptr)
            processor.retiredTakes.push_back (std::move (processor.currentTake));
        processor.currentTake = std::move (take);
    }
    processor.notes = std::move (notes);
    processor.captureState.store (crv::CaptureState::ready);
}

/** Analyses the take synchronously, as the worker would, and installs it with its notes. */
inline void analyseAndInstall (CorvanteProcessor& processor, std::shared_ptr<crv::Take> take)
{
    auto notes = crv::analyseTake (*take, true);
    installTake (processor, std::move (take), std::move (notes));
}

/** The states that the snapshot tool and the tests put the surface in. */
inline const juce::StringArray& stateNames()
{
    static const juce::StringArray names { "empty", "armed", "capturing", "analysing", "take" };
    return names;
}

/** Puts the processor into a named state: "empty", "armed", "capturing" (a partly recorded
    phrase while the host plays), "analysing" (an earlier take on show) or "take" (the given take,
    or a synthesised phrase, analysed and installed). Returns false for an unknown name. */
inline bool putInState (CorvanteProcessor& processor, const juce::String& state, std::shared_ptr<crv::Take> take = nullptr)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double songPositionQuarterNotes = 49.5;
    // As a host does before it plays: the capture buffer and the capture caption follow this rate.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    if (take == nullptr && (state == "take" || state == "analysing"))
        take = takeFromSamples (synthesiseSungPhrase (sampleRate), sampleRate);

    if (state == "empty")
        return true;
    if (state == "armed")
    {
        processor.toggleCapture();
        return true;
    }
    if (state == "capturing")
    {
        processor.toggleCapture();
        const auto phrase = synthesiseSungPhrase (processor.sampleRate, 6);
        std::copy (phrase.begin(), phrase.end(), processor.captureBuffer.begin());
        processor.captureLength.store (static_cast<int64_t> (phrase.size()));
        processor.captureRecording.store (true);
        processor.captureState.store (crv::CaptureState::capturing);
        processor.hostPlaying.store (true);
        processor.hostPpq.store (songPositionQuarterNotes);
        return true;
    }
    if (state == "analysing")
    {
        analyseAndInstall (processor, std::move (take));
        processor.captureState.store (crv::CaptureState::analysing);
        return true;
    }
    if (state == "take")
    {
        analyseAndInstall (processor, std::move (take));
        processor.hostPpq.store (songPositionQuarterNotes);
        return true;
    }
    return false;
}

//==================================================================================================
// Conditions that a picture can add to a state, each one a place where texts of the surface could meet.

/** Moves the visible pitch range, keeping its height, so that the note's row is the roll's top row. */
inline void putNoteInTopRow (crvui::Content& content, const crv::Note& note)
{
    const float range = content.pitchHigh - content.pitchLow;
    content.pitchHigh = std::floor (note.pitch + note.shift + 0.5f) + 1.0f;
    content.pitchLow = content.pitchHigh - range;
}

/** A render is running: the ruler shows "PROCESANDO…", here at the brightest point of its pulse. */
inline void showRendering (CorvanteProcessor& processor, crvui::Content& content)
{
    processor.rendering.store (true);
    content.clock = juce::MathConstants<double>::pi / 10.0; // |sin (5 clock)| = 1
}

/** The pointer rests on a knob (0..5): its tooltip shows. */
inline void hoverKnob (crvui::Content& content, int knob)
{
    content.hoverZone = crvui::layout::zone::firstKnob + knob;
}

/** The editor painted by JUCE's software renderer at its current size. */
inline juce::Image snapshot (CorvanteEditor& editor)
{
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}
} // namespace crvscene
