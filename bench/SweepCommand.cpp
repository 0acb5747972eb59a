// corvante_bench sweep [--rates 44100,48000,96000,192000] [--voices V,...] [--edits E,...] [--per-voice]
//                      [--per-rate] [--glide MS] [--table OUT.md] [--json OUT.json]
// Renders every kind of edit over short takes of several kinds of voice that the bench synthesises
// (bright, ooh, soprano, low, breathy, edges; see SweepVoices.h), at each rate: each take is analysed as
// the worker analyses it (crv::analyseTake), the edit is given to every detected note at once (shifts) or
// to one note at a time (everything else), and the take is rendered (crv::renderTake). The rendered
// sound is measured with the sweep's own measures (SweepMeasures.h), not the engine's analysis:
//   pitchShare      share of the measured voiced frames of an edited note within 25 cents of the pitch
//                   asked (the input's pitch moved by the edit), per note: the lowest and the mean;
//   levelWorstDb    the largest change of an edited note's level against the input's, less its gain edit;
//   stepRatioWorst  the largest one-sample step of a render against the input's largest (times the gain
//                   asked, when it is above 0 dB);
//   holes           runs of digital silence of 1 ms or more inside the input's sung notes (from the render's
//                   first sung sample to its last), summed;
//   unvoiced*       the periodicity (highest normalised autocorrelation over lags of 0.5 to 20 ms) of the
//                   rooms with consonants and breaths beside edited notes, output less input: the worst
//                   and the mean;
//   beforeWorstDb   for a note moved later whose room before it held no sound (silence or the room's noise,
//                   or the take's start), the loudest 10 ms of the render from the note's first sung sample
//                   to 5 ms before that sample moved, in dB against the input note's level: the highest;
//   corrMin         for a note moved without a shift, the normalised correlation of the render over the
//                   note's body at exactly its new place (no lag allowed) with the input note's body: the lowest.
// One row per edit, over the chosen voices and rates; with --per-voice also one per edit and voice, with
// --per-rate one per edit and rate.
// --edits takes edit names ("move +80") or their first word ("shift", "move"); --table writes the rows as
// Markdown tables. The voices are synthesised with fixed seeds, so the figures change only with the render.
#include "BenchCommand.h"
#include "SweepMeasures.h"
#include "SweepVoices.h"

#include "engine/analysis/TakeAnalysis.h"
#include "engine/model/FrameGrid.h"
#include "engine/render/Resynthesis.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>

namespace
{
using crvbench::SampleSpan;
using crvbench::SweepSignal;
using crvbench::SweepVoice;

constexpr double frameHopSeconds = 0.01;
constexpr double noteMarginSeconds = 0.025;  // pitch and level are read this far inside a note's edges
constexpr double driftReachSeconds = 0.06;   // half the window of the drift that tuning pulls away
constexpr double withinSemitones = 0.25;
constexpr int fewestFramesOfANote = 5;
constexpr double roomMarginSeconds = 0.015;  // a room is read this far from the notes around it
constexpr double edgeReachSeconds = 0.03;    // where a note's edge is, to find the edit that moves it
constexpr double roomNearNoteSeconds = 0.3;  // rooms this close to an edited note are measured
constexpr double searchWidening = 2.2;       // the output's pitch is looked for this far around the asked and sung
constexpr double movedStartGuardSeconds = 0.005; // a moved note is whole within 5 ms of its new place
constexpr double loudnessWindowSeconds = 0.01;   // the room left behind is read in windows this long

struct EditKind
{
    const char* name;
    bool everyNote; // otherwise one note at a time
    float shift = 0.0f, tune = 0.0f, vibrato = 1.0f, formant = 0.0f, gainDb = 0.0f, timeMs = 0.0f;
};

EditKind shiftEdit (const char* name, float st) { return { name, true, st }; }
EditKind moveEdit (const char* name, float ms, float st = 0.0f) { return { name, false, st, 0.0f, 1.0f, 0.0f, 0.0f, ms }; }

const std::vector<EditKind>& editKinds()
{
    static const std::vector<EditKind> kinds {
        shiftEdit ("shift +7", 7.0f),   shiftEdit ("shift -7", -7.0f),   shiftEdit ("shift +12", 12.0f),
        shiftEdit ("shift -12", -12.0f), shiftEdit ("shift +24", 24.0f), shiftEdit ("shift -24", -24.0f),
        { "tune 1", false, 0.0f, 1.0f },
        { "vibrato 0", false, 0.0f, 0.0f, 0.0f },
        { "vibrato 2", false, 0.0f, 0.0f, 2.0f },
        { "formant +3", false, 0.0f, 0.0f, 1.0f, 3.0f },
        { "formant -3", false, 0.0f, 0.0f, 1.0f, -3.0f },
        { "gain +6", false, 0.0f, 0.0f, 1.0f, 0.0f, 6.0f },
        { "gain -6", false, 0.0f, 0.0f, 1.0f, 0.0f, -6.0f },
        moveEdit ("move +40", 40.0f),   moveEdit ("move -40", -40.0f),   moveEdit ("move +80", 80.0f),
        moveEdit ("move -80", -80.0f),  moveEdit ("move +150", 150.0f),  moveEdit ("move -150", -150.0f),
        moveEdit ("move +150 shift +7", 150.0f, 7.0f), moveEdit ("move -80 shift -12", -80.0f, -12.0f),
        moveEdit ("move +80 shift +12", 80.0f, 12.0f),
    };
    return kinds;
}

void applyEdit (const EditKind& kind, crv::Note& note)
{
    note.shift = kind.shift;
    note.tune = kind.tune;
    note.vibrato = kind.vibrato;
    note.formant = kind.formant;
    note.gainDb = kind.gainDb;
    note.timeOffsetMs = kind.timeMs;
}

/** A stretch between two sung notes that holds a consonant or a breath, and its periodicity as sung. */
struct Room
{
    int64_t from, to;            // the end of the note before (0 at the take's start), the start of the note after
    double inputPeriodicity;
};

/** One voice at one rate, analysed, with what the sweep reads of its input once. */
struct PreparedVoice
{
    SweepVoice voice;
    crv::Take take;
    std::vector<crv::Note> notes;
    std::vector<SweepSignal::Pitch> inputPitch; // every frameHopSeconds from 0
    float inputStep = 0.0f;
    std::vector<Room> rooms;
};

PreparedVoice prepare (const juce::String& name, double sampleRate)
{
    PreparedVoice p;
    p.voice = crvbench::makeSweepVoice (name, sampleRate);
    p.take.sampleRate = sampleRate;
    p.take.audio = p.voice.audio;
    p.notes = crv::analyseTake (p.take, true);
    p.inputStep = crvbench::largestStepOf (p.voice.audio);

    const SweepSignal input (p.voice.audio, sampleRate);
    const double seconds = (double) p.voice.audio.size() / sampleRate;
    for (double t = 0.0; t < seconds; t += frameHopSeconds)
        p.inputPitch.push_back (input.pitchAt (t, p.voice.lowestHz / 1.5, p.voice.highestHz * 1.5));

    for (const auto& burst : p.voice.unvoiced)
    {
        Room room { 0, (int64_t) p.voice.audio.size(), 0.0 };
        for (const auto& sung : p.voice.sung)
        {
            if (sung.to <= burst.from)
                room.from = std::max (room.from, sung.to);
            if (sung.from >= burst.to)
                room.to = std::min (room.to, sung.from);
        }
        if (! p.rooms.empty() && p.rooms.back().from == room.from)
            continue; // two sounds in one room
        room.inputPeriodicity = input.periodicity ((double) room.from / sampleRate + roomMarginSeconds,
                                                   (double) room.to / sampleRate - roomMarginSeconds);
        p.rooms.push_back (room);
    }
    return p;
}

/** What one render measured. */
struct RenderFigures
{
    std::vector<double> pitchShares; // one per edited note with enough measured frames
    std::vector<double> levelChangesDb;
    double stepRatio = 0.0;
    int holes = 0;
    std::vector<double> periodicityChanges; // output less input, per room measured
    std::vector<double> beforeLevelsDb;     // per note moved later away from a room without sound
    std::vector<double> correlations;       // per note moved without a shift
};

/** The level in dB of the loudest window of audio[from, to) (windows of a quarter step apart), or of the
    whole stretch when it is shorter than one window. */
double loudestWindowDbOf (const std::vector<float>& audio, int64_t from, int64_t to, int64_t window)
{
    if (to - from <= window)
        return crvbench::levelDbOf (audio, from, to);
    double loudest = -240.0;
    const auto hop = std::max<int64_t> (1, window / 4);
    for (auto at = from; at + window <= to; at += hop)
        loudest = std::max (loudest, crvbench::levelDbOf (audio, at, at + window));
    return std::max (loudest, crvbench::levelDbOf (audio, to - window, to));
}

/** The normalised correlation of a[aFrom ..] with b[bFrom ..] over length samples; 0 when either is silent. */
double correlationOf (const std::vector<float>& a, int64_t aFrom, const std::vector<float>& b, int64_t bFrom, int64_t length)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int64_t i = 0; i < length; ++i)
    {
        const double x = a[(size_t) (aFrom + i)], y = b[(size_t) (bFrom + i)];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
}

/** The sung note a detected note begins (its first sample within reach of the note's start), and whether
    the room before it held no sound: the take's start, or a gap between notes without consonant or breath. */
struct SungOnset
{
    bool found = false, afterSilence = false;
    int64_t from = 0;
};

SungOnset sungOnsetOf (const crvbench::SweepVoice& voice, const crv::Note& note, int64_t reach)
{
    SungOnset onset;
    int64_t nearest = reach + 1;
    for (const auto& sung : voice.sung)
        if (std::abs (sung.from - note.start) < nearest)
        {
            nearest = std::abs (sung.from - note.start);
            onset.found = true;
            onset.from = sung.from;
        }
    if (! onset.found)
        return onset;
    int64_t roomFrom = 0;
    for (const auto& sung : voice.sung)
        if (sung.to <= onset.from && sung.from < onset.from)
            roomFrom = std::max (roomFrom, sung.to);
    bool sounded = false;
    for (const auto& burst : voice.unvoiced)
        sounded = sounded || (burst.from < onset.from && burst.to > roomFrom);
    onset.afterSilence = onset.from == 0 || (roomFrom < onset.from && ! sounded);
    return onset;
}

double hzOf (double midi) { return crv::midiToHz (midi); }

RenderFigures measureRender (const PreparedVoice& p, const std::vector<crv::Note>& notes,
                             const std::vector<size_t>& edited, const std::vector<float>& rendered)
{
    RenderFigures figures;
    const double sr = p.voice.sampleRate;
    const SweepSignal output (rendered, sr);
    // A gain above 0 dB raises the steps with the sound: the input's largest step is scaled by it.
    double loudest = 1.0;
    for (const auto index : edited)
        loudest = std::max (loudest, std::pow (10.0, (double) notes[index].gainDb / 20.0));
    const double inputStep = std::max ((double) p.inputStep * loudest, 1.0e-9);
    figures.stepRatio = (double) crvbench::largestStepOf (rendered) / inputStep;

    const auto moveAt = [&] (int64_t sample)
    {
        for (const auto index : edited)
            if (notes[index].start <= sample && sample < notes[index].end)
                return (int64_t) std::llround ((double) notes[index].timeOffsetMs * 0.001 * sr);
        return (int64_t) 0;
    };
    const auto reach = (int64_t) (edgeReachSeconds * sr);

    // Holes inside the sung notes, except before the first sound of the render and after its last: a
    // note moved away from the take's edge leaves nothing there to sing.
    int64_t firstSung = std::numeric_limits<int64_t>::max(), lastSung = 0;
    for (const auto& sung : p.voice.sung)
    {
        firstSung = std::min (firstSung, sung.from + moveAt (sung.from + reach));
        lastSung = std::max (lastSung, sung.to + moveAt (sung.to - reach));
    }
    std::vector<SampleSpan> heldSpans;
    for (const auto& sung : p.voice.sung)
        if (std::max (sung.from, firstSung) < std::min (sung.to, lastSung))
            heldSpans.push_back ({ std::max (sung.from, firstSung), std::min (sung.to, lastSung) });
    figures.holes = crvbench::holesIn (rendered, heldSpans, (int64_t) std::ceil (0.001 * sr));

    for (const auto index : edited)
    {
        const auto& note = notes[index];
        const double start = (double) note.start / sr, end = (double) note.end / sr;
        const double move = (double) note.timeOffsetMs * 0.001;

        // The pitch asked at each frame, as the edit curves ask it of the sung line, read by the sweep.
        const auto firstFrame = (size_t) std::ceil ((start + noteMarginSeconds) / frameHopSeconds);
        int measured = 0, within = 0;
        for (auto k = firstFrame; k < p.inputPitch.size() && (double) k * frameHopSeconds <= end - noteMarginSeconds; ++k)
        {
            const auto sung = p.inputPitch[k];
            if (! sung.measurable || sung.midi <= 0.0)
                continue;
            const double t = (double) k * frameHopSeconds;
            double driftSum = 0.0;
            int driftCount = 0;
            for (size_t j = 0; j < p.inputPitch.size(); ++j)
            {
                const double tj = (double) j * frameHopSeconds;
                if (tj >= std::max (start, t - driftReachSeconds) && tj <= std::min (end, t + driftReachSeconds)
                    && p.inputPitch[j].midi > 0.0)
                {
                    driftSum += p.inputPitch[j].midi;
                    ++driftCount;
                }
            }
            const double drift = driftCount > 0 ? driftSum / driftCount - (double) note.pitch : 0.0;
            const double pitch = (double) note.pitch;
            const double asked = ((1.0 - (double) note.tune) * drift + (pitch + (double) note.shift))
                               + ((sung.midi - pitch) - drift) * (double) note.vibrato;
            const double lowestHz = std::min (hzOf (sung.midi), hzOf (asked)) / searchWidening;
            const double highestHz = std::max (hzOf (sung.midi), hzOf (asked)) * searchWidening;
            const auto heard = output.pitchAt (t + move, lowestHz, highestHz);
            if (! heard.measurable)
                continue;
            ++measured;
            within += heard.midi > 0.0 && std::abs (heard.midi - asked) <= withinSemitones ? 1 : 0;
        }
        if (measured >= fewestFramesOfANote)
            figures.pitchShares.push_back ((double) within / measured);

        const auto margin = (int64_t) (noteMarginSeconds * sr), moved = (int64_t) std::llround (move * sr);
        const auto from = note.start + margin, to = note.end - margin;
        if (to - from > margin && from + moved >= 0 && to + moved <= (int64_t) rendered.size())
            figures.levelChangesDb.push_back (crvbench::levelDbOf (rendered, from + moved, to + moved)
                                              - crvbench::levelDbOf (p.voice.audio, from, to) - (double) note.gainDb);

        // A note moved later leaves room behind it: what was before it belongs there, here no sound.
        if (moved > 0 && to - from > margin)
        {
            const auto onset = sungOnsetOf (p.voice, note, reach);
            // The note's sound begins at the earlier of its sung and its detected start; so does the moved one.
            const auto roomTo = std::min (onset.from, note.start) + moved - (int64_t) std::llround (movedStartGuardSeconds * sr);
            if (onset.found && onset.afterSilence && roomTo > onset.from)
                figures.beforeLevelsDb.push_back (loudestWindowDbOf (rendered, onset.from, roomTo, (int64_t) std::llround (loudnessWindowSeconds * sr))
                                                  - crvbench::levelDbOf (p.voice.audio, from, to));
        }

        // A note moved without a shift sounds as sung, at its new place.
        if (moved != 0 && note.shift == 0.0f)
        {
            const auto bodyFrom = std::max (from, -moved), bodyTo = std::min (to, (int64_t) rendered.size() - moved);
            if (bodyTo - bodyFrom > margin)
                figures.correlations.push_back (correlationOf (rendered, bodyFrom + moved, p.voice.audio, bodyFrom, bodyTo - bodyFrom));
        }
    }

    // The rooms beside the edited notes, where the edits moved their edges.
    const auto near = (int64_t) (roomNearNoteSeconds * sr);
    for (const auto& room : p.rooms)
    {
        bool beside = false;
        for (const auto index : edited)
        {
            const auto& note = notes[index];
            const auto moved = (int64_t) std::llround ((double) note.timeOffsetMs * 0.001 * sr);
            const auto noteFrom = std::min (note.start, note.start + moved), noteTo = std::max (note.end, note.end + moved);
            beside = beside || (room.from - noteTo <= near && noteFrom - room.to <= near);
        }
        if (! beside)
            continue;
        const auto from = room.from + (room.from > 0 ? moveAt (room.from - reach) : 0);
        const auto to = room.to + (room.to < (int64_t) rendered.size() ? moveAt (room.to + reach) : 0);
        const double heard = output.periodicity ((double) from / sr + roomMarginSeconds, (double) to / sr - roomMarginSeconds);
        if (heard >= 0.0 && room.inputPeriodicity >= 0.0)
            figures.periodicityChanges.push_back (heard - room.inputPeriodicity);
    }
    return figures;
}

/** The figures of many renders, summed up. */
struct Tally
{
    int renders = 0, notesMeasured = 0, holes = 0, rooms = 0;
    double shareLowest = 1.0, shareSum = 0.0;
    double levelWorstDb = 0.0, stepWorst = 0.0;
    double periodicityWorst = -1.0, periodicitySum = 0.0;
    int befores = 0, correlations = 0;
    double beforeWorstDb = -240.0, correlationLowest = 1.0;

    void add (const RenderFigures& f)
    {
        ++renders;
        for (const double share : f.pitchShares)
        {
            ++notesMeasured;
            shareLowest = std::min (shareLowest, share);
            shareSum += share;
        }
        for (const double change : f.levelChangesDb)
            if (std::abs (change) > std::abs (levelWorstDb))
                levelWorstDb = change;
        stepWorst = std::max (stepWorst, f.stepRatio);
        holes += f.holes;
        for (const double change : f.periodicityChanges)
        {
            periodicityWorst = rooms == 0 ? change : std::max (periodicityWorst, change);
            periodicitySum += change;
            ++rooms;
        }
        for (const double db : f.beforeLevelsDb)
        {
            beforeWorstDb = std::max (beforeWorstDb, db);
            ++befores;
        }
        for (const double c : f.correlations)
        {
            correlationLowest = std::min (correlationLowest, c);
            ++correlations;
        }
    }
};

double rounded (double value, double places) { return std::round (value * std::pow (10.0, places)) / std::pow (10.0, places); }

/** One row: an edit, and the voice or rate it is limited to when group is given. */
juce::var tallyObject (const juce::String& edit, const juce::String& group, const juce::String& member, const Tally& t)
{
    auto* row = new juce::DynamicObject();
    row->setProperty ("edit", edit);
    if (group.isNotEmpty())
        row->setProperty (group, member);
    row->setProperty ("renders", t.renders);
    row->setProperty ("notesMeasured", t.notesMeasured);
    row->setProperty ("pitchShareMin", t.notesMeasured > 0 ? juce::var (rounded (t.shareLowest, 3)) : juce::var());
    row->setProperty ("pitchShareMean", t.notesMeasured > 0 ? juce::var (rounded (t.shareSum / t.notesMeasured, 3)) : juce::var());
    row->setProperty ("levelWorstDb", rounded (t.levelWorstDb, 2));
    row->setProperty ("stepRatioWorst", rounded (t.stepWorst, 2));
    row->setProperty ("holes", t.holes);
    row->setProperty ("roomsMeasured", t.rooms);
    row->setProperty ("unvoicedPeriodicityWorst", t.rooms > 0 ? juce::var (rounded (t.periodicityWorst, 3)) : juce::var());
    row->setProperty ("unvoicedPeriodicityMeanDiff", t.rooms > 0 ? juce::var (rounded (t.periodicitySum / t.rooms, 3)) : juce::var());
    row->setProperty ("beforeMeasured", t.befores);
    row->setProperty ("beforeWorstDb", t.befores > 0 ? juce::var (rounded (t.beforeWorstDb, 2)) : juce::var());
    row->setProperty ("corrMeasured", t.correlations);
    row->setProperty ("corrMin", t.correlations > 0 ? juce::var (rounded (t.correlationLowest, 3)) : juce::var());
    return juce::var (row);
}

juce::String cell (const juce::var& v, int places)
{
    return v.isVoid() ? juce::String ("-") : juce::String ((double) v, places);
}

juce::String markdownTable (const juce::Array<juce::var>& rows, const juce::String& group)
{
    const bool withGroup = group.isNotEmpty();
    juce::String text;
    text << "| edit |" << (withGroup ? " " + group + " |" : "") << " renders | notes | pitch min | pitch mean | level worst dB"
         << " | step ratio worst | holes | rooms | unvoiced worst | unvoiced mean | before worst dB | corr min |\n";
    text << "|---|" << (withGroup ? "---|" : "") << "---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const auto& row : rows)
    {
        text << "| " << row["edit"].toString() << " |";
        if (withGroup)
            text << " " << row[juce::Identifier (group)].toString() << " |";
        text << " " << (int) row["renders"] << " | " << (int) row["notesMeasured"] << " | " << cell (row["pitchShareMin"], 3)
             << " | " << cell (row["pitchShareMean"], 3) << " | " << cell (row["levelWorstDb"], 2) << " | "
             << cell (row["stepRatioWorst"], 2) << " | " << (int) row["holes"] << " | " << (int) row["roomsMeasured"] << " | "
             << cell (row["unvoicedPeriodicityWorst"], 3) << " | " << cell (row["unvoicedPeriodicityMeanDiff"], 3) << " | "
             << cell (row["beforeWorstDb"], 2) << " | " << cell (row["corrMin"], 3) << " |\n";
    }
    return text;
}

int sweep (const juce::StringArray& args)
{
    const auto rateList = juce::StringArray::fromTokens (crvbench::optionValue (args, "--rates", "44100,48000,96000,192000"), ",", "");
    const auto voiceList = juce::StringArray::fromTokens (crvbench::optionValue (args, "--voices", crvbench::sweepVoiceNames().joinIntoString (",")), ",", "");
    const auto editList = juce::StringArray::fromTokens (crvbench::optionValue (args, "--edits", "all"), ",", "");
    const float glideMs = crvbench::optionValue (args, "--glide", "35").getFloatValue();
    const bool perVoice = crvbench::hasOption (args, "--per-voice"), perRate = crvbench::hasOption (args, "--per-rate");

    std::vector<double> rates;
    for (const auto& r : rateList)
    {
        const double rate = r.trim().getDoubleValue();
        if (! (rate >= 8000.0 && rate <= 768000.0))
        {
            std::cerr << "sweep: --rates takes rates from 8000 to 768000 Hz, separated by commas\n";
            return 2;
        }
        rates.push_back (rate);
    }
    juce::StringArray voices;
    for (const auto& v : voiceList)
    {
        if (! crvbench::sweepVoiceNames().contains (v.trim()))
        {
            std::cerr << "sweep: unknown voice " << v << " (voices: " << crvbench::sweepVoiceNames().joinIntoString (",") << ")\n";
            return 2;
        }
        voices.add (v.trim());
    }
    std::vector<EditKind> edits;
    for (const auto& kind : editKinds())
    {
        const juce::String name (kind.name);
        for (const auto& e : editList)
            if (e.trim() == "all" || e.trim() == name
                || (! e.trim().containsChar (' ') && name.upToFirstOccurrenceOf (" ", false, false) == e.trim()))
            {
                edits.push_back (kind);
                break;
            }
    }
    if (rates.empty() || voices.isEmpty() || edits.empty())
    {
        std::cerr << "sweep: no rate, voice or edit chosen\n";
        return 2;
    }

    const auto started = std::chrono::steady_clock::now();
    std::map<juce::String, Tally> byEdit;
    std::map<std::pair<juce::String, juce::String>, Tally> byEditAndVoice, byEditAndRate;
    juce::Array<juce::var> voiceObjects;
    for (const auto& name : voices)
    {
        auto* voiceObject = new juce::DynamicObject();
        voiceObject->setProperty ("voice", name);
        juce::Array<juce::var> detected;
        for (const double rate : rates)
        {
            const auto p = prepare (name, rate);
            detected.add ((int) p.notes.size());
            for (const auto& kind : edits)
            {
                const auto renderWith = [&] (const std::vector<size_t>& edited)
                {
                    auto notes = p.notes;
                    for (const auto index : edited)
                        applyEdit (kind, notes[index]);
                    const auto rendered = crv::renderTake (p.take, notes, glideMs, nullptr);
                    if (rendered.size() != p.take.audio.size())
                        return;
                    const auto figures = measureRender (p, notes, edited, rendered);
                    byEdit[kind.name].add (figures);
                    byEditAndVoice[{ kind.name, name }].add (figures);
                    byEditAndRate[{ kind.name, juce::String (rate) }].add (figures);
                };
                if (kind.everyNote)
                {
                    std::vector<size_t> all (p.notes.size());
                    for (size_t i = 0; i < all.size(); ++i)
                        all[i] = i;
                    renderWith (all);
                }
                else
                    for (size_t i = 0; i < p.notes.size(); ++i)
                        renderWith ({ i });
            }
        }
        voiceObject->setProperty ("notesDetectedPerRate", detected);
        voiceObjects.add (juce::var (voiceObject));
    }

    juce::StringArray rateNames;
    for (const double rate : rates)
        rateNames.add (juce::String (rate));
    juce::Array<juce::var> rows, voiceRows, rateRows;
    for (const auto& kind : edits)
    {
        rows.add (tallyObject (kind.name, {}, {}, byEdit[kind.name]));
        if (perVoice)
            for (const auto& name : voices)
                voiceRows.add (tallyObject (kind.name, "voice", name, byEditAndVoice[{ kind.name, name }]));
        if (perRate)
            for (const auto& name : rateNames)
                rateRows.add (tallyObject (kind.name, "rate", name, byEditAndRate[{ kind.name, name }]));
    }

    juce::Array<juce::var> rateValues;
    for (const double rate : rates)
        rateValues.add (rate);
    auto* result = new juce::DynamicObject();
    result->setProperty ("rates", rateValues);
    result->setProperty ("voices", voiceObjects);
    result->setProperty ("glideMs", (double) glideMs);
    result->setProperty ("rows", rows);
    if (perVoice)
        result->setProperty ("perVoice", voiceRows);
    if (perRate)
        result->setProperty ("perRate", rateRows);
    crvbench::emitJson (args, juce::var (result));

    const auto tablePath = crvbench::optionValue (args, "--table");
    if (tablePath.isNotEmpty())
    {
        juce::String text;
        text << "# Render sweep\n\nRates: " << rateList.joinIntoString (", ") << " Hz. Voices: " << voices.joinIntoString (", ")
             << ". Glide " << juce::String (glideMs) << " ms.\n\n"
             << "pitch: share of an edited note's voiced frames within 25 cents of the asked pitch (lowest and mean over notes); "
             << "level: largest change of an edited note's level, less its gain edit; step ratio: largest one-sample step "
             << "against the input's (times a gain above 0 dB); holes: runs of digital silence of 1 ms or more inside sung notes; unvoiced: periodicity "
             << "of the rooms with consonants and breaths beside edited notes, output less input (worst and mean); "
             << "before: for a note moved later from a room without sound, the loudest 10 ms of the render from its first "
             << "sung sample to 5 ms before that sample moved, in dB against the note (highest); corr: normalised correlation "
             << "of a note moved without a shift, over its body at exactly the new place, with the input note (lowest).\n\n"
             << markdownTable (rows, {});
        // One table per voice, then per rate, each with every edit.
        const auto sections = [&] (const juce::Array<juce::var>& groupRows, const juce::String& group,
                                   const juce::StringArray& members, const juce::String& unit)
        {
            for (const auto& member : members)
            {
                juce::Array<juce::var> mine;
                for (const auto& row : groupRows)
                    if (row[juce::Identifier (group)].toString() == member)
                        mine.add (row);
                text << "\n## " << group << " " << member << unit << "\n\n" << markdownTable (mine, group);
            }
        };
        if (perVoice)
            sections (voiceRows, "voice", voices, {});
        if (perRate)
            sections (rateRows, "rate", rateNames, " Hz");
        juce::File::getCurrentWorkingDirectory().getChildFile (tablePath).replaceWithText (text);
    }
    std::cerr << "sweep: " << std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count()
              << " s\n";
    return 0;
}

const crvbench::Registration registration (
    "sweep",
    "sweep [--rates 44100,48000,96000,192000] [--voices bright,ooh,soprano,low,breathy,edges] [--edits shift,tune,"
    "vibrato,formant,gain,move or names such as \"move +80\"] [--per-voice] [--per-rate] [--glide MS] [--table OUT.md] [--json OUT.json]",
    sweep);
} // namespace
