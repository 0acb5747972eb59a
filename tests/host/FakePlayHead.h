#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace crvhost
{
/** A transport that the test drives: playing or stopped, with a sample position that advances by
    each processed block while playing, and the musical position that goes with it. */
class FakePlayHead final : public juce::AudioPlayHead
{
public:
    FakePlayHead (bool isPlaying, double rateHz) : playing (isPlaying), sampleRate (rateHz) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (samplePosition);
        info.setTimeInSeconds (static_cast<double> (samplePosition) / sampleRate);
        info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        info.setPpqPosition (static_cast<double> (samplePosition) / sampleRate * bpm / 60.0);
        return info;
    }

    void advance (int numSamples) noexcept
    {
        if (playing)
            samplePosition += numSamples;
    }

    bool playing;
    double sampleRate;
    double bpm = 97.0;
    juce::int64 samplePosition = 48000;
};
} // namespace crvhost
