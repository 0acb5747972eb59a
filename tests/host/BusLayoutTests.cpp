// The bus layouts a host may offer, asked the way a host asks: through the VST3 bus arrangements.
#include "BlockFeeder.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

namespace crvhost
{
namespace
{
struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet input, output;
    bool supported;
};

TEST (HostedBusLayouts, MonoAndStereoPairsAndMonoToStereoAreTheOnlyLayoutsAccepted)
{
    using Set = juce::AudioChannelSet;
    const LayoutCase cases[] = {
        { "mono in, mono out", Set::mono(), Set::mono(), true },
        { "stereo in, stereo out", Set::stereo(), Set::stereo(), true },
        { "mono in, stereo out", Set::mono(), Set::stereo(), true },
        { "stereo in, mono out", Set::stereo(), Set::mono(), false },
        { "5.1 in, 5.1 out", Set::create5point1(), Set::create5point1(), false },
        { "stereo in, 5.1 out", Set::stereo(), Set::create5point1(), false },
        { "mono in, 5.1 out", Set::mono(), Set::create5point1(), false },
    };

    auto plugin = createPluginInstance();
    ASSERT_NE (plugin, nullptr);
    const auto initialLayout = plugin->getBusesLayout();
    EXPECT_EQ (initialLayout, makeLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto layout = makeLayout (c.input, c.output);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.supported);

        // Applying the layout succeeds exactly when it is supported, and a refused one leaves
        // the previous layout in place.
        const auto before = plugin->getBusesLayout();
        EXPECT_EQ (plugin->setBusesLayout (layout), c.supported);
        EXPECT_EQ (plugin->getBusesLayout(), c.supported ? layout : before);
    }
}

// VST3 lets a host switch any bus off, and the plug-in must cope: switching the input off is
// accepted at the VST3 level, while the processor itself refuses to run without an input. JUCE's
// wrapper then keeps the processor's input bus on and feeds it silence. What the host must get
// back is silence, not the stale contents of its buffer.
TEST (HostedBusLayouts, AHostThatSwitchesTheInputOffGetsSilenceOut)
{
    using Set = juce::AudioChannelSet;
    auto plugin = createPluginInstance();
    ASSERT_NE (plugin, nullptr);

    for (const auto& channels : { Set::stereo(), Set::mono() })
    {
        SCOPED_TRACE (channels.getDescription());
        // The host switches the input off from a layout of matching buses (a VST3 host keeps
        // offering the bus's last arrangement for a bus that it switches off).
        ASSERT_TRUE (plugin->setBusesLayout (makeLayout (channels, channels)));
        ASSERT_TRUE (plugin->setBusesLayout (makeLayout (Set::disabled(), channels)));
        ASSERT_EQ (plugin->getTotalNumInputChannels(), 0);

        BlockFeeder feeder (*plugin);
        feeder.prepare (48000.0, 256);
        for (int block = 0; block < 4; ++block)
        {
            const auto outcome = feeder.process (256);
            EXPECT_TRUE (outcome.allFinite);
            EXPECT_EQ (outcome.largestDeviationFromInput, 0.0f) << "output should be silent, block " << block;
        }
        plugin->releaseResources();
    }
}
} // namespace
} // namespace crvhost
