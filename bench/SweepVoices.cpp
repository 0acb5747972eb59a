/*
 * Synthesises the sweep's test takes. recipeFor describes each named voice as timed notes, a
 * harmonic shape, vibrato, drift, vocal fry, breath and band-noise bursts, and sing renders that
 * recipe at the given rate. Notes are summed harmonics on one running phase, whose pitch glides
 * through a one-pole filter into legato notes. Bursts are band-passed noise under raised-cosine
 * ramps, and a faint uniform room noise is added last. sing also records each note's and each
 * burst's sample span and the range of frequencies the voice can reach, and every random stream is
 * seeded from the recipe.
 */
#include "SweepVoices.h"

#include "engine/model/FrameGrid.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace crvbench
{
namespace
{
constexpr double twoPi = 6.283185307179586;
// Harmonics stop below the lower of 18 kHz and 0.45 times the rate, so takes at 44.1 and 96 kHz
// carry the same partials and none lies above 0.45 of the rate.
constexpr double highestHarmonicHz = 18000.0; // the same content at every rate, 44.1 kHz included
constexpr double glideSeconds = 0.03;         // between legato notes
constexpr double vibratoDelaySeconds = 0.12, vibratoRampSeconds = 0.15;
constexpr double driftHz = 0.8;
constexpr float roomNoiseAmplitude = 3.0e-4f; // about -73 dB: no digital silence anywhere in a take

struct RecipeNote
{
    double start, end, midi;
    bool legato; // glides in from the previous note, which ends where this one starts
    double attackSeconds, releaseSeconds; // 0: the note starts or ends at full level
    double level;
};

struct NoiseBurst
{
    double start, end; // seconds
    double centreHz, q, level, rampSeconds;
};

struct Recipe
{
    double seconds = 2.0;
    std::vector<RecipeNote> notes;
    std::vector<NoiseBurst> bursts; // consonants and breaths
    std::function<double (int harmonic, double fundamentalHz)> harmonicAmplitude;
    int mostHarmonics = 12;
    double vibratoSemitones = 0.0, vibratoHz = 5.5, driftSemitones = 0.0;
    double frySeconds = 0.0;  // irregular periods at the start of every note that does not glide in
    double aspiration = 0.0;  // breath noise in the notes, relative to the voiced sound
    int seed = 1;
};

/** A resonance's gain at f: one at its centre, a half at centre ± bandwidth. */
double resonance (double f, double centreHz, double bandwidthHz)
{
    const double x = (f - centreHz) / bandwidthHz;
    return 1.0 / (1.0 + x * x);
}

double fromDb (double db) { return std::pow (10.0, db / 20.0); }

/** A band-pass biquad (the cookbook's, 0 dB at its centre) over white noise, scaled so that the noise's
    level in the band is the same at every rate. */
class BandNoise
{
public:
    // Cookbook band-pass coefficients with b1 = 0, divided by a0. White noise spreads its power
    // over rate / 2, so at 96 kHz each hertz holds half as much and the amplitude grows by √2 to
    // keep the band's level.
    BandNoise (double centreHz, double q, double sampleRate, int seed)
        : random (seed), scale (std::sqrt (sampleRate / 48000.0))
    {
        const double w0 = twoPi * centreHz / sampleRate;
        const double alpha = std::sin (w0) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2.0 * std::cos (w0) / a0;
        a2 = (1.0 - alpha) / a0;
    }

    // Transposed direct form II: s1 and s2 carry the state between calls, so samples must be drawn
    // in order.
    double next()
    {
        const double x = scale * (2.0 * random.nextDouble() - 1.0);
        const double y = b0 * x + s1;
        s1 = -a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

private:
    juce::Random random;
    double scale;
    double b0 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0, s1 = 0.0, s2 = 0.0;
};

// Half a cosine from 0 at x ≤ 0 to 1 at x ≥ 1, so envelopes start and end with zero slope.
double raisedRamp (double x) { return x >= 1.0 ? 1.0 : x <= 0.0 ? 0.0 : 0.5 - 0.5 * std::cos (x * 0.5 * twoPi); }

SweepVoice sing (const juce::String& name, const Recipe& recipe, double sampleRate)
{
    SweepVoice voice;
    voice.name = name;
    voice.sampleRate = sampleRate;
    const auto numSamples = (int64_t) std::llround (recipe.seconds * sampleRate);
    std::vector<double> out ((size_t) numSamples, 0.0);

    juce::Random fryRandom (recipe.seed * 101 + 1);
    BandNoise aspiration (2500.0, 0.7, sampleRate, recipe.seed * 101 + 2);
    // A one-pole step toward the note's pitch with a 30 ms time constant: at 48 kHz each sample
    // covers 1 − e^(−1/1440), about 0.07%, of the remaining distance.
    const double glideCoefficient = 1.0 - std::exp (-1.0 / (glideSeconds * sampleRate));
    const double band = std::min (highestHarmonicHz, 0.45 * sampleRate);
    const double wobble = recipe.vibratoSemitones + recipe.driftSemitones;

    // phase, midi and the fry factors carry from note to note, so a legato note glides from where
    // its predecessor ended and no note starts with a phase jump; non-legato notes reset midi to
    // their own pitch.
    double phase = 0.0, midi = 60.0, cycleFactor = 1.0, cycleGain = 1.0;
    voice.lowestHz = 1.0e9;
    for (size_t k = 0; k < recipe.notes.size(); ++k)
    {
        const auto& note = recipe.notes[k];
        const auto first = std::clamp<int64_t> (std::llround (note.start * sampleRate), 0, numSamples);
        const auto last = std::clamp<int64_t> (std::llround (note.end * sampleRate), first, numSamples);
        voice.sung.push_back ({ first, last });
        if (! note.legato)
            midi = note.midi;
        const bool fry = recipe.frySeconds > 0.0 && ! note.legato;
        const double nominalHz = crv::midiToHz (note.midi);
        // fastestHz covers vibrato plus drift with 0.1 semitone of margin and fry's longest
        // cycleFactor, 0.55 + 0.9 = 1.45; lowestHz mirrors it with 0.55. Both widen the voice's
        // reported range, and fastestHz caps the harmonic count.
        const double fastestHz = nominalHz * std::pow (2.0, (wobble + 0.1) / 12.0) * (fry ? 1.45 : 1.0);
        voice.lowestHz = std::min (voice.lowestHz, nominalHz * std::pow (2.0, -(wobble + 0.1) / 12.0) * (fry ? 0.55 : 1.0));
        voice.highestHz = std::max (voice.highestHz, fastestHz);

        std::vector<double> amplitudes;
        for (int h = 1; h <= recipe.mostHarmonics && h * fastestHz < band; ++h)
            amplitudes.push_back (recipe.harmonicAmplitude (h, nominalHz));
        // Scaling the amplitudes to sum to one bounds the voiced sum by 1 for these non-negative
        // shapes, so level sets the note's peak.
        double sum = 0.0;
        for (const double a : amplitudes)
            sum += a;
        for (auto& a : amplitudes)
            a /= sum;

        for (auto i = first; i < last; ++i)
        {
            const double t = (double) i / sampleRate, since = t - note.start;
            midi += (note.midi - midi) * glideCoefficient;
            const double vibrato = recipe.vibratoSemitones
                                 * std::clamp ((since - vibratoDelaySeconds) / vibratoRampSeconds, 0.0, 1.0)
                                 * std::sin (twoPi * recipe.vibratoHz * since);
            // Adding k to the drift's phase keeps successive notes from drifting alike.
            const double drift = recipe.driftSemitones * std::sin (twoPi * driftHz * since + (double) k);
            const double hz = crv::midiToHz (midi + vibrato + drift) * cycleFactor;

            // The harmonics by the recurrence sin((h + 1) x) = 2 cos(x) sin(h x) - sin((h - 1) x).
            const double x = twoPi * phase, twiceCos = 2.0 * std::cos (x);
            // Seeding with sin 0 and sin x lets each further harmonic cost a multiply and a
            // subtraction instead of a sine.
            double previous = 0.0, current = std::sin (x), voiced = 0.0;
            for (const double a : amplitudes)
            {
                voiced += a * current;
                const double following = twiceCos * current - previous;
                previous = current;
                current = following;
            }
            // Breath is scaled by 0.6 + 0.4 cos x, between 0.2 and 1 over each period, so it
            // pulses with the voice.
            const double breath = recipe.aspiration > 0.0
                                    ? recipe.aspiration * aspiration.next() * (0.6 + 0.4 * std::cos (x))
                                    : 0.0;
            const double attack = note.attackSeconds > 0.0 ? raisedRamp (since / note.attackSeconds) : 1.0;
            // note.end − t reaches zero at the note's end, so the release fades to silence there;
            // a release of 0 ends at full level.
            const double release = note.releaseSeconds > 0.0 ? raisedRamp ((note.end - t) / note.releaseSeconds) : 1.0;
            out[(size_t) i] += note.level * attack * release * (cycleGain * voiced + breath);

            phase += hz / sampleRate;
            // At each period's end, during the first frySeconds of a note that does not glide in,
            // the next period's length factor (0.55 to 1.45) and gain (0.4 to 1) are drawn at
            // random; otherwise both return to 1.
            if (phase >= 1.0)
            {
                phase -= 1.0;
                const bool irregular = fry && since < recipe.frySeconds;
                cycleFactor = irregular ? 0.55 + 0.9 * fryRandom.nextDouble() : 1.0;
                cycleGain = irregular ? 0.4 + 0.6 * fryRandom.nextDouble() : 1.0;
            }
        }
    }

    for (size_t b = 0; b < recipe.bursts.size(); ++b)
    {
        const auto& burst = recipe.bursts[b];
        // Each burst seeds its own stream at seed·101 + 10 + b, apart from the room (+0), fry (+1)
        // and aspiration (+2) streams.
        BandNoise noise (burst.centreHz, burst.q, sampleRate, recipe.seed * 101 + 10 + (int) b);
        const auto first = std::clamp<int64_t> (std::llround (burst.start * sampleRate), 0, numSamples);
        const auto last = std::clamp<int64_t> (std::llround (burst.end * sampleRate), first, numSamples);
        voice.unvoiced.push_back ({ first, last });
        // The filter settles for 10 ms before the burst begins.
        for (auto i = std::max<int64_t> (0, first - (int64_t) (0.01 * sampleRate)); i < first; ++i)
            noise.next();
        for (auto i = first; i < last; ++i)
        {
            const double t = (double) i / sampleRate;
            const double envelope = raisedRamp ((t - burst.start) / burst.rampSeconds) * raisedRamp ((burst.end - t) / burst.rampSeconds);
            out[(size_t) i] += burst.level * envelope * noise.next();
        }
    }

    // Room noise is uniform within ±3e-4 and added after the notes and bursts, so gaps between
    // notes carry it too.
    juce::Random room (recipe.seed * 101);
    voice.audio.resize (out.size());
    for (size_t i = 0; i < out.size(); ++i)
        voice.audio[i] = (float) out[i] + roomNoiseAmplitude * (2.0f * room.nextFloat() - 1.0f);
    return voice;
}

/** A voice's sound: a source falling with the harmonic number shaped by three formants. */
std::function<double (int, double)> formantVoice (double tiltPower, double floor, double f1, double f2, double f3)
{
    // Harmonic 1 of 220 Hz with f1 = 700 lies 4 bandwidths off and gains 1/17, so with floor 0.3
    // and the other formants its weight is about 0.38.
    return [=] (int h, double hz)
    {
        const double f = h * hz;
        return std::pow ((double) h, -tiltPower)
             * (floor + resonance (f, f1, 120.0) + 0.7 * resonance (f, f2, 160.0) + 0.5 * resonance (f, f3, 240.0));
    };
}

std::function<double (int, double)> harmonicTable (std::vector<double> decibels)
{
    // One dB value per harmonic from the first; harmonics past the table get 0, and the
    // fundamental is not used.
    return [=] (int h, double) { return h <= (int) decibels.size() ? fromDb (decibels[(size_t) h - 1]) : 0.0; };
}

Recipe recipeFor (const juce::String& name)
{
    // An unknown name yields no notes and an empty harmonicAmplitude; makeSweepVoice checks the
    // name before calling sing.
    Recipe r;
    if (name == "bright")
    {
        // Two legato pairs: the moved notes meet sung neighbours.
        r.seconds = 2.2;
        // Each note reads start, end, midi, legato, attack, release, level; a legato note begins
        // exactly at its predecessor's end.
        r.notes = { { 0.15, 0.55, 55.0, false, 0.02, 0.0, 0.30 }, { 0.55, 0.95, 59.0, true, 0.0, 0.03, 0.28 },
                    { 1.15, 1.55, 62.0, false, 0.02, 0.0, 0.30 }, { 1.55, 2.0, 57.0, true, 0.0, 0.03, 0.26 } };
        r.harmonicAmplitude = formantVoice (0.7, 0.3, 700.0, 1150.0, 2700.0);
        r.mostHarmonics = 60;
        r.vibratoSemitones = 0.3;
        r.driftSemitones = 0.12;
        r.seed = 11;
    }
    else if (name == "ooh")
    {
        // Harmonics 1-4 at 61 / 26 / 46 / 16 dB.
        r.seconds = 2.2;
        r.notes = { { 0.15, 0.6, 57.0, false, 0.03, 0.03, 0.30 }, { 0.75, 1.2, 60.0, false, 0.03, 0.03, 0.30 },
                    { 1.35, 1.75, 64.0, false, 0.03, 0.0, 0.30 }, { 1.75, 2.05, 62.0, true, 0.0, 0.03, 0.28 } };
        r.harmonicAmplitude = harmonicTable ({ 0.0, -35.0, -15.0, -45.0 });
        r.mostHarmonics = 4;
        r.vibratoSemitones = 0.2;
        r.vibratoHz = 5.2;
        r.driftSemitones = 0.1;
        r.seed = 12;
    }
    else if (name == "soprano")
    {
        // 622 to 988 Hz, few harmonics.
        r.seconds = 2.1;
        r.notes = { { 0.12, 0.5, 75.0, false, 0.02, 0.03, 0.28 }, { 0.62, 1.0, 79.0, false, 0.02, 0.0, 0.28 },
                    { 1.0, 1.4, 83.0, true, 0.0, 0.03, 0.26 }, { 1.55, 1.95, 77.0, false, 0.02, 0.03, 0.28 } };
        r.harmonicAmplitude = harmonicTable ({ 0.0, -10.0, -18.0, -26.0 });
        r.mostHarmonics = 4;
        r.vibratoSemitones = 0.45;
        r.vibratoHz = 5.8;
        r.driftSemitones = 0.1;
        r.seed = 13;
    }
    else if (name == "low")
    {
        // 82 to 110 Hz, a weak second harmonic, 80 ms of irregular periods where a note starts.
        r.seconds = 2.3;
        r.notes = { { 0.15, 0.6, 40.0, false, 0.02, 0.03, 0.32 }, { 0.75, 1.2, 43.0, false, 0.02, 0.0, 0.32 },
                    { 1.2, 1.6, 45.0, true, 0.0, 0.03, 0.30 }, { 1.75, 2.15, 41.0, false, 0.02, 0.03, 0.32 } };
        const auto shape = formantVoice (1.0, 0.4, 500.0, 1000.0, 2500.0);
        // Harmonic 2 keeps a tenth, −20 dB, of the formant shape's amplitude.
        r.harmonicAmplitude = [shape] (int h, double hz) { return shape (h, hz) * (h == 2 ? 0.1 : 1.0); };
        r.mostHarmonics = 40;
        r.vibratoSemitones = 0.15;
        r.vibratoHz = 5.0;
        r.driftSemitones = 0.15;
        r.frySeconds = 0.08;
        r.seed = 14;
    }
    else if (name == "breathy")
    {
        // An "s" before three notes, breaths in the longer gaps and an "f" after the last breath.
        r.seconds = 2.6;
        r.notes = { { 0.17, 0.55, 57.0, false, 0.02, 0.03, 0.28 }, { 0.70, 1.05, 60.0, false, 0.02, 0.03, 0.28 },
                    { 1.42, 1.80, 62.0, false, 0.02, 0.03, 0.28 }, { 2.08, 2.45, 59.0, false, 0.02, 0.03, 0.28 } };
        // Bursts read start, end, centre Hz, q, level, ramp: narrow 6 kHz bursts with 10 ms ramps
        // end just before three notes, and broad low ones with 40 ms ramps fill two gaps.
        r.bursts = { { 0.09, 0.165, 6000.0, 1.5, 0.10, 0.01 }, { 0.625, 0.695, 6000.0, 1.5, 0.10, 0.01 },
                     { 1.12, 1.30, 1200.0, 0.6, 0.04, 0.04 }, { 1.345, 1.415, 6000.0, 1.5, 0.10, 0.01 },
                     { 1.86, 2.0, 1000.0, 0.6, 0.04, 0.04 }, { 2.01, 2.075, 3500.0, 0.8, 0.06, 0.01 } };
        r.harmonicAmplitude = formantVoice (1.3, 0.4, 650.0, 1100.0, 2600.0);
        r.mostHarmonics = 24;
        r.vibratoSemitones = 0.25;
        r.driftSemitones = 0.1;
        r.aspiration = 0.08;
        r.seed = 15;
    }
    else if (name == "edges")
    {
        // The first note sounds from the take's first sample, the last one to its last sample.
        r.seconds = 1.6;
        // Attack 0 on the first note, and release 0 on the last one, which ends at r.seconds, keep
        // the sound at full level at both ends of the take.
        r.notes = { { 0.0, 0.45, 60.0, false, 0.0, 0.03, 0.30 }, { 0.6, 1.05, 64.0, false, 0.02, 0.03, 0.30 },
                    { 1.2, 1.6, 62.0, false, 0.02, 0.0, 0.30 } };
        r.harmonicAmplitude = formantVoice (1.0, 0.5, 600.0, 1200.0, 2600.0);
        r.mostHarmonics = 12;
        r.vibratoSemitones = 0.25;
        r.driftSemitones = 0.1;
        r.seed = 16;
    }
    return r;
}
} // namespace

juce::StringArray sweepVoiceNames() { return { "bright", "ooh", "soprano", "low", "breathy", "edges" }; }

SweepVoice makeSweepVoice (const juce::String& name, double sampleRate)
{
    // An unknown name gives an empty take at the asked rate.
    if (! sweepVoiceNames().contains (name))
        return { name, sampleRate, {}, {}, {}, 0.0, 0.0 };
    return sing (name, recipeFor (name), sampleRate);
}
} // namespace crvbench
