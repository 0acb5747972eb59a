// The whole road of one edit: a capture armed with the surface's button while a simulated host
// plays a sung phrase, the analysis and first render on the processor's worker, a note dragged up
// two semitones with the mouse, its render played back over the host and measured with the pitch
// tracker; then an undo, heard the same way. And a dozen recordings in a row, each shown with its notes.
#include "editor/surface/Content.h"
#include "editor/window/CorvanteEditor.h"
#include "engine/model/FrameGrid.h"
#include "engine/analysis/PitchTracker.h"
#include "support/MessagePump.h"
#include "support/MouseDriver.h"
#include "support/ProcessorHandOff.h"
#include "support/Signals.h"
#include "support/SimulatedHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int64_t hostStart = 10 * 48000; // the phrase starts 10 s into the song
constexpr double noteSeconds = 0.8, gapSeconds = 0.2;
constexpr float sungPitches[] { 57.0f, 60.0f, 64.0f }; // A3, C4, E4

/** Three harmonic tones with silence between and after them. */
std::vector<float> sungPhrase()
{
    std::vector<float> phrase;
    for (float pitch : sungPitches)
    {
        const auto tone = crvtest::harmonicTone (crv::midiToHz (pitch), sampleRate, noteSeconds, 8, 0.4f);
        phrase.insert (phrase.end(), tone.begin(), tone.end());
        phrase.insert (phrase.end(), static_cast<size_t> (gapSeconds * sampleRate), 0.0f);
    }
    return phrase;
}

struct Session
{
    Session() : host (processor, { sampleRate, blockSize, 2, 2 }) {}

    /** Runs the processor's timer and the surface's tick, as the message thread does, until done()
        holds or 30 s pass. */
    template <typename Condition>
    bool runUntil (Condition done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        for (;;)
        {
            processor.timerCallback();
            surface.tick (1.0 / 30.0);
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    std::shared_ptr<const crv::RenderedAudio> currentRender() { return processor.getRenderForTake (processor.getCurrentTake()); }

    /** Waits for a render of the current take other than `previous`. */
    bool waitForRenderAfter (const std::shared_ptr<const crv::RenderedAudio>& previous)
    {
        return runUntil ([&] { return currentRender() != nullptr && currentRender() != previous; });
    }

    /** Plays the song over the take with a silent input and returns what the plug-in put out. */
    std::vector<float> playOverTake()
    {
        const auto take = processor.getCurrentTake();
        const auto length = static_cast<int64_t> (take->audio.size());
        std::vector<float> out;
        out.reserve (static_cast<size_t> (length));
        host.play (take->hostStartSample);
        for (int64_t done = 0; done < length; done += blockSize)
        {
            const int n = static_cast<int> (std::min<int64_t> (blockSize, length - done));
            const auto& block = host.processSilence (n);
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + n);
        }
        host.stop();
        host.processSilence (blockSize);
        return out;
    }

    /** The median pitch that the tracker hears in the middle 60 % of a note's time in some audio. */
    static float heardPitch (const std::vector<float>& audio, const crv::Note& note)
    {
        crv::Take heard;
        heard.sampleRate = sampleRate;
        heard.audio = audio;
        crv::trackPitch (heard);
        const int64_t margin = (note.end - note.start) / 5;
        std::vector<float> voiced;
        for (int64_t f = (note.start + margin) / crv::hopSamples; f < (note.end - margin) / crv::hopSamples; ++f)
            if (static_cast<size_t> (f) < heard.pitch.size() && crv::isVoiced (heard.pitch[static_cast<size_t> (f)]))
                voiced.push_back (heard.pitch[static_cast<size_t> (f)]);
        if (voiced.size() < 10)
            return -1.0f;
        std::nth_element (voiced.begin(), voiced.begin() + static_cast<std::ptrdiff_t> (voiced.size() / 2), voiced.end());
        return voiced[voiced.size() / 2];
    }

    /** Index of the note whose detected pitch lies within a semitone of `pitch`, or -1. */
    int noteNear (float pitch) const
    {
        for (size_t i = 0; i < processor.notes.size(); ++i)
            if (std::abs (processor.notes[i].pitch - pitch) < 0.5f)
                return static_cast<int> (i);
        return -1;
    }

    juce::Point<float> centreOf (const crv::Note& note) const
    {
        const double t = 0.5 * static_cast<double> (note.start + note.end);
        const auto x = 93.0 + (t - surface.viewStart) / (surface.viewEnd - surface.viewStart) * 1150.0;
        const float y = 788.0f - (note.pitch + note.shift + 0.5f - surface.pitchLow) / (surface.pitchHigh - surface.pitchLow) * 626.0f;
        return { static_cast<float> (x), y };
    }

    CorvanteProcessor processor;
    crvtest::SimulatedHost host;
    crvui::Content surface { processor };
    crvtest::MouseDriver mouse { surface };
};
} // namespace

TEST (EndToEnd, CaptureDragANoteUpTwoSemitonesHearItThenUndo)
{
    Session s;

    // Capture: arm with the button, then the host plays the phrase and stops.
    s.mouse.click ({ 565.0f, 60.0f });
    ASSERT_EQ (s.processor.captureState.load(), crv::CaptureState::armed);
    const auto phrase = sungPhrase();
    s.host.play (hostStart);
    for (size_t done = 0; done < phrase.size(); done += blockSize)
    {
        const int n = static_cast<int> (std::min<size_t> (blockSize, phrase.size() - done));
        s.host.processSignal (phrase.data() + done, nullptr, n);
    }
    s.host.stop();
    s.host.processSilence (blockSize);

    // Analysis, notes and the first render.
    ASSERT_TRUE (s.runUntil ([&] { return s.processor.captureState.load() == crv::CaptureState::ready && s.currentRender() != nullptr; }));
    ASSERT_NE (s.surface.take, nullptr);
    EXPECT_EQ (s.surface.take->hostStartSample, hostStart);
    const int k = s.noteNear (60.0f);
    ASSERT_GE (k, 0) << "no note found at C4 among " << s.processor.notes.size();
    const auto sung = s.processor.notes[static_cast<size_t> (k)];
    const int other = s.noteNear (57.0f);
    ASSERT_GE (other, 0);
    const auto firstRender = s.currentRender();

    // The drag: two semitones up on the roll. The job slots are held meanwhile, so that the worker
    // then renders the final notes only.
    {
        crvtest::HeldJobSlots held (s.processor);
        const auto from = s.centreOf (sung);
        const float twoSemitones = 2.0f * 626.0f / (s.surface.pitchHigh - s.surface.pitchLow);
        s.mouse.press (from);
        s.mouse.dragTo (from - juce::Point<float> (0.0f, twoSemitones * 0.5f));
        s.mouse.dragTo (from - juce::Point<float> (0.0f, twoSemitones));
        s.mouse.release (from - juce::Point<float> (0.0f, twoSemitones));
    }
    const auto& moved = s.processor.notes[static_cast<size_t> (k)];
    EXPECT_FLOAT_EQ (moved.pitch + moved.shift, std::round (sung.pitch + 2.0f));
    EXPECT_EQ (s.processor.undoStack.size(), 1u);

    ASSERT_TRUE (s.waitForRenderAfter (firstRender));
    const auto edited = s.playOverTake();
    EXPECT_NEAR (Session::heardPitch (edited, moved), 62.0f, 0.15f);
    EXPECT_NEAR (Session::heardPitch (edited, s.processor.notes[static_cast<size_t> (other)]), 57.0f, 0.15f);

    // Undo with the keyboard: the note and its sound come back.
    const auto editedRender = s.currentRender();
    EXPECT_TRUE (s.surface.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (s.processor.notes[static_cast<size_t> (k)], sung);
    ASSERT_TRUE (s.waitForRenderAfter (editedRender));
    const auto restored = s.playOverTake();
    EXPECT_NEAR (Session::heardPitch (restored, sung), 60.0f, 0.15f);
}

TEST (EndToEnd, EveryNewRecordingIsShownWithItsOwnNotes)
{
    // The real worker, the processor's timer and the editor's timer, run by the message loop as in a
    // host; between them this thread plays the host's audio.
    CorvanteProcessor processor;
    crvtest::SimulatedHost host (processor, { sampleRate, blockSize, 2, 2 });
    CorvanteEditor editor (processor);
    const auto& surface = *editor.content;

    const auto pumpUntil = [] (auto done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (! done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            crvtest::pumpMessages (10);
        }
        return true;
    };

    constexpr int recordings = 12;
    for (int r = 0; r < recordings; ++r)
    {
        // Sung alternately low and high: each take's notes lie outside the view fitted to the previous take's.
        const double pitch = r % 2 == 0 ? 48.0 : 74.0;
        auto sung = crvtest::harmonicTone (crv::midiToHz (pitch), sampleRate, noteSeconds, 8, 0.4f);
        sung.resize (sung.size() + static_cast<size_t> (gapSeconds * sampleRate), 0.0f);

        const auto previous = processor.getCurrentTake();
        processor.toggleCapture();
        host.play (hostStart);
        for (size_t done = 0; done < sung.size(); done += blockSize)
            host.processSignal (sung.data() + done, nullptr, static_cast<int> (std::min<size_t> (blockSize, sung.size() - done)));
        host.stop();
        host.processSilence (blockSize);

        // The new take with its notes, on show; then a few more frames of both timers.
        ASSERT_TRUE (pumpUntil ([&] {
            const auto take = processor.getCurrentTake();
            return take != nullptr && take != previous && processor.captureState.load() == crv::CaptureState::ready
                   && surface.take == take;
        })) << "recording " << r;
        crvtest::pumpMessages (150);

        ASSERT_FALSE (processor.notes.empty()) << "recording " << r;
        EXPECT_TRUE (surface.viewFitted) << "recording " << r;
        for (const auto& note : processor.notes)
        {
            EXPECT_GE (note.pitch + note.shift, surface.pitchLow) << "recording " << r << " sung at " << pitch;
            EXPECT_LE (note.pitch + note.shift, surface.pitchHigh) << "recording " << r << " sung at " << pitch;
        }
    }
}
