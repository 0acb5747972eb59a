#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace crv
{
/** One pitch period of a take: the renderer centres a grain on `position`. */
struct PitchMark
{
    int64_t position = 0;
    float period = 0.0f; // samples; the fixed 5 ms spacing in unvoiced stretches
    bool voiced = false;
};

/** One captured take. Always held by std::shared_ptr and made with std::make_shared;
    once published to other threads it is never changed again. */
struct Take
{
    double sampleRate = 48000.0;
    std::vector<float> audio;      // mono samples
    int64_t hostStartSample = 0;   // host position of audio[0]
    double bpm = 120.0;            // host tempo when the recording started
    double ppq = 0.0;              // host quarter-note position when the recording started
    std::vector<float> pitch;      // per frame, MIDI note number, -1 unvoiced
    std::vector<float> rms;        // per frame
    std::vector<PitchMark> marks;  // increasing position
    float maxRms = 0.0001f;        // largest rms, at least 0.0001
    juce::String filePath;         // take file (FLAC, or WAV where FLAC cannot carry the rate); empty until saved
};
} // namespace crv
