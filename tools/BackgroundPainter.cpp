// corvante_background OUT.jpg [--quality Q]
//
// Paints the static artwork of the editor surface (panels, control bodies, captions, logos) from
// the same layout constants that the surface paints and hit-tests with, at 1.5 times the logical
// size, and writes it as the baseline JPEG that the editor embeds as its background picture.
// Everything that changes at run time is left out: the surface paints it over this picture.
#include "editor/window/JuceCompat.h"
#include "editor/surface/KnobTable.h"
#include "editor/painting/Palette.h"
#include "editor/painting/SpacedText.h"
#include "editor/surface/SurfaceLayout.h"

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

namespace
{
using namespace crvui;
using layout::Box;

// Three typefaces loaded from the resource folder. Each helper makes a font of a given height from
// one of them, so painters choose a weight by the method they call.
struct Fonts
{
    juce::Typeface::Ptr light, medium, mono;

    juce::Font lightAt (float h) const { return juce::Font (juce::FontOptions (light).withHeight (h)); }
    juce::Font mediumAt (float h) const { return juce::Font (juce::FontOptions (medium).withHeight (h)); }
    juce::Font monoAt (float h) const { return juce::Font (juce::FontOptions (mono).withHeight (h)); }
};

// Returns null, after a message on stderr, when the file cannot be read or is empty; run treats
// any null typeface as failure and exits with 1.
juce::Typeface::Ptr loadTypeface (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.isEmpty())
    {
        std::cerr << "cannot read " << file.getFullPathName() << "\n";
        return nullptr;
    }
    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Colours of the artwork (the palette's are shared with the surface).
const juce::Colour panelTop { 0xff101014u };
const juce::Colour panelBottom { 0xff08080bu };
const juce::Colour wellFill { 0xff040406u };
// The top byte of these ARGB values is a small alpha, so borders and tracks only tint what lies
// under them.
const juce::Colour wellBorder { 0x1fffffffu };
const juce::Colour bodyTop { 0xff1b1a21u };
const juce::Colour bodyBottom { 0xff0c0b10u };
const juce::Colour bodyBorder { 0x2effffffu };
const juce::Colour trackColour { 0x14ffffffu };
// Captions are sized and lit to read at the smallest window scale (60 %), where one unit is 0.6 pixel.
const juce::Colour captionColour { 0xe6f3e8ffu };
const juce::Colour hintColour { 0xccd6d0e2u };
constexpr float toolCaptionHeight = 12.5f; // "FORMANTE" fills most of its 55-unit button at this height
constexpr float controlCaptionHeight = 13.0f;
constexpr float smallCaptionHeight = 12.0f;

//==================================================================================================
void paintBrushedPanel (juce::Graphics& g)
{
    // A vertical gradient over the full surface height is the base layer; the strokes and the top
    // light are blended over it.
    g.setGradientFill (juce::ColourGradient (panelTop, 0.0f, 0.0f, panelBottom, 0.0f, layout::surfaceHeight, false));
    g.fillAll();

    // Brushing: long faint horizontal strokes, fixed seed so that the picture is reproducible.
    juce::Random random (20240611);
    constexpr int strokes = 900;
    for (int i = 0; i < strokes; ++i)
    {
        const float y = random.nextFloat() * layout::surfaceHeight;
        // x starts up to 200 units left of the surface and strokes are 150 to 850 units long, so
        // strokes also run in from the left edge rather than all beginning inside it.
        const float x = random.nextFloat() * layout::surfaceWidth - 200.0f;
        const float length = 150.0f + random.nextFloat() * 700.0f;
        const bool light = random.nextBool();
        const float alpha = 0.012f + random.nextFloat() * 0.02f;
        g.setColour ((light ? juce::Colours::white : juce::Colours::black).withAlpha (alpha));
        // At 0.7 units high a stroke is about one pixel once the background picture's 1.5 scale is
        // applied.
        g.fillRect (juce::Rectangle<float> (x, y, length, 0.7f));
    }

    // A soft light from the top centre.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.035f), 800.0f, -200.0f,
                                             juce::Colours::transparentWhite, 800.0f, 700.0f, true));
    // The gradient is radial (last argument true), centred 200 units above the top edge and
    // transparent 900 units away, so only the upper middle brightens.
    g.fillAll();
}

// A sunken well: a dark fill, then a black-to-clear gradient over its top 10 units as an inner
// shadow, then a border inset half a unit so the 1-unit stroke lies inside the box.
void paintWell (juce::Graphics& g, Box box, float corner)
{
    g.setColour (wellFill);
    g.fillRoundedRectangle (box.rect(), corner);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.5f), 0.0f, box.y, juce::Colours::transparentBlack,
                                             0.0f, box.y + 10.0f, false));
    g.fillRoundedRectangle (box.rect(), corner);
    g.setColour (wellBorder);
    g.drawRoundedRectangle (box.rect().reduced (0.5f), corner, 1.0f);
}

// The shadow is drawn first, 2 units lower, so the body covers it except along its bottom edge;
// the body gradient then runs from box top to box bottom.
void paintRaisedBody (juce::Graphics& g, Box box, float corner)
{
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (box.rect().translated (0.0f, 2.0f), corner);
    g.setGradientFill (juce::ColourGradient (bodyTop, 0.0f, box.y, bodyBottom, 0.0f, box.bottom(), false));
    g.fillRoundedRectangle (box.rect(), corner);
    g.setColour (bodyBorder);
    g.drawRoundedRectangle (box.rect().reduced (0.5f), corner, 1.0f);
}

// Like paintRaisedBody but round: the shadow sits 3 units lower, and the radial gradient starts up
// and to the left of the centre, giving light from the upper left.
void paintRoundBody (juce::Graphics& g, juce::Point<float> c, float radius)
{
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillEllipse (c.x - radius, c.y - radius + 3.0f, 2.0f * radius, 2.0f * radius);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2831u), c.x - radius * 0.3f, c.y - radius * 0.5f, bodyBottom,
                                             c.x + radius, c.y + radius, true));
    g.fillEllipse (c.x - radius, c.y - radius, 2.0f * radius, 2.0f * radius);
    g.setColour (bodyBorder);
    g.drawEllipse (c.x - radius + 0.5f, c.y - radius + 0.5f, 2.0f * radius - 1.0f, 2.0f * radius - 1.0f, 1.0f);
}

// The arc runs from knobStartRadians to knobEndRadians in JUCE's path angles, clockwise from
// twelve o'clock, the same convention onCircle uses.
void strokeSweepTrack (juce::Graphics& g, juce::Point<float> c, float radius)
{
    juce::Path track;
    track.addCentredArc (c.x, c.y, radius, radius, 0.0f, knobStartRadians, knobEndRadians, true);
    g.setColour (trackColour);
    g.strokePath (track, juce::PathStrokeType (4.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

// Angle 0 is straight up and angles grow clockwise because y grows downward: angle pi/2 with
// radius 10 gives the point 10 units right of c.
juce::Point<float> onCircle (juce::Point<float> c, float radius, float angle)
{
    return { c.x + radius * std::sin (angle), c.y - radius * std::cos (angle) };
}

//==================================================================================================
void paintProductLogo (juce::Graphics& g, const Fonts& fonts)
{
    const auto mark = layout::art::productMark;
    g.setColour (lavenderColour.withAlpha (0.85f));
    g.drawRoundedRectangle (mark.rect().reduced (1.0f), 10.0f, 1.6f);

    // A voice line: a short phrase rising into a held, slightly wavering note.
    juce::Path voice;
    // The voice line is inset 8 units from each side of the mark and rests around its vertical
    // centre.
    const float left = mark.x + 8.0f, right = mark.right() - 8.0f, mid = mark.centreY();
    voice.startNewSubPath (left, mid + 8.0f);
    // The curve climbs 12 units, from mid + 8 to mid - 4, over the first 14 units; the loop then
    // wavers 2.2 units around mid - 4, one segment per unit, to the right edge.
    voice.cubicTo (left + 6.0f, mid + 8.0f, left + 8.0f, mid - 4.0f, left + 14.0f, mid - 4.0f);
    for (float x = left + 14.0f; x < right; x += 1.0f)
        voice.lineTo (x, mid - 4.0f + 2.2f * std::sin ((x - left) * 0.9f));
    g.setColour (pinkColour);
    g.strokePath (voice, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    // A 5-unit dot centred on the line's starting point (left, mid + 8).
    g.fillEllipse (left - 2.5f, mid + 5.5f, 5.0f, 5.0f);

    const auto name = layout::art::productName;
    // nameFont is used only for measuring: with the same 0.12 kerning that drawSpacedText
    // receives, its width of the name places PRO 8 units after it.
    const auto nameFont = fonts.mediumAt (30.0f).withExtraKerningFactor (0.12f);
    drawSpacedText (g, "CORVANTE", name.rect(), fonts.mediumAt (30.0f), textColour, juce::Justification::centredLeft, 0.12f);
    const float nameWidth = stringWidth (nameFont, "CORVANTE");
    drawSpacedText (g, "PRO", name.rect().withTrimmedLeft (nameWidth + 8.0f), fonts.lightAt (30.0f), lavenderColour,
                    juce::Justification::centredLeft, 0.12f);
    drawSpacedText (g, "EDITOR DE VOZ", layout::art::productCaption.rect(), fonts.monoAt (11.0f), hintColour,
                    juce::Justification::centredLeft, 0.3f);
}

// The mark, a 10-unit gap and the measured text are centred together in the box; for height 20,
// markSize is 18 and the text begins 28 units after x.
void paintMakerMark (juce::Graphics& g, const Fonts& fonts, Box box, const juce::String& name, float height, float alpha)
{
    // A small faceted mark followed by the maker's name, centred in the box.
    const auto font = fonts.lightAt (height).withExtraKerningFactor (0.5f);
    const float textWidth = stringWidth (font, name);
    const float markSize = height * 0.9f;
    const float total = markSize + 10.0f + textWidth;
    const float x = box.centreX() - total * 0.5f;
    const float cy = box.centreY();

    juce::Path mark;
    mark.addTriangle (x, cy + markSize * 0.45f, x + markSize * 0.5f, cy - markSize * 0.5f, x + markSize, cy + markSize * 0.45f);
    g.setColour (lavenderColour.withAlpha (alpha));
    g.strokePath (mark, juce::PathStrokeType (1.2f));
    g.fillEllipse (x + markSize * 0.5f - 2.0f, cy + markSize * 0.05f - 2.0f, 4.0f, 4.0f);

    // The text box is 20 units wider than the measured width, so spacing or rounding does not cut
    // off the last letter.
    drawSpacedText (g, name, { x + markSize + 10.0f, box.y, textWidth + 20.0f, box.h }, fonts.lightAt (height),
                    textColour.withAlpha (alpha), juce::Justification::centredLeft, 0.5f);
}

void paintHeader (juce::Graphics& g, const Fonts& fonts)
{
    paintProductLogo (g, fonts);

    // Capture button body and caption.
    const auto capture = layout::captureButton.centre();
    // The round body is drawn 4 units larger than the dark red face, leaving a ring of body around
    // it.
    const float body = layout::art::captureBodyRadius;
    paintRoundBody (g, capture, body + 4.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff451210u), capture.x - 6.0f, capture.y - 8.0f,
                                             juce::Colour (0xff1a0605u), capture.x + body, capture.y + body, true));
    g.fillEllipse (capture.x - body, capture.y - body, 2.0f * body, 2.0f * body);
    g.setColour (recordColour.withAlpha (0.25f));
    g.drawEllipse (capture.x - body, capture.y - body, 2.0f * body, 2.0f * body, 1.2f);
    drawSpacedText (g, "CAPTURAR", layout::art::captureCaption.rect(), fonts.monoAt (smallCaptionHeight), captionColour,
                    juce::Justification::centred, 0.25f);

    paintWell (g, layout::art::positionDisplay, 8.0f);
    paintWell (g, layout::art::scaleDisplay, 8.0f);

    // The array is sized by layout::toolCount, so the captions must stay in the same order as the
    // tool buttons.
    static const char* const toolCaptions[layout::toolCount] { "SELECC.", "AFINAR", "TIEMPO", "CORTAR", "FORMANTE" };
    for (int i = 0; i < layout::toolCount; ++i)
    {
        const auto button = layout::toolButton (i);
        paintRaisedBody (g, button, 6.0f);
        // Each caption sits in a 16-unit strip 15 units below the button's top, with no extra
        // spacing, so the longest caption fits.
        drawSpacedText (g, toolCaptions[i], { button.x, button.y + 15.0f, button.w, 16.0f }, fonts.monoAt (toolCaptionHeight),
                        captionColour, juce::Justification::centred, 0.0f);
    }

    paintRaisedBody (g, layout::mainMenuButton, 6.0f);
}

// The roll and ruler are filled opaquely on top of the well, leaving only its rim visible; the two
// 1-unit lines mark the ruler's bottom and the roll's left edge.
void paintRollPanel (juce::Graphics& g)
{
    paintWell (g, layout::art::rollPanel, 10.0f);
    g.setColour (juce::Colour (0xff07070au));
    g.fillRect (layout::roll.rect());
    g.setColour (juce::Colour (0xff0b0a0fu));
    g.fillRect (layout::timeRuler.rect());
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.fillRect (juce::Rectangle<float> (layout::timeRuler.x, layout::timeRuler.bottom() - 1.0f, layout::timeRuler.w, 1.0f));
    g.fillRect (juce::Rectangle<float> (layout::roll.x - 1.0f, layout::roll.y, 1.0f, layout::roll.h));
}

void paintRightColumn (juce::Graphics& g, const Fonts& fonts)
{
    paintMakerMark (g, fonts, layout::art::topMakerLogo, "VORKA", 20.0f, 0.6f);

    static const char* const knobCaptions[layout::knobCount] { "AFINAR AL CENTRO", "VIBRATO", "TRANSICI\xc3\x93N",
                                                              "FORMANTE", "VOLUMEN", "TIEMPO" };
    for (int k = 0; k < layout::knobCount; ++k)
    {
        const auto c = layout::knobCentre (k);
        const float r = layout::knobRadius;
        // The sweep track sits knobArcGap outside the body, and the two end dots sit 15 units
        // outside the body radius, marking where the sweep starts and ends.
        strokeSweepTrack (g, c, r + layout::knobArcGap);
        paintRoundBody (g, c, r);
        g.setColour (juce::Colours::white.withAlpha (0.05f));
        // A faint ring at 72 % of the radius suggests a recessed cap on the knob body.
        g.drawEllipse (c.x - r * 0.72f, c.y - r * 0.72f, r * 1.44f, r * 1.44f, 1.0f);
        for (const float end : { knobStartRadians, knobEndRadians })
        {
            const auto dot = onCircle (c, r + 15.0f, end);
            g.setColour (captionColour.withAlpha (0.35f));
            g.fillEllipse (dot.x - 1.3f, dot.y - 1.3f, 2.6f, 2.6f);
        }
        // The captions hold escaped UTF-8 bytes, so they pass through utf8 rather than being taken
        // as plain characters.
        drawSpacedText (g, utf8 (knobCaptions[k]), layout::art::knobCaption (k).rect(), fonts.monoAt (controlCaptionHeight),
                        captionColour, juce::Justification::centred, 0.06f);
    }

    // Action buttons are only sunken wells with small corners here; their contents are painted at
    // run time.
    for (int i = 0; i < layout::actionCount; ++i)
        paintWell (g, layout::actionButton (i), 3.0f);
}

void paintBottom (juce::Graphics& g, const Fonts& fonts)
{
    drawSpacedText (g, "TOMA COMPLETA", layout::art::overviewCaption.rect(), fonts.monoAt (smallCaptionHeight),
                    lavenderColour.withAlpha (0.9f), juce::Justification::centredLeft, 0.25f);
    paintWell (g, layout::art::overviewPanel, 8.0f);
    g.setColour (juce::Colours::white.withAlpha (0.04f));
    // A faint line along the vertical middle of the overview's inner area.
    g.fillRect (juce::Rectangle<float> (layout::overviewInner.x, layout::overviewInner.centreY(), layout::overviewInner.w, 1.0f));

    // Meter slots with their unlit segments.
    for (int channel = 0; channel < 2; ++channel)
    {
        paintWell (g, layout::art::meterSlot (channel), 2.0f);
        g.setColour (juce::Colours::white.withAlpha (0.05f));
        for (int k = 0; k < layout::meterSegments; ++k)
            g.fillRect (juce::Rectangle<float> (layout::meterLeftX + layout::meterSpacing * static_cast<float> (channel),
                                                layout::meterBottomSegmentY - layout::meterSegmentStep * static_cast<float> (k),
                                                layout::meterWidth, layout::meterSegmentHeight));
    }

    // Pitch wheel: track, body, a tick per semitone from -12 to +12, and the scale's three labels.
    const auto wheel = layout::pitchWheel.centre();
    strokeSweepTrack (g, wheel, layout::pitchWheelRadius + layout::knobArcGap);
    // The wheel body is 10 units smaller than its nominal radius, leaving room between it and the
    // track outside.
    paintRoundBody (g, wheel, layout::pitchWheelRadius - 10.0f);
    g.setColour (juce::Colours::white.withAlpha (0.04f));
    constexpr float dotOrbit = layout::pitchWheelDotOrbit;
    g.drawEllipse (wheel.x - dotOrbit, wheel.y - dotOrbit, 2.0f * dotOrbit, 2.0f * dotOrbit, 1.0f);
    constexpr int semitones = pitchWheelRangeSemitones;
    for (int s = -semitones; s <= semitones; ++s)
    {
        // Ticks spread linearly with s = 0 pointing straight up and s = semitones at
        // knobEndRadians. With a range of 12, s = 6 is drawn halfway to the end angle.
        const float angle = knobEndRadians * static_cast<float> (s) / static_cast<float> (semitones);
        // In C++, -6 % 6 and -12 % 6 are 0, so major ticks fall on every multiple of six on both
        // sides. Major ticks start 2 units further in and are brighter and thicker.
        const bool major = s % 6 == 0;
        const auto from = onCircle (wheel, layout::art::wheelTickInnerRadius - (major ? 2.0f : 0.0f), angle);
        const auto to = onCircle (wheel, layout::art::wheelTickOuterRadius, angle);
        g.setColour (captionColour.withAlpha (major ? 0.7f : 0.3f));
        g.drawLine ({ from, to }, major ? 1.4f : 1.0f);
    }
    const auto labelAt = [&] (float angle, const char* text)
    {
        // Each label is centred in a 36 by 14 box around its point on wheelLabelRadius.
        const auto p = onCircle (wheel, layout::art::wheelLabelRadius, angle);
        drawSpacedText (g, text, { p.x - 18.0f, p.y - 7.0f, 36.0f, 14.0f }, fonts.monoAt (11.0f), hintColour,
                        juce::Justification::centred, 0.0f);
    };
    labelAt (0.0f, "0");
    labelAt (knobStartRadians, "-12");
    labelAt (knobEndRadians, "+12");

    drawSpacedText (g, utf8 ("RUEDA DE AFINACI\xc3\x93N"), layout::art::wheelCaption.rect(), fonts.monoAt (smallCaptionHeight),
                    captionColour, juce::Justification::centredLeft, 0.05f);
    drawSpacedText (g, "gira = sube", layout::art::wheelHintFirst.rect(), fonts.lightAt (14.0f), hintColour,
                    juce::Justification::centredLeft, 0.0f);
    drawSpacedText (g, "o baja la nota", layout::art::wheelHintSecond.rect(), fonts.lightAt (14.0f), hintColour,
                    juce::Justification::centredLeft, 0.0f);

    // Sized by layout::viewCount; the captions follow the order of the view buttons.
    static const char* const viewCaptions[layout::viewCount] { "NOTAS", "TONO", "VOLUMEN" };
    for (int i = 0; i < layout::viewCount; ++i)
    {
        const auto button = layout::viewButton (i);
        paintRaisedBody (g, button, 6.0f);
        drawSpacedText (g, viewCaptions[i], { button.x, button.y + 15.0f, button.w, 16.0f }, fonts.monoAt (controlCaptionHeight),
                        captionColour, juce::Justification::centred, 0.1f);
    }

    paintMakerMark (g, fonts, layout::art::bottomMakerLogo, "QUENDAL", 13.0f, 0.45f);
}

// The image is scaled up and the transform lets each painter work in surface units. The brushed
// panel must come first because every later layer paints over it.
juce::Image paintBackground (const Fonts& fonts)
{
    const float scale = layout::backgroundPictureScale;
    juce::Image image (juce::Image::RGB, juce::roundToInt (layout::surfaceWidth * scale),
                       juce::roundToInt (layout::surfaceHeight * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    paintBrushedPanel (g);
    paintHeader (g, fonts);
    paintRollPanel (g);
    paintRightColumn (g, fonts);
    paintBottom (g, fonts);
    return image;
}

int run (const juce::StringArray& args)
{
    // A missing output path, or a flag in its place, prints the usage and exits with 2; failures
    // after that exit with 1.
    if (args.isEmpty() || args[0].startsWith ("-"))
    {
        std::cerr << "usage: corvante_background OUT.jpg [--quality Q]\n";
        return 2;
    }
    // All three fonts must load; a null typeface from loadTypeface has already been reported on
    // stderr.
    const juce::File resources (CORVANTE_RESOURCES_DIR);
    Fonts fonts { loadTypeface (resources.getChildFile ("JuraLight.ttf")),
                  loadTypeface (resources.getChildFile ("JuraMedium.ttf")),
                  loadTypeface (resources.getChildFile ("GeistMonoRegular.ttf")) };
    if (fonts.light == nullptr || fonts.medium == nullptr || fonts.mono == nullptr)
        return 1;

    const int qualityIndex = args.indexOf ("--quality");
    // Without --quality, 0.86 is used; JUCE takes JPEG quality as a value from 0 to 1.
    const float quality = qualityIndex >= 0 ? args[qualityIndex + 1].getFloatValue() : 0.86f;

    const auto image = paintBackground (fonts);
    // A relative path is resolved against the current working directory.
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    // JUCE's FileOutputStream writes at the end of an existing file, so the old file is deleted
    // first to avoid appending a second picture to it.
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (quality);
    if (! stream.openedOk() || ! jpeg.writeImageToStream (image, stream))
    {
        std::cerr << "cannot write " << out.getFullPathName() << "\n";
        return 1;
    }
    // Flushing first means the size printed is that of the data already written out.
    stream.flush();
    std::cout << out.getFullPathName() << " " << image.getWidth() << " x " << image.getHeight() << ", "
              << stream.getPosition() << " bytes\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // JUCE must be initialised for its fonts, images and graphics contexts to work in a plain
    // command-line program.
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    // argv[0], the program name, is skipped, so args[0] is the output path that run expects.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return run (args);
}
