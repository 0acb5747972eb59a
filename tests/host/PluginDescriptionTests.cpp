// What a host learns from a scan of the bundle and from a fresh instance.
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace crvhost
{
namespace
{
TEST (HostedPluginDescription, TheBundleHoldsOneEffectByItsMaker)
{
    ASSERT_TRUE (pluginBundle().isDirectory()) << pluginBundle().getFullPathName();
    const auto types = scanPluginBundle();
    ASSERT_EQ (types.size(), 1);

    const auto& type = *types[0];
    EXPECT_EQ (type.pluginFormatName, "VST3");
    EXPECT_EQ (type.name, "CORVANTE PRO");
    EXPECT_EQ (type.manufacturerName, "VORKA");
    EXPECT_EQ (type.version, "1.0.0");
    EXPECT_FALSE (type.isInstrument);
    EXPECT_TRUE (type.category.contains ("Fx")) << type.category;
    EXPECT_EQ (type.numInputChannels, 2);
    EXPECT_EQ (type.numOutputChannels, 2);
}

struct ExpectedParameter
{
    const char* name;
    const char* defaultText;
    int numSteps;
};

TEST (HostedPluginDescription, AnInstanceShowsTheFourParametersInOrderWithTheirDefaults)
{
    auto plugin = createPluginInstance();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "CORVANTE PRO");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());

    // The choices reach the host as stepped parameters (12 roots, 8 scales); glide as a continuous one.
    const ExpectedParameter expected[] = {
        { "Tonalidad", "G", 12 },
        { "Escala", "Menor natural", 8 },
        { "Transición", "35 ms", juce::AudioProcessor::getDefaultNumParameterSteps() },
        { "Bypass", nullptr, 2 },
    };

    const auto& parameters = plugin->getParameters();
    ASSERT_EQ (parameters.size(), static_cast<int> (std::size (expected)));
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& want = expected[i];
        auto* parameter = parameters[i];
        SCOPED_TRACE (want.name);
        EXPECT_EQ (parameter->getName (64), juce::String (juce::CharPointer_UTF8 (want.name)));
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_EQ (parameter->getNumSteps(), want.numSteps);
        if (want.defaultText != nullptr)
        {
            EXPECT_EQ (parameter->getCurrentValueAsText(), want.defaultText);
        }
    }

    // The host's bypass is the plug-in's own "Bypass" parameter, off to begin with.
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, parameters[3]);
    EXPECT_EQ (bypass->getValue(), 0.0f);
}

TEST (HostedPluginDescription, ItReportsNoLatencyAndNoTailAtAnyRate)
{
    auto plugin = createPluginInstance();
    ASSERT_NE (plugin, nullptr);
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        plugin->prepareToPlay (rate, 512);
        EXPECT_EQ (plugin->getLatencySamples(), 0) << rate << " Hz";
        EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0) << rate << " Hz";
        plugin->releaseResources();
    }
}
// The plug-in's library shows a host its VST3 entry points and keeps everything else to itself: a
// host process that exports symbols of the same names (its own JUCE, its own BinaryData) would
// otherwise have the plug-in's calls bound to them.
TEST (HostedPluginDescription, TheLibraryExportsItsEntryPointsAndNothingOfItsInsides)
{
    void* library = dlopen (CORVANTE_VST3_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();

    for (const char* entryPoint : { "GetPluginFactory", "ModuleEntry", "ModuleExit" })
        EXPECT_NE (dlsym (library, entryPoint), nullptr) << entryPoint;

    const char* const insides[] = {
        "_Z18createPluginFilterv", // createPluginFilter()
        "_ZNK4juce6String9toRawUTF8Ev", // juce::String::toRawUTF8() const
        "_ZN4juce14MessageManager11getInstanceEv", // juce::MessageManager::getInstance()
        "_ZN10BinaryData16getNamedResourceEPKcRi", // BinaryData::getNamedResource (const char*, int&)
    };
    for (const char* symbol : insides)
        EXPECT_EQ (dlsym (library, symbol), nullptr) << symbol;

    dlclose (library);
}
} // namespace
} // namespace crvhost
