// The audio callback driven by a simulated host: capture, playback with crossfades, audition,
// bypass, meters and the rules for renders, takes and host rates.
#include "engine/processor/CorvanteProcessor.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorHandOff.h"
#include "support/SimulatedHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
using crvtest::SimulatedHost;

/** One processor and the host that drives it. */
struct Rig
{
    // The host holds the processor it drives, so processor is declared first and is built before
    // the host's constructor receives it.
    explicit Rig (SimulatedHost::Setup setup = {}) : host (processor, setup) {}

    CorvanteProcessor processor;
    SimulatedHost host;
};

/** Samples that differ from one index to the next, so that an off-by-one read shows. */
std::vector<float> patternOf (int64_t length, float base, float depth = 0.25f)
{
    // Each value is base plus depth times sin(0.013 i), so neighbours differ and a read one sample
    // off gives a different number; values stay within base plus or minus depth.
    std::vector<float> samples (static_cast<size_t> (length));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = base + depth * std::sin (0.013f * static_cast<float> (i));
    return samples;
}

/** A linear ramp: linear interpolation between its samples is exact. */
std::vector<float> rampOf (int64_t length)
{
    // Sample i is i / length, so at a fractional take position x linear interpolation yields
    // exactly x / length, which lets rate tests predict output from the take position alone.
    std::vector<float> samples (static_cast<size_t> (length));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float> (i) / static_cast<float> (length);
    return samples;
}

/** What the host heard while it played from one host position to another with constant input. */
struct Heard
{
    // Host position of the first sample heard; leftAt and rightAt subtract it to index, so only
    // positions in [from, to) are valid.
    int64_t from = 0;
    std::vector<float> left, right;

    float leftAt (int64_t hostPosition) const { return left[static_cast<size_t> (hostPosition - from)]; }
    float rightAt (int64_t hostPosition) const { return right[static_cast<size_t> (hostPosition - from)]; }
};

// Starts the host at from and feeds blocks of constant input until to, the last one shortened: 0
// to 1100 in blocks of 512 gives 512, 512 and 76 samples.
Heard playThrough (Rig& rig, int64_t from, int64_t to, float inLeft, float inRight, int blockSize = 512)
{
    Heard heard;
    heard.from = from;
    rig.host.play (from);
    for (int64_t position = from; position < to; position += blockSize)
    {
        const int n = static_cast<int> (std::min<int64_t> (blockSize, to - position));
        auto& out = rig.host.processConstant (n, inLeft, inRight);
        for (int j = 0; j < n; ++j)
        {
            heard.left.push_back (out.getSample (0, j));
            // A mono output has no channel 1, so the right side repeats channel 0.
            heard.right.push_back (out.getSample (out.getNumChannels() > 1 ? 1 : 0, j));
        }
    }
    return heard;
}

void setBypass (CorvanteProcessor& processor, bool on)
{
    // Goes through the parameter tree with the normalised value, 1 for on and 0 for off.
    processor.parameters.getParameter ("bypass")->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

/** Capture tests run at the lowest take rate: arming then sizes the six-minute buffer at 8000 x 360 samples. */
const SimulatedHost::Setup captureSetup { 8000.0, 512, 2, 2 };

// Sets the audition's take position and resets its fade counter, so every audition the tests start
// fades in from zero; the tests read a previewPosition of -1 as no audition running.
void startAudition (CorvanteProcessor& processor, int64_t takeSample)
{
    processor.previewPosition.store (takeSample);
    processor.previewFadeCount = 0;
}
} // namespace

//==================================================================================================
// Transport and empty blocks

TEST (AudioCallbackTransport, StoresWhatTheHostReportsAndDefaultsTheRest)
{
    struct Case
    {
        const char* name;
        bool hasPlayHead, reportsPosition, reportsTime, reportsPpq, reportsBpm;
        bool playing;
        int64_t expectedPosition;
        double expectedPpq, expectedBpm;
        bool expectedPlaying;
    };
    // A missing tempo gives 120 BPM and a missing ppq gives 0; with no position or no play head at
    // all, the position is 0 and the host counts as stopped.
    const Case cases[] = {
        { "everything reported", true, true, true, true, true, true, 96000, 8.0, 90.0, true },
        { "tempo left out", true, true, true, true, false, true, 96000, 8.0, 120.0, true },
        { "only playing and time", true, true, true, false, false, true, 96000, 0.0, 120.0, true },
        { "no position at all", true, false, true, true, true, true, 0, 0.0, 120.0, false },
        { "no play head", false, true, true, true, true, true, 0, 0.0, 120.0, false },
    };
    for (const auto& c : cases)
    {
        Rig rig;
        auto& head = rig.host.transport();
        head.playing = c.playing;
        head.timeInSamples = 96000;
        head.ppqPosition = 8.0;
        head.bpm = 90.0;
        head.reportsPosition = c.reportsPosition;
        head.reportsTime = c.reportsTime;
        head.reportsPpq = c.reportsPpq;
        head.reportsBpm = c.reportsBpm;
        // With no play head the processor has nothing to ask, which the last case checks.
        if (! c.hasPlayHead)
            rig.processor.setPlayHead (nullptr);
        // Values that the block must overwrite.
        rig.processor.hostSamplePosition.store (-7);
        rig.processor.hostPpq.store (-7.0);
        rig.processor.hostBpm.store (-7.0);
        // Playing is seeded with the opposite of the expected value, so a block that left it alone
        // would fail.
        rig.processor.hostPlaying.store (! c.expectedPlaying);

        juce::AudioBuffer<float> block (2, 64);
        block.clear();
        juce::MidiBuffer midi;
        rig.processor.processBlock (block, midi);

        EXPECT_EQ (rig.processor.hostSamplePosition.load(), c.expectedPosition) << c.name;
        EXPECT_EQ (rig.processor.hostPpq.load(), c.expectedPpq) << c.name;
        EXPECT_EQ (rig.processor.hostBpm.load(), c.expectedBpm) << c.name;
        EXPECT_EQ (rig.processor.hostPlaying.load(), c.expectedPlaying) << c.name;
    }
}

TEST (AudioCallbackTransport, EmptyBlockLeavesEveryMemberAsItWas)
{
    struct Case
    {
        const char* name;
        int channels, samples;
    };
    // A block with no samples or no channels must return before touching transport, meters,
    // audition or capture state.
    const Case cases[] = { { "0 samples", 2, 0 }, { "0 channels", 0, 64 } };
    for (const auto& c : cases)
    {
        Rig rig (captureSetup);
        auto& p = rig.processor;
        crvtest::publishTake (p, crvtest::makeTake (patternOf (4096, 0.5f), 0, captureSetup.sampleRate));
        // Arms capture; the empty block must neither start recording nor change the armed state.
        p.toggleCapture();
        startAudition (p, 5);
        p.hostSamplePosition.store (123);
        p.hostPpq.store (1.5);
        p.hostBpm.store (100.0);
        p.meterLevels[0].store (0.3f);
        p.meterLevels[1].store (0.2f);
        // The host plays from 0, so a processed block would set hostPlaying and start recording;
        // neither happens.
        rig.host.play (0);

        juce::AudioBuffer<float> block (c.channels, c.samples);
        juce::MidiBuffer midi;
        p.processBlock (block, midi);

        EXPECT_FALSE (p.hostPlaying.load()) << c.name;
        EXPECT_EQ (p.hostSamplePosition.load(), 123) << c.name;
        EXPECT_EQ (p.hostPpq.load(), 1.5) << c.name;
        EXPECT_EQ (p.hostBpm.load(), 100.0) << c.name;
        EXPECT_EQ (p.meterLevels[0].load(), 0.3f) << c.name;
        EXPECT_EQ (p.meterLevels[1].load(), 0.2f) << c.name;
        EXPECT_EQ (p.previewPosition.load(), 5) << c.name;
        EXPECT_EQ (p.previewFadeCount.load(), 0) << c.name;
        EXPECT_FALSE (p.captureRecording.load()) << c.name;
        EXPECT_TRUE (p.captureArmed.load()) << c.name;
        EXPECT_EQ (p.captureState.load(), crv::CaptureState::armed) << c.name;
        // audioTake stays null although a take was published, so even the reference pick-up is
        // skipped.
        EXPECT_EQ (p.audioTake, nullptr) << c.name << ": references are not refreshed";
    }
}

//==================================================================================================
// Capture

TEST (AudioCallbackCapture, ArmedWhileStoppedPassesTheBlockAndPlaysNothing)
{
    // Armed with the host stopped, the input passes unchanged, meters keep their seeded levels and
    // the audition at take sample 10 does not advance.
    Rig rig (captureSetup);
    auto& p = rig.processor;
    // The take starts at host 1000 and has a constant 0.9 render, so outside a capture a playing
    // host at 1500 would hear that render instead of the input.
    const auto take = crvtest::makeTake (patternOf (4096, 0.5f), 1000, captureSetup.sampleRate);
    crvtest::publishTake (p, take);
    crvtest::publishRender (p, std::vector<float> (4096, 0.9f), take);
    p.meterLevels[0].store (0.3f);
    p.meterLevels[1].store (0.2f);
    p.toggleCapture();
    startAudition (p, 10);

    // seek moves the position without playing.
    rig.host.seek (1500);
    auto& out = rig.host.processConstant (256, 0.1f, -0.2f);
    EXPECT_EQ (out.getSample (0, 0), 0.1f);
    EXPECT_EQ (out.getSample (1, 255), -0.2f);
    EXPECT_EQ (p.meterLevels[0].load(), 0.3f);
    EXPECT_EQ (p.meterLevels[1].load(), 0.2f);
    EXPECT_EQ (p.previewPosition.load(), 10) << "no audition advances while armed";
    EXPECT_EQ (p.previewFadeCount.load(), 0);
    EXPECT_EQ (p.captureState.load(), crv::CaptureState::armed);
    EXPECT_FALSE (p.captureRecording.load());

    // The host plays over the take's span: the voice is recorded and passes unchanged.
    rig.host.play (1500);
    auto& recorded = rig.host.processConstant (256, 0.1f, -0.2f);
    EXPECT_EQ (recorded.getSample (0, 100), 0.1f);
    EXPECT_EQ (recorded.getSample (1, 100), -0.2f);
    EXPECT_EQ (p.captureState.load(), crv::CaptureState::capturing);
    EXPECT_EQ (p.audioTake, nullptr) << "the take is not picked up while a capture runs";
}

TEST (AudioCallbackCapture, StartStoresTheHostValuesAndRecordsTheMonoMix)
{
    struct Case
    {
        const char* name;
        int inputs, outputs;
        float expected; // recorded value of a block with left 0.6, right 0.2
    };
    // The recording is the mean of the channels: (0.6 + 0.2) / 2 = 0.4 in stereo, and a mono input
    // is copied to both channels before mixing, so (0.6 + 0.6) / 2 = 0.6.
    const Case cases[] = {
        { "stereo", 2, 2, 0.4f },
        { "mono", 1, 1, 0.6f },
        { "mono in, stereo out", 1, 2, 0.6f }, // the input reaches both channels first
    };
    for (const auto& c : cases)
    {
        // The rate stays at the capture setup's 8000 while inputs and outputs vary per case.
        Rig rig ({ captureSetup.sampleRate, 512, c.inputs, c.outputs });
        auto& p = rig.processor;
        p.toggleCapture();
        auto& head = rig.host.transport();
        head.ppqPosition = 16.0;
        head.bpm = 98.0;
        rig.host.play (7000);
        rig.host.processConstant (300, 0.6f, 0.2f);

        EXPECT_TRUE (p.captureRecording.load()) << c.name;
        EXPECT_EQ (p.captureState.load(), crv::CaptureState::capturing) << c.name;
        // Start is the host position of the first recorded block, and next is where the following
        // block must begin: 7000 + 300 = 7300.
        EXPECT_EQ (p.captureStartSample, 7000) << c.name;
        EXPECT_EQ (p.captureNextSample, 7300) << c.name;
        EXPECT_EQ (p.captureBpm, 98.0) << c.name;
        EXPECT_EQ (p.capturePpq, 16.0) << c.name;
        ASSERT_EQ (p.captureLength.load(), 300) << c.name;
        EXPECT_FLOAT_EQ (p.captureBuffer[0], c.expected) << c.name;
        EXPECT_FLOAT_EQ (p.captureBuffer[299], c.expected) << c.name;
        // Nothing is written past the recorded length.
        EXPECT_EQ (p.captureBuffer[300], 0.0f) << c.name;
    }
}

TEST (AudioCallbackCapture, PositionJumpOfMoreThan64SamplesEndsTheRecording)
{
    struct Case
    {
        int64_t jump;
        bool continues;
    };
    // After the first block the host is expected at 1256; a jump of up to 64 samples either way
    // keeps recording, while 65 or more ends it.
    const Case cases[] = { { 0, true }, { 64, true }, { -64, true }, { 65, false }, { -65, false }, { 4000, false } };
    for (const auto& c : cases)
    {
        Rig rig (captureSetup);
        auto& p = rig.processor;
        p.toggleCapture();
        // The first block records 256 samples from 1000, so the next block is expected at 1256.
        rig.host.play (1000);
        rig.host.processConstant (256, 0.5f, 0.5f);
        rig.host.seek (1256 + c.jump);
        rig.host.processConstant (256, 0.25f, 0.25f);

        EXPECT_EQ (p.captureRecording.load(), c.continues) << "jump " << c.jump;
        EXPECT_EQ (p.captureFinished.load(), ! c.continues) << "jump " << c.jump;
        EXPECT_EQ (p.captureArmed.load(), c.continues) << "jump " << c.jump;
        EXPECT_EQ (p.captureLength.load(), c.continues ? 512 : 256) << "jump " << c.jump;
        // When the recording ends, the jumped block itself is dropped, so sample 256 keeps its
        // zero and the length stays 256.
        EXPECT_EQ (p.captureBuffer[256], c.continues ? 0.25f : 0.0f) << "jump " << c.jump << ": that block is not recorded";
        EXPECT_EQ (p.captureState.load(), crv::CaptureState::capturing) << "jump " << c.jump << ": the timer changes it";
        if (c.continues)
        {
            // 1256 plus the jump, plus the 256 samples of the second block.
            EXPECT_EQ (p.captureNextSample, 1512 + c.jump) << "jump " << c.jump;
        }
    }
}

TEST (AudioCallbackCapture, RecordingEndsWhenTheHostStopsOrTheUserDisarms)
{
    struct Case
    {
        const char* name;
        bool stopHost;
    };
    for (const auto& c : { Case { "host stops", true }, Case { "user disarms", false } })
    {
        Rig rig (captureSetup);
        auto& p = rig.processor;
        p.toggleCapture();
        rig.host.play (0);
        rig.host.processConstant (512, 0.5f, 0.5f);
        // Stopping the host or disarming takes effect in the next block, which is not recorded;
        // the state stays capturing until the timer moves it on.
        if (c.stopHost)
            rig.host.stop();
        else
            p.toggleCapture();
        EXPECT_EQ (p.captureState.load(), crv::CaptureState::capturing) << c.name;
        rig.host.processConstant (512, 0.25f, 0.25f);

        EXPECT_FALSE (p.captureRecording.load()) << c.name;
        EXPECT_FALSE (p.captureArmed.load()) << c.name;
        EXPECT_TRUE (p.captureFinished.load()) << c.name;
        EXPECT_EQ (p.captureLength.load(), 512) << c.name;
        EXPECT_EQ (p.captureBuffer[512], 0.0f) << c.name;
    }
}

TEST (AudioCallbackCapture, FullBufferEndsTheRecordingInTheBlockThatFillsIt)
{
    struct Case
    {
        const char* name;
        size_t capacity;
        int64_t afterFirst;
        bool recordingAfterFirst;
        int64_t afterSecond;
    };
    // 612 samples of room: the first 512-sample block leaves 100, the second records those 100 and ends.
    const Case cases[] = { { "100 samples of room", 612, 512, true, 612 }, { "no room at all", 0, 0, false, 0 } };
    for (const auto& c : cases)
    {
        Rig rig (captureSetup);
        auto& p = rig.processor;
        p.toggleCapture();
        // Replaces the buffer that arming sized, so its capacity is what the case says.
        p.captureBuffer.assign (c.capacity, 0.0f);
        rig.host.play (2000);
        rig.host.processConstant (512, 0.5f, 0.5f);
        EXPECT_EQ (p.captureLength.load(), c.afterFirst) << c.name;
        EXPECT_EQ (p.captureRecording.load(), c.recordingAfterFirst) << c.name;
        // With no room, the first block ends the recording at once and records nothing.
        if (! c.recordingAfterFirst)
        {
            EXPECT_TRUE (p.captureFinished.load()) << c.name;
            continue;
        }
        rig.host.processConstant (512, 0.25f, 0.25f);
        EXPECT_EQ (p.captureLength.load(), c.afterSecond) << c.name;
        EXPECT_FALSE (p.captureRecording.load()) << c.name;
        EXPECT_TRUE (p.captureFinished.load()) << c.name;
        EXPECT_EQ (p.captureBuffer.back(), 0.25f) << c.name;
        // Although only 100 samples fit, the next expected position moves by the full 512, to 2000
        // + 1024.
        EXPECT_EQ (p.captureNextSample, 2000 + 1024) << c.name << ": moves on by the whole block";
    }
}

//==================================================================================================
// Playback

TEST (AudioCallbackPlayback, CrossfadesAtBothEdgesOfTheSpan)
{
    // Both edges of the span fade over 256 samples. The gain at offset l is min(1, l / 256, (len -
    // 1 - l) / 256), and the output is gain times the render plus (1 - gain) times the input, so l
    // = 128 and l = len - 129 both give 0.5.
    constexpr int64_t start = 10000, len = 2048;
    constexpr float in = 0.2f;
    struct Case
    {
        int64_t l;
        float gain;
    };
    const Case cases[] = {
        { 0, 0.0f },         { 1, 1.0f / 256.0f }, { 128, 0.5f },         { 255, 255.0f / 256.0f }, { 256, 1.0f },
        { 1000, 1.0f },      { len - 257, 1.0f },  { len - 256, 255.0f / 256.0f }, { len - 129, 0.5f },
        { len - 2, 1.0f / 256.0f }, { len - 1, 0.0f },
    };

    Rig rig;
    const auto take = crvtest::makeTake (patternOf (len, -0.4f), start);
    const auto rendered = patternOf (len, 0.5f);
    crvtest::publishTake (rig.processor, take);
    crvtest::publishRender (rig.processor, rendered, take);
    // Reference output with the default 512-sample blocks; every other block size must match it
    // exactly.
    const auto reference = playThrough (rig, start - 300, start + len + 300, in, in);

    // Block boundaries fall anywhere in the span: the result must not depend on them.
    for (int blockSize : { 512, 1, 37, 256, 300 })
    {
        // Sizes of 1, 37 and 300 put block edges inside both fades, at positions that 256 does not
        // divide.
        const auto heard = playThrough (rig, start - 300, start + len + 300, in, in, blockSize);
        for (const auto& c : cases)
        {
            const float expected = c.gain * rendered[static_cast<size_t> (c.l)] + (1.0f - c.gain) * in;
            EXPECT_NEAR (heard.leftAt (start + c.l), expected, 1e-6f) << "l = " << c.l << ", blocks of " << blockSize;
            EXPECT_NEAR (heard.rightAt (start + c.l), expected, 1e-6f) << "l = " << c.l << ", blocks of " << blockSize;
        }
        // With equal rates the full-gain part is the render itself, sample for sample.
        for (int64_t l = 256; l <= len - 257; ++l)
            ASSERT_EQ (heard.leftAt (start + l), rendered[static_cast<size_t> (l)]) << "l = " << l << ", blocks of " << blockSize;
        // start - 1 and start + len are the nearest positions outside the span, and they carry the
        // input untouched.
        for (int64_t outside : { start - 300, start - 1, start + len, start + len + 299 })
            EXPECT_EQ (heard.leftAt (outside), in) << "host position " << outside << ", blocks of " << blockSize;
        EXPECT_EQ (heard.left, reference.left) << "blocks of " << blockSize;
        EXPECT_EQ (heard.right, reference.right) << "blocks of " << blockSize;
    }
}

// Outside the span both input channels pass as they are; inside, the mono take replaces them, so
// left equals right even in the fades.
TEST (AudioCallbackPlayback, KeepsTheStereoImageOutsideTheSpanOnly)
{
    constexpr int64_t start = 5000, len = 3000;
    Rig rig;
    const auto take = crvtest::makeTake (patternOf (len, 0.3f), start);
    crvtest::publishTake (rig.processor, take);
    const auto heard = playThrough (rig, start - 1000, start + len + 1000, 0.6f, -0.2f);

    for (int64_t outside : { start - 1000, start - 1, start + len, start + len + 999 })
    {
        EXPECT_EQ (heard.leftAt (outside), 0.6f) << outside;
        EXPECT_EQ (heard.rightAt (outside), -0.2f) << outside;
    }
    for (int64_t l : { int64_t { 1 }, int64_t { 100 }, int64_t { 1500 }, len - 2 })
        EXPECT_EQ (heard.leftAt (start + l), heard.rightAt (start + l)) << "l = " << l;
    // The edges blend the take with the mono mix of the input, (0.6 - 0.2) / 2.
    EXPECT_FLOAT_EQ (heard.leftAt (start), 0.2f);
    // At l = 128 the gain is 0.5, giving half the take plus half the mono mix of 0.2.
    EXPECT_FLOAT_EQ (heard.leftAt (start + 128), 0.5f * take->audio[128] + 0.5f * 0.2f);
}

// A 512-sample span is shorter than two 256-sample fades, so the gain peaks at l = 255 and l = 256
// with 255 / 256; with silent input and a take of ones, that is the loudest sample.
TEST (AudioCallbackPlayback, ShortSpanNeverReachesFullGain)
{
    constexpr int64_t start = 0, len = 512;
    Rig rig;
    crvtest::publishTake (rig.processor, crvtest::makeTake (std::vector<float> (len, 1.0f), start));
    const auto heard = playThrough (rig, start, start + len, 0.0f, 0.0f);
    float loudest = 0.0f;
    for (float v : heard.left)
        loudest = std::max (loudest, v);
    EXPECT_NEAR (loudest, 255.0f / 256.0f, 1e-6f);
}

TEST (AudioCallbackPlayback, PlaysTheRecordingWhileThereIsNoRenderAndNothingWithoutATake)
{
    constexpr int64_t start = 1000, len = 2000;
    Rig rig;
    const auto silentHost = playThrough (rig, 0, 4000, 0.1f, 0.1f);
    for (float v : silentHost.left)
        ASSERT_EQ (v, 0.1f) << "no take: the input passes";

    const auto take = crvtest::makeTake (patternOf (len, 0.4f), start);
    crvtest::publishTake (rig.processor, take);
    const auto heard = playThrough (rig, 0, 4000, 0.1f, 0.1f);
    // With a take but no render, the recording itself plays; take sample 700 lies well past the
    // fade.
    EXPECT_EQ (heard.leftAt (start + 700), take->audio[700]);

    // An empty render of this take does not count as a source.
    crvtest::publishRender (rig.processor, std::vector<float>(), take);
    const auto again = playThrough (rig, 0, 4000, 0.1f, 0.1f);
    EXPECT_EQ (again.leftAt (start + 700), take->audio[700]);
}

// A render belongs to one take. Publishing a new take over the same range stops playback of the
// old render until the new take's own render arrives, and getRenderForTake reports only each
// take's own render.
TEST (AudioCallbackPlayback, NewTakeNeverPlaysThePreviousTakesRender)
{
    constexpr int64_t start = 20000, len = 4096;
    constexpr int64_t middle = start + len / 2;
    Rig rig;
    auto& p = rig.processor;
    const auto first = crvtest::makeTake (std::vector<float> (len, 0.1f), start);
    crvtest::publishTake (p, first);
    const auto firstRender = crvtest::publishRender (p, std::vector<float> (len, 0.7f), first);
    EXPECT_EQ (playThrough (rig, start, start + len, 0.0f, 0.0f).leftAt (middle), 0.7f);

    // A new take over the same time range arrives before its first render.
    const auto second = crvtest::makeTake (std::vector<float> (len, 0.3f), start);
    crvtest::publishTake (p, second);
    EXPECT_EQ (playThrough (rig, start, start + len, 0.0f, 0.0f).leftAt (middle), 0.3f)
        << "the new take plays its own recording, not the previous take's render";
    EXPECT_EQ (p.getRenderForTake (second), nullptr) << "nor is that render exported with it";
    EXPECT_EQ (p.getRenderForTake (first), firstRender);

    rig.host.stop();
    // Take sample 2048 is auditioned; sample 300 of the block lies past the 256-sample fade-in, so
    // it carries the full 0.3.
    startAudition (p, len / 2);
    EXPECT_EQ (rig.host.processConstant (512, 0.0f, 0.0f).getSample (0, 300), 0.3f) << "audition too";

    const auto secondRender = crvtest::publishRender (p, std::vector<float> (len, 0.5f), second);
    EXPECT_EQ (playThrough (rig, start, start + len, 0.0f, 0.0f).leftAt (middle), 0.5f);
    EXPECT_EQ (p.getRenderForTake (second), secondRender);
}

// The callback picks up newly published references only when its try for the lock succeeds, and
// keeps what it had otherwise.
TEST (AudioCallbackPlayback, FailedLockTryKeepsThePreviousReferences)
{
    constexpr int64_t len = 2048;
    Rig rig;
    auto& p = rig.processor;
    const auto take = crvtest::makeTake (std::vector<float> (len, 0.1f), 0);
    crvtest::publishTake (p, take);
    crvtest::publishRender (p, std::vector<float> (len, 0.6f), take);
    EXPECT_EQ (playThrough (rig, 0, 1024, 0.0f, 0.0f).leftAt (600), 0.6f);

    crvtest::publishRender (p, std::vector<float> (len, 0.8f), take);
    {
        // Holding renderLock here makes the callback's try fail, so the 0.6 render stays in use.
        const juce::SpinLock::ScopedLockType held (p.renderLock);
        EXPECT_EQ (playThrough (rig, 0, 1024, 0.0f, 0.0f).leftAt (600), 0.6f) << "renderLock busy: previous render";
    }
    EXPECT_EQ (playThrough (rig, 0, 1024, 0.0f, 0.0f).leftAt (600), 0.8f);

    p.clearTake();
    {
        // With takeLock held the old take stays, while the render reference is refreshed all the
        // same, to null, so the take's recording, 0.1, plays.
        const juce::SpinLock::ScopedLockType held (p.takeLock);
        const auto heard = playThrough (rig, 0, 1024, 0.0f, 0.0f);
        EXPECT_EQ (p.audioTake, take) << "takeLock busy: previous take";
        EXPECT_EQ (p.audioRendered, nullptr) << "the render was still refreshed";
        EXPECT_EQ (heard.leftAt (600), 0.1f) << "the take's recording plays meanwhile";
    }
    // Once the lock is free, the cleared take is picked up and the 0.25 input passes.
    EXPECT_EQ (playThrough (rig, 0, 1024, 0.25f, 0.25f).leftAt (600), 0.25f);
    EXPECT_EQ (p.audioTake, nullptr);
}

//==================================================================================================
// Host rate other than the take's rate

TEST (AudioCallbackRates, TakePlaysInPlaceAndInTuneAtAnotherHostRate)
{
    // A one-second ramp take that starts one second in must sound at the same host time and pitch
    // at any host rate.
    struct Case
    {
        double takeRate, hostRate;
    };
    const Case cases[] = { { 48000.0, 44100.0 }, { 44100.0, 48000.0 }, { 48000.0, 96000.0 } };
    for (const auto& c : cases)
    {
        Rig rig ({ c.hostRate, 512, 2, 2 });
        // One second of take samples; the take's start equals that count, so it also begins one
        // second in.
        const auto len = static_cast<int64_t> (c.takeRate); // one second
        // Recorded one second into the host's timeline, in the take's own samples.
        const auto take = crvtest::makeTake (rampOf (len), len, c.takeRate);
        crvtest::publishTake (rig.processor, take);

        const auto hostStart = static_cast<int64_t> (c.hostRate); // one second at the host rate
        const auto heard = playThrough (rig, hostStart - 1000, hostStart * 2 + 1000, 0.0f, 0.0f);
        for (double seconds : { 0.1, 0.25, 0.5, 0.9 })
        {
            const auto hostPosition = hostStart + static_cast<int64_t> (seconds * c.hostRate);
            // Host seconds minus one, times the take rate. For a 48 kHz take at 44.1 kHz, 0.5 s
            // in, host 66150 gives take position 24000 and an expected ramp value of 0.5.
            const double takePosition = (static_cast<double> (hostPosition) / c.hostRate - 1.0) * c.takeRate;
            EXPECT_NEAR (heard.leftAt (hostPosition), takePosition / static_cast<double> (len), 1e-5)
                << c.takeRate << " Hz take at " << c.hostRate << " Hz, " << seconds << " s in";
        }
        EXPECT_EQ (heard.leftAt (hostStart - 1), 0.0f) << "before the span";
        // The span ends with the take's last sample, one second after it starts.
        const auto lastInside = hostStart + static_cast<int64_t> (std::floor ((len - 1) * c.hostRate / c.takeRate));
        EXPECT_EQ (heard.leftAt (lastInside + 1), 0.0f) << c.takeRate << " at " << c.hostRate;
        // 300 samples before the end lies past any 256-sample fade, so the ramp, close to 1, is
        // heard.
        EXPECT_NE (heard.leftAt (lastInside - 300), 0.0f) << c.takeRate << " at " << c.hostRate;
    }
}

TEST (AudioCallbackRates, AuditionFollowsTakeTimeAcrossBlocks)
{
    constexpr double takeRate = 48000.0, hostRate = 44100.0;
    // About 1.0884 take samples per host sample.
    constexpr double step = takeRate / hostRate;
    const auto len = static_cast<int64_t> (takeRate);
    Rig rig ({ hostRate, 512, 2, 2 });
    crvtest::publishTake (rig.processor, crvtest::makeTake (rampOf (len), 0, takeRate));

    startAudition (rig.processor, 1000);
    auto& first = rig.host.processSilence (512);
    // Sample 300 lies past the fade-in, so it is the ramp at take position 1000 + 300 * step,
    // about 1326.53, divided by len.
    EXPECT_NEAR (first.getSample (0, 300), (1000.0 + 300.0 * step) / static_cast<double> (len), 1e-6);
    // The stored position is truncated: 1557 for 1557.28.
    EXPECT_EQ (rig.processor.previewPosition.load(), static_cast<int64_t> (1000.0 + 512.0 * step));

    auto& second = rig.host.processSilence (512);
    // Yet the next block resumes at 1557.28, not 1557, so previewPosition alone does not hold the
    // audition's whole position.
    EXPECT_NEAR (second.getSample (0, 0), (1000.0 + 512.0 * step) / static_cast<double> (len), 1e-6)
        << "the fraction carries over to the next block";
    EXPECT_NEAR (second.getSample (1, 10), (1000.0 + 522.0 * step) / static_cast<double> (len), 1e-6);
}

TEST (AudioCallbackRates, TakeWithAnUnusableRatePlaysSampleForSample)
{
    constexpr int64_t start = 2000, len = 3000;
    // Zero, negative, NaN and infinite take rates.
    for (double badRate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        Rig rig ({ 44100.0, 512, 2, 2 });
        // Whatever the bad rate, the start of 2000 is then taken one to one in host samples.
        const auto take = crvtest::makeTake (patternOf (len, 0.3f), start, badRate);
        crvtest::publishTake (rig.processor, take);
        const auto heard = playThrough (rig, 0, 6000, 0.0f, 0.0f);
        EXPECT_EQ (heard.leftAt (start + 1000), take->audio[1000]) << "take rate " << badRate;
        EXPECT_EQ (heard.leftAt (start + len), 0.0f) << "take rate " << badRate;

        rig.host.stop();
        // An audition at 2900 leaves 100 take samples: sample 0 has fade gain 0, sample 200 lies
        // past the end, and the audition ends with -1.
        startAudition (rig.processor, 2900);
        auto& out = rig.host.processSilence (512);
        EXPECT_EQ (out.getSample (0, 0), 0.0f) << "take rate " << badRate;
        EXPECT_EQ (out.getSample (0, 200), 0.0f) << "take rate " << badRate << ": past the end";
        EXPECT_EQ (rig.processor.previewPosition.load(), -1) << "take rate " << badRate;
    }
}

TEST (AudioCallbackRates, AuditionThatOvershootsFarPastTheEndJustEnds)
{
    // A take rate far above the host rate moves the audition by huge steps.
    Rig rig ({ 1000.0, 512, 2, 2 });
    // 1e30 take samples per second against 1000 host samples per second gives steps of 1e27 take
    // samples; 512 such steps would not fit in int64.
    crvtest::publishTake (rig.processor, crvtest::makeTake (patternOf (4000, 0.3f), 0, 1.0e30));
    startAudition (rig.processor, 10);
    // A count above 256 skips the fade-in, so sample 0 plays take sample 10 at full gain.
    rig.processor.previewFadeCount = 1000;
    auto& out = rig.host.processSilence (512);
    EXPECT_NE (out.getSample (0, 0), 0.0f);
    // The second sample already lies far past the 4000-sample take, so it and the rest are silent
    // and the audition ends.
    EXPECT_EQ (out.getSample (0, 1), 0.0f);
    EXPECT_EQ (rig.processor.previewPosition.load(), -1);
}

//==================================================================================================
// Audition

TEST (AudioCallbackAudition, FadesInOverTheFirst256Samples)
{
    // The fade-in gain of the n-th audition sample is (n - 1) / 256, up to 1: n = 129 gives 0.5,
    // and n = 257 gives the full take.
    constexpr int64_t len = 1000;
    Rig rig;
    const auto take = crvtest::makeTake (patternOf (len, 0.5f), 3000);
    crvtest::publishTake (rig.processor, take);
    startAudition (rig.processor, 100);
    // The input is dropped: the stopped host hears only the faded take, on both channels.
    auto& out = rig.host.processConstant (512, 0.9f, -0.9f);

    struct Case
    {
        int sampleNumber; // 1-based within the audition
        float gain;
    };
    const Case cases[] = { { 1, 0.0f }, { 2, 1.0f / 256.0f }, { 129, 0.5f }, { 256, 255.0f / 256.0f },
                           { 257, 1.0f }, { 400, 1.0f }, { 512, 1.0f } };
    for (const auto& c : cases)
    {
        const int j = c.sampleNumber - 1;
        const float expected = c.gain * take->audio[static_cast<size_t> (100 + j)];
        EXPECT_FLOAT_EQ (out.getSample (0, j), expected) << "sample " << c.sampleNumber;
        EXPECT_FLOAT_EQ (out.getSample (1, j), expected) << "sample " << c.sampleNumber;
    }
    EXPECT_EQ (rig.processor.previewPosition.load(), 612);
    // The fade count keeps counting past 256, reaching 512 after one block.
    EXPECT_EQ (rig.processor.previewFadeCount.load(), 512);
}

TEST (AudioCallbackAudition, SameSamplesWhateverTheBlockSize)
{
    constexpr int64_t len = 1000, from = 100;
    Rig rig;
    const auto take = crvtest::makeTake (patternOf (len, 0.5f), 0);
    crvtest::publishTake (rig.processor, take);

    std::vector<float> reference;
    // The same rig is reused; startAudition resets position and fade count for each block size.
    for (int blockSize : { 512, 1, 64, 100, 333 })
    {
        startAudition (rig.processor, from);
        std::vector<float> heard;
        // Loops until the audition sets its position to -1 at the end.
        while (rig.processor.previewPosition.load() >= 0)
        {
            auto& out = rig.host.processConstant (blockSize, 0.9f, 0.9f);
            for (int j = 0; j < blockSize; ++j)
                heard.push_back (out.getSample (0, j));
        }
        // Keeps the 900 take samples from 100 to 999 and the first silent sample after them.
        heard.resize (static_cast<size_t> (len - from) + 1); // what follows the end is silence either way
        EXPECT_EQ (heard[0], 0.0f) << "blocks of " << blockSize;
        // heard[400] is take sample 500, which lies past the fade.
        EXPECT_EQ (heard[400], take->audio[500]) << "blocks of " << blockSize;
        EXPECT_EQ (heard.back(), 0.0f) << "blocks of " << blockSize;
        if (reference.empty())
            reference = heard;
        EXPECT_EQ (heard, reference) << "blocks of " << blockSize;
    }
}

TEST (AudioCallbackAudition, EndsMidBlockWithSilence)
{
    constexpr int64_t len = 1000;
    Rig rig;
    const auto take = crvtest::makeTake (patternOf (len, 0.5f), 0);
    crvtest::publishTake (rig.processor, take);
    // Take sample 900 leaves 100 samples before the end of the 1000-sample take.
    startAudition (rig.processor, 900);
    rig.processor.previewFadeCount = 1000; // already faded in
    auto& out = rig.host.processConstant (512, 0.9f, 0.9f);
    EXPECT_EQ (out.getSample (0, 0), take->audio[900]);
    EXPECT_EQ (out.getSample (0, 99), take->audio[999]);
    for (int j = 100; j < 512; ++j)
    {
        ASSERT_EQ (out.getSample (0, j), 0.0f) << j;
        ASSERT_EQ (out.getSample (1, j), 0.0f) << j;
    }
    EXPECT_EQ (rig.processor.previewPosition.load(), -1);
}

TEST (AudioCallbackAudition, NothingToPlayGivesOneSilentBlock)
{
    struct Case
    {
        const char* name;
        bool withTake;
        int64_t position;
    };
    // Position 1000 equals the take length, so it already lies past the last sample.
    const Case cases[] = { { "no take", false, 0 }, { "past the end", true, 1000 }, { "far past the end", true, 5000 } };
    for (const auto& c : cases)
    {
        Rig rig;
        if (c.withTake)
            crvtest::publishTake (rig.processor, crvtest::makeTake (patternOf (1000, 0.5f), 0));
        startAudition (rig.processor, c.position);
        auto& out = rig.host.processConstant (256, 0.9f, 0.9f);
        // The block is all silence rather than the 0.9 input, and the meter measures that silence.
        EXPECT_EQ (out.getMagnitude (0, 256), 0.0f) << c.name;
        EXPECT_EQ (rig.processor.previewPosition.load(), -1) << c.name;
        EXPECT_EQ (rig.processor.meterLevels[0].load(), 0.0f) << c.name;
        // Afterwards the stopped host's input passes again.
        EXPECT_EQ (rig.host.processConstant (256, 0.9f, 0.9f).getSample (0, 0), 0.9f) << c.name;
    }
}

// A running audition ends when the host starts playing, and the block that sees the start follows
// the playback rules.
TEST (AudioCallbackAudition, HostStartEndsTheAudition)
{
    constexpr int64_t start = 4000, len = 2000;
    Rig rig;
    const auto take = crvtest::makeTake (patternOf (len, 0.5f), start);
    crvtest::publishTake (rig.processor, take);
    startAudition (rig.processor, 10);
    rig.host.processSilence (64);
    // 10 plus the 64 samples played.
    ASSERT_EQ (rig.processor.previewPosition.load(), 74);

    rig.host.play (start + 500);
    auto& out = rig.host.processConstant (256, 0.2f, 0.2f);
    EXPECT_EQ (rig.processor.previewPosition.load(), -1);
    // Host position start + 500 is take sample 500, past the 256-sample fade and with no render,
    // so the recording plays.
    EXPECT_EQ (out.getSample (0, 0), take->audio[500]) << "playback rules apply in that block";

    rig.host.stop();
    EXPECT_EQ (rig.host.processConstant (256, 0.2f, 0.2f).getSample (0, 0), 0.2f) << "and the audition stays ended";
}

//==================================================================================================
// Bypass, stopped host and meters

TEST (AudioCallbackMeters, BypassAndStoppedHostPassTheInputAndFeedBothMeters)
{
    struct Case
    {
        const char* name;
        bool bypass, playing;
    };
    // Bypass, and a stopped host without an audition, both hand the input back sample for sample.
    const Case cases[] = { { "bypass while playing", true, true },
                           { "bypass while stopped", true, false },
                           { "stopped without audition", false, false } };
    constexpr int64_t start = 0, len = 8192;
    for (const auto& c : cases)
    {
        Rig rig;
        auto& p = rig.processor;
        crvtest::publishTake (p, crvtest::makeTake (std::vector<float> (len, 0.9f), start));
        // Bypass is also set in a stopped case, where with no audition the input would pass
        // anyway.
        setBypass (p, c.bypass);
        if (c.playing)
            rig.host.play (2000);
        else
            rig.host.seek (2000);
        std::vector<float> left (512, 0.1f), right (512, -0.05f);
        left[17] = -0.5f;
        right[300] = 0.25f;
        auto& out = rig.host.processSignal (left, right);
        for (int j = 0; j < 512; ++j)
        {
            ASSERT_EQ (out.getSample (0, j), left[static_cast<size_t> (j)]) << c.name << " " << j;
            ASSERT_EQ (out.getSample (1, j), right[static_cast<size_t> (j)]) << c.name << " " << j;
        }
        // Each meter takes its channel's peak magnitude in the block: |-0.5| at left sample 17,
        // and 0.25 at right sample 300.
        EXPECT_EQ (p.meterLevels[0].load(), 0.5f) << c.name;
        EXPECT_EQ (p.meterLevels[1].load(), 0.25f) << c.name << ": the second meter follows channel 1";

        // Next block: quieter, so both meters decay by 0.85.
        rig.host.processConstant (512, 0.01f, 0.01f);
        // 0.01 is below the decayed level, so each meter becomes 0.85 times its last value; a
        // meter is the larger of the new peak and its old value times 0.85.
        EXPECT_FLOAT_EQ (p.meterLevels[0].load(), 0.5f * 0.85f) << c.name;
        EXPECT_FLOAT_EQ (p.meterLevels[1].load(), 0.25f * 0.85f) << c.name;
    }
}

TEST (AudioCallbackMeters, MonoBufferFeedsTheSecondMeterFromTheFirst)
{
    struct Case
    {
        const char* name;
        bool playing, bypass;
    };
    const Case cases[] = { { "stopped", false, false }, { "playing", true, false }, { "bypassed", true, true } };
    for (const auto& c : cases)
    {
        // Setup order is rate, block size, inputs, outputs: one channel each way.
        Rig rig ({ 48000.0, 512, 1, 1 });
        auto& p = rig.processor;
        setBypass (p, c.bypass);
        p.meterLevels[1].store (0.9f);
        if (c.playing)
            rig.host.play (0);
        auto& out = rig.host.processConstant (256, -0.4f, 0.0f);
        ASSERT_EQ (out.getNumChannels(), 1);
        EXPECT_EQ (p.meterLevels[0].load(), 0.4f) << c.name;
        // With one channel, the second meter is fed the first channel's peak: max(0.4, 0.9 * 0.85
        // = 0.765) is 0.765, and in the next block max(0.8, 0.765 * 0.85 = 0.65) is 0.8.
        EXPECT_FLOAT_EQ (p.meterLevels[1].load(), 0.9f * 0.85f) << c.name << ": decays, the first meter is lower";
        rig.host.processConstant (256, 0.8f, 0.0f);
        EXPECT_EQ (p.meterLevels[0].load(), 0.8f) << c.name;
        EXPECT_EQ (p.meterLevels[1].load(), 0.8f) << c.name << ": takes the first meter's new value";
    }
}

TEST (AudioCallbackMeters, MeasureThePlayedOutput)
{
    Rig rig;
    auto& p = rig.processor;
    constexpr int64_t len = 4096;
    crvtest::publishTake (p, crvtest::makeTake (std::vector<float> (len, -0.7f), 0));
    // The take's -0.7 replaces the inputs 0.1 and 0.3, and both meters read 0.7, so they measure
    // the output rather than the input.
    const auto heard = playThrough (rig, 1024, 1536, 0.1f, 0.3f);
    EXPECT_EQ (heard.leftAt (1200), -0.7f);
    EXPECT_EQ (p.meterLevels[0].load(), 0.7f);
    EXPECT_EQ (p.meterLevels[1].load(), 0.7f);
}

TEST (AudioCallbackMeters, MonoInputReachesBothOutputChannels)
{
    Rig rig ({ 48000.0, 512, 1, 2 });
    std::vector<float> left (128, 0.5f), right (128, 0.9f); // the second channel holds what the host left there
    auto& out = rig.host.processSignal (left, right);
    ASSERT_EQ (out.getNumChannels(), 2);
    // Channel 1 is overwritten with channel 0's 0.5, and the second meter reads that value.
    EXPECT_EQ (out.getSample (1, 0), 0.5f);
    EXPECT_EQ (out.getSample (1, 127), 0.5f);
    EXPECT_EQ (rig.processor.meterLevels[1].load(), 0.5f);
}

//==================================================================================================
// Real-time safety: no block allocates or frees, in any mode

TEST (AudioCallbackRealTime, NoBlockAllocatesOrFrees)
{
    // prepare sets a mode up before the warm-up block. between changes it after warm-up but before
    // counting, so the counted blocks are the first to react to that change.
    struct Mode
    {
        const char* name;
        SimulatedHost::Setup setup;
        std::function<void (Rig&)> prepare; // before the warm-up block
        std::function<void (Rig&)> between; // after the warm-up block, outside the count
    };
    constexpr int64_t start = 48000, len = 48000;
    // Publishes a one-second take at host 48000, together with a render of the same length.
    const auto takeWithRender = [] (Rig& rig, double takeRate) {
        const auto take = crvtest::makeTake (patternOf (len, 0.3f), start, takeRate);
        crvtest::publishTake (rig.processor, take);
        crvtest::publishRender (rig.processor, patternOf (len, -0.3f), take);
    };
    // The modes cover capture and its end, playback with and without a render and at another rate,
    // audition including its end and at other rates, bypass, a stopped host, mono in with stereo
    // out, and picking up new or cleared references.
    const Mode modes[] = {
        { "capturing", captureSetup, [] (Rig& rig) { rig.processor.toggleCapture(); rig.host.play (start); }, {} },
        { "capture ending", captureSetup, [] (Rig& rig) { rig.processor.toggleCapture(); rig.host.play (start); },
          [] (Rig& rig) { rig.host.stop(); } },
        { "playing a take with its render", {}, [&] (Rig& rig) { takeWithRender (rig, 48000.0); rig.host.play (start + 100); }, {} },
        { "playing a take without render", {},
          [] (Rig& rig) {
              crvtest::publishTake (rig.processor, crvtest::makeTake (patternOf (len, 0.3f), start));
              rig.host.play (start - 300);
          },
          {} },
        { "playing at another host rate", { 44100.0, 512, 2, 2 },
          [&] (Rig& rig) { takeWithRender (rig, 48000.0); rig.host.play (44100 - 300); }, {} },
        { "auditioning", {}, [&] (Rig& rig) { takeWithRender (rig, 48000.0); startAudition (rig.processor, 0); }, {} },
        { "auditioning at another host rate", { 96000.0, 512, 2, 2 },
          [&] (Rig& rig) { takeWithRender (rig, 48000.0); startAudition (rig.processor, 0); }, {} },
        { "audition reaching its end", {},
          [&] (Rig& rig) { takeWithRender (rig, 48000.0); startAudition (rig.processor, len - 3000); }, {} },
        { "bypassed", {}, [&] (Rig& rig) { takeWithRender (rig, 48000.0); setBypass (rig.processor, true); rig.host.play (start); }, {} },
        { "stopped", {}, [&] (Rig& rig) { takeWithRender (rig, 48000.0); }, {} },
        { "mono in, stereo out", { 48000.0, 512, 1, 2 }, [&] (Rig& rig) { takeWithRender (rig, 48000.0); rig.host.play (start); }, {} },
        { "picking up a new take and render", {}, [&] (Rig& rig) { takeWithRender (rig, 48000.0); rig.host.play (start); },
          [&] (Rig& rig) { takeWithRender (rig, 48000.0); } },
        { "picking up a cleared take", {}, [&] (Rig& rig) { takeWithRender (rig, 48000.0); rig.host.play (start); },
          [] (Rig& rig) { rig.processor.clearTake(); } },
    };

    for (const auto& mode : modes)
    {
        Rig rig (mode.setup);
        if (mode.prepare)
            mode.prepare (rig);
        // One block is processed first, so any work a mode does on its first block falls outside
        // the count.
        rig.host.processConstant (512, 0.1f, -0.1f); // warm-up
        if (mode.between)
            mode.between (rig);

        int64_t allocations = 0, frees = 0;
        {
            // Counts allocations and frees only while in scope, covering 20 blocks of 512 samples.
            const crvtest::AllocationCounter counter;
            for (int block = 0; block < 20; ++block)
                rig.host.processConstant (512, 0.1f, -0.1f);
            allocations = counter.allocations();
            frees = counter.frees();
        }
        // Both counts must be zero for every mode.
        EXPECT_EQ (allocations, 0) << mode.name;
        EXPECT_EQ (frees, 0) << mode.name;
    }
}
