/*
 * Implements the simulated play head and host. The constructor applies the bus layout, sizes the
 * host block and MIDI buffer, prepares the processor and installs the play head; the destructor
 * detaches the play head and releases resources. Every process... call ends in process, which runs
 * processBlock first and only then, while playing, advances the sample position and, when bpm is
 * reported, the ppq position. The fill helpers reshape the block within storage sized at
 * construction before writing into it.
 */
#include "support/SimulatedHost.h"

#include <algorithm>

namespace crvtest
{
juce::Optional<juce::AudioPlayHead::PositionInfo> SimulatedPlayHead::getPosition() const
{
    // An empty optional when reportsPosition is off; otherwise isPlaying is always set and each
    // other field only when its flag is on.
    if (! reportsPosition)
        return {};
    PositionInfo info;
    info.setIsPlaying (playing);
    if (reportsTime)
        info.setTimeInSamples (timeInSamples);
    if (reportsPpq)
        info.setPpqPosition (ppqPosition);
    if (reportsBpm)
        info.setBpm (bpm);
    return info;
}

namespace
{
juce::AudioChannelSet channelSetFor (int channels)
{
    // 0 gives a disabled bus, 1 mono and any other count stereo.
    switch (channels)
    {
        case 0: return juce::AudioChannelSet::disabled();
        case 1: return juce::AudioChannelSet::mono();
        default: return juce::AudioChannelSet::stereo();
    }
}
} // namespace

// Delegates with the default Setup: 48 kHz, 512-sample blocks, stereo in and out.
SimulatedHost::SimulatedHost (juce::AudioProcessor& processorToDrive) : SimulatedHost (processorToDrive, Setup {}) {}

SimulatedHost::SimulatedHost (juce::AudioProcessor& processorToDrive, Setup hostSetup)
    : processor (processorToDrive), setup (hostSetup)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSetFor (setup.inputChannels));
    layout.outputBuses.add (channelSetFor (setup.outputChannels));
    processor.setBusesLayout (layout);

    // A host hands the processor as many channels as the wider side of its layout.
    const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    // Channel counts are read back from the processor after the layout is applied, e.g. one input
    // and two outputs give a two-channel block.
    block.setSize (channels, setup.maxBlockSize);
    midi.ensureSize (256);

    // Rate and block size are recorded before prepareToPlay, then the play head is handed over.
    processor.setRateAndBufferSizeDetails (setup.sampleRate, setup.maxBlockSize);
    processor.prepareToPlay (setup.sampleRate, setup.maxBlockSize);
    processor.setPlayHead (&playHead);
}

SimulatedHost::~SimulatedHost()
{
    // The play head is a member of this object, so it is detached before the host goes away.
    processor.setPlayHead (nullptr);
    processor.releaseResources();
}

void SimulatedHost::play (int64_t fromSample)
{
    playHead.playing = true;
    playHead.timeInSamples = fromSample;
}

void SimulatedHost::stop() { playHead.playing = false; }

void SimulatedHost::seek (int64_t toSample) { playHead.timeInSamples = toSample; }

void SimulatedHost::process (juce::AudioBuffer<float>& buffer)
{
    processor.processBlock (buffer, midi);
    if (playHead.playing)
    {
        // The position advances after processBlock, so the block sees its own start. Example: 512
        // samples at 48 kHz and 120 bpm add 512 / 48000 * 120 / 60 ≈ 0.0213 beats to ppq.
        playHead.timeInSamples += buffer.getNumSamples();
        if (playHead.reportsBpm)
            playHead.ppqPosition += buffer.getNumSamples() / setup.sampleRate * playHead.bpm / 60.0;
    }
}

juce::AudioBuffer<float>& SimulatedHost::processOwnBlock()
{
    process (block);
    return block;
}

juce::AudioBuffer<float>& SimulatedHost::processConstant (int n, float left, float right)
{
    jassert (n <= setup.maxBlockSize);
    // setSize keeps the allocation made in the constructor (avoidReallocating); an n above
    // maxBlockSize is caught only by the assert.
    block.setSize (block.getNumChannels(), n, false, false, true);
    for (int c = 0; c < block.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), c == 0 ? left : right, n);
    return processOwnBlock();
}

juce::AudioBuffer<float>& SimulatedHost::processSignal (const float* left, const float* right, int n)
{
    jassert (n <= setup.maxBlockSize);
    block.setSize (block.getNumChannels(), n, false, false, true);
    for (int c = 0; c < block.getNumChannels(); ++c)
        juce::FloatVectorOperations::copy (block.getWritePointer (c), (c == 1 && right != nullptr) ? right : left, n);
    return processOwnBlock();
}

juce::AudioBuffer<float>& SimulatedHost::processSignal (const std::vector<float>& left, const std::vector<float>& right)
{
    // The length comes from left, so a non-empty right must be at least as long.
    return processSignal (left.data(), right.empty() ? nullptr : right.data(), static_cast<int> (left.size()));
}

juce::AudioBuffer<float>& SimulatedHost::processSilence (int n) { return processConstant (n, 0.0f, 0.0f); }
} // namespace crvtest
