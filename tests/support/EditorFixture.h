#pragma once

#include "editor/window/CorvanteEditor.h"
#include "engine/processor/CorvanteProcessor.h"
#include "tools/SurfaceScene.h"

#include <gtest/gtest.h>

namespace crvtest
{
/** A processor with a data folder cleared of the editor's files: the test programs share one
    temporary HOME, so "size.txt" and "gpu.txt" are removed before every test. */
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sizeFile().deleteRecursively();
        gpuFile().deleteRecursively();
    }
    void TearDown() override
    {
        sizeFile().deleteRecursively();
        gpuFile().deleteRecursively();
    }

    static juce::File sizeFile() { return CorvanteProcessor::dataFolder().getChildFile ("size.txt"); }
    static juce::File gpuFile() { return CorvanteProcessor::dataFolder().getChildFile ("gpu.txt"); }

    CorvanteProcessor processor;
};

/** A take of the given length whose samples all hold the same level. */
inline std::shared_ptr<crv::Take> flatTake (int64_t samples, double sampleRate = 48000.0, float level = 0.5f)
{
    return crvscene::takeFromSamples (std::vector<float> (static_cast<size_t> (samples), level), sampleRate);
}

inline crv::Note noteAtPitch (float pitch, float shift = 0.0f, int64_t start = 0, int64_t end = 48000)
{
    crv::Note n;
    n.start = start;
    n.end = end;
    n.pitch = pitch;
    n.shift = shift;
    return n;
}
} // namespace crvtest
