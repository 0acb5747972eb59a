#include "engine/model/FrameGrid.h"
#include "engine/render/Resynthesis.h"
#include "engine/render/EditCurves.h"
#include "engine/analysis/TakeAnalysis.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"
#include "support/SoundMeasures.h"
#include "support/SungMelodyTake.h"
#include "support/SungTake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr double toneSeconds = 2.0;
constexpr double toneMidi = 57.0; // 220 Hz
constexpr double unvoicedSpacingSeconds = 0.005;

/** A take with its pitch curve and marks laid out from the pitch it was synthesised with
    (negative = unvoiced): one mark per period in voiced stretches, one per 5 ms elsewhere. Marks are
    a whole number of samples apart: either the period rounded, or, with followWaveform, the samples
    nearest to where the waveform repeats, as the analysis places them (the spacing averages the
    true period, which matters where a period is only a few samples long). */
crv::Take takeWithMarks (std::vector<float> audio, const std::function<double (double seconds)>& midiAt,
                         double sampleRate = rate, bool followWaveform = false)
{
    crv::Take take;
    take.sampleRate = sampleRate;
    take.audio = std::move (audio);
    const auto numSamples = (int64_t) take.audio.size();

    for (int64_t frame = 0; frame < crv::frameCountFor (numSamples); ++frame)
    {
        const double midi = midiAt ((double) (frame * crv::hopSamples) / sampleRate);
        take.pitch.push_back (midi > 0.0 ? (float) midi : -1.0f);
    }

    const auto unvoicedSpacing = (int64_t) (sampleRate * unvoicedSpacingSeconds);
    int64_t position = 0;
    double exactPosition = 0.0; // where the waveform repeats: marks are its nearest samples
    while (position < numSamples)
    {
        const double midi = midiAt ((double) position / sampleRate);
        if (midi <= 0.0)
        {
            take.marks.push_back ({ position, (float) unvoicedSpacing, false });
            position += unvoicedSpacing;
            exactPosition = (double) position;
            continue;
        }
        const double period = sampleRate / crv::midiToHz (midi);
        int64_t next = position + (int64_t) std::lround (period);
        if (followWaveform)
        {
            exactPosition += period;
            next = std::max (position + 1, (int64_t) std::lround (exactPosition));
        }
        take.marks.push_back ({ position, (float) (next - position), true });
        position = next;
    }
    return take;
}

crv::Take steadyToneTake()
{
    return takeWithMarks (crvtest::harmonicTone (crv::midiToHz (toneMidi), rate, toneSeconds),
                          [] (double) { return toneMidi; });
}

/** The steady tone between 0.6 and 1.4 s, silence (unvoiced) around it. */
crv::Take toneInSilenceTake()
{
    constexpr double toneFrom = 0.6, toneTo = 1.4;
    auto audio = crvtest::harmonicTone (crv::midiToHz (toneMidi), rate, toneSeconds);
    for (size_t i = 0; i < audio.size(); ++i)
        if ((double) i < toneFrom * rate || (double) i >= toneTo * rate)
            audio[i] = 0.0f;
    return takeWithMarks (std::move (audio),
                          [=] (double t) { return t >= toneFrom && t < toneTo ? toneMidi : -1.0; });
}

crv::Take noiseTake()
{
    std::mt19937 generator (7);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> noise ((size_t) (rate * toneSeconds));
    for (auto& v : noise)
        v = uniform (generator);
    return takeWithMarks (std::move (noise), [] (double) { return -1.0; });
}

/** A note at its detection defaults over the given seconds of the take. */
crv::Note noteBetween (double fromSeconds, double toSeconds, float pitch = (float) toneMidi, double sampleRate = rate)
{
    crv::Note note;
    note.start = (int64_t) (fromSeconds * sampleRate) / crv::hopSamples * crv::hopSamples;
    note.end = (int64_t) (toSeconds * sampleRate) / crv::hopSamples * crv::hopSamples;
    note.pitch = pitch;
    return note;
}

// The edited note spans 0.5 .. 1.5 s; its steady part, away from every fade, is the middle 0.6 s.
constexpr double noteFromSeconds = 0.5, noteToSeconds = 1.5;
constexpr auto steadyFrom = (size_t) (0.7 * rate), steadyTo = (size_t) (1.3 * rate);

/** The period, in samples, of a steady stretch of audio, by a difference function of the test's own:
    the shortest lag, up to 25 ms, at which the stretch repeats (its difference well below the mean
    difference of the shorter lags, so that a render which kept the old pitch, or an octave of it, reads
    as that pitch), refined over as many periods as fit in 100 ms. The sums and the first search skip
    samples at high rates, where the signal lies far below the Nyquist frequency anyway. The stretch
    must be longer than 0.12 s. */
double periodOf (const std::vector<float>& audio, size_t from, size_t to, double sampleRate)
{
    const auto stride = (int64_t) std::max (1.0, std::floor (sampleRate / 48000.0));
    const auto longestLag = (int64_t) (0.12 * sampleRate) - 2;
    const auto width = (int64_t) (to - from) - longestLag - 2;
    const auto difference = [&] (int64_t lag)
    {
        double sum = 0.0;
        for (auto i = (int64_t) from; i < (int64_t) from + width; i += stride)
        {
            const double d = (double) audio[(size_t) i] - (double) audio[(size_t) (i + lag)];
            sum += d * d;
        }
        return sum;
    };
    // The lowest difference near a lag, between whole lags by a parabola through its neighbours.
    const auto refinedNear = [&] (double lag, int64_t radius)
    {
        auto best = std::clamp<int64_t> (std::lround (lag), radius + 1, longestLag - radius - 1);
        const auto centre = best;
        for (auto l = centre - radius; l <= centre + radius; ++l)
            if (difference (l) < difference (best))
                best = l;
        const double below = difference (best - 1), at = difference (best), above = difference (best + 1);
        const double curvature = below - 2.0 * at + above;
        return (double) best + (curvature > 0.0 ? 0.5 * (below - above) / curvature : 0.0);
    };

    // The first lag whose difference falls below 0.15 of the mean difference up to it, then the bottom
    // of that dip.
    const auto lastSearched = (int64_t) (0.025 * sampleRate);
    double sum = 0.0;
    int64_t count = 0, lag = 0;
    for (int64_t l = stride; l <= lastSearched && lag == 0; l += stride)
    {
        const double d = difference (l);
        sum += d;
        ++count;
        if (d * (double) count < 0.15 * sum)
            lag = l;
    }
    if (lag == 0)
        return -1.0;
    while (lag + stride <= lastSearched && difference (lag + stride) < difference (lag))
        lag += stride;

    double period = refinedNear ((double) lag, stride);
    for (int periods = 2; periods * period <= 0.1 * sampleRate; periods *= 2)
        period = refinedNear (periods * period, 2) / periods;
    return period;
}

/** The pitch (MIDI) of a steady stretch of audio by periodOf, -1 when it does not repeat. */
double measuredMidi (const std::vector<float>& audio, size_t from, size_t to, double sampleRate)
{
    const double period = periodOf (audio, from, to, sampleRate);
    return period > 0.0 ? crv::hzToMidi (sampleRate / period) : -1.0;
}

/** The largest difference between neighbouring samples: a click shows as a step larger than the
    recording has. The last sample is left out: grains read it as the edge of the take (silence), with
    nothing after it to interpolate towards. */
float largestStep (const std::vector<float>& audio)
{
    float largest = 0.0f;
    for (size_t i = 1; i + 1 < audio.size(); ++i)
        largest = std::max (largest, std::abs (audio[i] - audio[i - 1]));
    return largest;
}

float largestMagnitude (const std::vector<float>& audio)
{
    float largest = 0.0f;
    for (const float v : audio)
        largest = std::max (largest, std::abs (v));
    return largest;
}

size_t firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    return (size_t) (std::mismatch (a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}
} // namespace

TEST (Resynthesis, WithoutEditsTheRenderIsTheRecording)
{
    const auto take = steadyToneTake();
    auto defaults = noteBetween (0.2, 0.9);
    auto defaultsLater = noteBetween (0.9, 1.8);
    struct Case
    {
        const char* name;
        std::vector<crv::Note> notes;
    };
    const Case cases[] = { { "no notes", {} }, { "notes at their defaults", { defaults, defaultsLater } } };

    for (const auto& c : cases)
    {
        const auto rendered = crv::renderTake (take, c.notes, 35.0f, nullptr);
        ASSERT_EQ (rendered.size(), take.audio.size()) << c.name;
        EXPECT_EQ (firstDifference (rendered, take.audio), take.audio.size()) << c.name << ": first differing sample";
    }
}

TEST (Resynthesis, TakeWithoutMarksRendersAsACopy)
{
    auto shortTake = steadyToneTake();
    shortTake.audio.resize (50);
    shortTake.marks.clear();
    auto unmarked = steadyToneTake();
    unmarked.marks.clear();

    auto note = noteBetween (0.0, 1.0);
    note.gainDb = 6.0f;
    note.shift = 4.0f;
    for (const auto* take : { &shortTake, &unmarked })
        EXPECT_EQ (crv::renderTake (*take, { note }, 35.0f, nullptr), take->audio) << take->audio.size() << " samples";
}

TEST (Resynthesis, GainOnlyEditScalesByThatGain)
{
    const auto take = steadyToneTake();
    for (const float gainDb : { 6.0f, -6.0f, -12.5f })
    {
        auto note = noteBetween (noteFromSeconds, noteToSeconds);
        note.gainDb = gainDb;
        const auto rendered = crv::renderTake (take, { note }, 35.0f, nullptr);
        ASSERT_EQ (rendered.size(), take.audio.size());

        const auto factor = std::pow (10.0f, gainDb / 20.0f);
        for (size_t i = steadyFrom; i < steadyTo; ++i)
            ASSERT_NEAR (rendered[i], take.audio[i] * factor, 1e-5f) << gainDb << " dB, sample " << i;
        // Far from the note the recording comes through (the fades decay exponentially: not to exactly 0).
        for (const size_t i : { (size_t) 0, (size_t) (0.05 * rate), take.audio.size() - 1 })
            EXPECT_NEAR (rendered[i], take.audio[i], 1e-6f) << gainDb << " dB, sample " << i;
    }
}

TEST (Resynthesis, GainOfMinus100DbOrLessSilences)
{
    const auto take = steadyToneTake();
    for (const float gainDb : { -100.0f, -120.0f })
    {
        auto note = noteBetween (noteFromSeconds, noteToSeconds);
        note.gainDb = gainDb;
        const auto rendered = crv::renderTake (take, { note }, 35.0f, nullptr);
        const auto loudest = std::accumulate (rendered.begin() + (long) steadyFrom, rendered.begin() + (long) steadyTo, 0.0f,
                                              [] (float m, float v) { return std::max (m, std::abs (v)); });
        EXPECT_EQ (loudest, 0.0f) << gainDb << " dB";
    }
}

/** The steady tone analysed as in the program (pitch, marks and notes) at a rate, with the detected notes. */
struct AnalysedTone
{
    crv::Take take;
    std::vector<crv::Note> notes;
};

AnalysedTone analysedTone (double sampleRate)
{
    AnalysedTone tone;
    tone.take.sampleRate = sampleRate;
    tone.take.audio = crvtest::harmonicTone (crv::midiToHz (toneMidi), sampleRate, toneSeconds);
    tone.notes = crv::analyseTake (tone.take, true);
    return tone;
}

std::vector<crv::Note> withShiftAndFormant (std::vector<crv::Note> notes, float shift, float formant)
{
    for (auto& note : notes)
    {
        note.shift = shift;
        note.formant = formant;
    }
    return notes;
}

TEST (Resynthesis, PitchMovesByTheShiftAndTheFormantLeavesIt)
{
    // End to end as in the program: the engine analyses the tone (pitch, marks, notes), every detected
    // note is edited, and the steady middle of the render is measured by the test's own period estimate.
    struct Case
    {
        float shift, formant;
    };
    const Case cases[] = { { 2.0f, 0.0f },   { -3.0f, 0.0f },  { 7.0f, 0.0f },   { 0.0f, 3.0f },
                           { 0.0f, -3.0f },  { -24.0f, 0.0f }, { -13.0f, 0.0f }, { -12.0f, 0.0f },
                           { -11.0f, 0.0f }, { 12.0f, 0.0f },  { 24.0f, 0.0f },  { -12.0f, 3.0f },
                           { -24.0f, -3.0f } };
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto tone = analysedTone (sampleRate);
        ASSERT_FALSE (tone.notes.empty()) << sampleRate << " Hz";
        const auto from = (size_t) (0.7 * sampleRate), to = (size_t) (1.3 * sampleRate);
        ASSERT_NEAR (measuredMidi (tone.take.audio, from, to, sampleRate), toneMidi, 0.01)
            << sampleRate << " Hz: the estimate must read the tone";

        for (const auto& c : cases)
        {
            const auto rendered = crv::renderTake (tone.take, withShiftAndFormant (tone.notes, c.shift, c.formant), 35.0f, nullptr);
            ASSERT_EQ (rendered.size(), tone.take.audio.size());

            const double cents = (measuredMidi (rendered, from, to, sampleRate) - (toneMidi + (double) c.shift)) * 100.0;
            EXPECT_LT (std::abs (cents), 10.0) << sampleRate << " Hz, shift " << c.shift << ", formant " << c.formant
                                               << ": off by " << cents << " cents";
        }
    }
}

TEST (Resynthesis, DownwardShiftsMakeNoClicks)
{
    // Wherever the grains of a lower pitch leave room between them, the render must stay silent there
    // rather than let the recording through. The lowered grains keep the sung level, so each stands
    // taller than the recorded waveform (twice as tall two octaves down): steps are weighed against
    // each signal's own peak, and a step larger for its peak than any of the recording's is a click.
    // (Letting the recording through makes steps 6 to 14 times larger for their peak.)
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto tone = analysedTone (sampleRate);
        ASSERT_FALSE (tone.notes.empty()) << sampleRate << " Hz";
        const float recordingSteepness = largestStep (tone.take.audio) / largestMagnitude (tone.take.audio);
        for (int shift = -1; shift >= -24; --shift)
        {
            const auto rendered = crv::renderTake (tone.take, withShiftAndFormant (tone.notes, (float) shift, 0.0f), 35.0f, nullptr);
            const float steepness = largestStep (rendered) / largestMagnitude (rendered);
            EXPECT_LE (steepness, recordingSteepness * 1.01f) << sampleRate << " Hz, shift " << shift;
        }
    }
}

/** A sung take analysed as in the program, with the stretches of it whose level is compared: the middle
    half of every sung note that lies inside one detected note (its edges glide and swell). */
struct SungLevelTake
{
    const char* name;
    crv::Take take;
    std::vector<crv::Note> notes; // as detected
    std::vector<std::pair<int64_t, int64_t>> middles;
};

SungLevelTake sungLevelTake (const char* name, std::vector<float> audio, double sampleRate,
                             const std::vector<std::pair<int64_t, int64_t>>& sungNotes)
{
    SungLevelTake sung { name, {}, {}, {} };
    sung.take.sampleRate = sampleRate;
    sung.take.audio = std::move (audio);
    sung.notes = crv::analyseTake (sung.take, true);
    for (const auto& [start, end] : sungNotes)
    {
        const auto from = start + (end - start) / 4, to = end - (end - start) / 4;
        const auto holds = [=] (const crv::Note& n) { return n.start <= from && n.end >= to; };
        if (std::any_of (sung.notes.begin(), sung.notes.end(), holds))
            sung.middles.emplace_back (from, to);
    }
    return sung;
}

/** A harmonic voice singing a melody (glides, vibrato, breath), or a sine following a sung pitch line. */
SungLevelTake sungMelody (double sampleRate, int seed)
{
    auto sung = crvtest::makeSungMelodyTake (20.0, sampleRate, seed);
    std::vector<std::pair<int64_t, int64_t>> notes;
    for (const auto& note : sung.notes)
        notes.emplace_back ((int64_t) (note.start * sampleRate), (int64_t) (note.end * sampleRate));
    return sungLevelTake ("harmonic voice", std::move (sung.audio), sampleRate, notes);
}

SungLevelTake sungSine()
{
    const auto sung = crvtest::makeSungTake (20.0, 30, 48000.0, true, 7);
    std::vector<std::pair<int64_t, int64_t>> notes;
    for (const auto& note : sung.notes)
        notes.emplace_back (note.start, note.end);
    return sungLevelTake ("sine", sung.take->audio, 48000.0, notes);
}

/** The level of the render against the recording's over a stretch, in decibels of power. */
double levelChangeDb (const std::vector<float>& rendered, const std::vector<float>& recorded,
                      std::pair<int64_t, int64_t> stretch)
{
    double renderedPower = 0.0, recordedPower = 0.0;
    for (auto i = (size_t) stretch.first; i < (size_t) stretch.second; ++i)
    {
        renderedPower += (double) rendered[i] * (double) rendered[i];
        recordedPower += (double) recorded[i] * (double) recorded[i];
    }
    return 10.0 * std::log10 (renderedPower / recordedPower);
}

TEST (Resynthesis, ShiftedNotesKeepTheirSungLevel)
{
    // Every detected note shifted, at a 1 ms transition so that the notes' edges do not dominate; the
    // level of each sung note's middle is compared with the recording's. A gain edit applies on top.
    struct Case
    {
        float shift, gainDb;
    };
    const Case harmonicCases[] = { { -24.0f, 0.0f }, { -12.0f, 0.0f }, { -7.0f, 0.0f }, { 7.0f, 0.0f },
                                   { 12.0f, 0.0f },  { 24.0f, 0.0f },  { -12.0f, -6.0f }, { 7.0f, 4.0f } };
    const Case sineCases[] = { { -24.0f, 0.0f }, { -12.0f, 0.0f }, { -7.0f, 0.0f }, { 7.0f, 0.0f }, { 12.0f, 0.0f }, { 24.0f, 0.0f } };
    struct TakeCases
    {
        SungLevelTake sung;
        std::vector<Case> cases;
    };
    const TakeCases takes[] = {
        { sungMelody (44100.0, 3), { std::begin (harmonicCases), std::end (harmonicCases) } },
        { sungMelody (48000.0, 11), { std::begin (harmonicCases), std::end (harmonicCases) } },
        { sungSine(), { std::begin (sineCases), std::end (sineCases) } },
    };
    for (const auto& [sung, cases] : takes)
    {
        ASSERT_GE (sung.middles.size(), 20u) << sung.name << ": too few notes were detected whole";
        for (const auto& c : cases)
        {
            auto notes = sung.notes;
            for (auto& note : notes)
            {
                note.shift = c.shift;
                note.gainDb = c.gainDb;
            }
            const auto rendered = crv::renderTake (sung.take, notes, 1.0f, nullptr);
            ASSERT_EQ (rendered.size(), sung.take.audio.size());

            std::vector<double> changes;
            for (const auto& middle : sung.middles)
                changes.push_back (levelChangeDb (rendered, sung.take.audio, middle) - (double) c.gainDb);
            std::sort (changes.begin(), changes.end());
            const auto name = std::string (sung.name) + ", shift " + std::to_string ((int) c.shift) + ", gain "
                            + std::to_string ((int) c.gainDb) + " dB";
            EXPECT_NEAR (changes[changes.size() / 2], 0.0, 1.0) << name << ": median level change (dB)";
            EXPECT_GE (changes.front(), -1.5) << name << ": quietest note's level change (dB)";
            EXPECT_LE (changes.back(), 1.5) << name << ": loudest note's level change (dB)";
        }
    }
}

TEST (Resynthesis, OneNoteShiftedAnOctaveDownKeepsLevelWithItsNeighbours)
{
    // One detected note of half a second or more at a time, shifted -12 at a 1 ms transition: its sung
    // note keeps its level, and the level of the unedited sung note before it. (The note after it lies
    // in the edit's fade-out, where the recording is crossfaded with grains laid where the walk left
    // off, and is not compared.)
    const auto sung = sungMelody (48000.0, 5);
    ASSERT_GE (sung.middles.size(), 20u);
    int checked = 0;
    for (size_t m = 1; m + 1 < sung.middles.size() && checked < 6; ++m)
    {
        const auto middle = sung.middles[m];
        const auto edited = std::find_if (sung.notes.begin(), sung.notes.end(), [&] (const crv::Note& n)
                                          { return n.start <= middle.first && n.end >= middle.second; });
        ASSERT_NE (edited, sung.notes.end());
        const auto before = sung.middles[m - 1];
        if (edited->end - edited->start < (int64_t) (0.5 * sung.take.sampleRate) || before.second > edited->start)
            continue; // short, or the note before shares the detected note
        auto notes = sung.notes;
        notes[(size_t) (edited - sung.notes.begin())].shift = -12.0f;
        const auto rendered = crv::renderTake (sung.take, notes, 1.0f, nullptr);

        const double shifted = levelChangeDb (rendered, sung.take.audio, middle);
        const double neighbour = levelChangeDb (rendered, sung.take.audio, before);
        EXPECT_NEAR (shifted, 0.0, 1.5) << "sung note " << m << ": its level change (dB)";
        EXPECT_NEAR (shifted - neighbour, 0.0, 1.0) << "sung note " << m << ": level against the note before it (dB)";
        ++checked;
    }
    EXPECT_GE (checked, 4);
}

TEST (Resynthesis, GainOnlyEditKeepsThePitchAtEveryRate)
{
    // A gain edit rebuilds the note from its grains unchanged in pitch, whatever the rate and however
    // high or low the voice: periods and hops are bounded by durations, not by counts of samples.
    const double rates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0,
                             96000.0, 176400.0, 192000.0, 352800.0, 384000.0, 705600.0, 768000.0 };
    const double voicesHz[] = { 75.0, 110.0, 220.0, 880.0 };
    for (const double sampleRate : rates)
    {
        for (const double voiceHz : voicesHz)
        {
            const double midi = crv::hzToMidi (voiceHz);
            const auto take = takeWithMarks (crvtest::harmonicTone (voiceHz, sampleRate, toneSeconds),
                                             [midi] (double) { return midi; }, sampleRate, true);
            auto note = noteBetween (noteFromSeconds, noteToSeconds, (float) midi, sampleRate);
            note.gainDb = 1.0f;
            const auto rendered = crv::renderTake (take, { note }, 35.0f, nullptr);
            ASSERT_EQ (rendered.size(), take.audio.size());

            const auto from = (size_t) (0.7 * sampleRate), to = (size_t) (1.3 * sampleRate);
            const double before = measuredMidi (take.audio, from, to, sampleRate);
            ASSERT_NEAR (before, midi, 0.01) << sampleRate << " Hz, " << voiceHz << " Hz voice: the estimate must read the tone";
            const double cents = (measuredMidi (rendered, from, to, sampleRate) - before) * 100.0;
            EXPECT_LT (std::abs (cents), 5.0) << sampleRate << " Hz, " << voiceHz << " Hz voice: moved by " << cents << " cents";
        }
    }
}

TEST (Resynthesis, TimeOffsetMovesTheGrainsByItsLengthInSamples)
{
    // The voiced stretch begins inside the shifted note, where the offset has settled: its first grain
    // locks to the displaced mark and the stretch follows at that distance.
    struct Case
    {
        const char* name;
        crv::Take take;
        float offsetMs;
    };
    const Case cases[] = {
        { "voiced, later", toneInSilenceTake(), 10.0f },
        { "voiced, earlier", toneInSilenceTake(), -7.0f },
        { "unvoiced, later", noiseTake(), 5.0f },
        { "unvoiced, earlier", noiseTake(), -12.0f },
    };

    for (const auto& c : cases)
    {
        auto note = noteBetween (0.3, 1.7);
        note.timeOffsetMs = c.offsetMs;
        const auto rendered = crv::renderTake (c.take, { note }, 35.0f, nullptr);
        const auto lag = (int64_t) std::lround ((double) c.offsetMs * 0.001 * rate);
        for (auto i = (int64_t) steadyFrom; i < (int64_t) steadyTo; ++i)
            ASSERT_NEAR (rendered[(size_t) i], c.take.audio[(size_t) (i - lag)], 5e-3f) << c.name << ", sample " << i;
    }
}

TEST (Resynthesis, UnvoicedStretchesKeepTheirSoundUnderPitchAndFormantEdits)
{
    const auto take = noiseTake();
    auto note = noteBetween (noteFromSeconds, noteToSeconds);
    note.shift = 5.0f;
    note.formant = 3.0f;
    const auto rendered = crv::renderTake (take, { note }, 35.0f, nullptr);
    for (size_t i = steadyFrom; i < steadyTo; ++i)
        ASSERT_NEAR (rendered[i], take.audio[i], 1e-5f) << "sample " << i;
}

TEST (Resynthesis, OutOfRangeMarkPeriodsAreClamped)
{
    auto take = steadyToneTake();
    const float periods[] = { 0.0f, 1.0f, -5.0f, 1.0e7f };
    for (size_t i = 0; i < take.marks.size(); ++i)
        take.marks[i].period = periods[i % 4];
    auto note = noteBetween (noteFromSeconds, noteToSeconds);
    note.shift = -12.0f;
    const auto rendered = crv::renderTake (take, { note }, 35.0f, nullptr);
    ASSERT_EQ (rendered.size(), take.audio.size());
    EXPECT_TRUE (std::all_of (rendered.begin(), rendered.end(), [] (float v) { return std::isfinite (v); }));
}

TEST (Resynthesis, GrainIsAWindowedReadOfTheTake)
{
    crv::Take take;
    take.audio.resize (1000);
    for (size_t i = 0; i < take.audio.size(); ++i)
        take.audio[i] = (float) i; // a ramp: the value read tells where it was read from

    struct Case
    {
        const char* name;
        double outputCentre, inputCentre;
        int halfLength;
        float step, gain;
    };
    const Case cases[] = {
        { "plain", 500.0, 300.0, 10, 1.0f, 1.0f },
        { "fractional centres", 499.5, 300.25, 12, 1.0f, 1.0f },
        { "compressed read", 500.0, 300.0, 10, 2.0f, 1.0f },
        { "stretched read, half gain", 500.0, 300.0, 20, 0.5f, 0.5f },
    };
    for (const auto& c : cases)
    {
        crv::GrainBuffers grains (take);
        grains.addGrain (c.outputCentre, c.inputCentre, c.halfLength, c.step, c.gain);
        const auto centre = (int64_t) std::lround (c.outputCentre);

        int64_t covered = 0;
        for (int64_t k = 0; k < 1000; ++k)
        {
            const auto w = grains.wsum[(size_t) k];
            const bool inside = std::abs (k - centre) <= c.halfLength;
            EXPECT_EQ (w > 0.0f, inside) << c.name << ", sample " << k;
            if (! inside)
                continue;
            ++covered;
            const double read = c.inputCentre + (double) (k - centre) * (double) c.step;
            EXPECT_NEAR (grains.out[(size_t) k] / w, read * (double) c.gain, 1e-3) << c.name << ", sample " << k;
        }
        EXPECT_EQ (covered, 2 * c.halfLength + 1) << c.name;
        EXPECT_FLOAT_EQ (grains.wsum[(size_t) centre], 1.0f) << c.name;
    }
}

TEST (Resynthesis, GrainCountsWhatItReadInTheFrameOfItsCentre)
{
    crv::Take take;
    take.audio.resize (2000);
    for (size_t i = 0; i < take.audio.size(); ++i)
        take.audio[i] = (float) std::sin (0.05 * (double) i) * (0.2f + 0.0004f * (float) i);

    struct Case
    {
        const char* name;
        double outputCentre, inputCentre;
        int halfLength;
        float step, gain;
    };
    const Case cases[] = {
        { "across three frames", 600.0, 900.0, 300, 1.0f, 1.0f },
        { "compressed read, half gain", 1000.4, 500.0, 100, 1.5f, 0.5f },
        { "cut at the take's start", 20.0, 700.0, 200, 1.0f, 1.0f },
        { "cut at the take's end", 1990.0, 700.0, 200, 1.0f, 1.0f },
        { "centred before the take", -30.0, 700.0, 200, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        crv::GrainBuffers grains (take);
        grains.addGrain (c.outputCentre, c.inputCentre, c.halfLength, c.step, c.gain);
        // out holds window * value * gain and wsum the window: the power read is out^2 / wsum.
        double weight = 0.0, power = 0.0;
        for (size_t k = 0; k < take.audio.size(); ++k)
        {
            weight += (double) grains.wsum[k];
            if (grains.wsum[k] > 0.0f)
                power += (double) grains.out[k] * (double) grains.out[k] / (double) grains.wsum[k];
        }
        const auto centreFrame = (size_t) (std::clamp<long> (std::lround (c.outputCentre), 0, 1999) / crv::hopSamples);
        ASSERT_EQ (grains.levels.size(), (size_t) 8) << c.name;
        for (size_t f = 0; f < grains.levels.size(); ++f)
        {
            const auto& level = grains.levels[f];
            EXPECT_NEAR (level.readWeight, f == centreFrame ? weight : 0.0, 1e-4 * weight) << c.name << ", frame " << f;
            EXPECT_NEAR (level.readPower, f == centreFrame ? power : 0.0, 1e-4 * power) << c.name << ", frame " << f;
        }
    }
}

TEST (Resynthesis, GrainsAtTheTakeEdgesAreCutAndReadZeroOutside)
{
    crv::Take take;
    take.audio.assign (100, 1.0f);
    crv::GrainBuffers grains (take);
    grains.addGrain (2.0, 50.0, 10, 1.0f, 1.0f);   // starts before the take
    grains.addGrain (97.0, 50.0, 10, 1.0f, 1.0f);  // ends after it
    grains.addGrain (50.0, -30.0, 10, 1.0f, 1.0f); // reads before the take
    grains.addGrain (50.0, 120.0, 10, 1.0f, 1.0f); // reads after it
    EXPECT_GT (grains.out[0], 0.0f);
    EXPECT_GT (grains.out[99], 0.0f);
    EXPECT_FLOAT_EQ (grains.out[50], 0.0f) << "reads outside the take must be silent";
    EXPECT_GT (grains.wsum[50], 1.9f);
}

TEST (Resynthesis, SilenceBetweenGrainsMakesUpTheWindowSumToOne)
{
    crv::Take take;
    take.audio.assign (400, 1.0f);
    struct Case
    {
        const char* name;
        double from, to;
        int halfLength;
    };
    const Case cases[] = { { "far apart", 100.0, 180.0, 20 },
                           { "overlapping", 100.0, 130.0, 20 },
                           { "fractional centres", 99.6, 160.4, 12 } };
    for (const auto& c : cases)
    {
        crv::GrainBuffers grains (take);
        grains.addGrain (c.from, 0.0, c.halfLength, 1.0f, 1.0f);
        grains.addGrain (c.to, 0.0, c.halfLength, 1.0f, 1.0f);
        const auto grainSum = grains.out;
        const auto windows = grains.wsum;
        grains.addSilenceBetween (c.from, c.to, c.halfLength);

        EXPECT_EQ (grains.out, grainSum) << c.name << ": silence adds no signal";
        const auto first = std::lround (c.from), last = std::lround (c.to);
        for (long k = 0; k < 400; ++k)
        {
            const auto s = (size_t) k;
            if (k > first && k < last)
                EXPECT_NEAR (grains.wsum[s], std::max (1.0f, windows[s]), 1e-5f) << c.name << ", sample " << k;
            else
                EXPECT_EQ (grains.wsum[s], windows[s]) << c.name << ", sample " << k << " lies outside";
        }
    }

    // A lowered pitch without bound sends the next grain past the take: the silence stops at its end.
    crv::GrainBuffers grains (take);
    grains.addGrain (380.0, 0.0, 10, 1.0f, 1.0f);
    const auto windows = grains.wsum;
    grains.addSilenceBetween (380.0, std::numeric_limits<double>::infinity(), 10);
    for (size_t k = 0; k < 400; ++k)
    {
        if (k > 380)
            EXPECT_GT (grains.wsum[k], 0.001f) << "sample " << k << " must count as reached";
        else
            EXPECT_EQ (grains.wsum[k], windows[k]) << "sample " << k;
    }
}

TEST (Resynthesis, NothingIsAllocatedPerGrain)
{
    const auto take = steadyToneTake();
    crv::GrainBuffers grains (take);
    {
        crvtest::AllocationCounter counter;
        for (int g = 0; g < 100; ++g)
            grains.addGrain (1000.0 + g * 200.0, 1000.0 + g * 210.0, 300, 1.1f, 1.0f);
        EXPECT_EQ (counter.allocations(), 0);
    }

    // A whole render allocates the same few buffers however many grains it lays.
    auto allocationsFor = [] (double seconds)
    {
        auto longer = takeWithMarks (crvtest::harmonicTone (crv::midiToHz (toneMidi), rate, seconds),
                                     [] (double) { return toneMidi; });
        auto note = noteBetween (0.1, seconds - 0.1);
        note.shift = 3.0f;
        note.formant = 1.0f;
        crvtest::AllocationCounter counter;
        const auto rendered = crv::renderTake (longer, { note }, 35.0f, nullptr);
        return counter.allocations();
    };
    EXPECT_EQ (allocationsFor (1.0), allocationsFor (8.0));
}

TEST (Resynthesis, RestartFlagMakesTheRenderGiveUp)
{
    const double seconds = 60.0;
    const auto take = takeWithMarks (crvtest::harmonicTone (crv::midiToHz (toneMidi), rate, seconds),
                                     [] (double) { return toneMidi; });
    auto note = noteBetween (0.1, seconds - 0.1);
    note.shift = 2.0f;
    note.formant = -1.0f;
    note.gainDb = -3.0f;

    std::atomic<bool> restart { true };
    EXPECT_TRUE (crv::renderTake (take, { note }, 35.0f, &restart).empty()) << "set before the render";

    restart = false;
    std::atomic<bool> started { false };
    std::vector<float> result { 1.0f };
    std::thread renderer ([&]
    {
        started = true;
        result = crv::renderTake (take, { note }, 35.0f, &restart);
    });
    while (! started)
        std::this_thread::yield();
    std::this_thread::sleep_for (std::chrono::milliseconds (2));
    restart = true;
    renderer.join();
    EXPECT_TRUE (result.empty()) << "set during the render";

    restart = false;
    const auto withFlag = crv::renderTake (take, { note }, 35.0f, &restart);
    EXPECT_EQ (withFlag.size(), take.audio.size()) << "never set";
    EXPECT_TRUE (withFlag == crv::renderTake (take, { note }, 35.0f, nullptr)) << "polling must not change the render";
}

TEST (Resynthesis, AnyFiniteEditsEndTheRenderInsideTheTake)
{
    // Values far outside what editing produces, as a damaged project or a direct caller may hand them
    // over: the walk must still reach the end of the take, and every grain stay inside its buffers
    // (the sanitiser builds check the latter).
    struct Edit
    {
        const char* name;
        std::function<void (crv::Note&)> apply;
    };
    const Edit edits[] = {
        { "time -1e30", [] (crv::Note& n) { n.timeOffsetMs = -1.0e30f; } },
        { "time +1e30", [] (crv::Note& n) { n.timeOffsetMs = 1.0e30f; } },
        { "time -1e12", [] (crv::Note& n) { n.timeOffsetMs = -1.0e12f; } },
        { "time +1e12", [] (crv::Note& n) { n.timeOffsetMs = 1.0e12f; } },
        { "time -3e38", [] (crv::Note& n) { n.timeOffsetMs = -3.0e38f; } },
        { "time -5 s", [] (crv::Note& n) { n.timeOffsetMs = -5000.0f; } },
        { "time +5 s", [] (crv::Note& n) { n.timeOffsetMs = 5000.0f; } },
        { "shift +3e38", [] (crv::Note& n) { n.shift = 3.0e38f; } },
        { "shift -3e38", [] (crv::Note& n) { n.shift = -3.0e38f; } },
        { "pitch 3e38, tune 1", [] (crv::Note& n) { n.pitch = 3.0e38f; n.tune = 1.0f; } },
        { "vibrato -3e38", [] (crv::Note& n) { n.vibrato = -3.0e38f; } },
        { "formant +3e38", [] (crv::Note& n) { n.formant = 3.0e38f; } },
        { "formant -3e38", [] (crv::Note& n) { n.formant = -3.0e38f; } },
        { "gain +3e38", [] (crv::Note& n) { n.gainDb = 3.0e38f; } },
    };
    struct TakeCase
    {
        const char* name;
        double sampleRate;
        bool toneThroughout; // otherwise the tone lies in silence, with unvoiced marks at both ends
    };
    const TakeCase takes[] = {
        { "8 kHz tone", 8000.0, true },          { "16 kHz tone", 16000.0, true },
        { "48 kHz tone", 48000.0, true },        { "8 kHz tone in silence", 8000.0, false },
        { "16 kHz tone in silence", 16000.0, false }, { "48 kHz tone in silence", 48000.0, false },
    };
    for (const auto& takeCase : takes)
    {
        const double sr = takeCase.sampleRate;
        const auto noteOver = [sr] (double fromSeconds, double toSeconds)
        {
            crv::Note note;
            note.start = (int64_t) (fromSeconds * sr) / crv::hopSamples * crv::hopSamples;
            note.end = (int64_t) (toSeconds * sr) / crv::hopSamples * crv::hopSamples;
            note.pitch = (float) toneMidi;
            return note;
        };
        auto audio = crvtest::harmonicTone (crv::midiToHz (toneMidi), sr, toneSeconds);
        if (! takeCase.toneThroughout)
            for (size_t i = 0; i < audio.size(); ++i)
                if ((double) i < 0.6 * sr || (double) i >= 1.4 * sr)
                    audio[i] = 0.0f;
        const auto take = takeWithMarks (std::move (audio), [&] (double t)
                                         { return takeCase.toneThroughout || (t >= 0.6 && t < 1.4) ? toneMidi : -1.0; },
                                         sr);
        for (const auto& edit : edits)
        {
            for (const bool opposed : { false, true })
            {
                SCOPED_TRACE (std::string (takeCase.name) + ", " + edit.name + (opposed ? ", opposed on the next note" : ""));
                std::vector<crv::Note> notes;
                if (opposed)
                {
                    // Opposite extremes on neighbouring notes: smoothing them overflows the curves to inf and NaN.
                    auto first = noteOver (0.4, 0.8), second = noteOver (0.8, 1.2);
                    edit.apply (first);
                    edit.apply (second);
                    for (auto* field : { &second.timeOffsetMs, &second.shift, &second.formant, &second.gainDb, &second.vibrato })
                        *field = -*field;
                    notes = { first, second };
                }
                else
                {
                    // One edited note in the middle, unedited notes around it.
                    for (const double from : { 0.1, 0.5, 0.9, 1.3 })
                    {
                        auto note = noteOver (from, from + 0.4);
                        if (from == 0.9)
                            edit.apply (note);
                        notes.push_back (note);
                    }
                }

                // A render that never ends is stopped through its restart flag, so that the test
                // fails instead of hanging.
                std::atomic<bool> restart { false };
                std::atomic<bool> finished { false };
                std::vector<float> rendered;
                std::thread renderer ([&]
                {
                    rendered = crv::renderTake (take, notes, 35.0f, &restart);
                    finished = true;
                });
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
                while (! finished && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                const bool ended = finished.load();
                restart = true;
                renderer.join();
                ASSERT_TRUE (ended) << "the render walk never reached the end of the take";
                EXPECT_EQ (rendered.size(), take.audio.size());
            }
        }
    }
}

namespace
{
/** A take analysed as the worker analyses it, with its detected notes. */
struct AnalysedTake
{
    crv::Take take;
    std::vector<crv::Note> notes;
};

AnalysedTake analysed (std::vector<float> audio, double sampleRate)
{
    AnalysedTake result;
    result.take.sampleRate = sampleRate;
    result.take.audio = std::move (audio);
    result.notes = crv::analyseTake (result.take, true);
    return result;
}

/** A 220 Hz tone of 0.6 s (0.7 .. 1.3 s) in 2 s of silence. */
std::vector<float> isolatedTone (double sampleRate)
{
    auto audio = crvtest::harmonicTone (crv::midiToHz (toneMidi), sampleRate, toneSeconds);
    for (size_t i = 0; i < audio.size(); ++i)
        if ((double) i < 0.7 * sampleRate || (double) i >= 1.3 * sampleRate)
            audio[i] = 0.0f;
    return audio;
}

std::vector<crv::Note> withEdit (std::vector<crv::Note> notes, const std::function<void (crv::Note&)>& edit)
{
    for (auto& note : notes)
        edit (note);
    return notes;
}

double centsBetween (double midi, double expectedMidi) { return (midi - expectedMidi) * 100.0; }
} // namespace

TEST (ResynthesisTiming, MovedNoteSoundsWholeAtItsNewPlace)
{
    const auto tone = analysed (isolatedTone (rate), rate);
    ASSERT_FALSE (tone.notes.empty());
    const auto& sung = tone.take.audio;
    const auto window = (size_t) (0.002 * rate);
    const auto sungSpan = crvtest::soundSpanOf (sung, window);
    const double noteRms = crvtest::rmsOf (sung, (size_t) (0.7 * rate), (size_t) (1.3 * rate));
    ASSERT_NEAR (sungSpan.from / rate, 0.7, 0.003) << "the estimate must find the tone";

    for (const float moveMs : { 100.0f, -100.0f, 150.0f, -150.0f })
    {
        const auto rendered =
            crv::renderTake (tone.take, withEdit (tone.notes, [=] (crv::Note& n) { n.timeOffsetMs = moveMs; }), 35.0f, nullptr);
        ASSERT_EQ (rendered.size(), sung.size());
        const double move = (double) moveMs * 0.001 * rate;
        const auto heard = crvtest::soundSpanOf (rendered, window);
        const double onsetErrorMs = (heard.from - sungSpan.from - move) / rate * 1000.0;
        const double offsetErrorMs = (heard.to - sungSpan.to - move) / rate * 1000.0;
        const double energyDb = crvtest::decibels (crvtest::rmsOf (rendered, 0, rendered.size()) / crvtest::rmsOf (sung, 0, sung.size()));

        // Everything more than 10 ms away from where the moved tone belongs, in 5 ms windows.
        const double keepFrom = sungSpan.from + move - 0.01 * rate, keepTo = sungSpan.to + move + 0.01 * rate;
        const auto outsideWindow = (size_t) (0.005 * rate);
        double loudestOutside = 0.0;
        for (size_t s = 0; s + outsideWindow <= rendered.size(); s += outsideWindow / 5)
            if ((double) (s + outsideWindow) < keepFrom || (double) s > keepTo)
                loudestOutside = std::max (loudestOutside, crvtest::rmsOf (rendered, s, s + outsideWindow));
        const double outsideDb = crvtest::decibels (loudestOutside / noteRms);

        const auto name = std::to_string ((int) moveMs) + " ms";
        RecordProperty (name, "onset " + std::to_string (onsetErrorMs) + " ms, offset " + std::to_string (offsetErrorMs)
                                  + " ms, energy " + std::to_string (energyDb) + " dB, outside " + std::to_string (outsideDb) + " dB");
        EXPECT_LE (std::abs (onsetErrorMs), 5.0) << name << ": the onset is off by " << onsetErrorMs << " ms";
        EXPECT_LE (std::abs (offsetErrorMs), 5.0) << name << ": the end is off by " << offsetErrorMs << " ms";
        EXPECT_LE (std::abs (energyDb), 0.5) << name << ": the energy changed by " << energyDb << " dB";
        EXPECT_LE (outsideDb, -40.0) << name << ": sound outside the moved tone at " << outsideDb << " dB";
    }
}

TEST (ResynthesisTiming, NoteMovedInsideASungPhraseSoundsWhole)
{
    // A note of a legato phrase, its neighbours at other pitches, moved later and earlier: over its new
    // place the render sings what the note sang (its pitch line, moved), and the place it left does not.
    const auto sungTake = crvtest::makeSungMelodyTake (12.0, rate, 3);
    const auto take = analysed (sungTake.audio, rate);
    const auto& notes = take.notes;
    size_t chosen = 0;
    for (size_t k = 1; k + 1 < notes.size() && chosen == 0; ++k)
    {
        const auto& a = notes[k - 1];
        const auto& b = notes[k];
        const auto& c = notes[k + 1];
        const bool legato = b.start - a.end <= 2 * crv::hopSamples && c.start - b.end <= 2 * crv::hopSamples;
        const bool long_ = (double) (b.end - b.start) >= 0.35 * rate && (double) (a.end - a.start) >= 0.15 * rate
                        && (double) (c.end - c.start) >= 0.15 * rate;
        if (legato && long_ && std::abs (a.pitch - b.pitch) >= 1.5f && std::abs (c.pitch - b.pitch) >= 1.5f)
            chosen = k;
    }
    ASSERT_NE (chosen, 0u) << "the take must hold a legato note between notes at other pitches";
    const auto& note = notes[chosen];
    const crvtest::PitchTrack sung (take.take.audio, rate);
    const double start = (double) note.start / rate, end = (double) note.end / rate;
    constexpr double margin = 0.015;

    for (const float moveMs : { 80.0f, -80.0f, 120.0f, -120.0f })
    {
        auto moved = notes;
        moved[chosen].timeOffsetMs = moveMs;
        const auto rendered = crv::renderTake (take.take, moved, 35.0f, nullptr);
        const crvtest::PitchTrack heard (rendered, rate);
        const double move = (double) moveMs * 0.001;

        int measured = 0, followed = 0;
        for (double t = start + move + margin; t < end + move - margin; t += 0.005)
        {
            const double was = sung.atSeconds (t - move);
            if (! crvtest::PitchTrack::voiced (was))
                continue;
            ++measured;
            followed += std::abs (centsBetween (heard.atSeconds (t), was)) <= 30.0 ? 1 : 0;
        }
        const double leftFrom = moveMs > 0.0f ? start + margin : end + move + margin;
        const double leftTo = moveMs > 0.0f ? start + move - margin : end - margin;
        // The place it left sings what lay beside it, a semitone and a half away or more, not the note.
        int left = 0, stayed = 0;
        for (double t = leftFrom; t < leftTo; t += 0.005)
        {
            ++left;
            stayed += std::abs (centsBetween (heard.atSeconds (t), (double) note.pitch)) <= 50.0 ? 1 : 0;
        }

        const auto name = std::to_string ((int) moveMs) + " ms";
        RecordProperty (name, "followed " + std::to_string (followed) + " of " + std::to_string (measured)
                                  + ", stayed " + std::to_string (stayed) + " of " + std::to_string (left));
        ASSERT_GT (measured, 40) << name;
        EXPECT_GE (followed, measured * 95 / 100) << name << ": the moved note is not whole at its new place";
        ASSERT_GT (left, 5) << name;
        EXPECT_LE (stayed, left / 10) << name << ": the note still sounds where it was";
    }
}

TEST (ResynthesisEdges, ShiftedTakeHoldsItsPitchOnVoicedFrames)
{
    struct Fixture
    {
        const char* name;
        std::vector<float> audio;
    };
    const Fixture fixtures[] = {
        { "legato phrases", crvtest::makeSungMelodyTake (10.0, rate, 1).audio },
        { "separate notes", crvtest::makeSungTake (6.0, 8, rate, true, 7).take->audio },
    };
    for (const auto& fixture : fixtures)
    {
        const auto take = analysed (fixture.audio, rate);
        ASSERT_GE (take.notes.size(), 8u) << fixture.name;
        const crvtest::PitchTrack sung (take.take.audio, rate);
        struct Case
        {
            float shift, glideMs;
        };
        // At the default transition, and at the shortest, where the notes' edges were already held.
        for (const auto [shift, glideMs] : { Case { -12.0f, 35.0f }, Case { 7.0f, 35.0f }, Case { -12.0f, 1.0f }, Case { 7.0f, 1.0f } })
        {
            const auto rendered =
                crv::renderTake (take.take, withEdit (take.notes, [=] (crv::Note& n) { n.shift = shift; }), glideMs, nullptr);
            const crvtest::PitchTrack heard (rendered, rate);
            std::vector<double> errors;
            for (size_t k = 0; k < sung.size(); ++k)
                if (crvtest::PitchTrack::voiced (sung.at (k)))
                    errors.push_back (crvtest::PitchTrack::voiced (heard.at (k))
                                          ? std::abs (centsBetween (heard.at (k), sung.at (k) + (double) shift))
                                          : 10000.0);
            ASSERT_GT (errors.size(), 400u) << fixture.name;
            const double p90 = crvtest::quantileOf (errors, 0.9);
            const auto name = std::string (fixture.name) + ", shift " + std::to_string ((int) shift) + ", "
                             + std::to_string ((int) glideMs) + " ms";
            RecordProperty (name, "p90 " + std::to_string (p90) + " cents");
            EXPECT_LE (p90, 25.0) << name << ": 90 % of the voiced frames within " << p90 << " cents";
        }
    }
}

TEST (ResynthesisEdges, ShiftedNoteHoldsItsPitchToItsEdges)
{
    // Sung notes with unvoiced room between them, wide and narrow: one note shifted. The shifted note and
    // its unedited neighbours are measured over their first and last 15 % of voiced frames, each from the
    // first to the last voiced frame of its sung run (which may reach past the detected note).
    struct Fixture
    {
        const char* name;
        int noteCount;
    };
    for (const auto fixture : { Fixture { "wide room", 6 }, Fixture { "narrow room", 12 } })
    {
        const auto sungTake = crvtest::makeSungTake (6.0, fixture.noteCount, rate, true, 7);
        const auto take = analysed (sungTake.take->audio, rate);
        const crvtest::PitchTrack sung (take.take.audio, rate);
        const auto& sungNotes = sungTake.notes;
        const auto shiftedSung = (size_t) fixture.noteCount / 2;
        const auto middleOf = [&] (size_t k) { return (int64_t) (0.5 * (double) (sungNotes[k].start + sungNotes[k].end)); };
        const auto chosen = std::find_if (take.notes.begin(), take.notes.end(), [&] (const crv::Note& n)
                                          { return n.start <= middleOf (shiftedSung) && middleOf (shiftedSung) < n.end; });
        ASSERT_TRUE (chosen != take.notes.end()) << fixture.name;
        const auto index = (size_t) (chosen - take.notes.begin());

        // The voiced frames of the sung run through the middle of a sung note.
        const auto voicedRunOf = [&] (size_t k)
        {
            const auto middle = sung.frameAt ((double) middleOf (k) / rate);
            auto first = middle, last = middle;
            while (first > 0 && crvtest::PitchTrack::voiced (sung.at (first - 1)))
                --first;
            while (last + 1 < sung.size() && crvtest::PitchTrack::voiced (sung.at (last + 1)))
                ++last;
            std::vector<size_t> frames;
            for (auto f = first; f <= last; ++f)
                frames.push_back (f);
            return frames;
        };

        for (const float shift : { -12.0f, 7.0f })
        {
            auto notes = take.notes;
            notes[index].shift = shift;
            const crvtest::PitchTrack heard (crv::renderTake (take.take, notes, 35.0f, nullptr), rate);
            for (const auto k : { shiftedSung - 1, shiftedSung, shiftedSung + 1 })
            {
                const auto frames = voicedRunOf (k);
                ASSERT_GT (frames.size(), 30u) << fixture.name;
                const auto edge = (size_t) std::ceil (0.15 * (double) frames.size());
                const double expectedShift = k == shiftedSung ? (double) shift : 0.0;
                const auto medianError = [&] (size_t from, size_t to)
                {
                    std::vector<double> errors;
                    for (auto i = from; i < to; ++i)
                    {
                        const auto f = frames[i];
                        errors.push_back (crvtest::PitchTrack::voiced (heard.at (f))
                                              ? centsBetween (heard.at (f), sung.at (f) + expectedShift)
                                              : 10000.0);
                    }
                    return crvtest::quantileOf (errors, 0.5);
                };
                const double first = medianError (0, edge), last = medianError (frames.size() - edge, frames.size());
                const auto name = std::string (fixture.name) + ", shift " + std::to_string ((int) shift)
                                + (k == shiftedSung ? ", the shifted note" : k < shiftedSung ? ", the note before" : ", the note after");
                RecordProperty (name, "first 15 % " + std::to_string (first) + " cents, last 15 % " + std::to_string (last) + " cents");
                EXPECT_LE (std::abs (first), 25.0) << name << ": the first 15 % sit " << first << " cents off";
                EXPECT_LE (std::abs (last), 25.0) << name << ": the last 15 % sit " << last << " cents off";
            }
        }
    }
}

TEST (ResynthesisFades, GainFadeLastsTheSameTimeAtEveryRate)
{
    // A -12 dB note in a steady tone: the time its level takes from 10 % to 90 % of the way down. The level
    // at a moment is the render over the recording, sample by sample where the tone is not near a zero
    // crossing, averaged over a millisecond (a level over whole periods would ripple with the waveform).
    struct Ramp
    {
        double rate, ms;
    };
    std::vector<Ramp> ramps;
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto take = analysedTone (sampleRate).take;
        auto note = noteBetween (noteFromSeconds, noteToSeconds, (float) toneMidi, sampleRate);
        note.gainDb = -12.0f;
        const auto rendered = crv::renderTake (take, { note }, 35.0f, nullptr);
        const auto half = (int64_t) (0.0005 * sampleRate);
        const auto levelDbAt = [&] (double seconds)
        {
            double sum = 0.0;
            int count = 0;
            for (auto i = (int64_t) (seconds * sampleRate) - half; i <= (int64_t) (seconds * sampleRate) + half; ++i)
            {
                const float in = take.audio[(size_t) i];
                if (std::abs (in) > 0.05f)
                {
                    sum += (double) rendered[(size_t) i] / (double) in;
                    ++count;
                }
            }
            return crvtest::decibels (count > 0 ? sum / count : 1.0);
        };
        // The first moments (0.1 ms apart) at which the level has gone 10 % and 90 % of the way down.
        const auto reached = [&] (double db)
        {
            double previous = levelDbAt (0.05);
            for (double t = 0.0501; t < 1.0; t += 0.0001)
            {
                const double level = levelDbAt (t);
                if (level <= db)
                    return t - 0.0001 * (level - db) / (level - previous);
                previous = level;
            }
            return 10.0;
        };
        const double ms = (reached (-10.8) - reached (-1.2)) * 1000.0;
        RecordProperty (std::to_string ((int) sampleRate) + " Hz", std::to_string (ms) + " ms");
        ramps.push_back ({ sampleRate, ms });
    }
    for (const auto& r : ramps)
        EXPECT_NEAR (r.ms, ramps[1].ms, 1.0) << r.rate << " Hz ramps in " << r.ms << " ms, 48 kHz in " << ramps[1].ms << " ms";
}

namespace
{
/** How strongly a stretch of audio repeats: the largest normalised autocorrelation of audio[from, from +
    window) at lags of 0.4 to 10 ms. Near 1 for a tone whose period lies there, low for noise. Lags and
    sums skip samples at high rates, where the measured sounds lie far below the Nyquist frequency. */
double periodicityOf (const std::vector<float>& audio, size_t from, size_t window, double sampleRate)
{
    const auto stride = (size_t) std::max (1.0, std::floor (sampleRate / 48000.0));
    const auto shortest = (size_t) (0.0004 * sampleRate), longest = (size_t) (0.01 * sampleRate);
    if (from + window + longest > audio.size())
        return 0.0;
    double best = 0.0;
    for (auto lag = shortest; lag <= longest; lag += stride)
    {
        double c = 0.0, e0 = 0.0, e1 = 0.0;
        for (size_t i = from; i < from + window; i += stride)
        {
            const double a = audio[i], b = audio[i + lag];
            c += a * b;
            e0 += a * a;
            e1 += b * b;
        }
        best = std::max (best, c / std::sqrt (e0 * e1 + 1e-30));
    }
    return best;
}

/** Room noise under a take, so that digital silence anywhere in its render is a hole. */
std::vector<float> withRoomNoise (std::vector<float> audio, float amplitude, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    for (auto& v : audio)
        v += uniform (generator);
    return audio;
}
} // namespace

namespace
{
/** Three sung notes (0.3-0.8, 1.1-1.7 and 2.0-2.5 s) with a breath and a hissed consonant in each room
    between them, the consonant just before the next note, over faint room noise. */
std::vector<float> breathyPhrase (double sampleRate)
{
    std::vector<float> audio ((size_t) (2.6 * sampleRate), 0.0f);
    const auto ramped = [&] (double from, double to, double rampSeconds, auto valueAt)
    {
        const auto first = (size_t) (from * sampleRate), end = (size_t) (to * sampleRate);
        const double ramp = rampSeconds * sampleRate;
        for (auto i = first; i < end; ++i)
        {
            const double edge = std::min ({ 1.0, (double) (i - first) / ramp, (double) (end - i) / ramp });
            audio[i] += (float) (edge * valueAt (i - first));
        }
    };
    struct Sung
    {
        double from, to, midi;
    };
    for (const auto& s : { Sung { 0.3, 0.8, 55.0 }, Sung { 1.1, 1.7, 59.0 }, Sung { 2.0, 2.5, 57.0 } })
    {
        const auto tone = crvtest::harmonicTone (crv::midiToHz (s.midi), sampleRate, s.to - s.from + 0.01, 10, 0.4f);
        ramped (s.from, s.to, 0.01, [&] (size_t i) { return (double) tone[i]; });
    }
    std::mt19937 generator (11);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    struct Noise
    {
        double from, to, amplitude;
        bool hissed; // a consonant: white noise's first difference, brighter than a breath
    };
    for (const auto& s : { Noise { 0.84, 1.02, 0.04, false }, Noise { 1.03, 1.09, 0.12, true },
                           Noise { 1.74, 1.88, 0.04, false }, Noise { 1.92, 1.98, 0.12, true },
                           Noise { 0.0, 0.27, 0.04, false } })
    {
        double previous = 0.0;
        ramped (s.from, s.to, 0.005, [&] (size_t)
        {
            const double v = uniform (generator);
            const double sound = s.hissed ? 0.5 * (v - previous) : v;
            previous = v;
            return s.amplitude * sound;
        });
    }
    return withRoomNoise (std::move (audio), 0.0002f, 5);
}

/** The largest periodicity of the 20 ms windows (every 5 ms) inside [from, to) seconds that hold a breath
    or a consonant rather than room noise. */
double unvoicedPeriodicity (const std::vector<float>& audio, double from, double to, double sampleRate)
{
    const auto window = (size_t) (0.02 * sampleRate), hop = (size_t) (0.005 * sampleRate);
    double largest = 0.0;
    for (auto s = (size_t) (from * sampleRate); s + window <= (size_t) (to * sampleRate); s += hop)
        if (crvtest::rmsOf (audio, s, s + window) >= 0.012)
            largest = std::max (largest, periodicityOf (audio, s, window, sampleRate));
    return largest;
}
} // namespace

TEST (ResynthesisTiming, StretchedConsonantsAndBreathsStayNoise)
{
    // The middle note moved later and earlier: the room either side of it is stretched on one side and
    // squeezed on the other, and its breaths and consonants must stay noise, not turn into a tone. The
    // first note moved earlier squeezes the breath that opens the take.
    constexpr double guard = 0.015; // clear of the notes' own edges
    struct Room
    {
        double from, to; // in the recording
        bool movesStart, movesEnd; // whether the moved note carries the room's start or end along
    };
    struct Move
    {
        double noteAt; // a time inside the moved note
        float moveMs;
        std::vector<Room> rooms;
    };
    const std::vector<Room> beside = { { 0.8, 1.1, false, true }, { 1.7, 2.0, true, false } };
    const Move moves[] = { { 1.4, 80.0f, beside }, { 1.4, -80.0f, beside }, { 1.4, 150.0f, beside }, { 1.4, -150.0f, beside },
                           { 0.5, -80.0f, { { 0.0, 0.3, false, true } } } };
    for (const double sampleRate : { 44100.0, 96000.0 })
    {
        const auto take = analysed (breathyPhrase (sampleRate), sampleRate);
        const auto& sung = take.take.audio;
        for (const auto& m : moves)
        {
            const auto moved = std::find_if (take.notes.begin(), take.notes.end(), [&] (const crv::Note& n)
                                             { return n.start <= (int64_t) (m.noteAt * sampleRate) && (int64_t) (m.noteAt * sampleRate) < n.end; });
            ASSERT_TRUE (moved != take.notes.end()) << sampleRate << " Hz: the note at " << m.noteAt << " s must be detected";
            auto notes = take.notes;
            notes[(size_t) (moved - take.notes.begin())].timeOffsetMs = m.moveMs;
            const auto rendered = crv::renderTake (take.take, notes, 35.0f, nullptr);
            const double move = (double) m.moveMs * 0.001;
            double recorded = 0.0, heard = 0.0;
            for (const auto& r : m.rooms)
            {
                recorded = std::max (recorded, unvoicedPeriodicity (sung, r.from + guard, r.to - guard, sampleRate));
                heard = std::max (heard, unvoicedPeriodicity (rendered, r.from + (r.movesStart ? move : 0.0) + guard,
                                                              r.to + (r.movesEnd ? move : 0.0) - guard, sampleRate));
            }
            const auto name = std::to_string ((int) sampleRate) + " Hz, note at " + std::to_string (m.noteAt) + " s, "
                              + std::to_string ((int) m.moveMs) + " ms";
            ASSERT_GT (recorded, 0.0) << name << ": the rooms must hold breaths and consonants";
            RecordProperty (name, "periodicity " + std::to_string (heard) + ", recorded " + std::to_string (recorded));
            EXPECT_LE (heard, recorded + 0.15) << name << ": the room beside the moved note repeats with periodicity "
                                               << heard << " where the recording's is " << recorded;
        }
    }
}

TEST (ResynthesisTiming, FirstNoteMovedLaterLeavesSilenceBeforeIt)
{
    // A note sung from the take's first sample, moved later: before it lies what was there, nothing, and
    // the note itself sounds as it was sung.
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto audio = crvtest::harmonicTone (crv::midiToHz (toneMidi), sampleRate, 1.2);
        std::fill (audio.begin() + (long) (0.5 * sampleRate), audio.end(), 0.0f);
        const auto take = analysed (std::move (audio), sampleRate);
        ASSERT_FALSE (take.notes.empty()) << sampleRate << " Hz";
        ASSERT_LE ((double) take.notes.front().start, 0.02 * sampleRate) << sampleRate << " Hz: the note must start the take";
        const auto& sung = take.take.audio;
        const auto noteLength = (size_t) (0.5 * sampleRate);
        const double noteRms = crvtest::rmsOf (sung, 0, noteLength);

        for (const float moveMs : { 50.0f, 100.0f, 150.0f })
        {
            auto notes = take.notes;
            notes.front().timeOffsetMs = moveMs;
            const auto rendered = crv::renderTake (take.take, notes, 35.0f, nullptr);
            const auto move = (size_t) std::llround ((double) moveMs * 0.001 * sampleRate);
            const double beforeDb = crvtest::decibels (crvtest::rmsOf (rendered, 0, move - (size_t) (0.005 * sampleRate)) / noteRms);

            // The moved note against the sung one, at the move give or take half a millisecond.
            const auto reach = (int64_t) (0.0005 * sampleRate);
            const auto compared = noteLength - (size_t) (0.01 * sampleRate);
            double correlation = -1.0;
            for (auto lag = -reach; lag <= reach; ++lag)
            {
                double c = 0.0, e0 = 0.0, e1 = 0.0;
                for (size_t i = (size_t) reach; i < compared; ++i)
                {
                    const double a = sung[i], b = rendered[(size_t) ((int64_t) (i + move) + lag)];
                    c += a * b;
                    e0 += a * a;
                    e1 += b * b;
                }
                correlation = std::max (correlation, c / std::sqrt (e0 * e1 + 1e-30));
            }
            const auto name = std::to_string ((int) sampleRate) + " Hz, " + std::to_string ((int) moveMs) + " ms";
            RecordProperty (name, "before " + std::to_string (beforeDb) + " dB, correlation " + std::to_string (correlation));
            EXPECT_LE (beforeDb, -40.0) << name << ": sound before the moved note at " << beforeDb << " dB";
            EXPECT_GE (correlation, 0.9) << name << ": the moved note correlates " << correlation << " with the sung one";
        }
    }
}


namespace
{
/** A take of sung notes over faint room noise: each note's first and last sample and its pitch. */
struct SungSpan
{
    double from, to, midi;
};

std::vector<float> sungNotes (const std::vector<SungSpan>& notes, double sampleRate, double seconds, int harmonics)
{
    const auto midiAt = [&] (double t)
    {
        for (const auto& n : notes)
            if (t >= n.from && t < n.to)
                return n.midi + 0.3 * std::sin (2.0 * M_PI * 5.5 * (t - n.from)) * std::min (1.0, (t - n.from) / 0.1);
        return notes.front().midi;
    };
    auto audio = crvtest::harmonicToneFollowing (midiAt, sampleRate, seconds, harmonics, 0.4f);
    for (size_t i = 0; i < audio.size(); ++i)
    {
        const double t = (double) i / sampleRate;
        const bool sung = std::any_of (notes.begin(), notes.end(), [t] (const SungSpan& n) { return t >= n.from && t < n.to; });
        audio[i] = sung ? audio[i] : 0.0f;
    }
    return withRoomNoise (std::move (audio), 0.0005f, 9);
}
} // namespace

TEST (ResynthesisTiming, MovedNotesMakeNoStepsOrHoles)
{
    // Single notes moved later and earlier, some shifted too, where a moved note meets the note it now
    // overlaps, and at the take's edges: no one-sample step half as large again as the recording's
    // largest, and no run of digital silence of a millisecond or more where a note is sung.
    struct Voice
    {
        const char* name;
        std::vector<SungSpan> notes;
        double seconds;
        int harmonics;
    };
    const Voice voices[] = {
        { "soprano, legato", { { 0.1, 0.45, 76.0 }, { 0.45, 0.8, 79.0 }, { 0.8, 1.15, 74.0 }, { 1.15, 1.5, 77.0 } }, 1.6, 3 },
        { "notes at the take's edges", { { 0.0, 0.5, 57.0 }, { 0.7, 1.2, 60.0 } }, 1.2, 8 },
    };
    struct Move
    {
        float ms, shift;
    };
    const Move moves[] = { { 150.0f, 0.0f }, { -150.0f, 0.0f }, { 80.0f, 7.0f }, { -40.0f, 7.0f } };
    std::vector<std::string> failed;
    int renders = 0;
    for (const auto& voice : voices)
    {
        for (const double sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            const auto take = analysed (sungNotes (voice.notes, sampleRate, voice.seconds, voice.harmonics), sampleRate);
            const float recordedStep = largestStep (take.take.audio);
            for (size_t k = 0; k < take.notes.size(); ++k)
            {
                for (const auto& move : moves)
                {
                    auto notes = take.notes;
                    notes[k].timeOffsetMs = move.ms;
                    notes[k].shift = move.shift;
                    const auto rendered = crv::renderTake (take.take, notes, 35.0f, nullptr);
                    ++renders;
                    const float stepRatio = largestStep (rendered) / recordedStep;

                    // Digital silence inside a detected note, the moved one at its new place.
                    const auto shift = (int64_t) std::llround ((double) move.ms * 0.001 * sampleRate);
                    std::vector<char> sung (rendered.size(), 0);
                    for (size_t j = 0; j < notes.size(); ++j)
                    {
                        const auto by = j == k ? shift : 0;
                        const auto from = std::clamp<int64_t> (notes[j].start + by, 0, (int64_t) sung.size());
                        const auto to = std::clamp<int64_t> (notes[j].end + by, 0, (int64_t) sung.size());
                        std::fill (sung.begin() + from, sung.begin() + std::max (from, to), 1);
                    }
                    size_t run = 0, hole = 0;
                    for (size_t i = 0; i < rendered.size(); ++i)
                    {
                        run = sung[i] != 0 && rendered[i] == 0.0f ? run + 1 : 0;
                        hole = std::max (hole, run);
                    }
                    const double holeMs = (double) hole / sampleRate * 1000.0;
                    if (stepRatio > 1.5f || holeMs >= 1.0)
                        failed.push_back (std::string (voice.name) + ", " + std::to_string ((int) sampleRate) + " Hz, note "
                                          + std::to_string (k) + " moved " + std::to_string ((int) move.ms) + " ms, shift "
                                          + std::to_string ((int) move.shift) + ": step " + std::to_string (stepRatio)
                                          + " x the recording's, silence " + std::to_string (holeMs) + " ms");
                }
            }
        }
    }
    std::string table;
    for (const auto& line : failed)
        table += line + "\n";
    RecordProperty ("moves with steps or holes", std::to_string (failed.size()) + " of " + std::to_string (renders));
    EXPECT_TRUE (failed.empty()) << failed.size() << " of " << renders << " moves make steps or holes:\n" << table;
}
