// Audio through the hosted plug-in at the rates, block sizes and transports that hosts use.
// Without a take the processor passes its input through, whether the host plays or not, so the
// output must equal the input exactly: a wrong channel mapping, a stale or uncleared buffer, or a
// block processed twice shows up as a deviation.
#include "BlockFeeder.h"
#include "HostedPlugin.h"
#include "TransportCases.h"

#include <gtest/gtest.h>

namespace crvhost
{
namespace
{
/** Enough blocks to cover a tenth of a second, and never fewer than four. */
int blocksToFeed (double sampleRateHz, int blockSize)
{
    return juce::jmax (4, static_cast<int> (sampleRateHz * 0.1) / blockSize);
}

TEST (HostedProcessing, StereoPassesThroughUnchangedAtEveryRateBlockSizeAndTransport)
{
    auto plugin = createPluginInstance();
    ASSERT_NE (plugin, nullptr);
    BlockFeeder feeder (*plugin);

    for (const double rate : hostSampleRatesHz)
    {
        for (const int blockSize : hostBlockSizes)
        {
            feeder.prepare (rate, blockSize);
            for (const auto transport : hostTransports)
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (blockSize) + ", " + describe (transport));
                auto playHead = makePlayHead (transport, rate);
                plugin->setPlayHead (playHead.get());

                bool allFinite = true;
                float deviation = 0.0f;
                for (int block = blocksToFeed (rate, blockSize); --block >= 0;)
                {
                    const auto outcome = feeder.process (blockSize);
                    allFinite = allFinite && outcome.allFinite;
                    deviation = juce::jmax (deviation, outcome.largestDeviationFromInput);
                    if (playHead != nullptr)
                        playHead->advance (blockSize);
                }
                plugin->setPlayHead (nullptr);
                EXPECT_TRUE (allFinite);
                EXPECT_EQ (deviation, 0.0f);
            }
        }
    }
}

TEST (HostedProcessing, BlocksShorterThanPreparedAndChangingInSizePassThrough)
{
    auto plugin = createPluginInstance();
    ASSERT_NE (plugin, nullptr);
    BlockFeeder feeder (*plugin);
    FakePlayHead playHead (true, 48000.0);
    plugin->setPlayHead (&playHead);

    // Hosts prepare for their largest block and then send whatever their callback gets.
    feeder.prepare (48000.0, 4096);
    for (int round = 0; round < 3; ++round)
    {
        for (const int blockSize : { 4096, 1, 250, 127, 512, 1, 4096, 333 })
        {
            SCOPED_TRACE ("block of " + juce::String (blockSize) + ", round " + juce::String (round));
            const auto outcome = feeder.process (blockSize);
            EXPECT_TRUE (outcome.allFinite);
            EXPECT_EQ (outcome.largestDeviationFromInput, 0.0f);
            playHead.advance (blockSize);
        }
    }
    plugin->setPlayHead (nullptr);
}

struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet input, output;
};

TEST (HostedProcessing, EverySupportedLayoutCarriesTheInputToEachOutputChannel)
{
    using Set = juce::AudioChannelSet;
    // Mono in, stereo out: the one input channel reaches both outputs.
    const LayoutCase cases[] = {
        { "mono in, mono out", Set::mono(), Set::mono() },
        { "stereo in, stereo out", Set::stereo(), Set::stereo() },
        { "mono in, stereo out", Set::mono(), Set::stereo() },
    };

    auto plugin = createPluginInstance();
    ASSERT_NE (plugin, nullptr);
    for (const auto& c : cases)
    {
        for (const auto transport : hostTransports)
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + describe (transport));
            plugin->releaseResources();
            ASSERT_TRUE (plugin->setBusesLayout (makeLayout (c.input, c.output)));
            auto playHead = makePlayHead (transport, 44100.0);
            plugin->setPlayHead (playHead.get());

            BlockFeeder feeder (*plugin);
            feeder.prepare (44100.0, 127);
            for (int block = 0; block < 40; ++block)
            {
                const auto outcome = feeder.process (127);
                EXPECT_TRUE (outcome.allFinite);
                EXPECT_EQ (outcome.largestDeviationFromInput, 0.0f) << "block " << block;
                if (playHead != nullptr)
                    playHead->advance (127);
            }
            plugin->setPlayHead (nullptr);
        }
    }
}
} // namespace
} // namespace crvhost
