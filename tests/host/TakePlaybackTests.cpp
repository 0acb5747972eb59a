// A project that holds a take, as a host reloads it: the state names the take's FLAC file and its
// notes; the plug-in reads the file, analyses it in the background and renders the edited notes,
// and from then on the host hears the take over its span of the timeline, in place of the input.
// Everything the audio thread does meanwhile (picking up the take, then the render) must happen
// without a heap allocation or a free.
#include "FakePlayHead.h"
#include "HostAllocationCounter.h"
#include "HostedPlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace crvhost
{
namespace
{
constexpr double rateHz = 48000.0;
constexpr int blockSize = 512;
constexpr int takeLengthSamples = 96000; // two seconds
constexpr juce::int64 takeStartSample = 72000; // where the take sits on the host's timeline
constexpr juce::int64 passEndSample = takeStartSample + takeLengthSamples + 24000;
constexpr int edgeSamples = 256; // the crossfades at both ends of the span
constexpr double toneHz = 220.0; // A3, MIDI note 57
constexpr float octaveUpSemitones = 12.0f;
constexpr double waitForPlaybackSeconds = 60.0; // analysis and render run on 2 cores beside other tests

/** A sung-like tone: 220 Hz with falling harmonics and short fades, as a mono take. */
std::vector<float> makeTakeAudio()
{
    std::vector<float> audio (static_cast<size_t> (takeLengthSamples));
    for (int i = 0; i < takeLengthSamples; ++i)
    {
        double v = 0.0;
        for (int h = 1; h <= 5; ++h)
            v += std::sin (6.283185307179586 * toneHz * h * i / rateHz) / h;
        const double fade = std::min (1.0, std::min (i, takeLengthSamples - 1 - i) / 480.0);
        audio[static_cast<size_t> (i)] = static_cast<float> (0.2 * v * fade);
    }
    return audio;
}

bool writeFlac (const juce::File& file, const std::vector<float>& audio)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), rateHz, 1, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    const float* channels[] = { audio.data() };
    return writer->writeFromFloatArrays (channels, 1, static_cast<int> (audio.size()));
}

juce::MemoryBlock saveState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

/** The processor's own XML inside a host state (the VST3 component's part). */
std::unique_ptr<juce::XmlElement> processorStateInside (const juce::MemoryBlock& hostState)
{
    const auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    auto* component = hostXml != nullptr ? hostXml->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock componentState;
    if (component == nullptr || ! componentState.fromBase64Encoding (component->getAllSubText()))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (componentState.getData(), static_cast<int> (componentState.getSize()));
}

/** A host state whose component part is this processor XML. */
juce::MemoryBlock hostStateFor (const juce::XmlElement& processorXml)
{
    juce::MemoryBlock componentState;
    juce::AudioProcessor::copyXmlToBinary (processorXml, componentState);
    juce::XmlElement hostXml ("VST3PluginState");
    hostXml.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (hostXml, state);
    return state;
}

/** A project state: the plug-in's defaults plus the take file and one note over the whole take,
    moved up an octave. */
juce::MemoryBlock projectStateWithTake (juce::AudioPluginInstance& plugin, const juce::File& takeFile)
{
    auto xml = processorStateInside (saveState (plugin));
    if (xml == nullptr)
        return {};
    auto* take = xml->createNewChildElement ("TAKE");
    take->setAttribute ("file", takeFile.getFullPathName());
    take->setAttribute ("start", juce::String (takeStartSample));
    take->setAttribute ("sr", rateHz);
    take->setAttribute ("bpm", 120.0);
    take->setAttribute ("ppq", 3.0);
    auto* note = xml->createNewChildElement ("NOTES")->createNewChildElement ("N");
    note->setAttribute ("s", 4800);
    note->setAttribute ("e", takeLengthSamples - 4800);
    note->setAttribute ("c", 57.0);
    note->setAttribute ("sh", static_cast<double> (octaveUpSemitones));
    note->setAttribute ("tu", 0.0);
    note->setAttribute ("vi", 1.0);
    note->setAttribute ("fo", 0.0);
    note->setAttribute ("ga", 0.0);
    note->setAttribute ("ti", 0.0);
    return hostStateFor (*xml);
}

/** What the host heard over one pass of the timeline from 0 to passEndSample, with silent input. */
struct Pass
{
    float loudestOutsideSpan = 0.0f;
    double takeEnergy = 0.0, differenceEnergy = 0.0, outputEnergy = 0.0; // inside the span, edges left out
    bool allFinite = true;
    int64_t allocations = 0, frees = 0;

    /** Something of the take sounds inside the span. An octave-up render keeps the voice's
        spectral envelope, so it carries well under the recording's energy: the bar is low. */
    bool takeHeard() const { return outputEnergy > 0.05 * takeEnergy; }
    /** The output inside the span differs from the take's own recording: the render is playing
        (the recording itself plays sample for sample, with no difference at all). */
    bool renderHeard() const { return takeHeard() && differenceEnergy > 0.5 * takeEnergy; }
};

class TimelinePlayer
{
public:
    TimelinePlayer (juce::AudioPluginInstance& p, const std::vector<float>& take) : plugin (p), takeAudio (take)
    {
        plugin.setPlayHead (&playHead);
        plugin.prepareToPlay (rateHz, blockSize);
        buffer.clear();
        plugin.processBlock (buffer, midi); // the first call after prepareToPlay may set things up
    }

    ~TimelinePlayer() { plugin.setPlayHead (nullptr); }

    Pass playPass()
    {
        Pass pass;
        playHead.samplePosition = 0;
        while (playHead.samplePosition < passEndSample)
        {
            buffer.clear();
            {
                const AllocationCounter counter;
                plugin.processBlock (buffer, midi);
                pass.allocations += counter.allocations();
                pass.frees += counter.frees();
            }
            for (int j = 0; j < blockSize; ++j)
            {
                const auto l = playHead.samplePosition + j - takeStartSample;
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                {
                    const float out = buffer.getSample (c, j);
                    const double wide = out;
                    pass.allFinite = pass.allFinite && std::isfinite (out);
                    if (l < 0 || l >= takeLengthSamples)
                        pass.loudestOutsideSpan = std::max (pass.loudestOutsideSpan, std::abs (out));
                    else if (l >= edgeSamples && l < takeLengthSamples - edgeSamples)
                    {
                        const double original = takeAudio[static_cast<size_t> (l)];
                        pass.takeEnergy += original * original;
                        pass.outputEnergy += wide * wide;
                        pass.differenceEnergy += (wide - original) * (wide - original);
                    }
                }
            }
            playHead.advance (blockSize);
        }
        return pass;
    }

    /** Plays passes until the render is heard or the wait is over; every pass is checked. */
    Pass playUntilRenderHeard (int64_t& allocations, int64_t& frees)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + waitForPlaybackSeconds * 1000.0;
        for (;;)
        {
            const auto pass = playPass();
            allocations += pass.allocations;
            frees += pass.frees;
            EXPECT_TRUE (pass.allFinite);
            EXPECT_EQ (pass.loudestOutsideSpan, 0.0f) << "the take must stay inside its span";
            if (pass.renderHeard() || juce::Time::getMillisecondCounterHiRes() > deadline)
                return pass;
            juce::Thread::sleep (20);
        }
    }

private:
    juce::AudioPluginInstance& plugin;
    const std::vector<float>& takeAudio;
    FakePlayHead playHead { true, rateHz };
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};

class HostedTakePlayback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        takeFile = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("host-test-take.flac");
        ASSERT_TRUE (writeFlac (takeFile, takeAudio)) << takeFile.getFullPathName();
    }

    void TearDown() override { takeFile.deleteFile(); }

    std::vector<float> takeAudio = makeTakeAudio();
    juce::File takeFile;
};

TEST_F (HostedTakePlayback, ARestoredTakeIsHeardRenderedOverItsSpanWithoutAllocating)
{
    auto plugin = createPluginInstance (rateHz, blockSize);
    ASSERT_NE (plugin, nullptr);
    const auto project = projectStateWithTake (*plugin, takeFile);
    ASSERT_FALSE (project.isEmpty());
    plugin->setStateInformation (project.getData(), static_cast<int> (project.getSize()));

    TimelinePlayer player (*plugin, takeAudio);
    int64_t allocations = 0, frees = 0;
    const auto pass = player.playUntilRenderHeard (allocations, frees);
    EXPECT_TRUE (pass.renderHeard()) << "output energy " << pass.outputEnergy << ", difference from the recording "
                                     << pass.differenceEnergy << ", recording " << pass.takeEnergy;

    // Playing on with the render in place.
    for (int i = 0; i < 3; ++i)
    {
        const auto more = player.playPass();
        EXPECT_TRUE (more.renderHeard());
        EXPECT_EQ (more.loudestOutsideSpan, 0.0f);
        allocations += more.allocations;
        frees += more.frees;
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0) << "the audio thread must never release a take or a render";

    // Bypassed, the host hears its own (silent) input over the span too.
    plugin->getBypassParameter()->setValueNotifyingHost (1.0f);
    const auto bypassed = player.playPass();
    EXPECT_EQ (bypassed.outputEnergy, 0.0);
    EXPECT_EQ (bypassed.allocations, 0);
    EXPECT_EQ (bypassed.frees, 0);
}

TEST_F (HostedTakePlayback, AProjectWithATakeComesBackInASecondInstanceAndSavesTheSameBytes)
{
    auto original = createPluginInstance (rateHz, blockSize);
    ASSERT_NE (original, nullptr);
    const auto project = projectStateWithTake (*original, takeFile);
    original->setStateInformation (project.getData(), static_cast<int> (project.getSize()));
    {
        TimelinePlayer player (*original, takeAudio);
        int64_t allocations = 0, frees = 0;
        ASSERT_TRUE (player.playUntilRenderHeard (allocations, frees).renderHeard());
    }

    // The take is in place: the saved state names its file and keeps the edited note.
    const auto saved = saveState (*original);
    const auto xml = processorStateInside (saved);
    ASSERT_NE (xml, nullptr);
    auto* take = xml->getChildByName ("TAKE");
    ASSERT_NE (take, nullptr);
    EXPECT_EQ (take->getStringAttribute ("file"), takeFile.getFullPathName());
    EXPECT_EQ (take->getStringAttribute ("start"), juce::String (takeStartSample));
    auto* notes = xml->getChildByName ("NOTES");
    ASSERT_NE (notes, nullptr);
    ASSERT_EQ (notes->getNumChildElements(), 1);
    EXPECT_EQ (notes->getChildElement (0)->getDoubleAttribute ("sh"), static_cast<double> (octaveUpSemitones));

    auto restored = createPluginInstance (rateHz, blockSize);
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    {
        TimelinePlayer player (*restored, takeAudio);
        int64_t allocations = 0, frees = 0;
        EXPECT_TRUE (player.playUntilRenderHeard (allocations, frees).renderHeard());
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (frees, 0);
    }
    EXPECT_EQ (saveState (*restored), saved);
}
} // namespace
} // namespace crvhost
