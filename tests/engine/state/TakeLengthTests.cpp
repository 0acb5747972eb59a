// How long a take can be: what a capture holds at the host's rate, and what a take file may hold to
// reopen at the whole-hertz rate it carries. Every capture the program can make must reopen.
#include "engine/state/TakeLength.h"

#include "engine/model/SampleRate.h"
#include "engine/state/TakeFile.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <vector>

TEST (TakeLength, EveryCaptureFitsTheReopenLimitOfTheRateItsFileCarries)
{
    // Whole rates, video pull-up and pull-down rates, rates just under, at and just over half a hertz
    // above a whole number (a half rounds to the even neighbour), at both ends of the span and where
    // FLAC gives way to WAV; then rates drawn across the whole span.
    std::vector<double> rates { 8000.0,    8000.0028,  8000.4,    8000.5,     8001.5,     11025.3,   22050.4999,
                                44100.0,   44100.0028, 44100.4,   44100.5,    47952.048,  48000.0,   48048.048,
                                65535.5,   88200.5,    88288.288, 95904.096,  96000.0,    96095.904, 96096.4,
                                176400.5,  192000.3,   352800.4,  384000.5,   655350.4,   655350.5,  705600.2,
                                767999.5,  767999.6,   768000.0 };
    juce::Random random (20261214);
    for (int i = 0; i < 5000; ++i)
        rates.push_back (crv::lowestTakeRateHz + random.nextDouble() * (crv::highestTakeRateHz - crv::lowestTakeRateHz));

    for (const double rate : rates)
    {
        SCOPED_TRACE (testing::Message() << std::setprecision (12) << rate << " Hz");
        const auto capacity = crv::captureCapacitySamples (rate);
        const int fileRate = crv::takeFileRateHz (rate);
        EXPECT_EQ (capacity, static_cast<int64_t> (rate * 360.0)) << "six minutes at the host's rate";
        EXPECT_LE (capacity, crv::longestTakeFileSamples (fileRate)) << "the full take reopens";
        EXPECT_LE (crv::longestTakeFileSamples (fileRate), static_cast<int64_t> (fileRate) * 360 + 180)
            << "no more than half a hertz's worth beyond six minutes at the file's rate";
    }
}

TEST (TakeLength, TakeFilesThatReopenedBeforeStillDoAndNothingOutsideTheSpan)
{
    // Six minutes at a whole rate, the limit before, still reopens at every whole rate of the span.
    for (int fileRate = 8000; fileRate <= 768000; fileRate += 7)
        ASSERT_GE (crv::longestTakeFileSamples (fileRate), static_cast<int64_t> (std::ceil (fileRate * 360.0))) << fileRate;
    EXPECT_GE (crv::longestTakeFileSamples (768000.0), int64_t { 768000 } * 360);

    for (const double rate : { 0.0, -44100.0, 4000.0, 7999.0, 7999.6, 768000.4, 1.0e6, 1.0e300,
                               std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        EXPECT_EQ (crv::captureCapacitySamples (rate), 0) << rate << " Hz: nothing is recorded";
        EXPECT_EQ (crv::longestTakeFileSamples (rate), 0) << rate << " Hz: no file is reopened";
    }
}
