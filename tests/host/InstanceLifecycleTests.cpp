// Many instances at once, as in a session with the plug-in on every vocal track: each has its
// own worker thread and timer, and all of them must start, run and stop cleanly side by side.
#include "BlockFeeder.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <vector>

namespace crvhost
{
namespace
{
constexpr int instanceCount = 30;

TEST (HostedInstances, ThirtyInstancesLiveProcessAndCloseSideBySide)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    for (int i = 0; i < instanceCount; ++i)
    {
        plugins.push_back (createPluginInstance (44100.0, 250));
        ASSERT_NE (plugins.back(), nullptr) << "instance " << i;
    }

    // Each one processes, and a parameter change reaches that instance only.
    for (int i = 0; i < instanceCount; ++i)
    {
        auto& plugin = *plugins[static_cast<size_t> (i)];
        plugin.getParameters()[0]->setValueNotifyingHost (static_cast<float> (i % 12) / 11.0f);
        BlockFeeder feeder (plugin);
        feeder.prepare (44100.0, 250);
        for (int block = 0; block < 4; ++block)
        {
            const auto outcome = feeder.process (250);
            EXPECT_TRUE (outcome.allFinite) << "instance " << i;
            EXPECT_EQ (outcome.largestDeviationFromInput, 0.0f) << "instance " << i;
        }
    }
    for (int i = 0; i < instanceCount; ++i)
        EXPECT_NEAR (plugins[static_cast<size_t> (i)]->getParameters()[0]->getValue(), static_cast<float> (i % 12) / 11.0f, 1.0e-4f)
            << "instance " << i;

    // Let every instance's 50 ms timer run a few times while all are alive (on Linux the plug-in
    // runs its own message thread until a host attaches a run loop through an editor).
    juce::Thread::sleep (200);

    // Closing in an order other than the opening one, some still prepared and some released.
    for (int i = 0; i < instanceCount; i += 2)
        plugins[static_cast<size_t> (i)]->releaseResources();
    for (int i = instanceCount; --i >= 0;)
        plugins[static_cast<size_t> ((i * 7) % instanceCount)].reset();
    for (auto& plugin : plugins)
        EXPECT_EQ (plugin, nullptr);
}

// With no other instance alive, closing one shuts the plug-in's own JUCE down (its message thread
// and shared objects) and the next one starts it again: state left behind by a previous instance
// shows up here.
TEST (HostedInstances, OpeningAndClosingAgainAndAgainLeavesTheNextInstanceWorking)
{
    for (int i = 0; i < 12; ++i)
    {
        auto plugin = createPluginInstance();
        ASSERT_NE (plugin, nullptr) << "round " << i;
        if (i % 3 == 0)
        {
            // Closed before it was ever prepared.
            continue;
        }
        BlockFeeder feeder (*plugin);
        feeder.prepare (48000.0, 512);
        EXPECT_EQ (feeder.process (512).largestDeviationFromInput, 0.0f) << "round " << i;
    }
}
} // namespace
} // namespace crvhost
