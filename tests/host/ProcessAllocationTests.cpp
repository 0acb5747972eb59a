// No heap allocation on the audio thread, as the host sees it: every processBlock call after the
// first one following prepareToPlay is counted, host side and plug-in side together, and so is
// every free (a free on the audio thread is as unbounded in time as an allocation). JUCE's
// hosting side (VST3PluginInstance::processBlock) sizes its per-bus channel lists in its first call
// after prepareToPlay and allocates nothing afterwards, so the whole call can be counted; a count
// above zero is the plug-in's (JUCE 7.0.5's VST3 wrapper, unpatched, allocates once per call).
#include "BlockFeeder.h"
#include "FixedMemoryStream.h"
#include "HostAllocationCounter.h"
#include "HostedPlugin.h"
#include "TransportCases.h"

#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

namespace crvhost
{
namespace
{
constexpr int blocksPerCase = 24;

Steinberg::Vst::IComponent* componentOf (const juce::AudioPluginInstance& plugin)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    plugin.getExtensions (visitor);
    return visitor.component;
}

// The zero counts below mean something only if the counter sees allocations made inside the
// plug-in's own code, which it does only while the plug-in binds its allocator calls to this
// program's. Saving the state straight through the VST3 component, into a stream that never
// allocates, allocates in the plug-in alone.
TEST (HostedProcessAllocations, TheCounterSeesAllocationsMadeInsideThePlugIn)
{
    auto plugin = createPluginInstance();
    ASSERT_NE (plugin, nullptr);
    auto* component = componentOf (*plugin);
    ASSERT_NE (component, nullptr);

    FixedMemoryStream stream;
    const AllocationCounter counter;
    ASSERT_EQ (component->getState (&stream), Steinberg::kResultOk);
    EXPECT_GT (stream.bytesWritten(), 0u);
    EXPECT_GT (counter.allocations(), 0);
}

TEST (HostedProcessAllocations, NoProcessCallAfterTheFirstAllocatesAtAnyRateBlockSizeOrTransport)
{
    auto plugin = createPluginInstance();
    ASSERT_NE (plugin, nullptr);
    BlockFeeder feeder (*plugin);

    for (const double rate : hostSampleRatesHz)
    {
        for (const int blockSize : hostBlockSizes)
        {
            feeder.prepare (rate, blockSize);
            feeder.process (blockSize); // the first call may set things up
            for (const auto transport : hostTransports)
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (blockSize) + ", " + describe (transport));
                auto playHead = makePlayHead (transport, rate);
                plugin->setPlayHead (playHead.get());

                int64_t allocations = 0, frees = 0;
                for (int block = 0; block < blocksPerCase; ++block)
                {
                    const auto outcome = feeder.process (blockSize);
                    allocations += outcome.allocations;
                    frees += outcome.frees;
                    if (playHead != nullptr)
                        playHead->advance (blockSize);
                }
                plugin->setPlayHead (nullptr);
                EXPECT_EQ (allocations, 0);
                EXPECT_EQ (frees, 0);
            }
        }
    }
}

TEST (HostedProcessAllocations, AutomatingEveryParameterWhilePlayingAllocatesNothing)
{
    auto plugin = createPluginInstance();
    ASSERT_NE (plugin, nullptr);
    BlockFeeder feeder (*plugin);
    FakePlayHead playHead (true, 48000.0);
    plugin->setPlayHead (&playHead);
    feeder.prepare (48000.0, 512);
    feeder.process (512);

    // A host's automation lane: a new value for every parameter before each block, bypass
    // switching on and off among them.
    const auto& parameters = plugin->getParameters();
    int64_t allocations = 0, frees = 0;
    for (int block = 0; block < 64; ++block)
    {
        for (int i = 0; i < parameters.size(); ++i)
            parameters[i]->setValue (static_cast<float> ((block * (i + 3)) % 11) / 10.0f);
        const auto outcome = feeder.process (512);
        allocations += outcome.allocations;
        frees += outcome.frees;
        playHead.advance (512);
    }
    plugin->setPlayHead (nullptr);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
}
} // namespace
} // namespace crvhost
