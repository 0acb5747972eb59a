#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace crvtest
{
/** Listens to a processor as a host's wrapper does: counts its notices that the state changed
    outside the host parameters, and the notices that came from another thread than the message
    thread (a host's wrapper expects them there). */
class HostNotices final : public juce::AudioProcessorListener
{
public:
    explicit HostNotices (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostNotices() override { processor.removeListener (this); }
    HostNotices (const HostNotices&) = delete;
    HostNotices& operator= (const HostNotices&) = delete;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++stateChanges;
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++offMessageThread;
    }

    std::atomic<int> stateChanges { 0 };
    std::atomic<int> offMessageThread { 0 };

private:
    juce::AudioProcessor& processor;
};
} // namespace crvtest
