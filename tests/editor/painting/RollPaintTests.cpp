// Painting the whole surface with a take of many notes: every view at the smallest, the normal and the
// largest window scale, with sampled pixels where notes are and where none are.
#include "editor/surface/Content.h"
#include "editor/painting/NoteDrawing.h"
#include "editor/surface/RollMapping.h"
#include "engine/processor/CorvanteProcessor.h"
#include "engine/model/Status.h"
#include "support/ProcessorHandOff.h"
#include "support/SimulatedHost.h"
#include "support/SungTake.h"
#include "support/SurfaceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using crvtest::paintAt;

/** A processor that shows a synthesised take with its notes, and the surface on it after its first tick. */
struct ShownTake
{
    explicit ShownTake (const crvtest::SungTake& sung)
    {
        processor.currentTake = sung.take;
        processor.notes = sung.notes;
        processor.captureState = crv::CaptureState::ready;
        content = std::make_unique<crvui::Content> (processor);
        content->tick (0.0);
    }

    crvui::RollMapping roll() const
    {
        return { content->viewStart, content->viewEnd, content->pitchLow, content->pitchHigh };
    }

    CorvanteProcessor processor;
    std::unique_ptr<crvui::Content> content;
};

juce::Colour pixelAt (const juce::Image& image, float scale, float x, float y)
{
    // The pixel whose square holds the logical point.
    return image.getPixelAt (static_cast<int> (std::floor (x * scale)), static_cast<int> (std::floor (y * scale)));
}

int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

const crvtest::SungTake& sungTake200()
{
    static const auto sung = crvtest::makeSungTake (60.0, 200);
    return sung;
}
} // namespace

TEST (RollPaint, EveryViewAtEveryScaleShowsNotesWhereTheyAre)
{
    ShownTake shown (sungTake200());
    auto& content = *shown.content;
    content.selected[3] = true;
    const auto roll = shown.roll();
    const auto& notes = shown.processor.notes;
    const double sr = shown.processor.currentTake->sampleRate;

    for (float scale : { 0.6f, 1.0f, 1.5f })
    {
        for (int view : { 0, 1, 2 })
        {
            const auto trace = "scale " + std::to_string (scale) + " view " + std::to_string (view);
            content.view = view;

            // The first paint draws the curves and builds the cache; then the curves are switched off
            // (a cache of the right size with nothing to draw) so that the samples see the notes alone.
            content.pitchDisplay.clear();
            paintAt (content, scale);
            ASSERT_EQ (content.pitchDisplay.size(), shown.processor.currentTake->pitch.size()) << trace;
            const auto cache = content.pitchDisplay;
            std::fill (content.pitchDisplay.begin(), content.pitchDisplay.end(), -1.0f);
            const auto withNotes = paintAt (content, scale);
            const auto savedNotes = notes;
            shown.processor.notes.clear();
            const auto withoutNotes = paintAt (content, scale);
            shown.processor.notes = savedNotes;
            content.pitchDisplay = cache;

            int notesSampled = 0;
            for (size_t i = 0; i + 1 < notes.size(); ++i)
            {
                const auto p = crvui::placeNote (notes[i], sr, roll);
                const auto next = crvui::placeNote (notes[i + 1], sr, roll);
                if (p.xs < 100.0f || next.xe > 1230.0f)
                    continue;
                const float xMid = (p.xs + p.xe) * 0.5f;

                const auto drawn = pixelAt (withNotes, scale, xMid, p.yc);
                const auto under = pixelAt (withoutNotes, scale, xMid, p.yc);
                EXPECT_GT (channelDistance (drawn, under), 40) << trace << " note " << i;
                if (i == 3)
                    EXPECT_GT (drawn.getRed(), drawn.getGreen()) << trace << " selected note is pink";
                else
                    EXPECT_GT (drawn.getBlue(), drawn.getGreen()) << trace << " note " << i << " is lavender";

                // Halfway between this note and the next, on this note's row: nothing (the glow of the
                // selected note reaches into its gaps).
                if (i == 2 || i == 3)
                    continue;
                const float xGap = (p.xe + next.xs) * 0.5f;
                EXPECT_EQ (pixelAt (withNotes, scale, xGap, p.yc), pixelAt (withoutNotes, scale, xGap, p.yc))
                    << trace << " gap after note " << i;
                ++notesSampled;
            }
            EXPECT_GE (notesSampled, 20) << trace;

            // Half a semitone below the top edge, well above the highest note, the roll shows its rows alone.
            const float yEmpty = roll.yOf (roll.pitchHigh - 0.5f);
            for (float x : { 200.0f, 650.0f, 1100.0f })
                EXPECT_EQ (pixelAt (withNotes, scale, x, yEmpty), pixelAt (withoutNotes, scale, x, yEmpty)) << trace << " x " << x;
        }
    }
}

TEST (RollPaint, PitchDisplayCacheIsBuiltOncePerTake)
{
    ShownTake shown (sungTake200());
    auto& content = *shown.content;
    ASSERT_TRUE (content.pitchDisplay.empty());
    paintAt (content, 1.0f);
    ASSERT_EQ (content.pitchDisplay.size(), shown.processor.currentTake->pitch.size());

    // A later paint keeps the cache as it is (a marked value survives) ...
    const auto* storage = content.pitchDisplay.data();
    content.pitchDisplay[10] = 99.0f;
    paintAt (content, 1.0f);
    EXPECT_EQ (content.pitchDisplay.data(), storage);
    EXPECT_EQ (content.pitchDisplay[10], 99.0f);

    // ... and a new take empties it at the next tick and has it rebuilt for the new take.
    const auto other = crvtest::makeSungTake (20.0, 40, 44100.0, false);
    shown.processor.currentTake = other.take;
    shown.processor.notes = other.notes;
    content.tick (0.0);
    EXPECT_TRUE (content.pitchDisplay.empty());
    paintAt (content, 1.0f);
    EXPECT_EQ (content.pitchDisplay.size(), other.take->pitch.size());
}

TEST (RollPaint, SungCurveShowsWithoutNotes)
{
    ShownTake shown (sungTake200());
    auto& content = *shown.content;
    const auto roll = shown.roll();
    const auto firstNote = shown.processor.notes[5];
    shown.processor.notes.clear();
    content.tick (0.0);
    content.view = 1;

    const auto withCurve = paintAt (content, 1.0f);
    const auto cache = content.pitchDisplay;
    std::fill (content.pitchDisplay.begin(), content.pitchDisplay.end(), -1.0f);
    const auto withoutCurve = paintAt (content, 1.0f);

    // Where the sung line passes in the middle of what was note 5 the curve is drawn.
    const auto hop = (firstNote.start + firstNote.end) / 2 / crv::hopSamples;
    const float v = cache[(size_t) hop];
    ASSERT_GT (v, 0.0f);
    const float x = roll.xOf (static_cast<double> (hop * crv::hopSamples));
    const float y = roll.yOf (v + 0.5f);
    int differing = 0;
    for (float dy : { -1.0f, 0.0f, 1.0f })
        differing += pixelAt (withCurve, 1.0f, x, y + dy) != pixelAt (withoutCurve, 1.0f, x, y + dy) ? 1 : 0;
    EXPECT_GE (differing, 1);
}

TEST (RollPaint, TunedNoteShowsAFlatCorrectedLineAtItsShiftedPitch)
{
    ShownTake shown (sungTake200());
    auto& content = *shown.content;
    content.view = 1; // the pitch view: the corrected curve bright and the notes dimmed
    const auto roll = shown.roll();
    auto& note = shown.processor.notes[6];
    note.tune = 1.0f;
    note.shift = 2.0f;
    const auto image = paintAt (content, 1.0f);

    const auto p = crvui::placeNote (note, shown.processor.currentTake->sampleRate, roll);
    const float yLine = roll.yOf (note.pitch + note.shift + 0.5f);
    ASSERT_NEAR (p.yc, yLine, 1.0e-3f);
    int bright = 0, samples = 0;
    for (float f = 0.3f; f <= 0.7f; f += 0.1f, ++samples)
    {
        const auto c = pixelAt (image, 1.0f, p.xs + (p.xe - p.xs) * f, yLine);
        bright += c.getRed() > 200 && c.getGreen() > 190 && c.getBlue() > 200 ? 1 : 0;
    }
    EXPECT_EQ (bright, samples);
}

TEST (RollPaint, CorrectedCurveStaysInsideItsNotes)
{
    // Two touching notes sung a semitone apart and moved so that their corrected curves lie half a semitone
    // apart: each corrected curve ends where its note ends (the note's end is the first sample after it),
    // and neither reaches over to the other, also when the second note is moved later in time.
    constexpr int64_t boundary = 96000; // a whole number of hops
    constexpr double halfSecond = 24000.0;
    struct Case
    {
        const char* name;
        float secondOffsetMs;
    };
    const Case cases[] { { "touching notes", 0.0f }, { "the second note moved later", 100.0f } };
    for (const auto& c : cases)
    {
        crvtest::SurfaceFixture f;
        auto take = crvtest::takeWithFlatPitch (480000, 60.0f);
        crvtest::setPitchBetween (*take, boundary, boundary + 48000, 61.0f);
        auto first = crvtest::noteBetween (boundary - 48000, boundary, 60.0f, 3.0f);
        auto second = crvtest::noteBetween (boundary, boundary + 48000, 61.0f, 2.5f);
        second.timeOffsetMs = c.secondOffsetMs;
        f.show (take, { first, second });
        f.processor.captureState.store (crv::CaptureState::ready);
        f.setView (boundary - halfSecond * 0.4, boundary + halfSecond * 0.4, 56.0f, 68.0f);
        f.surface.view = 1;

        for (float scale : { 0.6f, 1.0f, 1.5f })
        {
            const auto trace = std::string (c.name) + " at scale " + std::to_string (scale);
            f.surface.pitchDisplay.clear();
            const auto withCurves = paintAt (f.surface, scale);
            std::fill (f.surface.pitchDisplay.begin(), f.surface.pitchDisplay.end(), -1.0f);
            const auto withoutCurves = paintAt (f.surface, scale);

            const crvui::RollMapping roll { f.surface.viewStart, f.surface.viewEnd, f.surface.pitchLow, f.surface.pitchHigh };
            const double sampleRate = take->sampleRate;
            // From the first note's last hop to where the second note's curve starts.
            const float from = roll.xOf (static_cast<double> (boundary - crv::hopSamples)) + 2.5f;
            const float to = roll.xOf (static_cast<double> (boundary) + crvui::noteOffsetSamples (second, sampleRate)) - 2.5f;
            ASSERT_GT (to - from, 5.0f) << trace;
            // The rows of both corrected curves, well away from the sung curve two semitones below.
            const float top = roll.yOf (63.0f + 2.0f), bottom = roll.yOf (63.0f);
            int drawn = 0;
            for (int py = static_cast<int> (top * scale); py < static_cast<int> (bottom * scale); ++py)
                for (int px = static_cast<int> (std::ceil (from * scale)); px < static_cast<int> (to * scale); ++px)
                    drawn += withCurves.getPixelAt (px, py) != withoutCurves.getPixelAt (px, py) ? 1 : 0;
            EXPECT_EQ (drawn, 0) << trace;

            // Both curves are there inside their notes.
            const float yFirst = roll.yOf (63.0f + 0.5f);
            const auto inside = [&] (double t, float y)
            {
                int lit = 0;
                for (float dy = -2.0f; dy <= 2.0f; dy += 0.5f)
                    lit += pixelAt (withCurves, scale, roll.xOf (t), y + dy) != pixelAt (withoutCurves, scale, roll.xOf (t), y + dy) ? 1 : 0;
                return lit;
            };
            EXPECT_GT (inside (static_cast<double> (boundary) - 4000.0, yFirst), 0) << trace << " first note";
            EXPECT_GT (inside (static_cast<double> (boundary) + 4000.0 + crvui::noteOffsetSamples (second, sampleRate), roll.yOf (63.5f + 0.5f)), 0)
                << trace << " second note";
        }
    }
}

TEST (RollPaint, CachedRowsAndGridMatchDrawingThemDirectly)
{
    ShownTake shown (sungTake200());
    auto& content = *shown.content;
    const auto mainArea = juce::Rectangle<float> (55.0f, 140.0f, 1190.0f, 650.0f);

    const auto compare = [&] (float scale, const std::string& trace)
    {
        // Through the cache, as every paint draws it.
        const auto cached = paintAt (content, scale);
        ASSERT_TRUE (content.rollLayer.valid) << trace;

        // Directly: the background, then the main area with no background cache to keep a picture over,
        // which makes it draw its rows and grid itself.
        juce::Image direct (juce::Image::RGB, cached.getWidth(), cached.getHeight(), true);
        {
            juce::Graphics g (direct);
            g.drawImageAt (content.backgroundCache, 0, 0);
            g.addTransform (juce::AffineTransform::scale (scale));
            const auto keep = content.backgroundCache;
            content.backgroundCache = {};
            content.paintMainArea (g);
            content.backgroundCache = keep;
        }

        const auto area = (mainArea * scale).getSmallestIntegerContainer();
        int differing = 0, worst = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const int d = channelDistance (cached.getPixelAt (x, y), direct.getPixelAt (x, y));
                differing += d > 0 ? 1 : 0;
                worst = std::max (worst, d);
            }
        // The picture lies on the screen's own pixel grid: not one pixel may differ.
        EXPECT_EQ (differing, 0) << trace << ", largest difference " << worst;
    };

    for (float scale : { 0.6f, 1.0f, 1.5f })
    {
        compare (scale, "scale " + std::to_string (scale));
        // A new view or key redraws the picture.
        content.viewStart += 30000.0;
        content.viewEnd += 30000.0;
        content.pitchLow -= 2.0f;
        compare (scale, "moved view at scale " + std::to_string (scale));
        shown.processor.parameters.getParameter ("root")->setValueNotifyingHost (0.5f);
        compare (scale, "new root at scale " + std::to_string (scale));
    }
}

TEST (RollPaint, PositionLineFollowsTheHostOrTheAudition)
{
    ShownTake shown (sungTake200());
    auto& content = *shown.content;
    auto& processor = shown.processor;
    const auto roll = shown.roll();
    const auto takeStart = processor.currentTake->hostStartSample;

    struct Case
    {
        const char* name;
        bool hostPlaying;
        int64_t preview;          // audition position in take samples, -1 none
        int64_t hostTakeSample;   // host position relative to the take's start
        double expectedLineAt;    // take sample, or -1 for no line
    };
    const Case cases[] = {
        { "host playing", true, -1, 48000, 48000.0 },
        { "audition while the host is stopped", false, 96000, 48000, 96000.0 },
        { "the host wins over an audition", true, 96000, 48000, 48000.0 },
        { "neither", false, -1, 48000, -1.0 },
        { "host before the view", true, -1, -24000, -1.0 },
    };
    // The rows at the top of the roll, where no note lies: the line stands out against them.
    const float y = roll.yOf (roll.pitchHigh - 0.5f);
    for (const auto& c : cases)
    {
        processor.hostPlaying = false;
        processor.previewPosition = -1;
        const auto without = paintAt (content, 1.0f);
        processor.hostPlaying = c.hostPlaying;
        processor.previewPosition = c.preview;
        processor.hostSamplePosition = takeStart + c.hostTakeSample;
        const auto with = paintAt (content, 1.0f);

        for (double t : { 48000.0, 96000.0 })
        {
            const float x = roll.xOf (t) + 0.8f; // inside the 1.6 unit wide line
            const bool expected = t == c.expectedLineAt;
            const int d = channelDistance (pixelAt (with, 1.0f, x, y), pixelAt (without, 1.0f, x, y));
            if (expected)
                EXPECT_GT (d, 300) << c.name << " at " << t;
            else
                EXPECT_EQ (d, 0) << c.name << " at " << t;
        }
    }
    processor.hostPlaying = false;
    processor.previewPosition = -1;
}

TEST (RollPaint, PositionLinesAreWhereTheSoundIsAtAnotherHostRate)
{
    // A take of 12 s recorded at 44.1 kHz, 2 s into the song, whose every sample tells its own place;
    // the host now runs at 48 kHz.
    constexpr double takeRate = 44100.0, hostRate = 48000.0;
    const auto length = static_cast<int64_t> (12.0 * takeRate);
    std::vector<float> ramp (static_cast<size_t> (length));
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float> (static_cast<double> (i) / static_cast<double> (length));
    CorvanteProcessor processor;
    crvtest::stopWorker (processor);
    crvtest::SimulatedHost host (processor, { hostRate, 512, 2, 2 });
    crvtest::publishTake (processor, crvtest::makeTake (std::move (ramp), static_cast<int64_t> (2.0 * takeRate), takeRate));
    processor.captureState = crv::CaptureState::ready;
    crvui::Content content (processor);
    content.tick (0.0);
    content.viewStart = 0.0;
    content.viewEnd = static_cast<double> (length);
    const crvui::RollMapping roll { content.viewStart, content.viewEnd, content.pitchLow, content.pitchHigh };

    // 10 s into the take: the sound of the block's first sample, and the picture with the host there.
    host.play (static_cast<int64_t> (12.0 * hostRate));
    const double heard = static_cast<double> (host.processSilence (512).getSample (0, 0)) * static_cast<double> (length);
    ASSERT_NEAR (heard, 10.0 * takeRate, 2.0) << "a second of host time is a second of take time";
    const auto playing = paintAt (content, 1.0f);
    processor.hostPlaying = false;
    const auto stopped = paintAt (content, 1.0f);

    /** The left edge of the line: the first x along a row where the two pictures differ by much. */
    const auto lineAt = [&] (float fromX, float toX, float y)
    {
        for (float x = fromX; x < toX; x += 1.0f)
            if (channelDistance (pixelAt (playing, 1.0f, x, y), pixelAt (stopped, 1.0f, x, y)) > 150)
                return x;
        return -1.0f;
    };
    const float rollY = roll.yOf (roll.pitchHigh - 0.5f);
    EXPECT_NEAR (lineAt (roll.left, roll.right, rollY), std::floor (roll.xOf (heard)), 1.0f) << "roll";
    // The overview strip spans the whole take over 830 units from x = 65; its bars stay below y = 851.
    EXPECT_NEAR (lineAt (70.0f, 890.0f, 851.0f), std::floor (65.0 + 830.0 * heard / static_cast<double> (length)), 1.0f)
        << "overview";
}

TEST (RollPaint, WithoutATakeOnlyTheRowsKeyboardAndLegendShow)
{
    CorvanteProcessor processor;
    crvui::Content content (processor);
    content.tick (0.0);
    const auto empty = paintAt (content, 1.0f);

    ShownTake shown (sungTake200());
    const auto withTake = paintAt (*shown.content, 1.0f);

    // The zoom panel and the hint line belong to a shown take.
    const auto zoomButton = juce::Point<float> (1062.0f + 13.0f, 757.0f + 6.0f);
    EXPECT_NE (pixelAt (empty, 1.0f, zoomButton.x, zoomButton.y), pixelAt (withTake, 1.0f, zoomButton.x, zoomButton.y));
    // No position line without a take, even while the host plays.
    processor.hostPlaying = true;
    processor.hostSamplePosition = 48000;
    const auto playing = paintAt (content, 1.0f);
    for (float x = 100.0f; x < 1240.0f; x += 1.0f)
        ASSERT_EQ (pixelAt (playing, 1.0f, x, 170.0f), pixelAt (empty, 1.0f, x, 170.0f)) << "x " << x;
}
