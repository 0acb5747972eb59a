/*
 * Tests the plug-in editor window. The opening size is taken from the processor's UI state, then a
 * size file, then a default, and the chosen scale is clamped and written back to both stores.
 * Resizing by request, by the menu callback or by a corner drag is covered, as is the elapsed time
 * each tick hands the surface. The GPU switch file's text picks on, off or a verdict left to the
 * OpenGL renderer's name. Each test prepares the fixture's sizeFile() and gpuFile() before
 * building an editor, and the on-screen tests skip when there is no X display.
 */
#include "support/EditorFixture.h"
#include "support/FifoWithRescue.h"
#include "support/MessagePump.h"

#include <limits>
#include <optional>

namespace
{
using crvtest::EditorFixture;

// Compared exactly in the tests, so a stray line end or extra digit in a written file makes an
// assertion fail.
juce::String fileText (const juce::File& f) { return f.loadFileAsString(); }

// The logical surface is 1600 by 1000, so the default scale 0.8 gives 1280 by 800. On this opening
// the editor also stores that default, as text with three decimals in the file and as a number in
// the UI state.
TEST_F (EditorFixture, FirstOpeningIsEightyPercentAndPersistsIt)
{
    CorvanteEditor editor (processor);
    EXPECT_EQ (editor.getWidth(), 1280);
    EXPECT_EQ (editor.getHeight(), 800);
    EXPECT_EQ (fileText (sizeFile()), "0.800");
    EXPECT_FLOAT_EQ (static_cast<float> (static_cast<double> (processor.uiState.getProperty ("scale"))), 0.8f);
}

// The UI state is tried first, then the file, then 0.8. A value below 0.3 or not a number counts
// as absent, and any other value is clamped to 0.6..1.5. For example, UI state 0.25 is skipped and
// file 1.150 gives 1600 × 1.15 = 1840 by 1150. File text 1e999 overflows to infinity and clamps to
// 1.5, giving 2400 by 1500. File text -1e300 is below 0.3, so the default applies.
TEST_F (EditorFixture, OpeningScaleFollowsUiStateThenFileThenDefault)
{
    struct Case
    {
        const char* name;
        juce::var uiScale;     // void: no property
        const char* fileText;  // nullptr: no file
        int expectedWidth;
        int expectedHeight;
    };
    const Case cases[] {
        { "ui state below 0.3 falls back to the file", 0.25, "1.150", 1840, 1150 },
        { "ui state above the range is clamped", 2.0, nullptr, 2400, 1500 },
        { "ui state from 0.3 up to 0.6 is raised to 0.6", 0.3, "1.150", 960, 600 },
        { "ui state wins over the file", 1.0, "0.700", 1600, 1000 },
        { "file that is not a number gives the default", {}, "grande", 1280, 800 },
        { "file below 0.3 gives the default", {}, "0.2", 1280, 800 },
        { "file with a line end", {}, "0.9\r\n", 1440, 900 },
        // Numbers beyond what a float holds are limited before they become the window's scale.
        { "huge ui state", 1.0e300, nullptr, 2400, 1500 },
        { "infinite ui state", std::numeric_limits<double>::infinity(), nullptr, 2400, 1500 },
        { "ui state that is no number counts as absent", std::numeric_limits<double>::quiet_NaN(), "1.150", 1840, 1150 },
        { "huge file", {}, "1e300", 2400, 1500 },
        { "file beyond a double", {}, "1e999", 2400, 1500 },
        { "hugely negative file", {}, "-1e300", 1280, 800 },
    };
    for (const auto& c : cases)
    {
        // A fresh processor per case keeps one case's UI scale from reaching the next, and the
        // file is deleted first for the same reason.
        CorvanteProcessor p;
        if (! c.uiScale.isVoid())
            p.uiState.setProperty ("scale", c.uiScale, nullptr);
        sizeFile().deleteFile();
        if (c.fileText != nullptr)
            sizeFile().replaceWithText (c.fileText);
        CorvanteEditor editor (p);
        EXPECT_EQ (editor.getWidth(), c.expectedWidth) << c.name;
        EXPECT_EQ (editor.getHeight(), c.expectedHeight) << c.name;
        // The opening scale is written back, clamped, to both stores.
        const double stored = p.uiState.getProperty ("scale");
        // Width over 1600 recovers the scale actually applied after clamping; in the huge cases
        // that is 2400 / 1600 = 1.5, not the requested value.
        EXPECT_NEAR (stored, c.expectedWidth / 1600.0, 1e-6) << c.name;
        EXPECT_EQ (fileText (sizeFile()), juce::String (c.expectedWidth / 1600.0, 3)) << c.name;
    }
}

TEST_F (EditorFixture, ScaleRequestsAreClampedAndPersisted)
{
    struct Case
    {
        float request;
        int width, height;
        const char* stored;
    };
    // 0.5 is raised to the 0.6 floor and 9.0 lowered to the 1.5 ceiling; the last case goes back
    // down to show that a smaller request also resizes.
    const Case cases[] { { 0.5f, 960, 600, "0.600" }, { 1.15f, 1840, 1150, "1.150" }, { 9.0f, 2400, 1500, "1.500" },
                         { 0.7f, 1120, 700, "0.700" } };
    CorvanteEditor editor (processor);
    // A known position lets each case check that a scale change alters only the size, never the
    // window's top-left corner.
    editor.setTopLeftPosition (40, 30);
    for (const auto& c : cases)
    {
        editor.setScale (c.request);
        EXPECT_EQ (editor.getWidth(), c.width) << c.request;
        EXPECT_EQ (editor.getHeight(), c.height) << c.request;
        EXPECT_EQ (editor.getPosition(), juce::Point<int> (40, 30)) << "the window keeps its place, request " << c.request;
        EXPECT_EQ (fileText (sizeFile()), c.stored) << c.request;
        // The content keeps its 1600-wide layout and is drawn through a transform whose x factor
        // equals the window width over 1600, e.g. 1840 / 1600 = 1.15.
        EXPECT_EQ (editor.content->getWidth(), 1600) << "the surface stays in logical units";
        EXPECT_NEAR (editor.content->getTransform().mat00, c.width / 1600.0f, 1e-6f) << c.request;
    }
}

TEST_F (EditorFixture, ScaleMenuCallbackReachesTheWindow)
{
    CorvanteEditor editor (processor);
    // The surface reports a scale choice through this callback, which the editor must have set
    // when it was built; 1.15 then makes the window 1840 wide.
    ASSERT_TRUE (editor.content->onScaleRequest != nullptr);
    editor.content->onScaleRequest (1.15f);
    EXPECT_EQ (editor.getWidth(), 1840);
}

TEST_F (EditorFixture, EveryResizeRewritesTheScaleWithThreeDecimals)
{
    CorvanteEditor editor (processor);
    // 1180 / 1600 = 0.7375 is kept unrounded in the UI state but written to the file rounded to
    // three decimals, giving 0.738.
    editor.setSize (1180, 738);
    EXPECT_EQ (fileText (sizeFile()), "0.738");
    EXPECT_NEAR (static_cast<double> (processor.uiState.getProperty ("scale")), 0.7375, 1e-6);
    editor.setSize (1600, 1000);
    EXPECT_EQ (fileText (sizeFile()), "1.000");
}

TEST_F (EditorFixture, CornerDragKeepsTheShapeWithinTheLimits)
{
    CorvanteEditor editor (processor);
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // Width over height is fixed at 1.6, and the size limits are the 0.6 and 1.5 scales: 960 by
    // 600 and 2400 by 1500.
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1.6);
    // Window sizes of the scale rule are 16:10 to the pixel.
    EXPECT_EQ (CorvanteEditor::windowSizeFor (1.15f), juce::Rectangle<int> (1840, 1150));
    EXPECT_EQ (constrainer->getMinimumWidth(), 960);
    EXPECT_EQ (constrainer->getMinimumHeight(), 600);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2400);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1500);

    // A 1500 by 700 request is not 16:10, so the constrainer reshapes it; only the resulting ratio
    // is checked, to within 0.01.
    editor.setBoundsConstrained ({ 0, 0, 1500, 700 });
    EXPECT_NEAR (static_cast<double> (editor.getWidth()) / editor.getHeight(), 1.6, 0.01);
}

TEST_F (EditorFixture, TickHandsTheSurfaceTheLimitedElapsedTime)
{
    CorvanteEditor editor (processor);
    // With the timer stopped, only the explicit timerCallback calls below advance the surface
    // clock.
    editor.stopTimer();
    const double now = juce::Time::getMillisecondCounterHiRes() / 1000.0;

    // Five seconds since the last tick is capped at 0.1 s of elapsed time, so one tick brings the
    // clock to 0.1.
    editor.lastTickSeconds = now - 5.0; // a long stall
    editor.timerCallback();
    EXPECT_NEAR (editor.content->clock, 0.1, 1e-9);

    // A last tick in the future gives a negative elapsed time, which adds nothing, so the clock
    // stays at 0.1. The stored tick time is reset to the present instead of keeping the future
    // value.
    editor.lastTickSeconds = now + 100.0; // a clock that went backwards
    editor.timerCallback();
    EXPECT_NEAR (editor.content->clock, 0.1, 1e-9);
    EXPECT_GE (editor.lastTickSeconds, now);
    EXPECT_LT (editor.lastTickSeconds, now + 100.0);
}

TEST_F (EditorFixture, GpuSwitchFileIsReadAsSpecified)
{
    using Setting = CorvanteEditor::GpuSetting;
    struct Case
    {
        const char* name;
        const char* text; // nullptr: no file
        bool asFolder;
        bool expectedOn;
        Setting expectedSetting;
    };
    // Only the text 0 or 1, after surrounding spaces and line ends are trimmed, is a setting.
    // Anything else, including empty text, 00, a missing file or a folder, leaves the choice to
    // the renderer, and isGpuEnabled reports true for it.
    const Case cases[] {
        { "0", "0", false, false, Setting::off },
        { "spaces around 0", " 0 ", false, false, Setting::off },
        { "0 with CR LF", "0\r\n", false, false, Setting::off },
        { "1", "1", false, true, Setting::on },
        { "1 with CR LF", "1\r\n", false, true, Setting::on },
        { "empty file", "", false, true, Setting::byRenderer },
        { "false", "false", false, true, Setting::byRenderer },
        { "00", "00", false, true, Setting::byRenderer },
        { "missing", nullptr, false, true, Setting::byRenderer },
        { "a folder", nullptr, true, true, Setting::byRenderer },
    };
    for (const auto& c : cases)
    {
        gpuFile().deleteRecursively();
        if (c.asFolder)
            gpuFile().createDirectory();
        else if (c.text != nullptr)
            gpuFile().replaceWithText (c.text);
        EXPECT_EQ (CorvanteEditor::isGpuEnabled(), c.expectedOn) << c.name;
        EXPECT_EQ (CorvanteEditor::gpuSetting(), c.expectedSetting) << c.name;
    }
}

TEST_F (EditorFixture, SoftwareRenderersAreToldFromGpus)
{
    struct Case
    {
        const char* name;
        bool software;
    };
    // Known software rasterizers count as software, even when wrapped in another driver's name as
    // in zink. Empty or blank names count as software too. Hardware names stay non-software, even
    // those that mention LLVM or are wrapped by virgl.
    const Case cases[] {
        { "llvmpipe (LLVM 15.0.6, 256 bits)", true },
        { "softpipe", true },
        { "Software Rasterizer", true },
        { "swrast", true },
        { "zink (llvmpipe (LLVM 15.0.6, 256 bits))", true },
        { "Google SwiftShader", true },
        { "GDI Generic", true },
        { "D3D12 (Microsoft Basic Render Driver)", true },
        { "SWR (LLVM 6.0, 256 bits)", true },
        { "", true }, // nothing named: counted as no GPU
        { "  ", true },
        { "NVIDIA GeForce RTX 3080/PCIe/SSE2", false },
        { "AMD Radeon RX 6800 XT (navi21, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false },
        { "AMD Radeon", false },
        { "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false },
        { "Apple M1", false },
        { "virgl (Mesa Intel(R) UHD Graphics 620)", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (crvui::isSoftwareRenderer (c.name), c.software) << "\"" << c.name << "\"";
}

TEST_F (EditorFixture, GpuDrawingFollowsTheSwitchFileThenTheRenderer)
{
    const char* const llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
    const char* const geforce = "NVIDIA GeForce RTX 3080/PCIe/SSE2";
    struct Case
    {
        const char* name;
        const char* fileText;     // nullptr: no file
        const char* rendererName; // nullptr: no context has named one yet
        bool expectedOn;
    };
    // A file holding 1 or 0 decides outright. Otherwise a software or empty renderer name turns
    // drawing off, a GPU keeps it on, and before any name arrives drawing is on.
    const Case cases[] {
        { "no file, renderer not named yet", nullptr, nullptr, true },
        { "no file, software renderer", nullptr, llvmpipe, false },
        { "no file, unnamed renderer", nullptr, "", false },
        { "no file, GPU", nullptr, geforce, true },
        { "other text, software renderer", "false", llvmpipe, false },
        { "other text, GPU", "false", geforce, true },
        { "1, software renderer", "1", llvmpipe, true },
        { "1, GPU", "1", geforce, true },
        { "0, GPU", "0", geforce, false },
        { "0, not named yet", "0", nullptr, false },
    };
    for (const auto& c : cases)
    {
        gpuFile().deleteRecursively();
        if (c.fileText != nullptr)
            gpuFile().replaceWithText (c.fileText);
        // An empty optional stands for no renderer named yet, which differs from an empty name: an
        // empty name counts as software.
        const std::optional<juce::String> named = c.rendererName != nullptr ? std::optional<juce::String> (c.rendererName) : std::nullopt;
        EXPECT_EQ (CorvanteEditor::wantsGpuDrawing (CorvanteEditor::gpuSetting(), named), c.expectedOn) << c.name;

        // The same through an editor that hears the name from its context.
        CorvanteEditor editor (processor);
        if (named.has_value())
            editor.rendererNamed (*named);
        EXPECT_EQ (editor.isGpuAttached(), c.expectedOn) << c.name;
        EXPECT_EQ (CorvanteEditor::isGpuDrawingOn (*editor.content), c.expectedOn) << c.name;
        // The verdict reached from the renderer stays in memory. The switch file exists afterwards
        // exactly when the case wrote one, and its text is left as written.
        EXPECT_EQ (gpuFile().existsAsFile(), c.fileText != nullptr) << c.name << ": the renderer's verdict is not written down";
        if (c.fileText != nullptr)
        {
            EXPECT_EQ (fileText (gpuFile()), c.fileText) << c.name;
        }
    }
}

TEST_F (EditorFixture, SettingFilesThatAreFifosDoNotHoldUpTheOpening)
{
    // Reading a FIFO waits for a writer; the opening must not. (The rescue lets a reader that does wait go
    // on, and says so, which is what fails the test.)
    {
        // A FIFO at the switch path is not read as a regular file, so the setting falls to the
        // renderer and isGpuEnabled reports true.
        crvtest::FifoWithRescue fifo (gpuFile());
        ASSERT_TRUE (fifo.wasMade());
        EXPECT_TRUE (CorvanteEditor::isGpuEnabled()) << "a FIFO is no switch file";
        EXPECT_FALSE (fifo.hadToRescue()) << "gpu.txt";
    }
    {
        crvtest::FifoWithRescue fifo (sizeFile());
        ASSERT_TRUE (fifo.wasMade());
        CorvanteEditor editor (processor);
        EXPECT_FALSE (fifo.hadToRescue()) << "size.txt";
        // With the size file unusable, the default 0.8 scale gives 1280 wide.
        EXPECT_EQ (editor.getWidth(), 1280) << "a FIFO holds no scale";
    }
}

TEST_F (EditorFixture, SettingFilesAreReadOnlyAsFarAsTheirFewBytes)
{
    // A scale file that goes on far past its number is not a scale file; a long switch file leaves the switch on.
    sizeFile().replaceWithText ("1.150" + juce::String::repeatedString (" ", 100000));
    {
        CorvanteEditor editor (processor);
        // The text starts with 1.150 but runs to 100005 characters, so it is rejected and the
        // default 1280 is used instead of 1840.
        EXPECT_EQ (editor.getWidth(), 1280);
    }
    gpuFile().replaceWithText ("0" + juce::String::repeatedString (" ", 100000));
    // 0 followed by 100000 spaces is not taken as off, so the switch stays on.
    EXPECT_TRUE (CorvanteEditor::isGpuEnabled());
}

TEST_F (EditorFixture, GpuToggleRewritesTheFileAndAttachesAtOnce)
{
    // The file starts off, written with a line end, to show that the later rewrite replaces the
    // whole text.
    gpuFile().replaceWithText ("0\r\n");
    CorvanteEditor editor (processor);
    EXPECT_FALSE (editor.isGpuAttached()) << "off at opening";

    // What the main menu's item does.
    CorvanteEditor::writeGpuSetting (! CorvanteEditor::isGpuEnabled());
    // writeGpuSetting only writes the file, as a bare digit without a line end. applyGpuSetting
    // then rereads it and attaches or detaches at once, so a toggle needs both calls.
    EXPECT_EQ (fileText (gpuFile()), "1");
    editor.applyGpuSetting();
    EXPECT_TRUE (editor.isGpuAttached());

    CorvanteEditor::writeGpuSetting (false);
    EXPECT_EQ (fileText (gpuFile()), "0");
    editor.applyGpuSetting();
    EXPECT_FALSE (editor.isGpuAttached());
}

/** Pumps the message loop until the condition holds or about the given time has passed. */
template <typename Condition>
bool pumpUntil (Condition condition, int maxMilliseconds)
{
    // Polls in 20 ms steps, so the real wait can exceed maxMilliseconds by the time the pumping
    // and checks take. The final check lets a late success still count.
    for (int waited = 0; waited < maxMilliseconds && ! condition(); waited += 20)
        crvtest::pumpMessages (20);
    return condition();
}

// A display is taken to be present when DISPLAY is set and non-empty.
bool haveDisplay() { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(); }

// Generous: a loaded machine may take seconds to start a software GL context; only a fault waits this long.
constexpr int rendererDecisionMs = 60000;

TEST_F (EditorFixture, OnScreenWithoutSwitchFileASoftwareRendererEndsGpuDrawing)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (CI runs the tests under xvfb-run, whose OpenGL is llvmpipe)";

    auto editor = std::make_unique<CorvanteEditor> (processor);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    // The wait ends once the context has named its renderer or GPU drawing has already been
    // dropped, whichever comes first.
    pumpUntil ([&] { return editor->rendererName.has_value() || ! editor->isGpuAttached(); }, rendererDecisionMs);
    if (editor->rendererName.has_value() && ! crvui::isSoftwareRenderer (*editor->rendererName))
        GTEST_SKIP() << "this display's OpenGL is a GPU: " << editor->rendererName->toStdString();

    EXPECT_TRUE (editor->rendererName.has_value()) << "the context named its renderer";
    EXPECT_FALSE (editor->isGpuAttached());
    EXPECT_FALSE (editor->glContext.isAttached()) << "no OpenGL context is left on the window";
    EXPECT_FALSE (gpuFile().exists()) << "the verdict holds for this editor only";
    // It stays off: the window keeps painting in software.
    editor->content->tick (0.05);
    crvtest::pumpMessages (300);
    EXPECT_FALSE (editor->isGpuAttached());
    editor.reset();
}

TEST_F (EditorFixture, OnScreenASwitchFileHoldingOneKeepsGpuDrawingOnAnyRenderer)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (CI runs the tests under xvfb-run)";

    gpuFile().replaceWithText ("1");
    auto editor = std::make_unique<CorvanteEditor> (processor);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    // With the file holding 1, the renderer's name is still awaited, so that the check below
    // follows the point where a software renderer would otherwise have ended drawing.
    ASSERT_TRUE (pumpUntil ([&] { return editor->rendererName.has_value(); }, rendererDecisionMs)) << "the context names its renderer";
    crvtest::pumpMessages (300);
    EXPECT_TRUE (editor->isGpuAttached()) << editor->rendererName->toStdString();
    EXPECT_TRUE (editor->glContext.isAttached());
    EXPECT_EQ (fileText (gpuFile()), "1");
    editor.reset();
}

TEST_F (EditorFixture, OnScreenWithGpuDrawingOpensAndClosesCleanly)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (CI runs the tests under xvfb-run)";

    gpuFile().replaceWithText ("1"); // on whatever the display's renderer
    auto editor = std::make_unique<CorvanteEditor> (processor);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    // With the file holding 1, the context is attached at construction already, before any
    // renderer is named.
    EXPECT_TRUE (editor->isGpuAttached());
    // Let the context start its render thread and paint a few frames through the surface.
    crvtest::pumpMessages (600);
    EXPECT_TRUE (editor->glContext.isAttached()) << "a native GL context exists on screen";
    // Detaching takes effect inside applyGpuSetting; reattaching on screen is checked only after
    // messages are pumped.
    CorvanteEditor::writeGpuSetting (false);
    editor->applyGpuSetting();
    EXPECT_FALSE (editor->glContext.isAttached());
    CorvanteEditor::writeGpuSetting (true);
    editor->applyGpuSetting();
    crvtest::pumpMessages (300);
    EXPECT_TRUE (editor->glContext.isAttached());
    editor->content->tick (0.05);
    crvtest::pumpMessages (200);
    // Destruction detaches the context before the surface goes.
    editor.reset();
    SUCCEED();
}
} // namespace
