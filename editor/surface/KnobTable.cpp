/*
 * Converts between the 0..1 values of the note knobs and the Note fields they drive, and formats
 * each knob's text. Knobs 0 and 1 scale their field up from 0; knobs 3, 4 and 5 map -R..+R of
 * their field onto 0..1, so 0.5 is the neutral 0. Reading and writing share these ranges. Knob 2,
 * glide, reaches only the default case of each switch.
 */
#include "editor/surface/KnobTable.h"

#include "engine/model/NoteLimits.h"

namespace crvui
{
// Indexed by knob number, so entry 2 is the glide caption that the note functions skip.
const std::array<const char*, layout::knobCount> knobNames { "Afinar al centro", "Vibrato", "Transici\xc3\xb3n",
                                                     "Formante", "Volumen", "Tiempo" };

namespace
{
    // The knobs span the editing ranges of their fields: the bipolar ones around their neutral 0,
    // tune and vibrato from 0.
    constexpr float formantRangeSt = crv::noteLimits::largestFormantSt;
    constexpr float gainRangeDb = crv::noteLimits::knobGainRangeDb;
    constexpr float timeRangeMs = crv::noteLimits::largestTimeOffsetMs;
    constexpr float highestTune = crv::noteLimits::highestTune;
    constexpr float highestVibrato = crv::noteLimits::highestVibrato;

    /** "+" before clearly positive values; a negative number brings its own minus sign. */
    juce::String signedFixed (float x, float plusAbove, int decimals)
    {
        // Adding 0 turns a negative zero into a positive one, so that "-0.0" only appears for
        // values that really are slightly negative.
        return juce::String (x > plusAbove ? "+" : "") + juce::String (x + 0.0f, decimals);
    }
} // namespace

float knobValueFromNote (int k, const crv::Note& note) noexcept
{
    switch (k)
    {
        case 0: return note.tune / highestTune;
        case 1: return note.vibrato / highestVibrato;
        // With R the field's range: a field of -R reads 0, 0 reads 0.5 and +R reads 1.
        case 3: return (note.formant + formantRangeSt) / (2.0f * formantRangeSt);
        case 4: return (note.gainDb + gainRangeDb) / (2.0f * gainRangeDb);
        case 5: return (note.timeOffsetMs + timeRangeMs) / (2.0f * timeRangeMs);
        default: return 0.0f;
    }
}

// A pointer to member lets callers read or write the chosen field of any note.
float crv::Note::*noteFieldOfKnob (int k) noexcept
{
    switch (k)
    {
        case 0: return &crv::Note::tune;
        case 1: return &crv::Note::vibrato;
        case 3: return &crv::Note::formant;
        case 4: return &crv::Note::gainDb;
        case 5: return &crv::Note::timeOffsetMs;
        default: return nullptr;
    }
}

void writeKnobValueToNote (int k, float a, crv::Note& note) noexcept
{
    switch (k)
    {
        case 0: note.tune = highestTune * a; break;
        case 1: note.vibrato = highestVibrato * a; break;
        // Inverse of the read mapping: a = 0.75 gives 2R * 0.75 - R = 0.5R.
        case 3: note.formant = 2.0f * formantRangeSt * a - formantRangeSt; break;
        case 4: note.gainDb = 2.0f * gainRangeDb * a - gainRangeDb; break;
        case 5: note.timeOffsetMs = 2.0f * timeRangeMs * a - timeRangeMs; break;
        default: break;
    }
}

juce::String noteKnobText (int k, float v)
{
    switch (k)
    {
        // Shows the field itself in percent, so the knob value is scaled back by highestTune
        // first.
        case 0: return juce::String (juce::roundToInt (100.0f * highestTune * v)) + " %";
        case 1: return juce::String (juce::roundToInt (100.0f * highestVibrato * v)) + " %";
        // Plus appears only above 0.05, so 0.04 prints as an unsigned 0.0.
        case 3: return signedFixed (2.0f * formantRangeSt * v - formantRangeSt, 0.05f, 1) + " st";
        case 4: return signedFixed (2.0f * gainRangeDb * v - gainRangeDb, 0.05f, 1) + " dB";
        case 5:
        {
            const float x = 2.0f * timeRangeMs * v - timeRangeMs;
            // The plus waits for values that round to at least 1: 0.4 ms shows "0 ms", 0.6 ms "+1
            // ms".
            return juce::String (x > 0.5f ? "+" : "") + juce::String (juce::roundToInt (x)) + " ms";
        }
        default: return {};
    }
}

juce::String glideKnobText (float glideMs) { return juce::String (juce::roundToInt (glideMs)) + " ms"; }
} // namespace crvui
