#include "engine/model/FrameGrid.h"
#include "engine/analysis/NoteSegmentation.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <utility>

namespace
{
/** A take at 48000 Hz (notes at least 13 frames, pieces at least 6) with the given curves; no audio is needed. */
crv::Take curveTake (std::vector<float> pitch, std::vector<float> rms = {})
{
    crv::Take take;
    take.sampleRate = 48000.0;
    if (rms.empty())
        rms.assign (pitch.size(), 1.0f);
    take.pitch = std::move (pitch);
    take.rms = std::move (rms);
    return take;
}

/** Runs of frames: (count, pitch), -1 for unvoiced. */
std::vector<float> frames (std::initializer_list<std::pair<int, float>> runs)
{
    std::vector<float> curve;
    for (const auto& [count, pitch] : runs)
        curve.insert (curve.end(), static_cast<size_t> (count), pitch);
    return curve;
}

struct Expected
{
    int startFrame, endFrame;
};

void expectNotes (const crv::Take& take, const std::vector<crv::Note>& notes, const std::vector<Expected>& expected)
{
    ASSERT_EQ (notes.size(), expected.size());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "note " << i);
        EXPECT_EQ (notes[i].start, expected[i].startFrame * crv::hopSamples);
        EXPECT_EQ (notes[i].end, expected[i].endFrame * crv::hopSamples);
        EXPECT_EQ (notes[i].pitch, crv::medianPitchBetween (take, notes[i].start, notes[i].end));
        crv::Note neutral;
        neutral.start = notes[i].start;
        neutral.end = notes[i].end;
        neutral.pitch = notes[i].pitch;
        EXPECT_EQ (notes[i], neutral) << "edit fields as detected";
    }
}

TEST (NoteSegmentation, MinimumNoteLengthIsAbout70Milliseconds)
{
    const std::pair<double, int> cases[] = { { 44100.0, 12 }, { 48000.0, 13 }, { 96000.0, 26 }, { 22050.0, 6 }, { 8000.0, 6 } };
    for (const auto& [rate, frames] : cases)
        EXPECT_EQ (crv::minimumNoteFrames (rate), frames) << rate << " Hz";
}

TEST (NoteSegmentation, MedianPitchBetweenIncludesTheEndFrameAndDefaultsTo60)
{
    const auto take = curveTake ({ 50, 70, 70, 90, -1, -1, 80 });
    struct Case
    {
        int64_t start, end;
        float median;
    };
    const Case cases[] = {
        { 0, 256, 70 },        // frames 0 and 1: the upper of the two
        { 0, 0, 50 },
        { 256, 768, 70 },
        { 1000, 1023, 90 },    // both in frame 3
        { 1024, 1280, 60 },    // only unvoiced frames
        { 768, 512, 60 },      // start after end
        { 0, 1000000, 70 },    // stops at the end of the curve
        { 1536, 99999, 80 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (crv::medianPitchBetween (take, c.start, c.end), c.median) << c.start << " to " << c.end;
    EXPECT_EQ (crv::medianPitchBetween (curveTake ({}), 0, 512), 60.0f);
}

TEST (NoteSegmentation, NoVoicedFrameGivesNoNotes)
{
    EXPECT_TRUE (crv::segmentNotes (curveTake (frames ({ { 200, -1.0f } }))).empty());
    EXPECT_TRUE (crv::segmentNotes (curveTake ({})).empty());
    EXPECT_TRUE (crv::segmentNotes (curveTake (frames ({ { 50, 0.0f } }))).empty()) << "zero is unvoiced";
}

TEST (NoteSegmentation, ASteadyRunIsOneNote)
{
    std::vector<float> pitch (10, -1.0f);
    for (int k = 0; k < 100; ++k)
        pitch.push_back (60.0f + (k % 4 == 0 ? 0.6f : (k % 4 == 2 ? -0.6f : 0.0f)));
    pitch.insert (pitch.end(), 10, -1.0f);
    const auto take = curveTake (pitch);
    expectNotes (take, crv::segmentNotes (take), { { 10, 110 } });
}

TEST (NoteSegmentation, RunsShorterThanHalfTheMinimumAreDropped)
{
    const std::pair<int, size_t> cases[] = { { 1, 0 }, { 5, 0 }, { 6, 1 }, { 13, 1 } };
    for (const auto& [length, count] : cases)
    {
        const auto take = curveTake (frames ({ { 3, -1 }, { length, 64 }, { 3, -1 } }));
        EXPECT_EQ (crv::segmentNotes (take).size(), count) << "run of " << length;
    }
}

TEST (NoteSegmentation, DeviationsSplitOnTheirFirstFrame)
{
    struct Case
    {
        const char* name;
        std::vector<float> pitch;
        std::vector<Expected> notes;
    };
    const Case cases[] = {
        { "a step", frames ({ { 40, 60 }, { 40, 62 } }), { { 0, 40 }, { 40, 80 } } },
        { "a step after a short excursion", frames ({ { 40, 60 }, { 3, 62 }, { 40, 63 } }), { { 0, 40 }, { 40, 83 } } },
        { "fewer than 13 frames after the run's start", frames ({ { 8, 60 }, { 40, 62 } }), { { 0, 48 } } },
        { "exactly 13 frames after the run's start", frames ({ { 13, 60 }, { 40, 62 } }), { { 0, 13 }, { 13, 53 } } },
        { "fewer than 6 frames before the run's end", frames ({ { 40, 60 }, { 5, 62 } }), { { 0, 45 } } },
        { "6 frames before the run's end", frames ({ { 40, 60 }, { 6, 62 } }), { { 0, 40 }, { 40, 46 } } },
        { "within 0.75 semitones", frames ({ { 40, 60 }, { 40, 60.7f } }), { { 0, 80 } } },
        { "three steps", frames ({ { 20, 60 }, { 20, 62 }, { 20, 64 }, { 20, 65 } }), { { 0, 20 }, { 20, 40 }, { 40, 60 }, { 60, 80 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto take = curveTake (c.pitch);
        expectNotes (take, crv::segmentNotes (take), c.notes);
    }
}

TEST (NoteSegmentation, LevelDipsSplitMoreThanTheMinimumAfterTheLastSplit)
{
    // 60 then 60.6: too close for a deviation split, far enough apart not to be merged again.
    struct Case
    {
        const char* name;
        int dipFrame;
        float dipLevel;
        std::vector<Expected> notes;
    };
    const Case cases[] = {
        { "a dip", 30, 0.05f, { { 0, 30 }, { 30, 60 } } },
        { "a dip 14 frames in", 14, 0.05f, { { 0, 14 }, { 14, 60 } } },
        { "a dip 13 frames in is too early", 13, 0.05f, { { 0, 60 } } },
        { "just above 12 % of the peak", 30, 0.13f, { { 0, 60 } } },
        { "a dip within 6 frames of the end", 55, 0.05f, { { 0, 60 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto pitch = frames ({ { c.dipFrame, 60.0f }, { 60 - c.dipFrame, 60.6f } });
        std::vector<float> rms (60, 1.0f);
        rms[static_cast<size_t> (c.dipFrame)] = c.dipLevel;
        const auto take = curveTake (pitch, rms);
        expectNotes (take, crv::segmentNotes (take), c.notes);
    }
}

TEST (NoteSegmentation, NeighboursCloserThan512SamplesWithNearlyTheSamePitchMerge)
{
    struct Case
    {
        const char* name;
        std::vector<float> pitch;
        std::vector<Expected> notes;
    };
    const Case cases[] = {
        { "one frame apart", frames ({ { 20, 60 }, { 1, -1 }, { 20, 60.2f } }), { { 0, 41 } } },
        { "two frames (512 samples) apart", frames ({ { 20, 60 }, { 2, -1 }, { 20, 60 } }), { { 0, 20 }, { 22, 42 } } },
        { "half a semitone apart", frames ({ { 20, 60 }, { 1, -1 }, { 20, 60.5f } }), { { 0, 20 }, { 21, 41 } } },
        { "just under half a semitone", frames ({ { 20, 60 }, { 1, -1 }, { 20, 60.49f } }), { { 0, 41 } } },
        { "three in a row", frames ({ { 20, 60 }, { 1, -1 }, { 20, 60 }, { 1, -1 }, { 20, 60.1f } }), { { 0, 62 } } },
        // The two pieces of the first run touch but lie two semitones apart; the second merges with the next run.
        { "pieces of one run", frames ({ { 40, 60 }, { 40, 62 }, { 1, -1 }, { 20, 62.3f } }), { { 0, 40 }, { 40, 101 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto take = curveTake (c.pitch);
        expectNotes (take, crv::segmentNotes (take), c.notes);
    }
}
} // namespace

namespace
{
/** A curve given on the 48 kHz frame grid, each frame repeated `factor` times: the same singing at 48 kHz × factor. */
std::vector<float> stretched (const std::vector<float>& curve, int factor)
{
    std::vector<float> out;
    for (float v : curve)
        out.insert (out.end(), static_cast<size_t> (factor), v);
    return out;
}
} // namespace

TEST (NoteSegmentation, SplitsFallAtTheSameTimesAtEveryRate)
{
    // Curves on the 48 kHz grid (pieces of at least 6 frames, splits at least 13 frames apart) and the expected
    // notes there; at twice and four times the rate a frame lasts half and a quarter as long.
    struct Case
    {
        const char* name;
        std::vector<float> pitch;
        int dipFrame; // a level dip there, or -1
        std::vector<Expected> notes;
    };
    const Case cases[] = {
        { "a step", frames ({ { 40, 60 }, { 40, 62 } }), -1, { { 0, 40 }, { 40, 80 } } },
        { "a three-frame excursion", frames ({ { 40, 60 }, { 3, 62 }, { 40, 60 } }), -1, { { 0, 83 } } },
        { "a step after a three-frame excursion", frames ({ { 40, 60 }, { 3, 62 }, { 40, 63 } }), -1, { { 0, 40 }, { 40, 83 } } },
        { "a step 8 frames after the run's start", frames ({ { 8, 60 }, { 40, 62 } }), -1, { { 0, 48 } } },
        { "a step 13 frames after the run's start", frames ({ { 13, 60 }, { 40, 62 } }), -1, { { 0, 13 }, { 13, 53 } } },
        { "a step 5 frames before the run's end", frames ({ { 40, 60 }, { 5, 62 } }), -1, { { 0, 45 } } },
        { "steps of a semitone", frames ({ { 20, 60 }, { 20, 61 }, { 20, 62 }, { 20, 63 } }), -1, { { 0, 20 }, { 20, 40 }, { 40, 60 }, { 60, 80 } } },
        { "a dip", frames ({ { 30, 60 }, { 30, 60.6f } }), 30, { { 0, 30 }, { 30, 60 } } },
        { "a dip 13 frames in", frames ({ { 13, 60 }, { 47, 60.6f } }), 13, { { 0, 60 } } },
    };
    for (int factor : { 1, 2, 4 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.name << " at " << 48000 * factor << " Hz");
            std::vector<float> rms (c.pitch.size(), 1.0f);
            if (c.dipFrame >= 0)
                rms[static_cast<size_t> (c.dipFrame)] = 0.05f;
            auto take = curveTake (stretched (c.pitch, factor), stretched (rms, factor));
            take.sampleRate = 48000.0 * factor;
            std::vector<Expected> expected;
            for (const auto& note : c.notes)
                expected.push_back ({ note.startFrame * factor, note.endFrame * factor });
            expectNotes (take, crv::segmentNotes (take), expected);
        }
    }
}

TEST (NoteSegmentation, ALevelThatSwingsFasterThanAFrameAt48kHzIsNoDip)
{
    // At 192 kHz a frame lasts 1.3 ms, less than a low voice's period, so single frames can be quiet while
    // the voice is not; a dip as long as a 48 kHz frame (four frames here) still splits. The pitch steps by
    // 0.6 semitones where the dip falls: too little for a deviation split, too much for a merge.
    auto pitch = frames ({ { 120, 50 }, { 120, 50.6f } });
    std::vector<float> rms (pitch.size());
    for (size_t k = 0; k < rms.size(); ++k)
        rms[k] = k % 4 == 1 ? 0.05f : 1.0f;
    auto take = curveTake (pitch, rms);
    take.sampleRate = 192000.0;
    expectNotes (take, crv::segmentNotes (take), { { 0, 240 } });

    std::fill (take.rms.begin() + 120, take.rms.begin() + 124, 0.05f);
    expectNotes (take, crv::segmentNotes (take), { { 0, 120 }, { 120, 240 } });
}

TEST (NoteSegmentation, ALongChainOfMergesGivesTheMedianOfTheWholeSpan)
{
    // Pieces cut by level dips and joined again, with every value of the span counted once: many merges in a
    // row, with spans of odd and even length, repeated values and unvoiced frames between runs.
    juce::Random random (3);
    std::vector<float> pitch, rms;
    for (int piece = 0; piece < 400; ++piece)
    {
        const int length = 14 + random.nextInt (20);
        for (int k = 0; k < length; ++k)
        {
            pitch.push_back (k % 5 == 0 ? 60.0f : 59.8f + 0.4f * random.nextFloat());
            rms.push_back (k == 0 && piece % 3 != 0 ? 0.05f : 1.0f);
        }
        if (piece % 3 == 0) // a one-frame gap: a new run that merges with the last
        {
            pitch.push_back (-1.0f);
            rms.push_back (0.0f);
        }
    }
    const int voicedEnd = static_cast<int> (pitch.size()) - (pitch.back() < 0.0f ? 1 : 0);
    const auto take = curveTake (pitch, rms);
    expectNotes (take, crv::segmentNotes (take), { { 0, voicedEnd } });
}
