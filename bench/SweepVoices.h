#pragma once

// The voices the render sweep edits: short sung takes of a few notes, synthesised by the bench itself so
// that every kind of voice the render must serve is there at every rate, with what was sung known.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace crvbench
{
/** A stretch of a take, in samples [from, to). */
struct SampleSpan
{
    int64_t from = 0, to = 0;
};

/** What one voice sang at one rate: its samples, where it sang, and where its consonants and breaths lie. */
struct SweepVoice
{
    juce::String name;
    double sampleRate = 48000.0;
    std::vector<float> audio;
    std::vector<SampleSpan> sung;     // each sung note, from its first to its last sounding sample
    std::vector<SampleSpan> unvoiced; // consonants and breaths
    double lowestHz = 0.0, highestHz = 0.0; // the range of the sung pitch, vibrato and irregular periods included
};

/** The names of the voices, in the order the sweep runs them:
    bright (a glottal voice with many strong harmonics), ooh (a near-sine vowel whose second harmonic is
    weak), soprano (high notes with few harmonics), low (low notes that start in irregular periods),
    breathy (aspirated notes with hissed consonants and breaths between them) and edges (a note from the
    take's first sample and one to its last). */
juce::StringArray sweepVoiceNames();

/** The named voice at the given rate; the same samples every time (fixed seeds). Empty audio for an
    unknown name. */
SweepVoice makeSweepVoice (const juce::String& name, double sampleRate);
} // namespace crvbench
