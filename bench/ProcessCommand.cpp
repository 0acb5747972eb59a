// corvante_bench process [--rate R] [--block N]: the audio callback's cost per sample while the
// host plays over a take with its render, while an audition plays and while a capture records,
// against a plain copy of the same block as the floor, and the heap allocations of those blocks.
#include "BenchCommand.h"

#include "engine/processor/CorvanteProcessor.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorHandOff.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

namespace
{
constexpr int64_t samplesPerRun = int64_t { 1 } << 20;
constexpr int runsPerFigure = 7; // the fastest run is reported: the others only add scheduling noise

/** A transport the bench moves by hand. */
class BenchPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (position);
        info.setPpqPosition (0.0);
        info.setBpm (120.0);
        return info;
    }

    bool playing = false;
    int64_t position = 0;
};

struct Figure
{
    double nsPerSample = 0.0;
    int64_t allocations = 0;
    int64_t frees = 0;
};

/** Runs blocks until samplesPerRun samples have passed, several times; before each run `prepare` sets
    the scene up (outside the timing). Reports the fastest run and the allocations of all runs. */
Figure measure (int blockSize, const std::function<void()>& prepare, const std::function<void()>& oneBlock)
{
    using Clock = std::chrono::steady_clock;
    const int64_t blocks = samplesPerRun / blockSize;
    Figure figure;
    figure.nsPerSample = 1.0e300;
    for (int run = 0; run < runsPerFigure + 1; ++run) // the first run warms caches and is not counted
    {
        prepare();
        const crvtest::AllocationCounter counter;
        const auto start = Clock::now();
        for (int64_t b = 0; b < blocks; ++b)
            oneBlock();
        const auto elapsed = Clock::now() - start;
        if (run == 0)
            continue;
        figure.allocations += counter.allocations();
        figure.frees += counter.frees();
        const double ns = static_cast<double> (std::chrono::duration_cast<std::chrono::nanoseconds> (elapsed).count());
        figure.nsPerSample = std::min (figure.nsPerSample, ns / static_cast<double> (blocks * blockSize));
    }
    return figure;
}

std::vector<float> voiceLike (int64_t length, double rate)
{
    std::vector<float> samples (static_cast<size_t> (length));
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const double t = static_cast<double> (i) / rate;
        samples[i] = static_cast<float> (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                         + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 660.0 * t));
    }
    return samples;
}

juce::var measureBlockSize (double rate, int blockSize)
{
    CorvanteProcessor processor;
    // The bench drives the job slots by hand: no analysis or render runs beside the blocks.
    crvtest::stopWorker (processor);
    processor.stopTimer();

    BenchPlayHead head;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    processor.setPlayHead (&head);

    // A take that outlasts every run, with a render of its own.
    const auto takeStart = static_cast<int64_t> (rate);
    const int64_t takeLength = samplesPerRun + 4 * static_cast<int64_t> (rate);
    auto take = std::make_shared<crv::Take>();
    take->sampleRate = rate;
    take->audio = voiceLike (takeLength, rate);
    take->hostStartSample = takeStart;
    auto render = std::make_shared<crv::RenderedAudio>();
    render->samples = voiceLike (takeLength, rate * 1.01);
    render->take = take;
    crvtest::publishTake (processor, take);
    crvtest::publishRender (processor, render);

    juce::AudioBuffer<float> input (2, blockSize), block (2, blockSize);
    const auto inputSamples = voiceLike (blockSize, rate * 0.5);
    input.copyFrom (0, 0, inputSamples.data(), blockSize);
    input.copyFrom (1, 0, inputSamples.data(), blockSize, 0.5f);
    block.makeCopyOf (input);
    juce::MidiBuffer midi;

    const auto processOne = [&] {
        processor.processBlock (block, midi);
        if (head.playing)
            head.position += blockSize;
    };

    const auto playback = measure (
        blockSize,
        [&] {
            block.makeCopyOf (input, true);
            head.playing = true;
            head.position = takeStart + 1000;
        },
        processOne);

    const auto audition = measure (
        blockSize,
        [&] {
            head.playing = false;
            processor.previewPosition.store (1000);
            processor.previewFadeCount = 0;
        },
        processOne);

    const auto capture = measure (
        blockSize,
        [&] {
            // End the previous recording (if any), take it and arm afresh, as the user would.
            if (processor.captureRecording.load())
            {
                head.playing = false;
                processOne();
            }
            processor.toggleCapture();
            block.makeCopyOf (input, true);
            head.playing = true;
            head.position = 0;
        },
        processOne);

    const auto copy = measure (
        blockSize, [] {},
        [&] {
            block.copyFrom (0, 0, input, 0, 0, blockSize);
            block.copyFrom (1, 0, input, 1, 0, blockSize);
        });

    processor.setPlayHead (nullptr);

    auto* result = new juce::DynamicObject();
    result->setProperty ("nsPerSamplePlayback", playback.nsPerSample);
    result->setProperty ("nsPerSampleAudition", audition.nsPerSample);
    result->setProperty ("nsPerSampleCapture", capture.nsPerSample);
    result->setProperty ("nsPerSampleCopy", copy.nsPerSample);
    result->setProperty ("allocations", static_cast<juce::int64> (playback.allocations + audition.allocations + capture.allocations));
    result->setProperty ("frees", static_cast<juce::int64> (playback.frees + audition.frees + capture.frees));
    return juce::var (result);
}

int runProcess (const juce::StringArray& args)
{
    const double rate = crvbench::optionValue (args, "--rate", "48000").getDoubleValue();
    const int onlyBlock = crvbench::optionValue (args, "--block", "0").getIntValue();
    if (rate < 1000.0 || rate > 384000.0 || onlyBlock < 0 || onlyBlock > 8192)
    {
        std::fprintf (stderr, "process: --rate must be 1000..384000 and --block 1..8192\n");
        return 2;
    }

    std::vector<int> blockSizes { 64, 512 };
    if (onlyBlock > 0)
        blockSizes = { onlyBlock };

    auto* object = new juce::DynamicObject();
    object->setProperty ("rateHz", rate);
    juce::int64 allocations = 0, frees = 0;
    for (int blockSize : blockSizes)
    {
        const auto figures = measureBlockSize (rate, blockSize);
        allocations += static_cast<juce::int64> (figures["allocations"]);
        frees += static_cast<juce::int64> (figures["frees"]);
        object->setProperty ("block" + juce::String (blockSize), figures);
    }
    object->setProperty ("allocations", allocations);
    object->setProperty ("frees", frees);
    crvbench::emitJson (args, juce::var (object));
    return (allocations == 0 && frees == 0) ? 0 : 1;
}

const crvbench::Registration registration ("process", "process [--rate R] [--block N] [--json FILE]", runProcess);
} // namespace
