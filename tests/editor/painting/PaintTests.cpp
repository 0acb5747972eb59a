#include "support/EditorFixture.h"
#include "support/SimulatedHost.h"

#include "editor/surface/Content.h"
#include "editor/surface/KeyNames.h"
#include "editor/painting/Palette.h"
#include "editor/painting/PathMessageLine.h"
#include "editor/surface/SurfaceLayout.h"
#include "editor/surface/SurfaceTexts.h"
#include "engine/model/Status.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using crvtest::EditorFixture;

TEST (SurfaceTexts, PositionReadsBarBeatTick)
{
    struct Case
    {
        double quarterNotes;
        const char* expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), infinity = std::numeric_limits<double>::infinity();
    const Case cases[] {
        { 49.5, "013.2.480" }, { 0.0, "001.1.000" }, { 3.999, "001.4.959" }, { 4000.25, "1001.1.240" },
        // Before the song start (a count-in) the bar counts down through 0 with its sign before the padded
        // digits, while beat and tick stay at 1 and 000.
        { -1.0, "000.1.000" }, { -4.0, "000.1.000" }, { -4.5, "-001.1.000" }, { -9.0, "-002.1.000" },
        { -400.0, "-099.1.000" }, { -40000.0, "-9999.1.000" },
        // The widest bars the read-out shows; beyond them, and for positions that are no number, dashes.
        { 3999993.5, "999999.2.480" }, { -3999997.0, "-999999.1.000" }, { 4000000.0, "---.-.---" },
        { -4000001.0, "---.-.---" }, { 1.0e30, "---.-.---" }, { -1.0e30, "---.-.---" }, { nan, "---.-.---" },
        { infinity, "---.-.---" }, { -infinity, "---.-.---" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (crvui::positionText (c.quarterNotes), juce::String (c.expected)) << c.quarterNotes;
}

TEST (SurfaceTexts, TempoHasSixSignificantDigitsWithoutTrailingZeros)
{
    struct Case
    {
        double bpm;
        const char* expected;
    };
    const Case cases[] { { 120.0, "120 BPM" }, { 92.5, "92.5 BPM" }, { 99.9999999, "100 BPM" }, { 133.33333, "133.333 BPM" },
                         { 0.0, "0 BPM" }, { 1234567.0, "1.23457e+06 BPM" } };
    for (const auto& c : cases)
        EXPECT_EQ (crvui::tempoText (c.bpm), c.expected) << c.bpm;
}

TEST (SurfaceTexts, SelectionCaptionCountsTheSelectedNotes)
{
    EXPECT_EQ (crvui::selectionCaptionText (0), "TODAS LAS NOTAS");
    EXPECT_EQ (crvui::selectionCaptionText (1), "1 NOTA ELEGIDA");
    EXPECT_EQ (crvui::selectionCaptionText (3), "3 NOTAS ELEGIDAS");
}

TEST (SurfaceTexts, KeyNamesAreSpanishAndReduced)
{
    EXPECT_EQ (crvui::keyDisplayName (7, 1), "Sol menor");
    EXPECT_EQ (crvui::keyDisplayName (0, 0), "Do mayor");
    EXPECT_EQ (crvui::keyDisplayName (-5, 9), "Sol mixolidio") << "root reduced, scale clamped";
    EXPECT_EQ (crvui::keyDisplayName (13, -1), "Do# mayor");
    EXPECT_EQ (crvui::keyDisplayName (10, 3), juce::String::fromUTF8 ("La# menor mel\xc3\xb3" "dica"));
    EXPECT_EQ (crvui::captureText (168000, 48000.0), "CAPTURANDO  3.5 s");
    EXPECT_EQ (crvui::captureText (100, 0.0), "CAPTURANDO  100.0 s") << "rate below 1 counts as 1";
}

TEST (SurfaceTexts, UnsavedTakeLineNamesTheFolderAsItIs)
{
    EXPECT_EQ (crvui::unsavedTakeText ("/home/ana/Documents/QUENDAL/CORVANTE PRO/Tomas"),
               "NO SE PUDO GUARDAR LA TOMA EN /home/ana/Documents/QUENDAL/CORVANTE PRO/Tomas");
}

TEST (SurfaceTexts, RefusedCaptureLineNamesTheRateAndTheSpanOfTakeRates)
{
    EXPECT_EQ (crvui::refusedCaptureText (4000.0), "NO SE PUEDE CAPTURAR A 4000 Hz: SOLO DE 8000 A 768000 Hz");
    EXPECT_EQ (crvui::refusedCaptureText (7999.9), "NO SE PUEDE CAPTURAR A 7999.9 Hz: SOLO DE 8000 A 768000 Hz");
    EXPECT_EQ (crvui::refusedCaptureText (768000.5), "NO SE PUEDE CAPTURAR A 768000.5 Hz: SOLO DE 8000 A 768000 Hz")
        << "a fraction past the bound shows";
    EXPECT_EQ (crvui::refusedCaptureText (std::numeric_limits<double>::quiet_NaN()),
               "NO SE PUEDE CAPTURAR A ESTA FRECUENCIA: SOLO DE 8000 A 768000 Hz");
    EXPECT_EQ (crvui::refusedCaptureText (0.0), "NO SE PUEDE CAPTURAR A ESTA FRECUENCIA: SOLO DE 8000 A 768000 Hz");
}

//==================================================================================================
/** The editor at a scale, painted by the software renderer; pixels are read at logical places. */
class PaintTest : public EditorFixture
{
protected:
    juce::Image paintAt (CorvanteEditor& editor, float scale)
    {
        editor.setScale (scale);
        currentScale = static_cast<float> (editor.getWidth()) / 1600.0f;
        return crvscene::snapshot (editor);
    }

    juce::Colour at (const juce::Image& image, float x, float y) const
    {
        return image.getPixelAt (juce::roundToInt (x * currentScale), juce::roundToInt (y * currentScale));
    }

    /** How many pixels of a logical area are close to a colour (after compositing). */
    int countNear (const juce::Image& image, juce::Rectangle<float> area, juce::Colour colour, int tolerance = 40) const
    {
        int count = 0;
        const auto px = (area * currentScale).getSmallestIntegerContainer();
        for (int y = px.getY(); y < px.getBottom(); ++y)
            for (int x = px.getX(); x < px.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                if (std::abs (c.getRed() - colour.getRed()) <= tolerance && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                    && std::abs (c.getBlue() - colour.getBlue()) <= tolerance)
                    ++count;
            }
        return count;
    }

    float currentScale = 1.0f;
};

TEST_F (PaintTest, EveryStatePaintsAtEveryScale)
{
    for (const auto& state : crvscene::stateNames())
    {
        CorvanteProcessor p;
        ASSERT_TRUE (crvscene::putInState (p, state));
        CorvanteEditor editor (p);
        editor.content->tick (0.0);
        for (const float scale : { 0.6f, 1.0f, 1.5f })
        {
            const auto image = paintAt (editor, scale);
            const auto expected = CorvanteEditor::windowSizeFor (scale);
            EXPECT_EQ (image.getWidth(), expected.getWidth()) << state << " at " << scale;
            EXPECT_EQ (image.getHeight(), expected.getHeight()) << state << " at " << scale;
            // The static artwork is there: the background matches the picture at a quiet place.
            const auto painted = at (image, 20.0f, 500.0f);
            const auto picture = editor.content->assets->background.getPixelAt (30, 750);
            EXPECT_NEAR (painted.getBrightness(), picture.getBrightness(), 0.04f) << state << " at " << scale;
            // The header's position read-out is drawn in the text colour.
            EXPECT_GT (countNear (image, { 646.0f, 45.0f, 170.0f, 40.0f }, crvui::textColour), 20) << state << " at " << scale;
        }
    }
}

TEST_F (PaintTest, CaptureButtonGlowsWithTheCaptureState)
{
    struct Case
    {
        const char* state;
        float minimumRed, maximumRed;
    };
    // Disc centre brightness: 0.35 at rest, 0.55 armed (at surface time 0), 1 capturing.
    const Case cases[] { { "empty", 0, 200 }, { "armed", 150, 255 }, { "capturing", 200, 255 } };
    float previousRed = -1.0f;
    for (const auto& c : cases)
    {
        CorvanteProcessor p;
        crvscene::putInState (p, c.state);
        CorvanteEditor editor (p);
        const auto image = paintAt (editor, 1.0f);
        const auto centre = at (image, 565.0f, 60.0f);
        EXPECT_GT (centre.getRed(), centre.getGreen() + 30) << c.state << ": red dominates";
        EXPECT_GE (centre.getRed(), c.minimumRed) << c.state;
        EXPECT_LE (centre.getRed(), c.maximumRed) << c.state;
        EXPECT_GT (static_cast<float> (centre.getBrightness()), previousRed) << c.state << " is brighter than the state before";
        previousRed = centre.getBrightness();
    }
}

TEST_F (PaintTest, HeaderTextsFollowTheKeyDetection)
{
    CorvanteEditor editor (processor);
    auto& content = *editor.content;
    const juce::Rectangle<float> keyButton { 1400.0f, 29.0f, 90.0f, 14.0f };
    const juce::Colour listening { 0xffffc76au };

    auto image = paintAt (editor, 1.0f);
    EXPECT_GT (countNear (image, keyButton, juce::Colours::black.overlaidWith (crvui::mintColour.withAlpha (0.75f))), 5) << "QUIL-KEY";

    content.keyMessageUntil = content.clock + 3.0;
    content.keyMessageFound = false;
    image = paintAt (editor, 1.0f);
    EXPECT_GT (countNear (image, keyButton, crvui::recordColour), 10) << "NO SE PUDO in the record colour";

    processor.keyDetectStatus.store (crv::KeyDetectStatus::listening);
    image = paintAt (editor, 1.0f);
    EXPECT_GT (countNear (image, keyButton, listening), 10) << "ESCUCHANDO wins over a running message";
    EXPECT_EQ (countNear (image, keyButton, crvui::recordColour, 25), 0);
}

TEST_F (PaintTest, SelectionCaptionAndExportMessageColours)
{
    crvscene::installTake (processor, crvtest::flatTake (96000), { crvtest::noteAtPitch (60.0f), crvtest::noteAtPitch (62.0f) });
    CorvanteEditor editor (processor);
    auto& content = *editor.content;
    content.tick (0.0);
    const auto caption = crvui::layout::selectionCaption.rect();
    const juce::Rectangle<float> exportSubtitle { 1291.0f, 731.0f + 28.0f, 258.0f, 20.0f };

    auto image = paintAt (editor, 1.0f);
    EXPECT_EQ (countNear (image, caption, crvui::pinkColour, 30), 0) << "TODAS LAS NOTAS is dim";
    EXPECT_EQ (countNear (image, exportSubtitle, crvui::mintColour, 40), 0);

    content.selected[1] = true;
    content.exportMessageUntil = content.clock + 3.0;
    image = paintAt (editor, 1.0f);
    EXPECT_GT (countNear (image, caption, crvui::pinkColour, 30), 10) << "1 NOTA ELEGIDA in pink";
    EXPECT_GT (countNear (image, exportSubtitle, crvui::mintColour, 40), 10) << "GUARDADO EN EXPORTADOS in mint";
}

TEST_F (PaintTest, UnsavedTakeLineShowsInTheFailureColourUntilTheTakeIsWritten)
{
    // A take folder that cannot be made: a regular file in its place stops every user.
    const auto blocker = CorvanteProcessor::dataFolder().getChildFile ("unsaved-take-test");
    blocker.deleteRecursively();
    ASSERT_TRUE (blocker.replaceWithText ("in the way"));
    const auto folder = blocker.getChildFile ("Tomas");

    auto take = crvtest::flatTake (96000);
    processor.takeFiles.writeNewTake (take, folder, nullptr);
    ASSERT_EQ (take->filePath, juce::String());
    crvscene::installTake (processor, take, { crvtest::noteAtPitch (60.0f) });
    CorvanteEditor editor (processor);
    auto& content = *editor.content;
    const auto line = crvui::layout::unsavedTakeLine.rect();

    content.tick (0.0);
    EXPECT_EQ (content.unsavedTakeFolder, folder.getFullPathName());
    auto image = paintAt (editor, 1.0f);
    EXPECT_GT (countNear (image, line, crvui::recordColour, 40), 40) << "the line, in the failure colour";

    ASSERT_TRUE (blocker.deleteFile());
    ASSERT_NE (processor.takeFiles.writeIfUnsaved (take), juce::String());
    content.tick (0.0);
    EXPECT_EQ (content.unsavedTakeFolder, juce::String());
    image = paintAt (editor, 1.0f);
    EXPECT_EQ (countNear (image, line, crvui::recordColour, 40), 0) << "gone once the take is on disk";
    blocker.deleteRecursively();
}

TEST_F (PaintTest, RefusedCaptureLineShowsUntilACaptureArmsAtATakeRate)
{
    // A host running at 4000 Hz: the capture does not arm, and the line in the failure colour says
    // why, with or without a take on show.
    processor.prepareToPlay (4000.0, 512);
    processor.toggleCapture();
    ASSERT_FALSE (processor.captureArmed.load());
    CorvanteEditor editor (processor);
    auto& content = *editor.content;
    const auto line = crvui::layout::unsavedTakeLine.rect();

    content.tick (0.0);
    EXPECT_TRUE (content.captureRefused);
    EXPECT_EQ (content.refusedCaptureRate, 4000.0);
    auto image = paintAt (editor, 1.0f);
    EXPECT_GT (countNear (image, line, crvui::recordColour, 40), 40) << "the line, in the failure colour";

    processor.prepareToPlay (48000.0, 512);
    processor.toggleCapture();
    ASSERT_TRUE (processor.captureArmed.load());
    processor.toggleCapture();
    content.tick (0.0);
    EXPECT_FALSE (content.captureRefused);
    image = paintAt (editor, 1.0f);
    EXPECT_EQ (countNear (image, line, crvui::recordColour, 40), 0) << "gone once a capture arms";
}

TEST_F (PaintTest, ARecordingCutShortSaysWhereItStoppedUntilTheNextCapture)
{
    // The capture kept a buffer shorter than six minutes at the host's rate and filled it: the line in
    // the failure colour says so, and where the take ends.
    crvtest::SimulatedHost host (processor, { 48000.0, 4096, 2, 2 });
    processor.toggleCapture();
    processor.captureBuffer.assign (48000 * 65 + 14400, 0.0f); // as a failed allocation leaves it
    host.play (0);
    while (processor.captureArmed.load())
        host.processConstant (4096, 0.2f, 0.2f);
    host.stop();
    processor.timerCallback();
    ASSERT_DOUBLE_EQ (processor.captureCutShortSeconds, 65.3);
    EXPECT_EQ (crvui::cutShortCaptureText (65.3), "CAPTURA DETENIDA A LOS 1:05.3: NO HUBO MEMORIA PARA SEIS MINUTOS");

    CorvanteEditor editor (processor);
    auto& content = *editor.content;
    const auto line = crvui::layout::unsavedTakeLine.rect();
    content.tick (0.0);
    EXPECT_EQ (content.captureCutShortSeconds, 65.3);
    auto image = paintAt (editor, 1.0f);
    EXPECT_GT (countNear (image, line, crvui::recordColour, 40), 40) << "the line, in the failure colour";

    processor.toggleCapture();
    processor.toggleCapture();
    content.tick (0.0);
    image = paintAt (editor, 1.0f);
    EXPECT_EQ (countNear (image, line, crvui::recordColour, 40), 0) << "gone once a capture arms";
}

TEST_F (PaintTest, AProjectWhoseTakeFileIsMissingNamesItInTheFailureColour)
{
    // A project saved with a take whose file is gone by the time it is opened again.
    CorvanteProcessor source;
    auto take = crvtest::flatTake (96000);
    const auto file = CorvanteProcessor::dataFolder().getChildFile ("missing-take-test.flac");
    take->filePath = file.getFullPathName();
    crvscene::installTake (source, take, { crvtest::noteAtPitch (60.0f) });
    juce::MemoryBlock saved;
    source.getStateInformation (saved);
    file.deleteFile();

    crvscene::installTake (processor, crvtest::flatTake (96000), { crvtest::noteAtPitch (64.0f) });
    CorvanteEditor editor (processor);
    auto& content = *editor.content;
    const auto line = crvui::layout::unsavedTakeLine.rect();
    content.tick (0.0);
    EXPECT_EQ (countNear (paintAt (editor, 1.0f), line, crvui::recordColour, 40), 0) << "no line while the take is there";

    processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    content.tick (0.0);
    EXPECT_EQ (content.take, nullptr) << "the take held before is not shown as the project's";
    EXPECT_EQ (content.unreadTakeFile, file.getFullPathName());
    EXPECT_FALSE (content.unreadTakeFileExists);
    auto image = paintAt (editor, 1.0f);
    EXPECT_GT (countNear (image, line, crvui::recordColour, 40), 40) << "the line, in the failure colour";

    processor.clearTake();
    content.tick (0.0);
    EXPECT_EQ (content.unreadTakeFile, juce::String());
    image = paintAt (editor, 1.0f);
    EXPECT_EQ (countNear (image, line, crvui::recordColour, 40), 0) << "gone once another take replaces the project";
}

TEST (SurfaceTexts, AnUnreadTakeFileIsNamedWithItsPathsEnd)
{
    EXPECT_EQ (crvui::unreadTakeFileText ("/media/ana/USB/Tomas/Toma_1.flac", false), "FALTA EL ARCHIVO DE LA TOMA: /media/ana/USB/Tomas/Toma_1.flac");
    EXPECT_EQ (crvui::unreadTakeFileText ("/home/ana/Toma_1.flac", true), "NO SE PUEDE LEER EL ARCHIVO DE LA TOMA: /home/ana/Toma_1.flac");
    // A path too long for the row keeps its start and the file's name at its end.
    const auto longPath = "/" + juce::String::repeatedString ("carpeta/", 40) + "Toma_1.flac";
    const auto font = crvui::pathMessageFont (*crvui::getSharedAssets());
    const auto row = crvui::layout::unsavedTakeLine;
    const auto text = crvui::fitPathMessage (font, crvui::unreadTakeFileLead (false), longPath, row.w);
    EXPECT_TRUE (text.startsWith ("FALTA EL ARCHIVO DE LA TOMA: /carpeta/")) << text;
    EXPECT_TRUE (text.endsWith ("/Toma_1.flac")) << text;
    EXPECT_LE (font.getStringWidthFloat (text), row.w) << text;
}

TEST_F (PaintTest, BackgroundCacheIsRebuiltOnlyWhenTheScaleChanges)
{
    CorvanteEditor editor (processor);
    auto& content = *editor.content;
    paintAt (editor, 1.0f);
    EXPECT_FLOAT_EQ (content.backgroundCacheScale, 1.0f);
    EXPECT_EQ (content.backgroundCache.getWidth(), 1600);
    const auto* firstPixels = content.backgroundCache.getPixelData();

    paintAt (editor, 1.0f);
    EXPECT_EQ (content.backgroundCache.getPixelData(), firstPixels) << "same scale: reused";

    paintAt (editor, 1.15f);
    EXPECT_FLOAT_EQ (content.backgroundCacheScale, 1.15f);
    EXPECT_EQ (content.backgroundCache.getWidth(), 1840);
    EXPECT_EQ (content.backgroundCache.getHeight(), 1150);
}

/** The largest difference of one colour channel between two pixels. */
int channelGap (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

/** Which pixels of `painted` differ by more than `tolerance` from every pixel within one pixel of the
    same place in `reference`: the pixels that are not where the reference has them, give or take a
    pixel. Row by row. */
struct MisplacedPixels
{
    MisplacedPixels (const juce::Image& painted, const juce::Image& reference, int tolerance)
        : width (painted.getWidth()), height (painted.getHeight()), flags (static_cast<size_t> (width * height), false)
    {
        const juce::Image::BitmapData a (painted, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (reference, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                int nearest = 255;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (reference.getBounds().contains (x + dx, y + dy))
                            nearest = std::min (nearest, channelGap (a.getPixelColour (x, y), b.getPixelColour (x + dx, y + dy)));
                flags[static_cast<size_t> (y * width + x)] = nearest > tolerance;
            }
    }

    int count() const { return static_cast<int> (std::count (flags.begin(), flags.end(), true)); }

    /** Whole columns and rows that are misplaced nearly everywhere, as a strip that the picture leaves
        uncovered is. */
    int strips() const
    {
        int result = 0;
        for (int x = 0; x < width; ++x)
        {
            int misplaced = 0;
            for (int y = 0; y < height; ++y)
                misplaced += flags[static_cast<size_t> (y * width + x)] ? 1 : 0;
            result += misplaced * 10 > height * 9 ? 1 : 0;
        }
        for (int y = 0; y < height; ++y)
        {
            const auto row = flags.begin() + y * width;
            result += std::count (row, row + width, true) * 10 > width * 9 ? 1 : 0;
        }
        return result;
    }

    int width, height;
    std::vector<bool> flags;
};

/** A picture of the background's size in squares of two light colours: every pixel that it is drawn
    off its place shows along their edges, and a strip that it leaves uncovered shows as dark. The
    colours differ little enough that the softening of a slightly rescaled picture stays below the
    tolerance of MisplacedPixels. */
juce::Image checkerPicture()
{
    juce::Image picture (juce::Image::RGB, 2400, 1500, false);
    juce::Graphics g (picture);
    g.fillAll (juce::Colour (0xff8c8c96u));
    g.setColour (juce::Colour (0xffe8e8f0u));
    constexpr int square = 12;
    for (int y = 0; y < picture.getHeight(); y += square)
        for (int x = (y / square % 2) * square; x < picture.getWidth(); x += 2 * square)
            g.fillRect (x, y, square, square);
    return picture;
}

TEST_F (PaintTest, PictureStaysUnderTheControlsWhileTheCornerIsDragged)
{
    ASSERT_TRUE (crvscene::putInState (processor, "take"));
    CorvanteEditor editor (processor);
    editor.content->tick (0.0);
    auto& assets = *editor.content->assets;
    const auto artwork = assets.background;

    struct Drag
    {
        const char* name;
        int fromWidth, toWidth, stepWidth;
    };
    // Every step changes the scale by less than what rescales the picture.
    const Drag drags[] { { "1280 to 1392 px in 4 px steps", 1280, 1392, 4 },
                         { "1600 to 1610 px", 1600, 1610, 10 },
                         { "1600 to 1603 px: close enough to be copied pixel for pixel", 1600, 1603, 3 },
                         { "1392 to 1284 px in 4 px steps", 1392, 1284, -4 } };
    for (const auto& [pictureName, picture] : { std::pair { "the artwork", artwork }, std::pair { "squares", checkerPicture() } })
    {
        assets.background = picture;
        for (const auto& drag : drags)
        {
            const auto name = std::string (pictureName) + ", " + drag.name;
            editor.content->backgroundCache = {};
            juce::Image painted;
            for (int width = drag.fromWidth;; width += drag.stepWidth)
            {
                editor.setSize (width, juce::roundToInt (width / 1.6));
                painted = crvscene::snapshot (editor);
                if (width == drag.toWidth)
                    break;
            }
            // The same window painted with the picture rescaled for exactly its size.
            editor.content->backgroundCache = {};
            const auto reference = crvscene::snapshot (editor);
            ASSERT_EQ (painted.getBounds(), reference.getBounds()) << name;

            // Knob wells, button faces and their captions stay under what is painted over them: apart
            // from the softening of a picture drawn a little off its own scale, every pixel is within
            // one pixel of where the reference has it, and no strip at the edges is left uncovered.
            const MisplacedPixels misplaced (painted, reference, 64);
            EXPECT_LT (misplaced.count(), painted.getWidth() * painted.getHeight() / 5000) << name;
            EXPECT_EQ (misplaced.strips(), 0) << name;
        }
    }
    assets.background = artwork;
}

TEST_F (PaintTest, OverviewPeaksAreBuiltOncePerTake)
{
    auto samples = std::vector<float> (96000, 0.1f);
    // Bucket 207 starts at 96000 x 207 / 415 = 47884; every 8th sample from there is read.
    samples[47884 + 8 * 10] = -0.8f;
    crvscene::installTake (processor, crvscene::takeFromSamples (samples, 48000.0), {});
    CorvanteEditor editor (processor);
    editor.content->tick (0.0);
    paintAt (editor, 1.0f);
    const auto& peaks = editor.content->overviewPeaks;
    ASSERT_EQ (peaks.size(), 415u);
    EXPECT_FLOAT_EQ (peaks[207], 1.0f);
    EXPECT_FLOAT_EQ (peaks[0], 0.125f);
}

TEST_F (PaintTest, CaptureViewGrowsFromTheLeftAndFillsTheWidthAtMost)
{
    struct Case
    {
        int64_t recorded;
        float rightmostFrom, rightmostTo;
    };
    // Bars every 2 units, 1.2 wide: 192000 of the 384000-sample span ends at bar 574 (x 667..668.2).
    const Case cases[] { { 192000, 667.0f, 669.0f }, { 384000, 1241.0f, 1243.0f }, { 1000000, 1241.0f, 1243.0f } };
    for (const auto& c : cases)
    {
        CorvanteProcessor p;
        p.setRateAndBufferSizeDetails (48000.0, 512);
        p.prepareToPlay (48000.0, 512);
        p.toggleCapture();
        std::fill (p.captureBuffer.begin(), p.captureBuffer.begin() + c.recorded, 0.5f);
        p.captureLength.store (c.recorded);
        p.captureState.store (crv::CaptureState::capturing);
        crvui::Content content (p);

        juce::Image image (juce::Image::ARGB, 1600, 1000, true);
        {
            juce::Graphics g (image);
            content.paintCaptureView (g);
        }
        int rightmost = -1;
        for (int x = 0; x < 1600; ++x)
            if (image.getPixelAt (x, 475).getAlpha() > 0)
                rightmost = x;
        EXPECT_GE (rightmost, c.rightmostFrom) << c.recorded;
        EXPECT_LE (rightmost, c.rightmostTo) << c.recorded;
        const auto fullBar = image.getPixelAt (93, 475);
        EXPECT_EQ (fullBar.getAlpha(), crvui::recordColour.withAlpha (0.65f).getAlpha()) << "a full bar";
        EXPECT_GE (fullBar.getRed(), 250) << "a full bar in the record colour (premultiplied storage rounds)";
    }
}
} // namespace
