#pragma once

// The one layout of the editor surface, in logical units of the fixed 1600 x 1000 surface
// (x to the right, y downward). The painting, the hit test and the background picture tool all
// read these constants, so a control is drawn, found under the mouse and printed into the
// background at the same place.

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>

namespace crvui::layout
{
constexpr float surfaceWidth = 1600.0f;
constexpr float surfaceHeight = 1000.0f;

/** The background picture holds the surface at this multiple of the logical size, so that it
    stays sharp up to the largest window scale. */
constexpr float backgroundPictureScale = 1.5f;

/** A rectangle that contains its left and top edges and not its right and bottom edges. */
struct Box
{
    float x, y, w, h;

    constexpr float right() const noexcept { return x + w; }
    constexpr float bottom() const noexcept { return y + h; }
    constexpr float centreX() const noexcept { return x + w * 0.5f; }
    constexpr float centreY() const noexcept { return y + h * 0.5f; }
    constexpr bool contains (float px, float py) const noexcept { return x <= px && px < x + w && y <= py && py < y + h; }
    constexpr Box expanded (float d) const noexcept { return { x - d, y - d, w + 2.0f * d, h + 2.0f * d }; }
    constexpr Box reduced (float d) const noexcept { return expanded (-d); }
    juce::Rectangle<float> rect() const noexcept { return { x, y, w, h }; }
};

/** A circle that contains the points closer to its centre than the radius (strictly). */
struct Disc
{
    float cx, cy, r;

    constexpr bool contains (float px, float py) const noexcept
    {
        const float dx = px - cx, dy = py - cy;
        return dx * dx + dy * dy < r * r;
    }
    juce::Point<float> centre() const noexcept { return { cx, cy }; }
};

//==================================================================================================
// Zone ids of the hit test.
namespace zone
{
    constexpr int none = -1;
    constexpr int capture = 901;
    constexpr int mainMenu = 904;
    constexpr int keyDetect = 905;
    constexpr int scaleBlock = 906;
    constexpr int firstTool = 910;     // + tool 0..4
    constexpr int firstView = 920;     // + view 0..2
    constexpr int firstKnob = 940;     // + knob 0..5
    constexpr int pitchWheel = 950;
    constexpr int firstAction = 960;   // + action button 0..2
    constexpr int overview = 970;
    constexpr int firstZoom = 980;     // + zoom button 0..3
    constexpr int roll = 1000;
    constexpr int timeRuler = 1001;
    constexpr int pitchStrip = 1002;
} // namespace zone

constexpr int toolCount = 5;
constexpr int viewCount = 3;
constexpr int knobCount = 6;
constexpr int actionCount = 3;
constexpr int zoomCount = 4;

//==================================================================================================
// Header.
constexpr Disc captureButton { 565.0f, 60.0f, 36.0f };   // zone; the drawn disc is smaller
/** The lit disc of the capture button: this radius at rest and while armed, larger while capturing,
    with a glow around it that fades out at the glow radius. */
constexpr float captureDiscRadius = 16.0f;
constexpr float capturingDiscRadius = 18.0f;
constexpr float captureGlowRadius = 52.0f;

constexpr Box positionBlock { 635.0f, 25.0f, 260.0f, 70.0f };
constexpr Box positionCaption { positionBlock.x + 11.0f, positionBlock.y + 6.0f, positionBlock.w - 22.0f, 12.0f };
constexpr Box positionValue { positionBlock.x + 11.0f, positionBlock.y + 20.0f, 170.0f, 40.0f }; // bar.beat.tick
constexpr Box tempoValue { positionBlock.x + 169.0f, positionBlock.y + 20.0f, 80.0f, 40.0f };    // right-aligned

constexpr Box scaleBlock { 1290.0f, 25.0f, 210.0f, 70.0f };
constexpr Box scaleCaption { scaleBlock.x + 11.0f, scaleBlock.y + 6.0f, scaleBlock.w - 22.0f, 12.0f };
constexpr Box keyName { scaleBlock.x + 11.0f, scaleBlock.y + 24.0f, scaleBlock.w - 22.0f, 34.0f };
/** The top-right corner of the scale block: the block's right edge minus 104, the block's top. */
constexpr Box keyDetectButton { scaleBlock.right() - 104.0f, scaleBlock.y, 98.0f, 22.0f };
/** The key-detection button's state text, right-aligned inside the button's 4-unit margin. */
constexpr Box keyDetectText = keyDetectButton.reduced (4.0f);

constexpr Box mainMenuButton { 1520.0f, 42.5f, 40.0f, 35.0f };
/** The main menu's three dots, in a row around the button's centre moved 1 down. */
constexpr float mainMenuDotDiameter = 3.2f;
constexpr float mainMenuDotSpacing = 6.0f;
constexpr float mainMenuDotsY = mainMenuButton.centreY() + 1.0f;

constexpr float toolSpacing = 65.0f;
constexpr float firstToolCentreX = 940.0f;
constexpr float toolButtonWidth = 55.0f;
constexpr float toolButtonHeight = 35.0f;
constexpr float toolButtonTop = 42.5f;
constexpr float controlZoneMargin = 3.0f; // tool and view zones reach this far beyond the drawn button

constexpr float toolCentreX (int tool) noexcept { return firstToolCentreX + toolSpacing * static_cast<float> (tool); }
constexpr Box toolButton (int tool) noexcept
{
    return { toolCentreX (tool) - toolButtonWidth * 0.5f, toolButtonTop, toolButtonWidth, toolButtonHeight };
}

/** The lit bar that marks the current tool or view: centred on its button near the top, and its soft
    glow, reaching 2 units beyond the bar at either end. */
constexpr Box indicatorBar (float centreX, float width, float top) noexcept
{
    return { centreX - width * 0.5f, top, width, 2.2f };
}
constexpr Box indicatorGlow (const Box& bar, float top) noexcept { return { bar.x - 2.0f, top, bar.w + 4.0f, 6.2f }; }

constexpr float toolIndicatorWidth = 27.5f;
constexpr Box toolIndicator (int tool) noexcept { return indicatorBar (toolCentreX (tool), toolIndicatorWidth, 51.0f); }
constexpr Box toolIndicatorGlow (int tool) noexcept { return indicatorGlow (toolIndicator (tool), 49.0f); }

//==================================================================================================
// Main area: the piano roll with its time ruler and pitch strip.
constexpr Box mainArea { 55.0f, 140.0f, 1190.0f, 650.0f };
constexpr Box roll { 93.0f, 162.0f, 1150.0f, 626.0f };
constexpr Box timeRuler { roll.x, 142.0f, roll.w, 20.0f };
constexpr Box pitchStrip { 57.0f, roll.y, 36.0f, roll.h };
constexpr Box rollClip { roll.x, timeRuler.y, 1152.0f, 648.0f };
/** The keyboard strip's panel: from the main area's top-left corner to the roll's left edge and bottom. */
constexpr Box pitchStripPanel { mainArea.x, mainArea.y, roll.x - mainArea.x, roll.bottom() - mainArea.y };
constexpr float blackKeyWidth = 22.0f; // black keys cover the strip this far from its left edge
/** The dot that marks a row of the key or of a variant, centred on the row, starts here. */
constexpr float rowDotLeft = pitchStrip.x + 28.0f;
constexpr float rowDotDiameter = 4.0f;
/** The "C<octave>" label of a C row, from the row's bottom edge up. */
constexpr Box octaveLabel (float rowBottom) noexcept { return { pitchStrip.x + 2.0f, rowBottom - 12.0f, 30.0f, 11.0f }; }

/** The play position line runs from inside the time ruler down to the roll's bottom. */
constexpr float playLineTop = 156.0f;
constexpr float playLineWidth = 1.6f;
constexpr float playLineHeight = roll.bottom() - playLineTop;

constexpr Box zoomPanel { 1054.0f, 752.0f, 176.0f, 32.0f };
constexpr std::array<float, zoomCount> zoomButtonX { 1062.0f, 1106.0f, 1150.0f, 1194.0f };
constexpr Box zoomButton (int i) noexcept { return { zoomButtonX[static_cast<size_t> (i % zoomCount)], 757.0f, 26.0f, 22.0f }; }
/** A zoom button's minus: a bar centred on the button; the zoom-in buttons add the same bar upright. */
constexpr float zoomSignLength = 10.0f;
constexpr float zoomSignThickness = 1.5f;
constexpr Box zoomMinusBar (int i) noexcept
{
    return { zoomButton (i).centreX() - zoomSignLength * 0.5f, zoomButton (i).centreY() - zoomSignThickness * 0.5f,
             zoomSignLength, zoomSignThickness };
}
constexpr Box zoomPlusUpright (int i) noexcept
{
    return { zoomButton (i).centreX() - zoomSignThickness * 0.5f, zoomButton (i).centreY() - zoomSignLength * 0.5f,
             zoomSignThickness, zoomSignLength };
}
/** The arrow between a pair of zoom buttons, centred in the gap: pair 0 zooms the pitch, pair 1 the time. */
constexpr juce::Point<float> zoomArrowCentre (int pair) noexcept
{
    return { (zoomButton (2 * pair).right() + zoomButton (2 * pair + 1).x) * 0.5f, zoomButton (2 * pair).centreY() };
}
/** The audition hint, left-aligned on the roll's bottom while there is a take. */
constexpr Box auditionHint { 103.0f, 766.0f, 420.0f, 16.0f };
constexpr Box messageBox { 388.0f, 420.0f, 560.0f, 110.0f }; // centred on the roll

// Texts of the time ruler.
constexpr Box legendScaleSquare { 845.0f, 147.0f, 8.0f, 8.0f };
constexpr Box legendScaleText { 858.0f, 143.0f, 70.0f, 16.0f };
constexpr Box legendVariantSquare { 927.0f, 147.0f, 8.0f, 8.0f };
constexpr Box legendVariantText { 940.0f, 143.0f, 100.0f, 16.0f };
/** The legend's two squares and captions ("VARIANTES" ends well before its text box does). */
constexpr Box rulerLegend { legendScaleSquare.x, timeRuler.y, 155.0f, timeRuler.h };
/** "PROCESANDO…", right-aligned in this box while a render runs. */
constexpr Box renderingIndicator { 1085.0f, 143.0f, 150.0f, 16.0f };
/** The number of the bar whose line is at x, left-aligned in this box. */
constexpr Box barNumberLabel (float barLineX) noexcept { return { barLineX + 4.0f, 144.0f, 40.0f, 16.0f }; }

//==================================================================================================
// Right column: knobs, selection caption, action buttons.
constexpr float knobRadius = 33.0f;
constexpr float knobZoneRadius = 43.0f;
constexpr float knobArcGap = 8.0f; // a knob's value arc and its track run this far outside the body
constexpr float knobColumnX[2] { 1350.0f, 1480.0f };
constexpr float firstKnobRowY = 270.0f;
constexpr float knobRowSpacing = 120.0f;

constexpr juce::Point<float> knobCentre (int k) noexcept
{
    return { knobColumnX[k % 2], firstKnobRowY + knobRowSpacing * static_cast<float> (k / 2) };
}

constexpr Box selectionCaption { 1290.0f, 584.0f, 260.0f, 14.0f };

/** A knob's tooltip box is this high and, centred under the knob, starts this far below its centre;
    under the bottom row that would cover the selection caption, so there it ends just above it. */
constexpr float knobTooltipHeight = 20.0f;
constexpr float knobTooltipOffsetY = 63.0f;
constexpr float knobTooltipTop (int k) noexcept
{
    return std::min (knobCentre (k).y + knobTooltipOffsetY, selectionCaption.y - 1.0f - knobTooltipHeight);
}
constexpr Box actionButton (int i) noexcept { return { 1290.0f, 610.0f + 60.0f * static_cast<float> (i), 260.0f, 50.0f }; }

//==================================================================================================
// Bottom: overview strip, meters, pitch wheel, view buttons.
constexpr Box overviewStrip { 55.0f, 840.0f, 850.0f, 120.0f };
constexpr Box overviewInner = overviewStrip.reduced (10.0f);
/** The line that says the take could not be saved, or that a capture was refused at the host's rate:
    right-aligned over the strip, centred on the row of its caption, from past the caption's text
    ("TOMA COMPLETA") to the strip's right edge, and tall enough for the message font (between the
    roll's panel and the strip's). */
constexpr Box unsavedTakeLine { 185.0f, 813.0f, overviewStrip.right() - 185.0f, 24.0f };

constexpr Disc pitchWheel { 1075.0f, 900.0f, 86.5f }; // zone
constexpr float pitchWheelRadius = 72.5f;               // the drawn wheel, as a knob
constexpr float pitchWheelDotOrbit = 35.0f;             // the dot's centre turns on this circle
constexpr float pitchWheelDotDiameter = 16.0f;
constexpr Box pitchWheelValueText { 1025.0f, 986.5f, 100.0f, 14.0f };

constexpr float meterLeftX = 937.0f;
constexpr float meterSpacing = 20.0f;
constexpr float meterWidth = 6.0f;
constexpr float meterBottomSegmentY = 952.5f;
constexpr float meterSegmentStep = 6.0f;
constexpr float meterSegmentHeight = 5.0f;
constexpr int meterSegments = 20;

constexpr float viewSpacing = 90.0f;
constexpr float firstViewCentreX = 1310.0f;
constexpr float viewButtonWidth = 75.0f;
constexpr float viewButtonHeight = 35.0f;
constexpr float viewButtonTop = 887.5f;

constexpr float viewCentreX (int view) noexcept { return firstViewCentreX + viewSpacing * static_cast<float> (view); }
constexpr Box viewButton (int view) noexcept
{
    return { viewCentreX (view) - viewButtonWidth * 0.5f, viewButtonTop, viewButtonWidth, viewButtonHeight };
}

/** The current view's lit bar and its glow, shaped as the tool's. */
constexpr float viewIndicatorWidth = 37.5f;
constexpr Box viewIndicator (int view) noexcept { return indicatorBar (viewCentreX (view), viewIndicatorWidth, 896.0f); }
constexpr Box viewIndicatorGlow (int view) noexcept { return indicatorGlow (viewIndicator (view), 895.0f); }

//==================================================================================================
// Hit zones in test order: the first zone that contains a point wins.
struct HitZone
{
    int id;
    bool isDisc;
    Box box;
    Disc disc;

    constexpr bool contains (float px, float py) const noexcept { return isDisc ? disc.contains (px, py) : box.contains (px, py); }
};

constexpr HitZone boxZone (int id, Box b) noexcept { return { id, false, b, {} }; }
constexpr HitZone discZone (int id, Disc d) noexcept { return { id, true, {}, d }; }

constexpr int hitZoneCount = 4 + toolCount + viewCount + knobCount + 1 + actionCount + 1 + zoomCount + 3;

constexpr std::array<HitZone, hitZoneCount> makeHitZones() noexcept
{
    std::array<HitZone, hitZoneCount> zones {};
    size_t n = 0;
    zones[n++] = discZone (zone::capture, captureButton);
    zones[n++] = boxZone (zone::mainMenu, mainMenuButton);
    zones[n++] = boxZone (zone::keyDetect, keyDetectButton); // inside the scale block: tested first
    zones[n++] = boxZone (zone::scaleBlock, scaleBlock);
    for (int i = 0; i < toolCount; ++i)
        zones[n++] = boxZone (zone::firstTool + i, toolButton (i).expanded (controlZoneMargin));
    for (int i = 0; i < viewCount; ++i)
        zones[n++] = boxZone (zone::firstView + i, viewButton (i).expanded (controlZoneMargin));
    for (int k = 0; k < knobCount; ++k)
        zones[n++] = discZone (zone::firstKnob + k, { knobCentre (k).x, knobCentre (k).y, knobZoneRadius });
    zones[n++] = discZone (zone::pitchWheel, pitchWheel);
    for (int i = 0; i < actionCount; ++i)
        zones[n++] = boxZone (zone::firstAction + i, actionButton (i));
    zones[n++] = boxZone (zone::overview, overviewStrip);
    for (int i = 0; i < zoomCount; ++i)
        zones[n++] = boxZone (zone::firstZoom + i, zoomButton (i));
    zones[n++] = boxZone (zone::pitchStrip, pitchStrip);
    zones[n++] = boxZone (zone::timeRuler, timeRuler);
    zones[n++] = boxZone (zone::roll, roll);
    return zones;
}

inline constexpr std::array<HitZone, hitZoneCount> hitZones = makeHitZones();

//==================================================================================================
// Static artwork of the background picture (the parts that no layer paints over).
namespace art
{
    constexpr Box productMark { 52.0f, 30.0f, 44.0f, 44.0f };
    constexpr Box productName { 108.0f, 26.0f, 330.0f, 36.0f };
    constexpr Box productCaption { 110.0f, 64.0f, 300.0f, 14.0f };
    constexpr float captureBodyRadius = 30.0f;
    constexpr Box captureCaption { 505.0f, 100.0f, 120.0f, 14.0f };
    constexpr Box positionDisplay = positionBlock.expanded (4.0f);  // 631..899 x 21..99
    constexpr Box scaleDisplay { 1287.0f, 21.0f, 216.0f, 78.0f };
    constexpr Box rollPanel { 51.0f, 137.0f, 1198.0f, 656.0f };
    constexpr Box overviewPanel { 51.0f, 837.0f, 858.0f, 126.0f };
    constexpr Box overviewCaption { 55.0f, 818.0f, 300.0f, 14.0f };
    constexpr Box topMakerLogo { 1290.0f, 150.0f, 260.0f, 60.0f };
    constexpr Box bottomMakerLogo { 1272.0f, 940.0f, 256.0f, 40.0f };
    // Just under the knob body and its sweep's end dots, leaving room below for the bottom row's tooltips.
    constexpr float knobCaptionOffsetY = 36.0f; // below the knob centre
    constexpr float knobCaptionWidth = 124.0f;
    constexpr float knobCaptionHeight = 14.0f;
    constexpr Box knobCaption (int k) noexcept
    {
        return { knobCentre (k).x - knobCaptionWidth * 0.5f, knobCentre (k).y + knobCaptionOffsetY, knobCaptionWidth, knobCaptionHeight };
    }
    constexpr Box wheelCaption { 1168.0f, 842.0f, 160.0f, 14.0f };
    constexpr Box wheelHintFirst { 1168.0f, 859.0f, 160.0f, 14.0f };
    constexpr Box wheelHintSecond { 1168.0f, 873.0f, 160.0f, 14.0f };
    constexpr float wheelTickInnerRadius = 84.0f;
    constexpr float wheelTickOuterRadius = 90.0f;
    constexpr float wheelLabelRadius = 99.0f;
    constexpr Box meterSlot (int channel) noexcept
    {
        return { meterLeftX - 2.0f + meterSpacing * static_cast<float> (channel), 836.0f, meterWidth + 4.0f, 124.0f };
    }
} // namespace art
} // namespace crvui::layout
