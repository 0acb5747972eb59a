#include "engine/model/FrameGrid.h"
#include "engine/render/LevelCorrection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

/** Frames that read a power of readPower per sample (window weight 100 each) and rebuilt builtPower per sample. */
std::vector<crv::FrameLevel> steadyFrames (size_t count, float readPower, float builtPower, float movedHop)
{
    crv::FrameLevel frame;
    frame.readPower = readPower * 100.0f;
    frame.readWeight = 100.0f;
    frame.builtPower = builtPower * (float) crv::hopSamples;
    frame.movedHop = movedHop;
    frame.measured = true;
    return std::vector<crv::FrameLevel> (count, frame);
}
} // namespace

TEST (LevelCorrection, IsExactlyOneAwayFromGrainsAtANewPeriod)
{
    // Only the frames 20 .. 24 hold grains laid at a new period; the rest lost level for other reasons.
    auto frames = steadyFrames (60, 1.0f, 0.25f, 0.0f);
    for (size_t k = 20; k < 25; ++k)
        frames[k].movedHop = 300.0f;
    const auto numSamples = (int64_t) frames.size() * crv::hopSamples;
    for (int64_t k = 0; k <= (int64_t) frames.size(); ++k)
    {
        const float correction = crv::levelCorrectionAt (frames, k, numSamples, rate);
        if (k < 20 || k > 25)
            EXPECT_EQ (correction, 1.0f) << "frame start " << k;
        else
            EXPECT_NEAR (correction, 2.0f, 1e-5f) << "frame start " << k;
        EXPECT_EQ (crv::frameIsLevelled (frames, k), k >= 19 && k <= 25) << "frame " << k;
    }
}

TEST (LevelCorrection, RestoresThePowerReadWithinBounds)
{
    struct Case
    {
        float readPower, builtPower, expected;
    };
    const Case cases[] = {
        { 1.0f, 0.25f, 2.0f },     // lowered grains with silence between them
        { 0.5f, 0.5f, 1.0f },      // nothing lost
        { 1.0f, 1.0e-3f, 31.6228f }, // raised grains that nearly cancel
        { 1.0f, 1.0e-6f, 100.0f },  // at most +40 dB
        { 1.0f, 100.0f, 0.25f },    // at least -12 dB
        { 0.0f, 0.5f, 1.0f },       // nothing read: left alone
        { 1.0f, 0.0f, 1.0f },       // nothing rebuilt: left alone
    };
    for (const auto& c : cases)
    {
        const auto frames = steadyFrames (40, c.readPower, c.builtPower, 500.0f);
        EXPECT_NEAR (crv::levelCorrectionAt (frames, 20, 40 * crv::hopSamples, rate), c.expected, 1e-4f * c.expected)
            << "read " << c.readPower << ", rebuilt " << c.builtPower;
    }
}

TEST (LevelCorrection, CountsMeasuredFramesOnly)
{
    // Frames copied from the recording beside the moved ones neither read nor rebuild for the correction.
    auto frames = steadyFrames (40, 1.0f, 0.25f, 400.0f);
    for (size_t k = 0; k < 20; ++k)
    {
        frames[k].measured = false;
        frames[k].builtPower = 50.0f;
    }
    EXPECT_NEAR (crv::levelCorrectionAt (frames, 20, 40 * crv::hopSamples, rate), 2.0f, 1e-5f);
}

TEST (LevelCorrection, WindowSpansTwoHopsOfAPulsingTrain)
{
    // Grains 1024 samples apart, each rebuilding its power in one frame of four: the correction must
    // not pulse with them.
    auto frames = steadyFrames (200, 1.0f, 0.0f, 1024.0f);
    for (size_t k = 0; k < frames.size(); k += 4)
        frames[k].builtPower = 1.0f * (float) crv::hopSamples; // a quarter of the power read, on average
    for (int64_t k = 50; k < 150; ++k)
        EXPECT_NEAR (crv::levelCorrectionAt (frames, k, 200 * crv::hopSamples, rate), 2.0f, 0.02f) << "frame start " << k;
}
