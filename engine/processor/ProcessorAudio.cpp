// The audio callback: the only code of the program that runs on the host's audio thread.
// It never waits: each spin lock is tried once per block, and it allocates and frees nothing
// (the references it lets go of are still held by the retire lists).
#include "engine/processor/CorvanteProcessor.h"

#include <cmath>

namespace
{
constexpr int64_t jumpToleranceSamples = 64;
constexpr int fadeLengthSamples = 256;
constexpr float fadeStep = 1.0f / static_cast<float> (fadeLengthSamples);
constexpr float bypassThreshold = 0.5f;
constexpr float meterDecayPerBlock = 0.85f;

float peakOf (const float* channel, int n) noexcept
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (channel, n);
    return std::max (-range.getStart(), range.getEnd());
}

/** Index j of a block of n samples at which a take position is reached, held within [lowest, n]. */
int blockIndexAt (int64_t offsetFromBlockStart, int lowest, int n) noexcept
{
    return static_cast<int> (std::clamp<int64_t> (offsetFromBlockStart, lowest, n));
}
} // namespace

/** Where the source is read for one output sample: integer index and fraction for interpolation. */
struct CorvanteProcessor::SourceReader
{
    const float* samples = nullptr;
    int64_t length = 0;

    float at (double position) const noexcept
    {
        const auto i = static_cast<int64_t> (position);
        const auto frac = static_cast<float> (position - static_cast<double> (i));
        const float a = samples[i];
        return (frac > 0.0f && i + 1 < length) ? a + frac * (samples[i + 1] - a) : a;
    }
};

/** The host's transport for one block: each value the host leaves out takes its default. */
struct CorvanteProcessor::BlockTransport
{
    bool playing = false;
    int64_t position = 0;
    double ppq = 0.0;
    double bpm = 120.0;
};

/** Where an audition block ends: the take sample the next block starts on, and the fade-in's count. */
struct CorvanteProcessor::AuditionEnd
{
    int64_t position = 0;
    int fadeCount = 0;
};

void CorvanteProcessor::refreshAudioReferences() noexcept
{
    // Copies only when the published pointer changed: a shared_ptr copy costs two atomic
    // read-modify-writes even when it leaves everything as it was.
    if (renderLock.tryEnter())
    {
        if (audioRendered != renderedAudio)
            audioRendered = renderedAudio;
        renderLock.exit();
    }
    if (takeLock.tryEnter())
    {
        if (audioTake != currentTake)
            audioTake = currentTake;
        if (audioTake != nullptr)
            audioTakeStart = audioTake->hostStartSample;
        takeLock.exit();
    }
}

void CorvanteProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0 || n == 0)
        return;

    if (getTotalNumInputChannels() == 1 && numChannels >= 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);

    float* left = buffer.getWritePointer (0);
    float* right = numChannels >= 2 ? buffer.getWritePointer (1) : nullptr;

    const BlockTransport transport = readTransport();

    // While a capture is armed or recording the block passes through untouched.
    if (captureArmed.load() || captureRecording.load())
    {
        captureBlock (transport, left, right, n);
        return;
    }

    refreshAudioReferences();
    const SourceReader source = sourceOnShow();
    // Host time maps to take time as the editor paints it (see HostToTake).
    const crv::HostToTake hostToTake (sampleRate, audioTake != nullptr ? audioTake->sampleRate : 0.0, audioTakeStart);

    const int64_t auditionStart = transport.playing ? -1 : previewPosition.load();
    if (transport.playing)
        previewPosition.store (-1); // an audition ends when the host starts

    if (auditionStart >= 0)
        playAudition (buffer, source, hostToTake, auditionStart);
    else if (transport.playing && bypassValue->load() <= bypassThreshold && source.samples != nullptr)
        playTake (source, hostToTake, transport.position, left, right, n);

    updateMeters (left, right, n);
}

CorvanteProcessor::BlockTransport CorvanteProcessor::readTransport() noexcept
{
    BlockTransport transport;
    if (auto* head = getPlayHead())
    {
        if (const auto info = head->getPosition())
        {
            transport.playing = info->getIsPlaying();
            transport.position = info->getTimeInSamples().orFallback (0);
            transport.ppq = info->getPpqPosition().orFallback (0.0);
            transport.bpm = info->getBpm().orFallback (120.0);
        }
    }
    hostPlaying.store (transport.playing);
    hostSamplePosition.store (transport.position);
    hostPpq.store (transport.ppq);
    hostBpm.store (transport.bpm);
    return transport;
}

void CorvanteProcessor::captureBlock (const BlockTransport& transport, const float* left, const float* right, int n) noexcept
{
    const bool playing = transport.playing;
    const int64_t position = transport.position;

    if (captureArmed.load() && playing && ! captureRecording.load())
    {
        captureRecording.store (true);
        captureStartSample = position;
        captureNextSample = position;
        captureBpm = transport.bpm;
        capturePpq = transport.ppq;
        captureSampleRate = sampleRate;
        captureLength.store (0);
        captureState.store (crv::CaptureState::capturing);
    }

    if (captureRecording.load())
    {
        bool stop = ! playing || ! captureArmed.load() || std::abs (position - captureNextSample) > jumpToleranceSamples;
        if (! stop)
        {
            auto i = captureLength.load();
            const auto capacity = static_cast<int64_t> (captureBuffer.size());
            const int fits = blockIndexAt (capacity - i, 0, n); // what still fits of this block
            float* storage = captureBuffer.data() + i;
            if (right != nullptr)
            {
                for (int j = 0; j < fits; ++j)
                    storage[j] = (left[j] + right[j]) * 0.5f;
            }
            else
            {
                std::copy (left, left + fits, storage);
            }
            i += fits;
            captureLength.store (i);
            captureNextSample = position + n;
            stop = i >= capacity;
        }
        if (stop)
        {
            // captureRecording is cleared last: once the message thread sees it false, this
            // thread is done with the buffer and captureFinished is already visible, so arming
            // again (which only happens while neither flag is set) first takes the finished
            // recording, and no late store of ours can undo that new arm. The timer reads the
            // start values after it has taken captureFinished; they are written before it.
            captureArmed.store (false);
            captureFinished.store (true);
            captureRecording.store (false);
        }
    }
}

CorvanteProcessor::SourceReader CorvanteProcessor::sourceOnShow() const noexcept
{
    // The render of the take on show, else the take's own recording. A render of another take (a
    // newer take published before its first render) is never played.
    SourceReader source;
    if (audioTake != nullptr)
    {
        if (audioRendered != nullptr && audioRendered->take == audioTake && ! audioRendered->samples.empty())
            source = { audioRendered->samples.data(), static_cast<int64_t> (audioRendered->samples.size()) };
        else if (! audioTake->audio.empty())
            source = { audioTake->audio.data(), static_cast<int64_t> (audioTake->audio.size()) };
    }
    return source;
}

void CorvanteProcessor::playAudition (juce::AudioBuffer<float>& buffer, SourceReader source,
                                      crv::HostToTake hostToTake, int64_t auditionStart) noexcept
{
    // The editor may start another audition while this block runs (position first, then the
    // fade counter); the block's own updates then give way to the editor's.
    int64_t expectedPosition = auditionStart;
    const int64_t len = source.length;
    if (source.samples == nullptr || auditionStart >= len)
    {
        previewPosition.compare_exchange_strong (expectedPosition, -1);
        buffer.clear();
        return;
    }

    const int n = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    float* left = buffer.getWritePointer (0);
    float* right = numChannels >= 2 ? buffer.getWritePointer (1) : nullptr;

    const int fadeStart = previewFadeCount.load();
    if (fadeStart == 0)
        previewFraction = 0.0; // a new audition starts on its exact sample
    const AuditionEnd end = hostToTake.isSampleForSample() && previewFraction == 0.0
                                ? auditionSampleForSample (source, auditionStart, fadeStart, left, right, n)
                                : auditionResampled (source, hostToTake, auditionStart, fadeStart, left, right, n);
    for (int c = 2; c < numChannels; ++c)
        buffer.clear (c, 0, n);
    if (previewPosition.compare_exchange_strong (expectedPosition, end.position < len ? end.position : -1))
    {
        int expectedFade = fadeStart;
        previewFadeCount.compare_exchange_strong (expectedFade, end.fadeCount);
    }
}

CorvanteProcessor::AuditionEnd CorvanteProcessor::auditionSampleForSample (SourceReader source, int64_t auditionStart,
                                                                           int fadeStart, float* left, float* right,
                                                                           int n) noexcept
{
    // One take sample per output sample: the fade-in, then the take at full gain (1 x sample), then
    // silence past its end; the same values as the resampling loop.
    const int64_t len = source.length;
    const float* from = source.samples + auditionStart;
    const int dataEnd = blockIndexAt (len - auditionStart, 0, n);
    const int fadeEnd = std::min (blockIndexAt (static_cast<int64_t> (fadeLengthSamples) - fadeStart, 0, n), dataEnd);
    for (int j = 0; j < fadeEnd; ++j)
        left[j] = std::min (static_cast<float> (fadeStart + j) * fadeStep, 1.0f) * from[j];
    std::copy (from + fadeEnd, from + dataEnd, left + fadeEnd);
    std::fill (left + dataEnd, left + n, 0.0f);
    if (right != nullptr)
        std::copy (left, left + n, right);
    return { auditionStart + n, fadeStart + n };
}

CorvanteProcessor::AuditionEnd CorvanteProcessor::auditionResampled (SourceReader source, crv::HostToTake hostToTake,
                                                                     int64_t auditionStart, int fadeStart, float* left,
                                                                     float* right, int n) noexcept
{
    const int64_t len = source.length;
    const double takeSamplesPerHostSample = hostToTake.takeSamplesPerHostSample();
    int fadeCount = fadeStart;
    double readPosition = static_cast<double> (auditionStart) + previewFraction;
    for (int j = 0; j < n; ++j)
    {
        const float gain = std::min (static_cast<float> (fadeCount) * fadeStep, 1.0f);
        ++fadeCount;
        const float v = readPosition < static_cast<double> (len) ? gain * source.at (readPosition) : 0.0f;
        left[j] = v;
        if (right != nullptr)
            right[j] = v;
        readPosition += takeSamplesPerHostSample;
    }
    // Converted only while inside the source: past its end the audition is over.
    const int64_t p = readPosition < static_cast<double> (len) ? static_cast<int64_t> (readPosition) : len;
    previewFraction = readPosition - static_cast<double> (p);
    return { p, fadeCount };
}

void CorvanteProcessor::playTake (SourceReader source, crv::HostToTake hostToTake, int64_t position,
                                  float* left, float* right, int n) noexcept
{
    if (hostToTake.isSampleForSample())
        playTakeSampleForSample (source, hostToTake, position, left, right, n);
    else
        playTakeResampled (source, hostToTake, position, left, right, n);
}

void CorvanteProcessor::playTakeSampleForSample (SourceReader source, crv::HostToTake hostToTake,
                                                 int64_t position, float* left, float* right, int n) noexcept
{
    // The span inside this block splits into the fade-in, the middle at full gain and the
    // fade-out; outside it the input passes. Only the edges need the per-sample gain.
    const int64_t len = source.length;
    const int64_t first = hostToTake.wholeTakeSampleAt (position); // take sample at j = 0
    const int spanBegin = blockIndexAt (-first, 0, n);
    const int spanEnd = blockIndexAt (len - first, spanBegin, n);
    const int fullBegin = std::min (blockIndexAt (fadeLengthSamples - first, spanBegin, n), spanEnd);
    const int fullEnd = std::min (blockIndexAt (len - fadeLengthSamples - first, fullBegin, n), spanEnd);
    const float* take = source.samples;

    const auto crossfade = [&] (int from, int to) noexcept {
        for (int j = from; j < to; ++j)
        {
            const int64_t l = first + j;
            const float e = std::min (static_cast<float> (l) * fadeStep, static_cast<float> (len - 1 - l) * fadeStep);
            const float g = std::min (e, 1.0f);
            const float in = right != nullptr ? (left[j] + right[j]) * 0.5f : left[j];
            const float v = g * take[l] + (1.0f - g) * in;
            left[j] = v;
            if (right != nullptr)
                right[j] = v;
        }
    };

    crossfade (spanBegin, fullBegin);
    // g = 1: 1 x take + 0 x input, written out so that every sample equals the blend above.
    // Formed only when the block reaches the middle: otherwise it would point outside the take.
    const float* middle = fullBegin < fullEnd ? take + (first + fullBegin) : take;
    const int middleLength = fullEnd - fullBegin;
    float* middleLeft = left + fullBegin;
    if (right != nullptr)
    {
        float* middleRight = right + fullBegin;
        for (int j = 0; j < middleLength; ++j)
        {
            const float v = middle[j] + 0.0f * ((middleLeft[j] + middleRight[j]) * 0.5f);
            middleLeft[j] = v;
            middleRight[j] = v;
        }
    }
    else
    {
        for (int j = 0; j < middleLength; ++j)
            middleLeft[j] = middle[j] + 0.0f * middleLeft[j];
    }
    crossfade (fullEnd, spanEnd);
}

void CorvanteProcessor::playTakeResampled (SourceReader source, crv::HostToTake hostToTake, int64_t position,
                                           float* left, float* right, int n) noexcept
{
    const int64_t len = source.length;
    const double last = static_cast<double> (len - 1);
    for (int j = 0; j < n; ++j)
    {
        const double l = hostToTake.takeSampleAt (position + j);
        if (l < 0.0 || l > last)
            continue;
        const float e = static_cast<float> (std::min (l, last - l)) * fadeStep;
        const float g = std::min (e, 1.0f);
        const float in = right != nullptr ? (left[j] + right[j]) * 0.5f : left[j];
        const float v = g * source.at (l) + (1.0f - g) * in;
        left[j] = v;
        if (right != nullptr)
            right[j] = v;
    }
}

void CorvanteProcessor::updateMeters (const float* left, const float* right, int n) noexcept
{
    // Meters measure the output the block leaves. The second meter follows channel 1 (or the
    // first meter for a mono buffer) in every mode, bypass and a stopped host included.
    const float level0 = std::max (peakOf (left, n), meterLevels[0].load() * meterDecayPerBlock);
    meterLevels[0].store (level0);
    const float peak1 = right != nullptr ? peakOf (right, n) : level0;
    meterLevels[1].store (std::max (peak1, meterLevels[1].load() * meterDecayPerBlock));
}
