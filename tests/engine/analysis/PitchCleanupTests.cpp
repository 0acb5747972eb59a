/*
 * Checks each pitch clean-up step on small hand-made curves and then the combined pass. The steps
 * covered are the median helper, the median-of-five smoother, short-hole filling, octave
 * correction against a neighbourhood, the level gate and the per-frame level curve. Most tests run
 * a table of named cases and compare the whole output vector, so a changed threshold or order
 * shows up as a named failing case. The last test feeds cleanUpPitch a curve whose result depends
 * on the smoother, the hole fill and the gate running in that order.
 */
#include "engine/model/FrameGrid.h"
#include "engine/analysis/LevelCurve.h"
#include "engine/analysis/Median.h"
#include "engine/analysis/PitchCleanup.h"
#include "support/TakeFixtures.h"

#include <gtest/gtest.h>

namespace
{
// The cases show medianOf returns the element at sorted index size/2: {4,1,3,2} sorts to 1,2,3,4,
// and index 2 gives 3. Empty input gives -1. Negative values count like any other, so {-1,-1,5}
// gives -1.
TEST (Median, TakesTheUpperMiddleOfEvenCountsAndMinusOneWhenEmpty)
{
    struct Case
    {
        std::vector<float> values;
        float median;
    };
    const Case cases[] = {
        { {}, -1.0f },
        { { 7.5f }, 7.5f },
        { { 1.0f, 2.0f }, 2.0f },
        { { 2.0f, 1.0f }, 2.0f },
        { { 3.0f, 1.0f, 2.0f }, 2.0f },
        { { 4.0f, 1.0f, 3.0f, 2.0f }, 3.0f },
        { { 60.0f, 72.0f, 60.0f, 60.0f, 48.0f }, 60.0f },
        { { -1.0f, -1.0f, 5.0f }, -1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.values.size() << " values, expected " << c.median);
        EXPECT_EQ (crv::medianOf (c.values), c.median);
    }
    std::vector<float> kept { 3.0f, 1.0f, 2.0f };
    // Called only for its effect on kept, whose order the next check requires to be unchanged.
    crv::medianOf (kept);
    EXPECT_EQ (kept, (std::vector<float> { 3.0f, 1.0f, 2.0f })) << "the caller's values keep their order";
}

TEST (PitchCleanup, MedianOfFiveReadsTheUnchangedCurve)
{
    struct Case
    {
        const char* name;
        std::vector<float> before, after;
    };
    // Unvoiced frames are left out of each five-frame window. In "upper of two middles", frame 2
    // sees 61,60,62,63, which sort to 60,61,62,63 and give index 2, so 62. A window with fewer
    // than three voiced frames leaves its frame alone.
    const Case cases[] = {
        { "a spike is replaced", { 60, 60, 60, 64, 60, 60, 60 }, { 60, 60, 60, 60, 60, 60, 60 } },
        // Applied in place, frame 3 would see the new 10 at frame 2 and become 10 as well.
        { "not recursive", { 10, 10, 20, 20, 10, 20, 20 }, { 10, 10, 10, 20, 20, 20, 20 } },
        { "fewer than three voiced neighbours", { -1, -1, 60, 70, -1, -1, -1 }, { -1, -1, 60, 70, -1, -1, -1 } },
        { "unvoiced frames stay unvoiced", { 60, 60, -1, 60, 60 }, { 60, 60, -1, 60, 60 } },
        { "the two frames at each end are left", { 50, 70, 60, 60, 60, 70, 50 }, { 50, 70, 60, 60, 60, 70, 50 } },
        { "upper of two middles", { -1, 61, 60, 62, 63, -1 }, { -1, 61, 62, 62, 63, -1 } },
        { "curves under five frames are left", { 60, 70, 60, 70 }, { 60, 70, 60, 70 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto pitch = c.before;
        // Smooths the vector in place; the "not recursive" case fails if a frame reads an already
        // smoothed neighbour.
        crv::smoothPitchMedianOfFive (pitch);
        EXPECT_EQ (pitch, c.after);
    }
}

TEST (PitchCleanup, HolesOfUpToThreeFramesBetweenClosePitchesAreFilled)
{
    struct Case
    {
        const char* name;
        std::vector<float> before, after;
    };
    // A hole is filled with the pitch before it when a frame less than 1.5 semitones away follows
    // within reach. In "a far frame is bridged", the 70 at frame 2 lies between 60s and is
    // overwritten as part of the hole.
    const Case cases[] = {
        { "one frame", { 60, -1, 60.5f, 60, 60, 60 }, { 60, 60, 60.5f, 60, 60, 60 } },
        { "three frames", { 60, -1, -1, -1, 61, 60, 60, 60 }, { 60, 60, 60, 60, 61, 60, 60, 60 } },
        { "four frames are too many", { 60, -1, -1, -1, -1, 60, 60, 60 }, { 60, -1, -1, -1, -1, 60, 60, 60 } },
        { "1.5 semitones apart", { 60, -1, 61.5f, 61.5f, 61.5f, 61.5f }, { 60, -1, 61.5f, 61.5f, 61.5f, 61.5f } },
        { "just under 1.5 semitones", { 60, -1, 61.49f, 61.49f, 61.49f, 61.49f }, { 60, 60, 61.49f, 61.49f, 61.49f, 61.49f } },
        { "a far frame is bridged to a close one", { 60, -1, 70, 60, 60, 60 }, { 60, 60, 60, 60, 60, 60 } },
        { "the hole must follow a voiced frame", { -1, -1, 60, 60, 60, 60 }, { -1, -1, 60, 60, 60, 60 } },
        { "the last three frames are not searched from", { 60, 60, 60, -1, 60, 60 }, { 60, 60, 60, -1, 60, 60 } },
        { "a filled frame counts as voiced", { 60, -1, 60, -1, 60, 60, 60 }, { 60, 60, 60, 60, 60, 60, 60 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto pitch = c.before;
        crv::fillPitchHoles (pitch);
        EXPECT_EQ (pitch, c.after);
    }
}

TEST (PitchCleanup, OctaveErrorsMoveByOctavesAndStrayFramesBecomeUnvoiced)
{
    struct Case
    {
        float offset; // of the middle frame from a steady 60
        float result; // of the middle frame
    };
    // The middle frame moves by whole octaves toward its neighbours: +10 becomes -2 (58) and +13
    // becomes +1 (61). A frame left within four semitones is kept, such as 4 or 3.5. One still
    // five or more away becomes -1.
    const Case cases[] = {
        { 12.0f, 60.0f }, { -12.0f, 60.0f }, { 24.0f, 60.0f }, { -24.0f, 60.0f },
        { 10.0f, 58.0f }, { -10.0f, 62.0f }, { 13.0f, 61.0f },
        { 4.0f, 64.0f }, { -4.0f, 56.0f }, { 3.5f, 63.5f },
        { 5.0f, -1.0f }, { -5.0f, -1.0f }, { 7.0f, -1.0f }, { 9.0f, -1.0f }, { -9.0f, -1.0f },
        { 17.0f, -1.0f }, { -17.0f, -1.0f }, // five off after the octave move
        { 18.0f, -1.0f },                    // a half octave: six off whichever way it rounds
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "offset " << c.offset);
        std::vector<float> pitch (21, 60.0f);
        pitch[10] = 60.0f + c.offset;
        crv::correctOctaveErrors (pitch);
        EXPECT_EQ (pitch[10], c.result);
        pitch[10] = 60.0f;
        EXPECT_EQ (pitch, std::vector<float> (21, 60.0f)) << "the other frames are unchanged";
    }
}

TEST (PitchCleanup, OctaveCorrectionNeedsFiveVoicedFramesInItsNeighbourhood)
{
    // Frames 5 to 8 give frame 7 only four voiced frames within ten on either side, so it is left.
    // Frames 30 to 34 give frame 33 five, so it is corrected.
    std::vector<float> pitch (40, -1.0f);
    pitch[5] = 60.0f; pitch[6] = 60.0f; pitch[7] = 72.0f; pitch[8] = 60.0f; // four voiced frames
    pitch[30] = 60.0f; pitch[31] = 60.0f; pitch[32] = 60.0f; pitch[33] = 72.0f; pitch[34] = 60.0f; // five
    crv::correctOctaveErrors (pitch);
    EXPECT_EQ (pitch[7], 72.0f) << "four voiced frames: left unchanged";
    EXPECT_EQ (pitch[33], 60.0f) << "five voiced frames: moved down an octave";

    // Frames at both ends still find enough voiced frames on their one side to be corrected.
    std::vector<float> farApart (40, 60.0f);
    farApart[0] = 72.0f; // its neighbourhood reaches ten frames to each side
    farApart[39] = 48.0f;
    crv::correctOctaveErrors (farApart);
    EXPECT_EQ (farApart[0], 60.0f);
    EXPECT_EQ (farApart[39], 60.0f);
}

TEST (PitchCleanup, LevelGateUnvoicesQuietFramesAndSetsMaxRms)
{
    crv::Take take;
    take.pitch = { 60, 60, 60, 60, 60 };
    // The gate keeps frames at 0.01 or above and unvoices those below, so 0.0099 and 0.0 become
    // -1.
    take.rms = { 0.5f, 0.0099f, 0.01f, 0.2f, 0.0f };
    crv::gatePitchByLevel (take);
    EXPECT_EQ (take.maxRms, 0.5f);
    EXPECT_EQ (take.pitch, (std::vector<float> { 60, -1, 60, 60, -1 }));

    crv::Take silent;
    silent.pitch = { -1, -1 };
    silent.rms = { 0.0f, 0.00005f };
    crv::gatePitchByLevel (silent);
    // maxRms is the largest frame level, but the silent take shows a floor of 0.0001.
    EXPECT_EQ (silent.maxRms, 0.0001f);
}

TEST (LevelCurve, EachFrameHoldsTheRmsOfItsSamples)
{
    struct Case
    {
        size_t length;
        size_t frames;
        float lastLevel;
    };
    // The frame count is length/256 + 1. For 1025 samples that is 4 + 1 = 5, and frame 4 holds
    // only sample 1024. At 256 samples, frame 1 is empty and reads 0.
    const Case cases[] = {
        { 0, 1, 0.0f },
        { 255, 1, 0.5f },
        { 256, 2, 0.0f },    // the last frame is empty
        { 1025, 5, 0.5f },   // the last frame holds one sample
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.length << " samples");
        // Alternating +0.5 and -0.5: every frame's rms is 0.5 whatever its length.
        std::vector<float> samples (c.length);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = i % 2 == 0 ? 0.5f : -0.5f;
        auto take = crvtest::takeOf (samples, 44100.0);
        crv::computeLevelCurve (take);
        ASSERT_EQ (take.rms.size(), c.frames);
        EXPECT_EQ (take.rms.back(), c.lastLevel);
        for (size_t k = 0; k + 1 < take.rms.size(); ++k)
            EXPECT_EQ (take.rms[k], 0.5f) << "frame " << k;
    }

    auto ramp = crvtest::takeOf ({ 0.0f, 3.0f, 4.0f }, 48000.0);
    crv::computeLevelCurve (ramp);
    // The rms is taken over the frame's own samples: sqrt((0 + 9 + 16) / 3) = sqrt(25/3).
    EXPECT_FLOAT_EQ (ramp.rms[0], std::sqrt (25.0f / 3.0f));
}

TEST (PitchCleanup, CleanUpRunsTheStepsInOrder)
{
    // A one-frame hole next to an octave error: the median of five mends the octave frame first,
    // then the hole is filled, then the level gate removes the quiet last frames.
    crv::Take take;
    take.pitch = { 60, 60, 60, 72, 60, -1, 60, 60, 60, 60, 60, 60 };
    take.rms = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.01f, 0.01f };
    // cleanUpPitch also sets maxRms, here 1 from the loud frames.
    crv::cleanUpPitch (take);
    EXPECT_EQ (take.pitch, (std::vector<float> { 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, -1, -1 }));
    EXPECT_EQ (take.maxRms, 1.0f);
}
} // namespace
