#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <vector>

namespace crvtest
{
/** A transport the test sets field by field; it reports what a host's play head would. A value
    switched off with its `reports...` flag is left out of the position, as some hosts do. */
class SimulatedPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override;

    bool playing = false;
    int64_t timeInSamples = 0;
    double ppqPosition = 0.0;
    double bpm = 120.0;

    bool reportsPosition = true; // false: getPosition returns nothing at all
    bool reportsTime = true;
    bool reportsPpq = true;
    bool reportsBpm = true;
};

/** Drives an audio processor the way a host does: applies a bus layout, prepares it at a rate, hands
    it a play head and feeds it blocks in place. While the transport plays, every processed block
    moves the position on by its length. Block storage is sized up front, so feeding blocks of up to
    maxBlockSize samples allocates nothing (the real-time tests rely on that). */
class SimulatedHost
{
public:
    struct Setup
    {
        double sampleRate = 48000.0;
        int maxBlockSize = 512;
        int inputChannels = 2;  // 0, 1 or 2
        int outputChannels = 2; // 1 or 2
    };

    explicit SimulatedHost (juce::AudioProcessor& processorToDrive);
    SimulatedHost (juce::AudioProcessor& processorToDrive, Setup setup);
    ~SimulatedHost();

    SimulatedHost (const SimulatedHost&) = delete;
    SimulatedHost& operator= (const SimulatedHost&) = delete;

    SimulatedPlayHead& transport() noexcept { return playHead; }
    double sampleRate() const noexcept { return setup.sampleRate; }
    int numChannels() const noexcept { return block.getNumChannels(); }

    /** Starts the transport at a position in samples. */
    void play (int64_t fromSample);
    /** Stops the transport where it is. */
    void stop();
    /** Moves the position without changing the playing state. */
    void seek (int64_t toSample);

    /** Processes a block in place at the current position, then advances the position when playing. */
    void process (juce::AudioBuffer<float>& buffer);

    /** The host's own block: n samples, every sample of channel 0 set to left and of channel 1 to right. */
    juce::AudioBuffer<float>& processConstant (int n, float left, float right);
    /** The host's own block filled from sample vectors (right ignored for one channel, left copied when empty). */
    juce::AudioBuffer<float>& processSignal (const float* left, const float* right, int n);
    juce::AudioBuffer<float>& processSignal (const std::vector<float>& left, const std::vector<float>& right = {});
    /** A block of n zero samples. */
    juce::AudioBuffer<float>& processSilence (int n);

    /** The block that the last process... call left behind. */
    juce::AudioBuffer<float>& lastBlock() noexcept { return block; }

private:
    juce::AudioBuffer<float>& processOwnBlock();

    juce::AudioProcessor& processor;
    Setup setup;
    SimulatedPlayHead playHead;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
};
} // namespace crvtest
