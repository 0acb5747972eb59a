// The main area: piano roll rows, beat grid, the content of the capture state, position line,
// rendering indicator, rubber band, keyboard strip, zoom panel and legend.
#include "editor/surface/Content.h"

#include "editor/painting/BackgroundPicture.h"
#include "editor/painting/BeatGrid.h"
#include "editor/surface/LabelLayouts.h"
#include "editor/painting/Palette.h"
#include "editor/surface/ParameterValues.h"
#include "editor/surface/RollMapping.h"
#include "editor/painting/ScaleRows.h"
#include "editor/painting/SpacedText.h"
#include "editor/surface/SurfaceLayout.h"
#include "engine/model/MusicTables.h"
#include "engine/model/Status.h"

#include <cmath>

namespace crvui
{
namespace
{
    const juce::Colour rowLineColour { 0x0affffffu };
    const juce::Colour beatLineColour { 0x0affffffu };
    const juce::Colour barLineColour { 0x1fffffffu };
    const juce::Colour positionLineColour { 0xd9ffffffu };
    const juce::Colour stripBackground { 0xff05040au };
    const juce::Colour blackKeyBody { 0xffcfc8dcu };
    const juce::Colour keySeparator { 0xff857d93u };
    const juce::Colour scaleDot { 0xffb07d00u };
    const juce::Colour variantDot { 0xff0e8a73u };
    const juce::Colour octaveLabel { 0xff3a3346u };
    const juce::Colour zoomPanelFill { 0xd905040au };
    const juce::Colour zoomPanelOutline { 0x40c48bffu };
    const juce::Colour zoomButtonHovered { 0x40c48bffu };
    const juce::Colour zoomButtonNormal { 0x14ffffffu };
    const juce::Colour zoomIconStroke { 0xe6c48bffu };

    /** Rows far outside MIDI are never meaningful; bounding them keeps a wild pitch range from looping for long. */
    constexpr int lowestRow = -128, highestRow = 256;

    /** The labelled C keys need more than this many units per semitone. */
    constexpr float octaveLabelMinSemitone = 9.0f;

    int firstRowAtOrBelow (float pitch) noexcept
    {
        return std::isfinite (pitch) ? juce::jlimit (lowestRow, highestRow, static_cast<int> (std::floor (pitch))) : 0;
    }
    int lastRowAtOrAbove (float pitch) noexcept
    {
        return std::isfinite (pitch) ? juce::jlimit (lowestRow, highestRow, static_cast<int> (std::ceil (pitch))) : -1;
    }

    const juce::String& renderingIndicatorText()
    {
        static const auto text = juce::String::fromUTF8 ("PROCESANDO\xe2\x80\xa6");
        return text;
    }
    /** The indicator is drawn, and its stretch of the ruler measured, in this one font (its spacing included). */
    juce::Font renderingIndicatorFont (const Assets& assets) { return makeFont (assets, 8.5f).withExtraKerningFactor (0.25f); }

    /** The stretch of the ruler that the right-aligned rendering indicator takes while a render runs. */
    juce::Rectangle<float> renderingIndicatorBounds (const Assets& assets)
    {
        const auto box = layout::renderingIndicator;
        const float width = stringWidth (renderingIndicatorFont (assets), renderingIndicatorText());
        return { box.right() - width, layout::timeRuler.y, width, layout::timeRuler.h };
    }

/** Steps 2 and 3 of the main area: the rows tinted by their place in the key, each with a hairline at
    its top edge, and, with a take, the beat and bar grid from its tempo and host position with the bar
    numbers in the ruler that clear the legend, the rendering indicator while it shows and one another.
    The main area's clip is in force. */
void paintRowsAndGrid (juce::Graphics& g, const Assets& assets, const RollMapping& roll, int root,
                       const ScaleDegrees& degrees, const crv::Take* take, bool rendering)
{
    const auto rollBox = layout::roll;
    for (int n = firstRowAtOrBelow (roll.pitchLow), last = lastRowAtOrAbove (roll.pitchHigh); n <= last; ++n)
    {
        const float top = roll.yOf (static_cast<float> (n + 1));
        const float bottom = roll.yOf (static_cast<float> (n));
        const auto kind = rowKindOf (n, root, degrees);
        if (kind != RowKind::other)
        {
            g.setColour (rowTint (kind));
            g.fillRect (rollBox.x, top, rollBox.w, bottom - top);
        }
        g.setColour (rowLineColour);
        g.fillRect (rollBox.x, top, rollBox.w, 1.0f);
    }

    if (take != nullptr)
    {
        forEachBeatLine (take->bpm, take->ppq, take->sampleRate, roll.viewStart, roll.viewEnd, [&] (const BeatLine& line)
        {
            g.setColour (line.bar ? barLineColour : beatLineColour);
            g.fillRect (roll.xOf (line.sample), rollBox.y, 1.0f, rollBox.h);
        });
        const auto barFont = barNumberFont (assets);
        const auto indicator = rendering ? renderingIndicatorBounds (assets) : juce::Rectangle<float>();
        for (const auto& label : placeBarNumbers (assets, *take, roll, indicator))
            drawSpacedText (g, label.text, label.box, barFont, dimTextColour, juce::Justification::centredLeft, 0.0f);
    }
}

/** Draws the rows and the grid from the cached picture, redrawing the picture first when what it shows
    has changed. False when the picture cannot be kept (no physical scale or no background to draw over). */
bool drawCachedRowsAndGrid (juce::Graphics& g, RollLayerCache& rollLayer, const RollLayerCache::Key& key,
                            const juce::Image& backgroundCache, const Assets* assets, const ScaleDegrees& degrees,
                            const crv::Take* take)
{
    // The picture is kept in physical pixels, aligned with the background cache, so that copying it back
    // gives the very pixels that drawing the layer would.
    const float scale = key.physicalScale;
    if (! (scale > 0.0f) || ! backgroundCache.isValid() || assets == nullptr)
        return false;
    const auto area = layout::mainArea;
    const juce::Point<int> origin (static_cast<int> (std::floor (area.x * scale)), static_cast<int> (std::floor (area.y * scale)));
    const int w = static_cast<int> (std::ceil (area.right() * scale)) - origin.x;
    const int h = static_cast<int> (std::ceil (area.bottom() * scale)) - origin.y;

    if (! rollLayer.valid || rollLayer.key != key || rollLayer.image.getWidth() != w || rollLayer.image.getHeight() != h)
    {
        if (rollLayer.image.getWidth() != w || rollLayer.image.getHeight() != h)
            rollLayer.image = juce::Image (juce::Image::RGB, w, h, false, juce::SoftwareImageType());
        juce::Graphics cg (rollLayer.image);
        // The background as the surface lays it (at the scale it was made for), in this picture's pixels.
        cg.drawImageTransformed (backgroundCache, backgroundToSurface (backgroundCache)
                                                      .scaled (scale)
                                                      .translated (static_cast<float> (-origin.x), static_cast<float> (-origin.y)));
        cg.addTransform (juce::AffineTransform::scale (scale).translated (static_cast<float> (-origin.x), static_cast<float> (-origin.y)));
        cg.reduceClipRegion (area.rect().toNearestInt());
        const RollMapping roll { key.viewStart, key.viewEnd, key.pitchLow, key.pitchHigh };
        paintRowsAndGrid (cg, *assets, roll, key.root, degrees, take, key.rendering);
        rollLayer.origin = origin;
        rollLayer.key = key;
        rollLayer.valid = true;
    }
    // Back at 1 / scale the picture lands on whole physical pixels up to rounding: the low quality makes
    // JUCE copy it pixel for pixel instead of resampling it by that rounding error.
    // Images are drawn at the opacity of the current colour, which an earlier layer has left behind.
    const juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (rollLayer.image, juce::AffineTransform::translation (rollLayer.origin.toFloat()).scaled (1.0f / scale));
    return true;
}
} // namespace

void Content::paintMainArea (juce::Graphics& g)
{
    const int state = processor.captureState.load(); // read once for the whole paint
    const bool rendering = processor.rendering.load(); // the indicator and the bar numbers it keeps away agree
    const RollMapping roll { viewStart, viewEnd, pitchLow, pitchHigh };
    const int root = rawParameterInt (processor, "root");
    const int scaleIndex = juce::jlimit (0, 7, rawParameterInt (processor, "scale"));
    const auto& degrees = crv::scaleTable[static_cast<size_t> (scaleIndex)].degrees;

    const juce::Graphics::ScopedSaveState mainAreaState (g);
    g.reduceClipRegion (layout::mainArea.rect().toNearestInt());

    RollLayerCache::Key key;
    key.physicalScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    key.background = backgroundCache;
    key.viewStart = viewStart;
    key.viewEnd = viewEnd;
    key.pitchLow = pitchLow;
    key.pitchHigh = pitchHigh;
    key.root = root;
    key.scaleIndex = scaleIndex;
    key.hasTake = take != nullptr;
    if (take != nullptr)
    {
        key.bpm = take->bpm;
        key.ppq = take->ppq;
        key.sampleRate = take->sampleRate;
    }
    key.rendering = rendering;
    if (! drawCachedRowsAndGrid (g, rollLayer, key, backgroundCache, assets.get(), degrees, take.get()))
        paintRowsAndGrid (g, *assets, roll, root, degrees, take.get(), rendering);

    {
        const juce::Graphics::ScopedSaveState rollState (g);
        g.reduceClipRegion (layout::rollClip.rect().toNearestInt());

        const auto emptyMessage = [this, &g]
        {
            drawMessageBox (g, "PULSA CAPTURAR Y DALE PLAY",
                            "CORVANTE escucha la voz de esta pista, la separa en notas y la puedes editar.");
        };
        if (state == crv::CaptureState::empty)
            emptyMessage();
        else if (state == crv::CaptureState::armed)
            drawMessageBox (g, juce::String::fromUTF8 ("LISTO \xc2\xb7 DALE PLAY EN TU DAW"),
                            "CORVANTE graba tu voz mientras suena. Pulsa stop cuando termine.");
        else if (state == crv::CaptureState::capturing)
            paintCaptureView (g);
        else if (take == nullptr)
            emptyMessage();
        else if (state == crv::CaptureState::analysing)
            drawMessageBox (g, juce::String::fromUTF8 ("ANALIZANDO TU VOZ\xe2\x80\xa6"), "Buscando las notas, el tono y el volumen.");
        else
            paintNotes (g);

        // Host playback wins over the audition while both are set.
        const bool hostPlaying = processor.hostPlaying.load();
        const auto preview = processor.previewPosition.load();
        if (take != nullptr && (hostPlaying || preview >= 0))
        {
            const double position = preview >= 0 && ! hostPlaying ? static_cast<double> (preview)
                                                                  : processor.hostPositionInTake (*take);
            if (position >= viewStart && position <= viewEnd)
            {
                g.setColour (positionLineColour);
                g.fillRect (roll.xOf (position), layout::playLineTop, layout::playLineWidth, layout::playLineHeight);
            }
        }

        if (rendering)
        {
            const float alpha = static_cast<float> (std::abs (std::sin (5.0 * clock)) * 0.4 + 0.6);
            drawSpacedText (g, renderingIndicatorText(), layout::renderingIndicator.rect(), renderingIndicatorFont (*assets),
                            pinkColour.withAlpha (alpha), juce::Justification::centredRight, 0.0f);
        }

        if (rubberBanding)
        {
            const juce::Rectangle<float> band (bandStart, bandEnd); // ordered corners
            g.setColour (pinkColour.withAlpha (0.08f));
            g.fillRect (band);
            g.setColour (pinkColour.withAlpha (0.6f));
            g.drawRect (band, 1.0f);
        }
    }

    // Keyboard strip: white keys coloured by their place in the key, black keys by an overlay.
    g.setColour (stripBackground);
    g.fillRect (layout::pitchStripPanel.rect());
    {
        const juce::Graphics::ScopedSaveState stripState (g);
        const auto strip = layout::pitchStrip;
        g.reduceClipRegion (strip.rect().toNearestInt());
        const bool labelOctaves = roll.semitoneHeight() > octaveLabelMinSemitone;
        const auto labelFont = makeFont (*assets, 8.0f);
        for (int n = firstRowAtOrBelow (pitchLow) - 1, last = lastRowAtOrAbove (pitchHigh) + 1; n <= last; ++n)
        {
            const float top = roll.yOf (static_cast<float> (n + 1));
            const float bottom = roll.yOf (static_cast<float> (n));
            const float h = bottom - top;
            const int k = crv::pitchClassOf (n);
            const auto kind = rowKindOf (n, root, degrees);
            const bool black = isBlackKey (k);

            g.setColour (black ? blackKeyBody : whiteKeyColour (kind));
            g.fillRect (strip.x, top, strip.w, h);
            if (black)
            {
                g.setColour (blackKeyOverlayColour (kind));
                g.fillRect (strip.x, top + 1.0f, layout::blackKeyWidth, h - 2.0f);
            }
            if (k == 4 || k == 11) // E and B: the edge to the next white key
            {
                g.setColour (keySeparator);
                g.fillRect (strip.x, top, strip.w, 1.0f);
            }
            if (kind != RowKind::other)
            {
                g.setColour (kind == RowKind::variant ? variantDot : scaleDot);
                g.fillEllipse (layout::rowDotLeft, (bottom + top) * 0.5f - layout::rowDotDiameter * 0.5f, layout::rowDotDiameter,
                              layout::rowDotDiameter);
            }
            if (k == 0 && labelOctaves)
                drawSpacedText (g, "C" + juce::String (n / 12 - 1), layout::octaveLabel (bottom).rect(), labelFont, octaveLabel,
                                juce::Justification::centredLeft, 0.0f);
        }
    }

    if (take != nullptr)
    {
        const auto panel = layout::zoomPanel.rect();
        g.setColour (zoomPanelFill);
        g.fillRoundedRectangle (panel, 8.0f);
        g.setColour (zoomPanelOutline);
        g.drawRoundedRectangle (panel, 8.0f, 1.0f);
        for (int j = 0; j < layout::zoomCount; ++j)
        {
            const auto button = layout::zoomButton (j);
            const bool hovered = hoverZone == layout::zone::firstZoom + j;
            g.setColour (hovered ? zoomButtonHovered : zoomButtonNormal);
            g.fillRoundedRectangle (button.rect(), 5.0f);
            g.setColour (hovered ? textColour : textColour.withAlpha (static_cast<juce::uint8> (0xb2)));
            g.fillRect (layout::zoomMinusBar (j).rect());
            if (j == 1 || j == 3) // zoom in: a plus
                g.fillRect (layout::zoomPlusUpright (j).rect());
        }
        drawZoomIcon (g, layout::zoomArrowCentre (0), true);
        drawZoomIcon (g, layout::zoomArrowCentre (1), false);

        const bool auditioning = processor.previewPosition.load() >= 0 && ! processor.hostPlaying.load();
        drawSpacedText (g,
                        juce::String::fromUTF8 (auditioning ? "ESCUCHANDO \xc2\xb7 clic o ESPACIO para parar"
                                                            : "doble clic = escuchar desde ah\xc3\xad \xc2\xb7 ESPACIO = play / stop"),
                        layout::auditionHint.rect(), makeFont (*assets, 8.0f), auditioning ? mintColour : dimTextColour,
                        juce::Justification::centredLeft, 0.15f);
    }

    // Legend of the row colours.
    const auto legendFont = makeFont (*assets, 8.0f);
    constexpr auto legendTextAlpha = static_cast<juce::uint8> (0xd9);
    g.setColour (amberColour);
    g.fillRoundedRectangle (layout::legendScaleSquare.rect(), 2.0f);
    drawSpacedText (g, "ESCALA", layout::legendScaleText.rect(), legendFont, amberColour.withAlpha (legendTextAlpha),
                    juce::Justification::centredLeft, 0.25f);
    g.setColour (tealColour);
    g.fillRoundedRectangle (layout::legendVariantSquare.rect(), 2.0f);
    drawSpacedText (g, "VARIANTES", layout::legendVariantText.rect(), legendFont, tealColour.withAlpha (legendTextAlpha),
                    juce::Justification::centredLeft, 0.25f);
}

void Content::drawZoomIcon (juce::Graphics& g, juce::Point<float> centre, bool vertical)
{
    // A double-headed arrow: drawn vertical, turned a quarter for the horizontal one.
    const auto at = [centre, vertical] (float along, float across)
    {
        return vertical ? juce::Point<float> (centre.x + across, centre.y + along) : juce::Point<float> (centre.x + along, centre.y + across);
    };
    juce::Path icon;
    icon.startNewSubPath (at (-6.5f, 0.0f));
    icon.lineTo (at (6.5f, 0.0f));
    icon.startNewSubPath (at (-3.5f, -3.0f));
    icon.lineTo (at (-6.5f, 0.0f));
    icon.lineTo (at (-3.5f, 3.0f));
    icon.startNewSubPath (at (3.5f, -3.0f));
    icon.lineTo (at (6.5f, 0.0f));
    icon.lineTo (at (3.5f, 3.0f));
    g.setColour (zoomIconStroke);
    g.strokePath (icon, juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
} // namespace crvui
