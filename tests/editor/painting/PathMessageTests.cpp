// The one-line message that names a folder, as the unsaved-take line shows it under the roll: readable at
// the smallest window scale, and a path too long for its row shortened in its middle, so that both the
// start and the last folders of the path still show.
#include "editor/painting/PathMessageLine.h"
#include "editor/surface/Content.h"
#include "editor/surface/SurfaceTexts.h"
#include "editor/window/JuceCompat.h"
#include "editor/surface/SurfaceLayout.h"
#include "engine/model/Status.h"
#include "support/SurfaceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
using crvtest::paintAt;
namespace layout = crvui::layout;

constexpr float scales[] { 0.6f, 1.0f, 1.5f };

/** The band between the roll's panel and the overview's panel, where the message line lies. */
const juce::Rectangle<float> messageBand { layout::art::rollPanel.x, layout::art::rollPanel.bottom(), layout::art::overviewPanel.w,
                                           layout::art::overviewPanel.y - layout::art::rollPanel.bottom() };

/** A surface showing a take whose file could not be written into `folder` (none: the take has its file). */
struct MessageScene
{
    MessageScene()
    {
        f.show (crvtest::takeWithFlatPitch (480000, 60.0f), { crvtest::noteBetween (48000, 96000, 60.0f) });
        f.processor.captureState.store (crv::CaptureState::ready);
    }

    juce::Image paintNaming (const juce::String& folder, float scale)
    {
        f.surface.unsavedTakeFolder = folder;
        return paintAt (f.surface, scale);
    }

    crvtest::SurfaceFixture f;
};

/** How much a pixel differs between two pictures: the largest difference of its three colour channels. */
int difference (const juce::Image& a, const juce::Image& b, int x, int y)
{
    const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
    return std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()) });
}

/** The physical pixels wholly inside a logical area. */
juce::Rectangle<int> pixelsOf (juce::Rectangle<float> area, float scale, const juce::Image& image)
{
    const int x0 = std::max (0, static_cast<int> (std::ceil (area.getX() * scale)));
    const int y0 = std::max (0, static_cast<int> (std::ceil (area.getY() * scale)));
    const int x1 = std::min (image.getWidth(), static_cast<int> (std::floor (area.getRight() * scale)));
    const int y1 = std::min (image.getHeight(), static_cast<int> (std::floor (area.getBottom() * scale)));
    return { x0, y0, std::max (0, x1 - x0), std::max (0, y1 - y0) };
}

/** The pixels where two pictures differ inside an area, as their bounding box (empty when none differ). */
juce::Rectangle<int> inkOf (const juce::Image& a, const juce::Image& b, float scale, juce::Rectangle<float> area)
{
    const auto pixels = pixelsOf (area, scale, a);
    int left = pixels.getRight(), right = pixels.getX() - 1, top = pixels.getBottom(), bottom = pixels.getY() - 1;
    for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
        for (int x = pixels.getX(); x < pixels.getRight(); ++x)
            if (difference (a, b, x, y) > 0)
            {
                left = std::min (left, x), right = std::max (right, x);
                top = std::min (top, y), bottom = std::max (bottom, y);
            }
    return right < left ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1);
}

/** The height in pixels of the first glyph that a text adds to a picture (the columns from its leftmost ink up
    to the first column without any), counting the rows inked at least half as strongly as its strongest pixel. */
int firstGlyphHeight (const juce::Image& with, const juce::Image& without, float scale, juce::Rectangle<float> area)
{
    const auto pixels = pixelsOf (area, scale, with);
    const auto columnInk = [&] (int x, int y) { return difference (with, without, x, y); };
    int x0 = pixels.getX();
    const auto inkedColumn = [&] (int x)
    {
        for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
            if (columnInk (x, y) > 0)
                return true;
        return false;
    };
    while (x0 < pixels.getRight() && ! inkedColumn (x0))
        ++x0;
    int x1 = x0;
    while (x1 < pixels.getRight() && inkedColumn (x1))
        ++x1;
    int strongest = 0;
    for (int x = x0; x < x1; ++x)
        for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
            strongest = std::max (strongest, columnInk (x, y));
    int top = -1, bottom = -1;
    for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
        for (int x = x0; x < x1; ++x)
            if (strongest > 0 && columnInk (x, y) * 2 >= strongest)
            {
                top = top < 0 ? y : top;
                bottom = y;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

/** A folder path far longer than any row: 40 folders of 9 letters under a home folder, then the take folder. */
juce::String longPath (juce::juce_wchar atStart, juce::juce_wchar inMiddle, juce::juce_wchar atEnd)
{
    juce::String path ("/");
    path << juce::String::charToString (atStart) << "ome/ana";
    for (int i = 0; i < 40; ++i)
        path << "/carpeta" << juce::String (i % 10) << (i == 20 ? juce::String::charToString (inMiddle) : juce::String());
    return path + "/Toma" + juce::String::charToString (atEnd);
}
} // namespace

TEST (PathMessage, UnsavedTakeLineIsReadableAtTheSmallestScale)
{
    MessageScene scene;
    const juce::String folder ("/home/ana/Documents/QUENDAL/CORVANTE PRO/Tomas");
    for (float scale : scales)
    {
        const auto with = scene.paintNaming (folder, scale);
        const auto without = scene.paintNaming ({}, scale);
        // The line starts with "NO SE PUDO": its first glyph is a capital N.
        const int capitalPixels = firstGlyphHeight (with, without, scale, messageBand);
        EXPECT_GE (static_cast<float> (capitalPixels), 7.0f * scale / 0.6f - 0.5f)
            << "capitals " << capitalPixels << " pixels tall at scale " << scale;
    }
}

TEST (PathMessage, APathTooLongForTheRowKeepsItsStartAndItsEnd)
{
    struct Case
    {
        const char* name;
        juce::String path, other; // two folders that differ in one letter
        bool differs;             // the line shows that letter
    };
    const juce::String shortPath ("/home/ana/Documents/QUENDAL/CORVANTE PRO/Tomas");
    const Case cases[] {
        { "a short path, at its end", shortPath, shortPath.dropLastCharacters (1) + "z", true },
        { "a short path, in its middle", shortPath, shortPath.replace ("QUENDAL", "QUENDAR"), true },
        { "a long path, at its start", longPath ('h', 'x', 's'), longPath ('j', 'x', 's'), true },
        { "a long path, at its end", longPath ('h', 'x', 's'), longPath ('h', 'x', 'z'), true },
        { "a long path, in its middle", longPath ('h', 'x', 's'), longPath ('h', 'y', 's'), false },
    };
    MessageScene scene;
    const auto row = layout::unsavedTakeLine.rect();
    for (float scale : scales)
    {
        const auto without = scene.paintNaming ({}, scale);
        for (const auto& c : cases)
        {
            const auto trace = std::string (c.name) + " at scale " + std::to_string (scale);
            const auto one = scene.paintNaming (c.path, scale), other = scene.paintNaming (c.other, scale);
            EXPECT_EQ (! inkOf (one, other, scale, messageBand).isEmpty(), c.differs) << trace;

            // The line stays in its row (up to the one pixel that smoothing shades beyond a glyph's edge).
            const auto ink = inkOf (one, without, scale, messageBand);
            ASSERT_FALSE (ink.isEmpty()) << trace;
            EXPECT_GE (static_cast<float> (ink.getX()), std::floor (row.getX() * scale) - 1.0f) << trace << ": the line starts left of its row";
            EXPECT_LE (static_cast<float> (ink.getRight()), std::ceil (row.getRight() * scale) + 1.0f) << trace << ": the line ends right of its row";
        }
    }
}

TEST (PathMessage, ALongPathIsShortenedInItsMiddleToFitTheRow)
{
    const auto font = crvui::pathMessageFont (*crvui::getSharedAssets());
    const auto lead = crvui::unsavedTakeLead();
    const auto ellipsis = juce::String::charToString (0x2026);
    const float row = layout::unsavedTakeLine.w;
    const juce::String shortPath ("/home/ana/Documents/Tomas");
    struct Case
    {
        const char* name;
        juce::String path;
        float width;
    };
    const Case cases[] {
        { "a short path", shortPath, row },
        { "a path of the home folder's usual depth", "/home/ana.maria.rodriguez/Documents/QUENDAL/CORVANTE PRO/Tomas", row },
        { "a long path", longPath ('h', 'x', 's'), row },
        { "a row narrower than the lead and an ellipsis", longPath ('h', 'x', 's'), 100.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fitted = crvui::fitPathMessage (font, lead, c.path, c.width);
        ASSERT_TRUE (fitted.startsWith (lead)) << fitted;
        const auto whole = lead + c.path;
        if (crvui::stringWidth (font, whole) <= c.width)
        {
            EXPECT_EQ (fitted, whole) << "a path that fits is kept whole";
            continue;
        }
        // The path's start and end around one ellipsis, as many of its characters as fit, the end keeping
        // as many as the start or one more.
        const auto shown = fitted.substring (lead.length());
        const int cut = shown.indexOf (ellipsis);
        ASSERT_GE (cut, 0) << fitted;
        const auto head = shown.substring (0, cut), tail = shown.substring (cut + 1);
        EXPECT_TRUE (c.path.startsWith (head)) << fitted;
        EXPECT_TRUE (c.path.endsWith (tail)) << fitted;
        EXPECT_TRUE (tail.length() == head.length() || tail.length() == head.length() + 1) << fitted;
        const int kept = head.length() + tail.length();
        if (kept > 0)
        {
            EXPECT_LE (crvui::stringWidth (font, fitted), c.width) << fitted;
            EXPECT_GT (kept, 10) << fitted;
        }
        const auto oneMore = lead + c.path.substring (0, (kept + 1) / 2) + ellipsis + c.path.substring (c.path.length() - (kept + 1 - (kept + 1) / 2));
        EXPECT_GT (crvui::stringWidth (font, oneMore), c.width) << "one more character of the path would have fitted";
    }
}
