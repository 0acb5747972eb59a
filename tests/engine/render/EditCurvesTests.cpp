#include "engine/render/EditCurves.h"
#include "engine/model/FrameGrid.h"
#include "engine/analysis/TakeAnalysis.h"
#include "engine/render/Resynthesis.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <utility>

namespace
{
/** A take that only carries what the edit curves read: its rate and its pitch curve. */
crv::Take takeWithPitch (double sampleRate, std::vector<float> pitch)
{
    crv::Take take;
    take.sampleRate = sampleRate;
    take.pitch = std::move (pitch);
    return take;
}

/** A note over frames first .. last (the frame holding the end sample belongs to the note). */
crv::Note noteOverFrames (int64_t first, int64_t last, float pitch = 60.0f)
{
    crv::Note note;
    note.start = first * crv::hopSamples;
    note.end = last * crv::hopSamples;
    note.pitch = pitch;
    return note;
}

// At 8 kHz with a 1 ms glide the correction's smoothing coefficient rounds to 1, so the correction
// can be read exactly as the notes ask for it.
constexpr double unsmoothedRate = 8000.0;
constexpr float unsmoothedGlideMs = 1.0f;

// Zero-mean movement that repeats every 5 frames: any window of 5 frames (the drift window at 8 kHz)
// averages it away, so the drift is exactly the constant offset added below.
constexpr std::array<float, 5> vibratoPattern { 0.3f, 0.1f, -0.25f, 0.05f, -0.2f };

// A sung voice through the whole path: the analysis finds its notes, the notes are edited and the take
// is rendered; the rendered pitch is then measured by the test's own estimator, not the engine's tracker.
constexpr double voiceSeconds = 4.0;
constexpr double voiceMidi = 57.0;      // 220 Hz
constexpr float defaultGlideMs = 35.0f; // the transition parameter's default
// The steady middle of the voice, away from its onset, its end and the fades at note edges.
constexpr double measuredFromSeconds = 1.0, measuredToSeconds = 3.0;

/** A harmonic voice at voiceMidi plus the given movement (semitones at a time in seconds), faded in and
    out over 30 ms. */
std::vector<float> voiceMoving (const std::function<double (double seconds)>& movement, double rate)
{
    auto audio = crvtest::harmonicToneFollowing ([&] (double t) { return voiceMidi + movement (t); }, rate, voiceSeconds);
    const auto fade = (size_t) (0.03 * rate);
    for (size_t i = 0; i < fade; ++i)
    {
        const auto g = (float) i / (float) fade;
        audio[i] *= g;
        audio[audio.size() - 1 - i] *= g;
    }
    return audio;
}

/** The pitch (MIDI) of the audio around a sample: the peak of the normalised autocorrelation over a 20 ms
    window, among periods within a major third of the voice's own (the movements of these tests stay well
    inside), refined by a parabola through the peak and its neighbours. */
double autocorrelationMidi (const std::vector<float>& audio, size_t centre, double rate)
{
    const double nominalPeriod = rate / crv::midiToHz (voiceMidi);
    const int minLag = (int) (nominalPeriod / 1.26), maxLag = (int) (nominalPeriod * 1.26) + 1;
    const int half = (int) (0.01 * rate);

    auto correlation = [&] (int lag) {
        // The two windows sit symmetrically about the centre, so every lag measures the same moment.
        const auto first = (int64_t) centre - half - lag / 2;
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = 0; i <= 2 * half; ++i)
        {
            const double a = audio[(size_t) (first + i)], b = audio[(size_t) (first + i + lag)];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        return xx > 0.0 && yy > 0.0 ? xy / std::sqrt (xx * yy) : 0.0;
    };

    std::vector<double> r ((size_t) maxLag + 2, 0.0);
    int best = minLag;
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        r[(size_t) lag] = correlation (lag);
        if (lag >= minLag && lag <= maxLag && r[(size_t) lag] > r[(size_t) best])
            best = lag;
    }
    const double below = r[(size_t) best - 1], at = r[(size_t) best], above = r[(size_t) best + 1];
    const double curvature = below - 2.0 * at + above;
    const double period = best + (curvature < 0.0 ? 0.5 * (below - above) / curvature : 0.0);
    return crv::hzToMidi (rate / period);
}

struct PitchSpread
{
    double median;    // MIDI
    double rmsAround; // semitones: the root mean square of the pitch about its median
};

/** The measured pitch of the voice's steady middle, every 2 ms. */
PitchSpread measuredPitch (const std::vector<float>& audio, double rate)
{
    std::vector<double> pitches;
    for (auto s = (size_t) (measuredFromSeconds * rate); s < (size_t) (measuredToSeconds * rate); s += (size_t) (0.002 * rate))
        pitches.push_back (autocorrelationMidi (audio, s, rate));
    auto sorted = pitches;
    std::nth_element (sorted.begin(), sorted.begin() + (long) sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0.0;
    for (const double p : pitches)
        sum += (p - median) * (p - median);
    return { median, std::sqrt (sum / (double) pitches.size()) };
}

struct NoteEdit
{
    float shift = 0.0f, tune = 0.0f, vibrato = 1.0f;
};

/** The voice analysed as the worker does, every detected note given the edit, rendered at the default
    transition. */
std::vector<float> renderedWithEveryNote (const std::vector<float>& audio, double rate, NoteEdit edit)
{
    crv::Take take;
    take.sampleRate = rate;
    take.audio = audio;
    auto notes = crv::analyseTake (take, true);
    EXPECT_FALSE (notes.empty());
    for (auto& note : notes)
    {
        note.shift = edit.shift;
        note.tune = edit.tune;
        note.vibrato = edit.vibrato;
    }
    return crv::renderTake (take, notes, defaultGlideMs, nullptr);
}
} // namespace

TEST (EditCurves, WithoutNotesEveryCurveIsZero)
{
    const auto take = takeWithPitch (48000.0, std::vector<float> (300, 62.0f));
    const auto curves = crv::buildEditCurves (take, {}, 35.0f);
    for (const auto* curve : { &curves.correction, &curves.formant, &curves.gainDb, &curves.timeOffsetMs, &curves.mask })
    {
        ASSERT_EQ (curve->size(), take.pitch.size());
        EXPECT_TRUE (std::all_of (curve->begin(), curve->end(), [] (float v) { return v == 0.0f; }));
    }
}

TEST (EditCurves, NoteAtDetectionDefaultsAsksForNoChange)
{
    std::vector<float> pitch (400, -1.0f);
    for (size_t i = 50; i < 350; ++i)
        pitch[i] = 57.4f + 0.6f * (float) std::sin ((double) i * 0.4); // a sung line with vibrato
    const auto take = takeWithPitch (48000.0, pitch);
    const auto curves = crv::buildEditCurves (take, { noteOverFrames (50, 349, 57.4f) }, 35.0f);

    EXPECT_TRUE (std::all_of (curves.mask.begin(), curves.mask.end(), [] (float v) { return v == 0.0f; }));
    for (size_t i = 0; i < pitch.size(); ++i)
        EXPECT_NEAR (curves.correction[i], 0.0f, 1e-5f) << "frame " << i;
}

TEST (EditCurves, CorrectionKeepsTheSungShapeAroundTheNewCentre)
{
    // At vibrato 1; what the vibrato scale does is measured on rendered voices (EditCurvesRender).
    struct Case
    {
        const char* name;
        float shift, tune, vibrato;
    };
    const Case cases[] = {
        { "plain shift", 2.0f, 0.0f, 1.0f },
        { "drift pulled in fully", 0.0f, 1.0f, 1.0f },
        { "drift pulled in half way, shifted down", -3.0f, 0.5f, 1.0f },
        { "drift removed, shifted up", 5.0f, 1.0f, 1.0f },
    };
    constexpr float driftSemitones = 0.4f;
    constexpr float notePitch = 60.0f;
    constexpr int64_t first = 10, last = 49;

    std::vector<float> pitch (60, -1.0f);
    for (int64_t i = first; i <= last; ++i)
        pitch[(size_t) i] = notePitch + driftSemitones + vibratoPattern[(size_t) i % vibratoPattern.size()];
    const auto take = takeWithPitch (unsmoothedRate, pitch);

    for (const auto& c : cases)
    {
        auto note = noteOverFrames (first, last, notePitch);
        note.shift = c.shift;
        note.tune = c.tune;
        note.vibrato = c.vibrato;
        const auto curves = crv::buildEditCurves (take, { note }, unsmoothedGlideMs);

        // Frames whose whole drift window lies inside the note.
        for (int64_t i = first + 2; i <= last - 2; ++i)
        {
            const auto fi = (size_t) i;
            const float expected = notePitch + c.shift + (1.0f - c.tune) * driftSemitones
                                 + c.vibrato * vibratoPattern[fi % vibratoPattern.size()];
            EXPECT_NEAR (pitch[fi] + curves.correction[fi], expected, 1e-4f) << c.name << ", frame " << i;
        }
        EXPECT_EQ (curves.correction[first - 1], 0.0f) << c.name;
        EXPECT_EQ (curves.correction[last + 1], 0.0f) << c.name;
    }
}

TEST (EditCurves, UnvoicedFramesGetThePlainShift)
{
    std::vector<float> pitch (40);
    for (size_t i = 0; i < pitch.size(); ++i)
        pitch[i] = i % 3 == 0 ? -1.0f : 64.0f + vibratoPattern[i % vibratoPattern.size()];
    auto note = noteOverFrames (5, 34, 64.0f);
    note.shift = 2.5f;
    note.tune = 0.7f;
    note.vibrato = 0.3f;
    const auto curves = crv::buildEditCurves (takeWithPitch (unsmoothedRate, pitch), { note }, unsmoothedGlideMs);

    for (size_t i = 5; i <= 34; ++i)
    {
        if (pitch[i] < 0.0f)
        {
            EXPECT_EQ (curves.correction[i], 2.5f) << "frame " << i;
        }
    }
}

TEST (EditCurves, LaterNoteWinsOnSharedFrames)
{
    const auto take = takeWithPitch (unsmoothedRate, std::vector<float> (40, -1.0f));
    auto a = noteOverFrames (2, 20);
    a.shift = 1.0f;
    auto b = noteOverFrames (20, 30); // frame 20 holds a's end and b's start
    b.shift = -1.0f;
    const auto curves = crv::buildEditCurves (take, { a, b }, unsmoothedGlideMs);
    EXPECT_EQ (curves.correction[19], 1.0f);
    EXPECT_EQ (curves.correction[20], -1.0f);
    EXPECT_EQ (curves.correction[30], -1.0f);
    EXPECT_EQ (curves.correction[31], 0.0f);
}

/** What the notes ask of every frame by the plain rule, one frame at a time, before any smoothing: the
    note that sounds at the frame is the last in the list whose frames, moved by its offset, cover it, a
    moved note winning over unmoved ones; the correction comes from the frame of the recording that sounds
    there. Frames that no note covers are left out (covered false). For notes at vibrato 1. */
struct PlainFrames
{
    std::vector<float> correction, timeOffsetMs;
    std::vector<bool> covered, edited;
};

PlainFrames editCurvesByThePlainRule (const crv::Take& take, const std::vector<crv::Note>& notes)
{
    const auto n = (int64_t) take.pitch.size();
    const auto& pitch = take.pitch;
    PlainFrames frames;
    frames.correction.assign ((size_t) n, 0.0f);
    frames.timeOffsetMs.assign ((size_t) n, 0.0f);
    frames.covered.assign ((size_t) n, false);
    frames.edited.assign ((size_t) n, false);
    const int64_t half = std::max<int64_t> (4, (int64_t) (take.sampleRate * 0.12 / crv::hopSamples)) / 2;
    const auto moveOf = [&] (const crv::Note& note) {
        return std::abs (note.timeOffsetMs) > 0.1f ? (int64_t) std::llround ((double) note.timeOffsetMs * 0.001 * take.sampleRate) : 0;
    };
    const auto spanOf = [&] (int64_t start, int64_t end) {
        return std::make_pair (std::clamp<int64_t> (start / crv::hopSamples, 0, n), std::clamp<int64_t> (end / crv::hopSamples + 1, 0, n));
    };

    for (int64_t i = 0; i < n; ++i)
    {
        const crv::Note* last = nullptr;
        bool lastMoved = false;
        for (const auto& note : notes)
        {
            const auto move = moveOf (note);
            const auto [first, end] = spanOf (note.start + move, note.end + move);
            if (i < first || i >= end)
                continue;
            const bool edited = std::abs (note.shift) > 0.001f || note.tune > 0.001f || std::abs (note.formant) > 0.001f
                             || std::abs (note.gainDb) > 0.01f || std::abs (note.timeOffsetMs) > 0.1f;
            if (edited)
                frames.edited[(size_t) i] = true;
            if (lastMoved && move == 0)
                continue;
            last = &note;
            lastMoved = move != 0;
        }
        if (last == nullptr)
            continue;
        const auto fi = (size_t) i;
        const auto move = moveOf (*last);
        frames.covered[fi] = true;
        frames.timeOffsetMs[fi] = move != 0 ? last->timeOffsetMs : 0.0f;
        const auto shifted = i * crv::hopSamples - move + crv::hopSamples / 2;
        const auto source = std::clamp<int64_t> (shifted >= 0 ? shifted / crv::hopSamples : -((-shifted + crv::hopSamples - 1) / crv::hopSamples), 0, n - 1);
        const float x = pitch[(size_t) source];
        if (! crv::isVoiced (x))
        {
            frames.correction[fi] = last->shift;
            continue;
        }
        const auto [f0, f1] = spanOf (last->start, last->end);
        double sum = 0.0;
        int count = 0;
        for (int64_t k = std::max (f0, source - half); k < std::min (source + half + 1, f1); ++k)
            if (crv::isVoiced (pitch[(size_t) k]))
            {
                sum += (double) pitch[(size_t) k];
                ++count;
            }
        const float drift = count > 0 ? (float) (sum / count - (double) last->pitch) : 0.0f;
        const float target = ((1.0f - last->tune) * drift + (last->pitch + last->shift)) + ((x - last->pitch) - drift);
        frames.correction[fi] = target - x;
    }
    return frames;
}

TEST (EditCurves, OverlappingNotesGiveTheCurvesOfThePlainRule)
{
    // Many notes overlapping in every way (nested, crossing, repeated, empty, partly outside the take, some
    // moved), edited and not, over a sung line with unvoiced frames. At this rate and glide the correction
    // is not smoothed, so the frames that notes cover hold exactly what the plain rule asks.
    std::mt19937 random (11);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::vector<float> pitch (700);
    for (size_t i = 0; i < pitch.size(); ++i)
        pitch[i] = i % 17 < 3 ? -1.0f : 60.0f + 3.0f * (float) std::sin ((double) i * 0.02) + vibratoPattern[i % vibratoPattern.size()];
    const auto take = takeWithPitch (unsmoothedRate, pitch);

    for (const int noteCount : { 1, 5, 40, 300 })
    {
        std::vector<crv::Note> notes;
        for (int k = 0; k < noteCount; ++k)
        {
            const auto first = (int64_t) (unit (random) * 760.0f) - 30;
            auto note = noteOverFrames (first, first + (int64_t) (unit (random) * unit (random) * 400.0f) - 2,
                                        55.0f + 10.0f * unit (random));
            note.start += (int64_t) (unit (random) * crv::hopSamples);
            if (unit (random) < 0.7f) // the others stay at their detection defaults
            {
                note.shift = unit (random) < 0.5f ? 0.0f : 4.0f * unit (random) - 2.0f;
                note.tune = unit (random) < 0.5f ? 0.0f : unit (random);
                note.formant = unit (random) < 0.7f ? 0.0f : 2.0f * unit (random) - 1.0f;
                note.gainDb = unit (random) < 0.7f ? 0.0f : 12.0f * unit (random) - 6.0f;
                note.timeOffsetMs = unit (random) < 0.8f ? 0.0f : 200.0f * unit (random) - 100.0f;
            }
            notes.push_back (note);
        }

        const auto built = crv::buildEditCurves (take, notes, unsmoothedGlideMs);
        const auto expected = editCurvesByThePlainRule (take, notes);
        int covered = 0;
        for (size_t i = 0; i < pitch.size(); ++i)
        {
            if (expected.edited[i])
            {
                ASSERT_EQ (built.mask[i], 1.0f) << noteCount << " notes, frame " << i;
            }
            if (! expected.covered[i])
                continue;
            ++covered;
            ASSERT_EQ (built.correction[i], expected.correction[i]) << noteCount << " notes, frame " << i;
            ASSERT_EQ (built.timeOffsetMs[i], expected.timeOffsetMs[i]) << noteCount << " notes, frame " << i;
        }
        EXPECT_GT (covered, 0) << noteCount << " notes";
    }
}

TEST (EditCurves, EditedNoteKeepsItsValuesToItsEdgesAndFadesInTheRoomBeside)
{
    // A note with unvoiced room on either side, next to an unedited note 120 ms away and the take's start;
    // both notes' singing starts a little before the notes do.
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto frames = [&] (double seconds) { return (int64_t) (seconds * sampleRate / crv::hopSamples); };
        std::vector<float> pitch ((size_t) frames (3.0), -1.0f);
        // Each note's singing starts 20 ms before the note does.
        std::fill (pitch.begin() + frames (0.98), pitch.begin() + frames (1.6) + 1, 62.0f);
        std::fill (pitch.begin() + frames (1.70), pitch.begin() + frames (2.4) + 1, 64.0f);
        const auto take = takeWithPitch (sampleRate, pitch);
        auto edited = noteOverFrames (frames (1.0), frames (1.6), 62.0f);
        edited.shift = 3.0f;
        edited.formant = 2.0f;
        edited.gainDb = -6.0f;
        const auto next = noteOverFrames (frames (1.72), frames (2.4), 64.0f);
        const auto curves = crv::buildEditCurves (take, { edited, next }, 35.0f);

        const auto name = std::to_string ((int) sampleRate) + " Hz";
        for (auto i = (size_t) frames (0.98); i <= (size_t) frames (1.6); ++i)
        {
            ASSERT_NEAR (curves.correction[i], 3.0f, 1e-4f) << name << ", frame " << i;
            ASSERT_EQ (curves.formant[i], 2.0f) << name << ", frame " << i;
            ASSERT_EQ (curves.gainDb[i], -6.0f) << name << ", frame " << i;
            ASSERT_EQ (curves.mask[i], 1.0f) << name << ", frame " << i;
        }
        // The next note keeps its own values from its first frame, and 450 ms before the edited note the
        // take is as recorded.
        for (auto i = (size_t) frames (1.70); i <= (size_t) frames (2.4); ++i)
        {
            ASSERT_NEAR (curves.correction[i], 0.0f, 1e-4f) << name << ", frame " << i;
            ASSERT_EQ (curves.gainDb[i], 0.0f) << name << ", frame " << i;
        }
        for (auto i = (size_t) 0; i < (size_t) frames (0.55); ++i)
        {
            ASSERT_EQ (curves.gainDb[i], 0.0f) << name << ", frame " << i;
            ASSERT_EQ (curves.mask[i], 0.0f) << name << ", frame " << i;
        }
    }
}

TEST (EditCurves, FadesLastTheSameTimeAtEveryRate)
{
    // One note with a formant, a gain and (so that its frames are resynthesised) a pitch edit, unvoiced
    // room on either side: the time each curve takes to go 10 % to 90 % of the way to the note's value.
    struct Curve
    {
        const char* name;
        std::vector<float> crv::EditCurves::*member;
        float noteValue;
    };
    const Curve curves[] = { { "formant", &crv::EditCurves::formant, 2.0f },
                             { "gain", &crv::EditCurves::gainDb, -6.0f },
                             { "mask", &crv::EditCurves::mask, 1.0f } };
    std::vector<std::vector<double>> seconds (std::size (curves));
    const double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
    for (const double sampleRate : rates)
    {
        const auto frameAt = [&] (double t) { return (int64_t) (t * sampleRate / crv::hopSamples); };
        std::vector<float> pitch ((size_t) frameAt (2.6), -1.0f);
        std::fill (pitch.begin() + frameAt (1.0), pitch.begin() + frameAt (1.6) + 1, 62.0f);
        auto note = noteOverFrames (frameAt (1.0), frameAt (1.6), 62.0f);
        note.formant = 2.0f;
        note.gainDb = -6.0f;
        note.shift = 1.0f;
        const auto built = crv::buildEditCurves (takeWithPitch (sampleRate, pitch), { note }, 35.0f);
        for (size_t c = 0; c < std::size (curves); ++c)
        {
            const auto& curve = built.*(curves[c].member);
            const auto valueAt = [&] (double t) { return crv::curveAt (curve, (int64_t) curve.size(), t * sampleRate) / curves[c].noteValue; };
            double from = -1.0, to = -1.0;
            for (double t = 0.3; t < 1.1 && to < 0.0; t += 0.00002)
            {
                if (from < 0.0 && valueAt (t) >= 0.1f)
                    from = t;
                if (valueAt (t) >= 0.9f)
                    to = t;
            }
            ASSERT_GT (from, 0.0) << curves[c].name << ", " << sampleRate << " Hz";
            ASSERT_GT (to, from) << curves[c].name << ", " << sampleRate << " Hz";
            seconds[c].push_back (to - from);
        }
    }
    for (size_t c = 0; c < std::size (curves); ++c)
        for (size_t r = 0; r < std::size (rates); ++r)
            EXPECT_NEAR (seconds[c][r] * 1000.0, seconds[c][1] * 1000.0, 1.0)
                << curves[c].name << " at " << rates[r] << " Hz, against 48 kHz";
}

TEST (EditCurves, TouchingNotesGlideAcrossTheirBoundaryAsBefore)
{
    // Notes that cover the whole take, touching: the correction is the notes' own values smoothed by the
    // glide, centred on every boundary, at any glide time.
    std::vector<float> pitch (400, 60.0f);
    const auto take = takeWithPitch (48000.0, pitch);
    std::vector<crv::Note> notes;
    const float shifts[] = { 0.0f, 2.0f, -3.0f, 0.0f };
    for (int k = 0; k < 4; ++k)
    {
        auto note = noteOverFrames (k * 100, k * 100 + 100);
        note.shift = shifts[k];
        notes.push_back (note);
    }
    for (const float glideMs : { 1.0f, 35.0f, 120.0f })
    {
        std::vector<float> expected (pitch.size());
        for (size_t i = 0; i < pitch.size(); ++i)
            expected[i] = shifts[std::min<size_t> (i / 100, 3)];
        const float glideFrames = glideMs * 0.001f * 48000.0f / (float) crv::hopSamples;
        crv::smoothForwardBackward (expected, 1.0f - std::exp (-1.0f / glideFrames));
        const auto curves = crv::buildEditCurves (take, notes, glideMs);
        for (size_t i = 0; i < pitch.size(); ++i)
            ASSERT_NEAR (curves.correction[i], expected[i], 1e-5f) << glideMs << " ms, frame " << i;
    }
}

TEST (EditCurves, ASetStopEndsTheBuildingEarly)
{
    // Thousands of notes, each over most of a long take: without the stop this takes a while.
    const auto take = takeWithPitch (48000.0, std::vector<float> (200000, 60.0f));
    std::vector<crv::Note> notes;
    for (int k = 0; k < 3000; ++k)
    {
        auto note = noteOverFrames (k * 10, k * 10 + 150000);
        note.shift = 1.0f;
        notes.push_back (note);
    }
    const std::atomic<bool> stop { true };
    const auto curves = crv::buildEditCurves (take, notes, 35.0f, &stop);
    EXPECT_TRUE (std::all_of (curves.correction.begin(), curves.correction.end(), [] (float v) { return v == 0.0f; }))
        << "a building stopped before it began writes nothing";
}

TEST (EditCurves, NotesOutsideTheTakeAreIgnoredSafely)
{
    const auto take = takeWithPitch (48000.0, std::vector<float> (50, 60.0f));
    crv::Note before;
    before.start = -100000;
    before.end = -50000;
    before.gainDb = 6.0f;
    crv::Note after;
    after.start = 1000000;
    after.end = 2000000;
    after.gainDb = 6.0f;
    crv::Note straddling;
    straddling.start = -5000;
    straddling.end = 5 * crv::hopSamples;
    straddling.gainDb = 6.0f;

    const auto outside = crv::buildEditCurves (take, { before, after }, 35.0f);
    EXPECT_TRUE (std::all_of (outside.mask.begin(), outside.mask.end(), [] (float v) { return v == 0.0f; }));
    const auto partly = crv::buildEditCurves (take, { straddling }, 35.0f);
    EXPECT_GT (partly.mask[0], 0.5f);
    EXPECT_GT (partly.gainDb[0], 3.0f);
}

TEST (EditCurves, GlideBelowOneMillisecondCountsAsOne)
{
    std::vector<float> pitch (200, 60.0f);
    auto note = noteOverFrames (50, 120);
    note.shift = 3.0f;
    const auto take = takeWithPitch (48000.0, pitch);

    const auto oneMs = crv::buildEditCurves (take, { note }, 1.0f).correction;
    for (const float glideMs : { 0.0f, 0.5f, -20.0f })
        EXPECT_EQ (crv::buildEditCurves (take, { note }, glideMs).correction, oneMs) << "glide " << glideMs << " ms";
    EXPECT_NE (crv::buildEditCurves (take, { note }, 2.0f).correction, oneMs) << "the glide must matter above 1 ms";
}

TEST (EditCurves, MaskGapsUpToAQuarterSecondAreFilled)
{
    // At 48 kHz the longest filled gap is trunc(48000 * 0.25 / 256) = 46 frames between edited frames.
    struct Case
    {
        int64_t framesBetweenEditedFrames;
        bool filled;
    };
    const Case cases[] = { { 2, true }, { 20, true }, { 46, true }, { 47, false }, { 80, false } };

    for (const auto& c : cases)
    {
        const int64_t aLast = 40, bFirst = aLast + c.framesBetweenEditedFrames;
        // Sung notes with unvoiced room between them.
        std::vector<float> pitch ((size_t) (bFirst + 100), 60.0f);
        std::fill (pitch.begin() + aLast + 1, pitch.begin() + bFirst, -1.0f);
        const auto take = takeWithPitch (48000.0, pitch);
        auto a = noteOverFrames (0, aLast);
        a.gainDb = 3.0f;
        auto b = noteOverFrames (bFirst, bFirst + 60);
        b.formant = -2.0f;
        const auto curves = crv::buildEditCurves (take, { a, b }, 35.0f);

        const auto gapLowest = *std::min_element (curves.mask.begin() + aLast + 1, curves.mask.begin() + bFirst);
        if (c.filled)
        {
            EXPECT_GT (gapLowest, 0.99f) << c.framesBetweenEditedFrames << " frames";
        }
        else
        {
            EXPECT_LT (gapLowest, 0.5f) << c.framesBetweenEditedFrames << " frames";
        }
    }
}

TEST (EditCurves, SmoothingFromAlmostOneUpIsTheIdentity)
{
    std::vector<float> curve (64);
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = (float) std::sin ((double) i * 1.7) * 3.0f + (i == 30 ? 10.0f : 0.0f);

    for (const float a : { 0.9999f, 1.0f, 4.0f })
    {
        auto smoothed = curve;
        crv::smoothForwardBackward (smoothed, a);
        EXPECT_EQ (smoothed, curve) << "a = " << a;
    }
    std::vector<float> empty;
    crv::smoothForwardBackward (empty, 0.1f);
    EXPECT_TRUE (empty.empty());
}

TEST (EditCurves, SmoothingSpreadsAStepSymmetrically)
{
    std::vector<float> curve (400, 0.0f);
    std::fill (curve.begin() + 200, curve.end(), 1.0f);
    crv::smoothForwardBackward (curve, 0.1f);

    EXPECT_GT (curve[199], 0.1f) << "the step must reach back before itself";
    EXPECT_LT (curve[200], 0.9f);
    for (size_t j = 0; j < 150; ++j)
        EXPECT_NEAR (curve[199 - j] + curve[200 + j], 1.0f, 1e-5f) << "offset " << j;
    EXPECT_TRUE (std::is_sorted (curve.begin(), curve.end()));
}

TEST (EditCurves, CurveAtInterpolatesBetweenFramesAndHoldsTheEnds)
{
    const std::vector<float> curve { 1.0f, 3.0f, -1.0f };
    struct Case
    {
        double position;
        float expected;
    };
    const Case cases[] = {
        { 0.0, 1.0f },    { 128.0, 2.0f },  { 256.0, 3.0f },  { 320.0, 2.0f },
        { 512.0, -1.0f }, { 700.0, -1.0f }, { -300.0, 1.0f }, { 1.0e9, -1.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (crv::curveAt (curve, 3, c.position), c.expected) << "position " << c.position;

    EXPECT_EQ (crv::curveAt ({}, 0, 100.0), 0.0f) << "a curve without frames reads 0";
}

TEST (EditCurves, CurveStepsReadEverySampleExactlyAsCurveAt)
{
    // The render reads its curves a frame at a time; any difference from curveAt would be heard.
    const std::vector<float> curve { 0.1f, -2.7f, 1.0e-3f, 5.3f, -0.0f };
    struct Case
    {
        int64_t frames, frame;
        float value, rise;
    };
    const Case cases[] = {
        { 3, -1, 0.1f, 0.0f },           { 3, 0, 0.1f, -2.7f - 0.1f }, { 3, 1, -2.7f, 1.0e-3f + 2.7f },
        { 3, 2, 1.0e-3f, 0.0f },         { 3, 9, 1.0e-3f, 0.0f },       { 5, 3, 5.3f, -5.3f },
        { 1, 0, 0.1f, 0.0f },            { 0, 2, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const crv::CurveStep step = crv::curveStepAt (curve, c.frames, c.frame);
        EXPECT_EQ (step.value, c.value) << c.frames << " frames, frame " << c.frame;
        EXPECT_EQ (step.rise, c.rise) << c.frames << " frames, frame " << c.frame;
    }

    for (const int64_t frames : { int64_t { 5 }, int64_t { 3 }, int64_t { 1 }, int64_t { 0 } })
    {
        for (int64_t frame = -2; frame < 8; ++frame)
        {
            const crv::CurveStep step = crv::curveStepAt (curve, frames, frame);
            for (int sample = 0; sample < crv::hopSamples; ++sample)
            {
                const auto fraction = static_cast<float> (sample) * (1.0f / static_cast<float> (crv::hopSamples));
                const auto position = static_cast<double> (frame * crv::hopSamples + sample);
                ASSERT_EQ (step.at (fraction), crv::curveAt (curve, frames, position))
                    << frames << " frames, frame " << frame << ", sample " << sample;
            }
        }
    }
}

TEST (EditCurves, SmoothedCurvesSettleToExactZeroWithoutSubnormals)
{
    // One edited note in a 20 s take: its fades decay towards 0 on both sides. A float that keeps
    // decaying ends among the subnormals and can stay there, which would make every later frame
    // non-zero (so nothing after the note could be copied straight from the recording) and slow.
    constexpr double sampleRate = 48000.0;
    const auto take = takeWithPitch (sampleRate, std::vector<float> ((size_t) (20.0 * sampleRate) / crv::hopSamples + 1, 60.5f));
    auto note = noteOverFrames (1125, 1312); // 6 .. 7 s
    note.shift = 2.0f;
    note.tune = 0.5f;
    note.formant = 3.0f;
    note.gainDb = -6.0f;
    note.timeOffsetMs = 20.0f;
    const auto curves = crv::buildEditCurves (take, { note }, 35.0f);

    // Five seconds from the note (the slowest fade, the mask's, is below the smallest normal float after four).
    const auto settledBefore = (size_t) (1.0 * sampleRate) / crv::hopSamples;
    const auto settledFrom = (size_t) (12.0 * sampleRate) / crv::hopSamples;
    const std::pair<const char*, const std::vector<float>*> named[] = {
        { "correction", &curves.correction }, { "formant", &curves.formant }, { "gain", &curves.gainDb },
        { "time offset", &curves.timeOffsetMs }, { "mask", &curves.mask },
    };
    for (const auto& [name, curve] : named)
    {
        const auto subnormal = std::find_if (curve->begin(), curve->end(),
                                             [] (float v) { return std::fpclassify (v) == FP_SUBNORMAL; });
        EXPECT_TRUE (subnormal == curve->end()) << name << ": frame " << (subnormal - curve->begin()) << " is subnormal";
        const auto nonZero = std::find_if (curve->begin() + (long) settledFrom, curve->end(), [] (float v) { return v != 0.0f; });
        EXPECT_TRUE (nonZero == curve->end()) << name << ": frame " << (nonZero - curve->begin()) << " is not 0 five seconds after the note";
        EXPECT_TRUE (std::all_of (curve->begin(), curve->begin() + (long) settledBefore, [] (float v) { return v == 0.0f; }))
            << name << ": a frame five seconds before the note is not 0";
    }
}

TEST (EditCurvesRender, VibratoScalesTheSungVibratoOfTheRenderedVoice)
{
    // Depth is the rendered pitch's spread about its median over the sung one's; 0 flattens the vibrato,
    // 2 doubles it, and 1 keeps it where the note is otherwise moved.
    struct Case
    {
        const char* name;
        double rate, vibratoHz;
        NoteEdit edit;
        double lowestDepth, highestDepth;
    };
    const Case cases[] = {
        { "48 kHz, 5.5 Hz, vibrato 0", 48000.0, 5.5, { 0.0f, 0.0f, 0.0f }, 0.0, 0.2 },
        { "48 kHz, 5.5 Hz, vibrato 0.5", 48000.0, 5.5, { 0.0f, 0.0f, 0.5f }, 0.4, 0.6 },
        { "48 kHz, 5.5 Hz, vibrato 1, raised a whole tone", 48000.0, 5.5, { 2.0f, 0.0f, 1.0f }, 0.9, 1.1 },
        { "48 kHz, 5.5 Hz, vibrato 2", 48000.0, 5.5, { 0.0f, 0.0f, 2.0f }, 1.8, 2.2 },
        { "48 kHz, 5 Hz, vibrato 0", 48000.0, 5.0, { 0.0f, 0.0f, 0.0f }, 0.0, 0.2 },
        { "48 kHz, 5 Hz, vibrato 2, lowered a semitone", 48000.0, 5.0, { -1.0f, 0.0f, 2.0f }, 1.8, 2.2 },
        // The pitch curve runs late by a different time at 44.1 kHz, where the tracker's steps fall on frames.
        { "44.1 kHz, 5.5 Hz, vibrato 0", 44100.0, 5.5, { 0.0f, 0.0f, 0.0f }, 0.0, 0.2 },
        { "44.1 kHz, 5 Hz, vibrato 2", 44100.0, 5.0, { 0.0f, 0.0f, 2.0f }, 1.8, 2.2 },
        { "96 kHz, 5.5 Hz, vibrato 0", 96000.0, 5.5, { 0.0f, 0.0f, 0.0f }, 0.0, 0.2 },
    };
    constexpr double vibratoSemitones = 0.7;

    for (const auto& c : cases)
    {
        const auto voice =
            voiceMoving ([&] (double t) { return vibratoSemitones * std::sin (2.0 * M_PI * c.vibratoHz * t); }, c.rate);
        const auto sung = measuredPitch (voice, c.rate);
        const auto rendered = measuredPitch (renderedWithEveryNote (voice, c.rate, c.edit), c.rate);
        const double depth = rendered.rmsAround / sung.rmsAround;
        RecordProperty (c.name, std::to_string (depth));

        EXPECT_NEAR (sung.rmsAround, vibratoSemitones / std::sqrt (2.0), 0.05) << c.name << ": the estimator itself";
        EXPECT_GE (depth, c.lowestDepth) << c.name;
        EXPECT_LE (depth, c.highestDepth) << c.name;
        EXPECT_NEAR (rendered.median, sung.median + (double) c.edit.shift, 0.1) << c.name << ": the centre";
    }
}

TEST (EditCurvesRender, TuneOnePullsASlowDriftToTheNoteCentre)
{
    constexpr double driftHz = 0.7, driftSemitones = 0.5;
    constexpr double rate = 48000.0;
    const auto voice = voiceMoving ([] (double t) { return driftSemitones * std::sin (2.0 * M_PI * driftHz * t); }, rate);
    const auto sung = measuredPitch (voice, rate);
    for (const float vibrato : { 1.0f, 0.0f })
    {
        const auto rendered = measuredPitch (renderedWithEveryNote (voice, rate, { 0.0f, 1.0f, vibrato }), rate);
        const double left = rendered.rmsAround / sung.rmsAround;
        RecordProperty ("vibrato " + std::to_string (vibrato), std::to_string (left));
        EXPECT_LE (left, 0.1) << "vibrato " << vibrato << ": part of the drift left";
    }
}
