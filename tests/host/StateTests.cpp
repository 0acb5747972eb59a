// The state a host saves with its project and gives back when it loads it.
#include "HostedPlugin.h"

#include <gtest/gtest.h>

namespace crvhost
{
namespace
{
/** One parameter as the host changes it, and what must come back. */
struct ParameterChange
{
    int index;
    const char* id;
    float normalised;
    double plainValue;
    const char* text; // null: not checked
};

// Values away from the defaults and from the ends of each range.
const ParameterChange changes[] = {
    { 0, "root", 3.0f / 11.0f, 3.0, "D#" },
    { 1, "scale", 5.0f / 7.0f, 5.0, "Frigio" },
    { 2, "glide", 87.3f / 200.0f, 87.3, "87 ms" },
    { 3, "bypass", 1.0f, 1.0, nullptr },
};

juce::MemoryBlock saveState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

/** The plug-in's own state inside the host's: the VST3 component's bytes that JUCE's host keeps
    as base64 in an "IComponent" element, opened as the processor's XML. */
std::unique_ptr<juce::XmlElement> processorStateInside (const juce::MemoryBlock& hostState)
{
    const auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    if (hostXml == nullptr)
        return nullptr;
    auto* component = hostXml->getChildByName ("IComponent");
    if (component == nullptr)
        return nullptr;
    juce::MemoryBlock componentState;
    if (! componentState.fromBase64Encoding (component->getAllSubText()))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (componentState.getData(), static_cast<int> (componentState.getSize()));
}

void changeParameters (juce::AudioPluginInstance& plugin)
{
    const auto& parameters = plugin.getParameters();
    for (const auto& change : changes)
    {
        auto* parameter = parameters[change.index];
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (change.normalised);
        parameter->endChangeGesture();
    }
}

void expectChangedParameters (juce::AudioPluginInstance& plugin)
{
    const auto& parameters = plugin.getParameters();
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.id);
        auto* parameter = parameters[change.index];
        EXPECT_NEAR (parameter->getValue(), change.normalised, 1.0e-4f);
        if (change.text != nullptr)
        {
            EXPECT_EQ (parameter->getCurrentValueAsText(), change.text);
        }
    }
}

TEST (HostedState, ChangedParametersAreSavedInThePlugInsOwnState)
{
    auto plugin = createPluginInstance();
    ASSERT_NE (plugin, nullptr);
    changeParameters (*plugin);

    const auto xml = processorStateInside (saveState (*plugin));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("CORVPARAMS"));
    EXPECT_NE (xml->getChildByName ("UI"), nullptr);
    // Without a take there is nothing to say about one.
    EXPECT_EQ (xml->getChildByName ("TAKE"), nullptr);
    EXPECT_EQ (xml->getChildByName ("NOTES"), nullptr);

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.id);
        auto* param = xml->getChildByAttribute ("id", change.id);
        ASSERT_NE (param, nullptr);
        EXPECT_NEAR (param->getDoubleAttribute ("value"), change.plainValue, 1.0e-3);
    }
}

TEST (HostedState, ASecondInstanceRestoresTheParametersAndSavesTheSameBytes)
{
    auto original = createPluginInstance();
    ASSERT_NE (original, nullptr);
    auto untouched = createPluginInstance();
    ASSERT_NE (untouched, nullptr);
    const auto defaultState = saveState (*untouched);

    changeParameters (*original);
    expectChangedParameters (*original);
    const auto saved = saveState (*original);
    ASSERT_NE (saved, defaultState) << "the changes should show in the saved state";

    // The state goes into an instance that has never seen the changes, the way a host loads a project.
    untouched.reset();
    auto restored = createPluginInstance();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    expectChangedParameters (*restored);

    const auto savedAgain = saveState (*restored);
    EXPECT_EQ (savedAgain, saved);
    // Saving twice in a row gives the same bytes too.
    EXPECT_EQ (saveState (*restored), savedAgain);
}

TEST (HostedState, RestoringWhileProcessingKeepsTheStateAndTheAudioIntact)
{
    auto original = createPluginInstance();
    ASSERT_NE (original, nullptr);
    changeParameters (*original);
    const auto saved = saveState (*original);

    // Hosts also restore into an instance that is prepared and has processed audio.
    auto restored = createPluginInstance();
    ASSERT_NE (restored, nullptr);
    restored->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    buffer.clear();
    restored->processBlock (buffer, midi);

    restored->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    expectChangedParameters (*restored);
    for (int block = 0; block < 8; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < 256; ++j)
                buffer.setSample (c, j, 0.25f);
        restored->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < 256; ++j)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, j)));
    }
    EXPECT_EQ (saveState (*restored), saved);
}

/** A host state whose VST3 component part holds these bytes, so that they reach the plug-in. */
juce::MemoryBlock hostStateAround (const juce::MemoryBlock& componentState)
{
    juce::XmlElement hostXml ("VST3PluginState");
    hostXml.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (hostXml, state);
    return state;
}

juce::MemoryBlock processorState (const juce::XmlElement& xml)
{
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (xml, state);
    return state;
}

TEST (HostedState, DamagedStatesChangeNothing)
{
    auto plugin = createPluginInstance();
    ASSERT_NE (plugin, nullptr);
    changeParameters (*plugin);
    const auto before = saveState (*plugin);
    const auto xml = processorStateInside (before);
    ASSERT_NE (xml, nullptr);

    juce::XmlElement foreignRoot (*xml);
    foreignRoot.setTagName ("OTHERPARAMS");
    const auto whole = processorState (*xml);
    const juce::String text ("this is not a state");

    // What a host might hand over from a damaged or foreign project.
    const struct
    {
        const char* name;
        juce::MemoryBlock componentState;
    } cases[] = {
        { "text", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()) },
        { "only the first 8 bytes", juce::MemoryBlock (whole.getData(), 8) },
        { "cut in the middle of its XML", juce::MemoryBlock (whole.getData(), whole.getSize() / 2) },
        { "another root element", processorState (foreignRoot) },
        { "empty", juce::MemoryBlock() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto damaged = hostStateAround (c.componentState);
        plugin->setStateInformation (damaged.getData(), static_cast<int> (damaged.getSize()));
        expectChangedParameters (*plugin);
        EXPECT_EQ (saveState (*plugin), before);
    }

    // The same road with sound bytes does reach the plug-in: a state with another root takes.
    juce::XmlElement otherRoot (*xml);
    auto* root = otherRoot.getChildByAttribute ("id", "root");
    ASSERT_NE (root, nullptr);
    root->setAttribute ("value", 9);
    const auto sound = hostStateAround (processorState (otherRoot));
    plugin->setStateInformation (sound.getData(), static_cast<int> (sound.getSize()));
    EXPECT_EQ (plugin->getParameters()[0]->getCurrentValueAsText(), "A");
}
} // namespace
} // namespace crvhost
