#include "engine/processor/CorvanteProcessor.h"

#include "engine/processor/CorvanteWorker.h"
#include "engine/platform/PlatformFolders.h"
#include "engine/state/TakeLength.h"

#include <new>

namespace
{
juce::StringArray noteNameChoices()
{
    juce::StringArray names;
    for (const char* name : crv::noteNames)
        names.add (name);
    return names;
}

juce::StringArray scaleNameChoices()
{
    juce::StringArray names;
    for (const auto& scale : crv::scaleTable)
        names.add (juce::String::fromUTF8 (scale.name));
    return names;
}
} // namespace

CorvanteProcessor::CorvanteProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "CORVPARAMS", createParameterLayout())
{
    // Kept from construction so that the audio thread never looks a parameter up by its id.
    bypassValue = parameters.getRawParameterValue ("bypass");
    glideValue = parameters.getRawParameterValue ("glide");

    publishSession(); // saves on other threads find a session from the start
    worker = std::make_unique<Worker> (*this);
    worker->startThread();
    startTimer (50);
}

CorvanteProcessor::~CorvanteProcessor()
{
    stopTimer();
    worker.reset();
}

juce::AudioProcessorValueTreeState::ParameterLayout CorvanteProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "root", 1 }, "Tonalidad",
                                                              noteNameChoices(), 7));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "scale", 1 }, "Escala",
                                                              scaleNameChoices(), 1));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "glide", 1 }, juce::String::fromUTF8 ("Transici\xc3\xb3n"),
        juce::NormalisableRange<float> (0.0f, 200.0f, 0.1f), 35.0f,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (glideValueToText)));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false));
    return layout;
}

juce::String CorvanteProcessor::glideValueToText (float value, int)
{
    // roundToInt sends halves to the even neighbour: 34.5 shows 34 ms and 35.5 shows 36 ms.
    return juce::String (juce::roundToInt (value)) + " ms";
}

const juce::String CorvanteProcessor::getName() const { return "CORVANTE PRO"; }

void CorvanteProcessor::prepareToPlay (double newSampleRate, int)
{
    // Hosts prepare with the audio stopped, on the message thread or one of their own; the lock
    // keeps this apart from an arming on the message thread.
    const juce::ScopedLock lock (captureStorageLock);
    sampleRate = newSampleRate;

    // A capture armed at the previous rate gets six minutes at this one (none outside the take
    // rates, where the recording is then refused), and stays armed. A running recording keeps the
    // storage it writes into, and a finished one waits for the timer to read it.
    if (! captureArmed.load() || captureRecording.load() || captureFinished.load())
        return;
    const auto capacity = static_cast<size_t> (crv::captureCapacitySamples (sampleRate));
    if (captureBuffer.size() == capacity)
        return;
    try
    {
        // The new storage is made before the old one goes, so that a failed allocation leaves the
        // capture as it was armed rather than without room.
        std::vector<float> storage (capacity, 0.0f);
        captureBuffer.swap (storage);
    }
    catch (const std::bad_alloc&)
    {
    }
}

void CorvanteProcessor::releaseResources() {}
double CorvanteProcessor::getTailLengthSeconds() const { return 0.0; }
bool CorvanteProcessor::acceptsMidi() const { return false; }
bool CorvanteProcessor::producesMidi() const { return false; }

juce::AudioProcessorParameter* CorvanteProcessor::getBypassParameter() const
{
    return parameters.getParameter ("bypass");
}

bool CorvanteProcessor::hasEditor() const { return true; }
int CorvanteProcessor::getNumPrograms() { return 1; }
int CorvanteProcessor::getCurrentProgram() { return 0; }
void CorvanteProcessor::setCurrentProgram (int) {}
const juce::String CorvanteProcessor::getProgramName (int) { return "CORVANTE PRO"; }
void CorvanteProcessor::changeProgramName (int, const juce::String&) {}

bool CorvanteProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.getMainOutputChannelSet();
    const auto input = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.getMainInputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return input == output || (input == juce::AudioChannelSet::mono() && output == juce::AudioChannelSet::stereo());
}

std::shared_ptr<crv::Take> CorvanteProcessor::getCurrentTake()
{
    const juce::SpinLock::ScopedLockType lock (takeLock);
    return currentTake;
}

std::shared_ptr<const crv::RenderedAudio> CorvanteProcessor::getRenderForTake (const std::shared_ptr<crv::Take>& take)
{
    std::shared_ptr<crv::RenderedAudio> render;
    {
        const juce::SpinLock::ScopedLockType lock (renderLock);
        render = renderedAudio;
    }
    if (take != nullptr && render != nullptr && render->take == take)
        return render;
    return nullptr;
}

void CorvanteProcessor::setParameterPlain (const juce::String& parameterId, float plainValue)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters.getParameter (parameterId));
    if (parameter == nullptr)
        return;
    const float legal = parameter->getNormalisableRange().snapToLegalValue (plainValue);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (legal));
    parameter->endChangeGesture();
}

juce::File CorvanteProcessor::dataFolder()
{
    const auto documents = crv::platform::userDocumentsFolder();
    const auto folder = documents.getChildFile ("QUENDAL").getChildFile ("CORVANTE PRO");
    folder.createDirectory();
    return folder;
}

juce::File CorvanteProcessor::ensureDataFolder()
{
    const auto folder = dataFolder();
    folder.createDirectory();
    return folder;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvanteProcessor();
}
