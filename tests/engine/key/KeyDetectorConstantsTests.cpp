// Key detector: the rules its stages share (input weight, profile memory, parabolic refinement).
#include "engine/key/KeyDetectorConstants.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
namespace kd = crv::keydetector;

TEST (KeyDetectorConstants, ParabolicVertexOffsetFindsTheVertexWithinHalfAStep)
{
    struct Case
    {
        double vertex;   // of -(x - vertex)^2, sampled at x = -1, 0, 1
        double expected; // the offset found
    };
    // The vertices 0.8 and -3.0 lie more than half a step from the middle sample, so their
    // expected offsets are held at +0.5 and -0.5.
    const Case cases[] = { { 0.0, 0.0 }, { 0.25, 0.25 }, { -0.4, -0.4 }, { 0.8, 0.5 }, { -3.0, -0.5 } };
    for (const auto& c : cases)
    {
        auto y = [&c] (double x) { return -(x - c.vertex) * (x - c.vertex); };
        EXPECT_DOUBLE_EQ (kd::parabolicVertexOffset (y (-1.0), y (0.0), y (1.0)), c.expected) << "vertex " << c.vertex;
    }

    // Flat samples and a straight line have no curvature, so no vertex can be found and the offset
    // stays 0.
    EXPECT_EQ (kd::parabolicVertexOffset (2.0, 2.0, 2.0), 0.0) << "flat";
    EXPECT_EQ (kd::parabolicVertexOffset (0.0, 1.0, 2.0), 0.0) << "a straight line has no vertex";
}

TEST (KeyDetectorConstants, InputWeightGrowsWithLevelBetweenItsLimits)
{
    struct Case
    {
        double rms;
        double expected;
    };
    // Both inner cases fit a weight of 40 times the RMS: 0.01 gives 0.4 and 0.05 gives 2.0.
    // Silence and full scale land on the limits.
    const Case cases[] = { { 0.0, kd::minInputWeight }, { 0.01, 0.4 }, { 0.05, 2.0 }, { 1.0, kd::maxInputWeight } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (kd::inputWeightOfRms (c.rms), c.expected) << "rms " << c.rms;
}

TEST (KeyDetectorConstants, AProfileDecaysByOneOverEPerMemory)
{
    EXPECT_DOUBLE_EQ (kd::decayOver (kd::fastSeconds, kd::fastSeconds), std::exp (-1.0));
    // No elapsed time leaves a profile untouched, whatever its memory.
    EXPECT_DOUBLE_EQ (kd::decayOver (0.0, kd::slowSeconds), 1.0);
    EXPECT_LT (kd::decayOver (1.0, kd::fastSeconds), kd::decayOver (1.0, kd::slowSeconds)) << "the fast profile forgets sooner";
}
} // namespace
