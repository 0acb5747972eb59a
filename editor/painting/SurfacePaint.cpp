// The paint order of the surface and the layers that belong to the surface as a whole: the scaled
// background, the overview strip, the selection caption, the action buttons, the message box of
// the piano roll and the live capture view.
#include "editor/surface/Content.h"

#include "editor/painting/BackgroundPicture.h"
#include "editor/surface/KeyNames.h"
#include "editor/surface/KnobTable.h"
#include "editor/surface/ParameterValues.h"
#include "editor/painting/Palette.h"
#include "editor/painting/PathMessageLine.h"
#include "editor/painting/SpacedText.h"
#include "editor/surface/SurfaceLayout.h"
#include "editor/surface/SurfaceTexts.h"

#include <algorithm>
#include <cmath>

namespace crvui
{
namespace
{
constexpr float backgroundRebuildScaleChange = 0.01f;
// JUCE's software renderer copies an image pixel for pixel when it is drawn within 0.2 % of its size;
// a little more here keeps clear of its rounding.
constexpr float backgroundCopiedScaleChange = 0.0025f;

constexpr int overviewBucketWidth = 2;          // logical units per bucket
constexpr int overviewSampleStride = 8;         // every 8th sample is enough for a peak picture
constexpr float overviewPeakFloor = 0.0001f;    // normalising floor for a silent take
constexpr float overviewBarHalfHeightFraction = 0.45f;
constexpr float overviewWindowGrow = 4.0f;

constexpr int captureBarStep = 2;               // logical units per capture bar
constexpr int captureSampleStride = 16;
constexpr double captureShortestSpanSamples = 384000.0;
constexpr float captureBarHeightFraction = 0.42f;

const juce::Colour firstActionFill { 0xff1a0e24u };
const juce::Colour otherActionFill { 0xff05040au };
const juce::Colour firstActionTitle { 0xffffd6f2u };
const juce::Colour messageBoxFill { 0xcc05040au };

} // namespace

void Content::paint (juce::Graphics& g)
{
    paintBackground (g);
    paintHeader (g);
    paintMainArea (g);
    paintOverview (g);

    const bool haveNotes = ! processor.notes.empty();
    for (int k = 0; k < layout::knobCount; ++k)
    {
        // The glide knob drives a parameter, so it works without notes.
        drawKnob (g, layout::knobCentre (k), layout::knobRadius, getKnobValue (k), isPinkKnob (k) ? pinkColour : lavenderColour,
                  isBipolarKnob (k), haveNotes || k == glideKnob);
    }

    paintSelectionCaption (g);
    paintActionButtons (g);
    paintWheelAndMeters (g);
    paintKnobTooltip (g);
}

void Content::paintBackground (juce::Graphics& g)
{
    // The picture is rescaled only when the physical scale changes (window scale or display) by more
    // than a little, never per paint. In between, the cache is drawn at the scale it was made for, so
    // that it always covers the logical area exactly and stays under the controls painted over it.
    // Drawn that close to its own size, though, JUCE copies an image pixel for pixel: a cache of
    // another pixel size would then end short of (or beyond) the surface's edges, so it is rebuilt.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = juce::roundToInt (layout::surfaceWidth * scale);
    const int h = juce::roundToInt (layout::surfaceHeight * scale);
    const bool copiedAsItIs = std::abs (scale / backgroundCacheScale - 1.0f) < backgroundCopiedScaleChange;
    const bool otherSize = backgroundCache.getWidth() != w || backgroundCache.getHeight() != h;
    if (std::abs (scale - backgroundCacheScale) > backgroundRebuildScaleChange || ! backgroundCache.isValid()
        || (copiedAsItIs && otherSize))
    {
        backgroundCacheScale = scale;
        if (assets != nullptr && assets->background.isValid())
            backgroundCache = assets->background.rescaled (w, h, juce::Graphics::highResamplingQuality);
        else
            backgroundCache = juce::Image (juce::Image::RGB, std::max (w, 1), std::max (h, 1), true);
    }
    g.drawImageTransformed (backgroundCache, backgroundToSurface (backgroundCache));
}

void Content::paintOverview (juce::Graphics& g)
{
    const auto inner = layout::overviewInner;
    // One line over the strip: the take on show that has no file yet, else a refused capture, else a
    // recording cut short, else the restored project's take file that could not be read.
    const auto line = layout::unsavedTakeLine.rect();
    if (unsavedTakeFolder.isNotEmpty())
        drawPathMessage (g, *assets, unsavedTakeLead(), unsavedTakeFolder, line, recordColour);
    else if (captureRefused)
        drawSpacedText (g, refusedCaptureText (refusedCaptureRate), line, pathMessageFont (*assets), recordColour,
                        juce::Justification::centredRight, 0.0f);
    else if (captureCutShortSeconds > 0.0)
        drawSpacedText (g, cutShortCaptureText (captureCutShortSeconds), line, pathMessageFont (*assets), recordColour,
                        juce::Justification::centredRight, 0.0f);
    else if (unreadTakeFile.isNotEmpty())
        drawPathMessage (g, *assets, unreadTakeFileLead (unreadTakeFileExists), unreadTakeFile, line, recordColour);

    if (take == nullptr)
    {
        drawSpacedText (g, juce::String::fromUTF8 ("TODAV\xc3\x8d" "A NO HAY UNA TOMA"), inner.rect(), makeFont (*assets, 10.0f),
                        dimTextColour, juce::Justification::centred, 0.3f);
        return;
    }

    const auto& audio = take->audio;
    const auto sampleCount = static_cast<int64_t> (audio.size());
    if (sampleCount <= 0)
        return; // nothing to picture, and the window below would divide by zero

    const int bucketCount = static_cast<int> (inner.w) / overviewBucketWidth;
    if (overviewPeaks.empty())
    {
        overviewPeaks.assign (static_cast<size_t> (bucketCount), 0.0f);
        float largest = 0.0f;
        for (int i = 0; i < bucketCount; ++i)
        {
            const int64_t from = sampleCount * i / bucketCount;
            const int64_t to = sampleCount * (i + 1) / bucketCount;
            float peak = 0.0f;
            for (int64_t s = from; s < to; s += overviewSampleStride)
                peak = std::max (peak, std::abs (audio[static_cast<size_t> (s)]));
            overviewPeaks[static_cast<size_t> (i)] = peak;
            largest = std::max (largest, peak);
        }
        const float divisor = largest < overviewPeakFloor ? overviewPeakFloor : largest;
        for (auto& p : overviewPeaks)
            p /= divisor;
    }

    g.setColour (lavenderColour.withAlpha (0.6f));
    const float middleY = inner.centreY();
    for (size_t i = 0; i < overviewPeaks.size(); ++i)
    {
        const float h = inner.h * overviewPeaks[i] * overviewBarHalfHeightFraction;
        g.fillRect (juce::Rectangle<float> (inner.x + static_cast<float> (overviewBucketWidth * static_cast<int> (i)),
                                            middleY - h, 1.2f, 2.0f * h + 1.0f));
    }

    // The visible window is not clamped: a view wider than the take reaches beyond the strip.
    const auto n = static_cast<double> (sampleCount);
    const auto windowX = inner.x + static_cast<float> (viewStart / n) * inner.w;
    const auto windowW = static_cast<float> ((viewEnd - viewStart) / n) * inner.w;
    const juce::Rectangle<float> window (windowX, inner.y - overviewWindowGrow, windowW, inner.h + 2.0f * overviewWindowGrow);
    g.setColour (pinkColour.withAlpha (0.08f));
    g.fillRect (window);
    g.setColour (pinkColour);
    g.drawRect (window, 1.4f);

    if (processor.hostPlaying.load())
    {
        const double t = processor.hostPositionInTake (*take) / n;
        if (t >= 0.0 && t <= 1.0)
        {
            g.setColour (whiteColour.withAlpha (0.8f));
            g.fillRect (juce::Rectangle<float> (inner.x + inner.w * static_cast<float> (t), inner.y, 1.2f, inner.h));
        }
    }
}

void Content::paintSelectionCaption (juce::Graphics& g)
{
    const auto count = static_cast<int> (std::count (selected.begin(), selected.end(), true));
    drawSpacedText (g, selectionCaptionText (count), layout::selectionCaption.rect(), makeFont (*assets, 8.5f),
                    count > 0 ? pinkColour : dimTextColour, juce::Justification::centred, 0.3f);
}

void Content::paintActionButtons (juce::Graphics& g)
{
    static const char* const titles[layout::actionCount] { "AFINAR TODO", "CUANTIZAR TIEMPO", "MANDAR AL DAW" };
    const int root = rawParameterInt (processor, "root");
    const int scale = rawParameterInt (processor, "scale");

    for (int i = 0; i < layout::actionCount; ++i)
    {
        const auto face = layout::actionButton (i).reduced (1.0f);
        const bool hovered = hoverZone == layout::zone::firstAction + i;
        const bool first = i == 0;

        g.setColour (first ? firstActionFill : otherActionFill);
        g.fillRect (face.rect());
        if (first || hovered)
        {
            g.setColour (hovered ? pinkColour : lavenderColour);
            g.drawRect (face.rect(), 1.2f);
        }

        drawSpacedText (g, titles[i], { face.x, face.y + 4.0f, face.w, 30.0f }, makeFont (*assets, 11.0f),
                        first ? firstActionTitle : textColour, juce::Justification::centred, 0.35f);

        juce::String subtitle;
        auto subtitleColour = dimTextColour;
        if (i == 0)
        {
            subtitle = "a la escala " + keyDisplayName (root, scale);
        }
        else if (i == 1)
        {
            subtitle = juce::String::fromUTF8 ("a 1/16 \xc2\xb7 50 %");
        }
        else if (clock < exportMessageUntil)
        {
            subtitle = "GUARDADO EN EXPORTADOS";
            subtitleColour = mintColour;
        }
        else
        {
            subtitle = juce::String::fromUTF8 ("clic: guardar \xc2\xb7 arrastra a una pista");
        }
        drawSpacedText (g, subtitle, { face.x, face.y + 28.0f, face.w, 20.0f }, makeFont (*assets, 7.5f), subtitleColour,
                        juce::Justification::centred, 0.05f);
    }
}

void Content::drawMessageBox (juce::Graphics& g, const juce::String& title, const juce::String& subtitle)
{
    constexpr float corner = 10.0f;
    const auto box = layout::messageBox;
    g.setColour (messageBoxFill);
    g.fillRoundedRectangle (box.rect(), corner);
    g.setColour (lavenderColour.withAlpha (0.35f));
    g.drawRoundedRectangle (box.rect(), corner, 1.0f);
    drawSpacedText (g, title, { box.x + 10.0f, box.y + 24.0f, box.w - 20.0f, 30.0f }, makeFont (*assets, 14.0f), textColour,
                    juce::Justification::centred, 0.3f);
    drawSpacedText (g, subtitle, { box.x + 10.0f, box.y + 61.0f, box.w - 20.0f, 24.0f }, makeLightFont (*assets, 15.0f),
                    dimTextColour, juce::Justification::centred, 0.0f);
}

void Content::paintCaptureView (juce::Graphics& g)
{
    const auto& roll = layout::roll;
    // Only samples below the count loaded here are read: the audio thread appends beyond it. The
    // buffer is sized at arming and freed only on this thread after the recording has ended.
    const auto& buffer = processor.captureBuffer;
    const int64_t recorded = std::min<int64_t> (processor.captureLength.load(), static_cast<int64_t> (buffer.size()));
    const double span = std::max (captureShortestSpanSamples, static_cast<double> (recorded));
    const auto width = static_cast<int> (roll.w);
    const auto rollWidth = static_cast<double> (roll.w);

    g.setColour (recordColour.withAlpha (0.65f));
    for (int i = 0; i < width; i += captureBarStep)
    {
        const auto from = static_cast<int64_t> (static_cast<double> (i) / rollWidth * span);
        const auto to = std::min (static_cast<int64_t> (static_cast<double> (i + captureBarStep) / rollWidth * span), recorded);
        if (from >= recorded)
            break;
        float peak = 0.0f;
        for (int64_t s = from; s < to; s += captureSampleStride)
            peak = std::max (peak, std::abs (buffer[static_cast<size_t> (s)]));
        const float v = std::min (std::sqrt (peak) * 1.2f, 1.0f) * roll.h * captureBarHeightFraction;
        g.fillRect (juce::Rectangle<float> (roll.x + static_cast<float> (i), roll.centreY() - v, 1.2f, 2.0f * v + 1.0f));
    }

    drawSpacedText (g, captureText (recorded, processor.getSampleRate()), { roll.x + 14.0f, roll.y + 10.0f, 300.0f, 20.0f },
                    makeFont (*assets, 12.0f), recordColour, juce::Justification::centredLeft, 0.3f);
}
} // namespace crvui
