// The header: capture button, musical position and tempo, tool indicator, the scale block with the
// key-detection button, and the main-menu dots.
#include "editor/surface/Content.h"

#include "editor/surface/KeyNames.h"
#include "editor/surface/ParameterValues.h"
#include "editor/painting/Palette.h"
#include "editor/painting/SpacedText.h"
#include "editor/surface/SurfaceLayout.h"
#include "editor/surface/SurfaceTexts.h"
#include "engine/model/Status.h"

#include <cmath>

namespace crvui
{
namespace
{
const juce::Colour captureDiscCentre { 0xffffb3a8u };
const juce::Colour listeningColour { 0xffffc76au };

// The capture disc's gradient is lightest this far up and to the left of its centre.
constexpr float captureHighlightDx = -4.0f;
constexpr float captureHighlightDy = -5.0f;

} // namespace

// Paints the header in the numbered order, reading the processor's capture state, host position
// and tempo, key-detection status and key parameters on every paint; hoverZone, tool, clock and
// the key message fields decide what is brightened or shown.
void Content::paintHeader (juce::Graphics& g)
{
    const auto mono = [this] (float height) { return makeFont (*assets, height); };

    // 1. Capture button: dim at rest, pulsing while armed, full and larger while capturing.
    {
        const int state = processor.captureState.load();
        // The rest look, for any state that is neither armed nor capturing.
        double brightness = 0.35;
        float r = layout::captureDiscRadius;
        if (state == crv::CaptureState::armed)
        {
            // |sin (3 clock)| runs 0..1 with period pi/3 of clock, so the armed disc pulses
            // between 0.55 and 1.
            brightness = std::abs (std::sin (3.0 * clock)) * 0.45 + 0.55;
        }
        else if (state == crv::CaptureState::capturing)
        {
            brightness = 1.0;
            r = layout::capturingDiscRadius;
        }
        const auto a = static_cast<float> (brightness);
        const float cx = layout::captureButton.cx, cy = layout::captureButton.cy;
        constexpr float glowRadius = layout::captureGlowRadius;

        // The glow fades from half the brightness at the centre (0.175 at rest) to nothing at
        // glowRadius.
        g.setGradientFill (juce::ColourGradient (recordColour.withAlpha (a * 0.5f), cx, cy, recordColour.withAlpha (0.0f),
                                                 cx + glowRadius, cy, true));
        g.fillEllipse (cx - glowRadius, cy - glowRadius, 2.0f * glowRadius, 2.0f * glowRadius);

        // Lightest at the highlight offset; the edge colour's alpha runs from 0.74 at rest to 1
        // while capturing.
        g.setGradientFill (juce::ColourGradient (captureDiscCentre.withAlpha (a), cx + captureHighlightDx, cy + captureHighlightDy,
                                                 recordColour.withAlpha (0.6f + 0.4f * a), cx + r, cy + r, true));
        g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    }

    // 2-4. Position block: caption, bar.beat.tick and tempo.
    drawSpacedText (g, juce::String::fromUTF8 ("POSICI\xc3\x93N"), layout::positionCaption.rect(), mono (8.0f),
                    lavenderColour.withAlpha (0.6f), juce::Justification::centredLeft, 0.35f);
    drawSpacedText (g, positionText (processor.hostPpq.load()), layout::positionValue.rect(), mono (25.0f), textColour,
                    juce::Justification::centredLeft, 0.0f);
    drawSpacedText (g, tempoText (processor.hostBpm.load()), layout::tempoValue.rect(), mono (10.0f), dimTextColour,
                    juce::Justification::centredRight, 0.15f);

    // 5. Tool indicator on the current tool's button.
    g.setColour (lavenderColour.withAlpha (0.35f));
    // The faint wider glow goes first so the solid indicator lies over it.
    g.fillRoundedRectangle (layout::toolIndicatorGlow (tool).rect(), 2.0f);
    g.setColour (lavenderColour);
    g.fillRoundedRectangle (layout::toolIndicator (tool).rect(), 1.0f);

    // 6-8. Scale block: caption, key-detection button and the key's name.
    drawSpacedText (g, "ESCALA", layout::scaleCaption.rect(), mono (8.0f), lavenderColour.withAlpha (0.6f),
                    juce::Justification::centredLeft, 0.35f);
    {
        juce::String text;
        juce::Colour colour;
        // Listening wins over a pending result; the result shows until clock reaches
        // keyMessageUntil, then the idle label returns, brighter under the pointer.
        if (processor.keyDetectStatus.load() == crv::KeyDetectStatus::listening)
        {
            text = "ESCUCHANDO";
            colour = listeningColour;
        }
        else if (clock < keyMessageUntil)
        {
            text = keyMessageFound ? "DETECTADO" : "NO SE PUDO";
            colour = keyMessageFound ? mintColour : recordColour;
        }
        else
        {
            text = "QUIL-KEY";
            colour = mintColour.withAlpha (hoverZone == layout::zone::keyDetect ? 1.0f : 0.75f);
        }
        // Every state's text ends in the same suffix, so right-aligned they share a right edge.
        drawSpacedText (g, text + juce::String::fromUTF8 (" \xe2\x97\x8f"), layout::keyDetectText.rect(), mono (8.0f), colour,
                        juce::Justification::centredRight, 0.2f);
    }
    // The key name comes from the raw integer root and scale parameters.
    drawSpacedText (g, keyDisplayName (rawParameterInt (processor, "root"), rawParameterInt (processor, "scale")),
                    layout::keyName.rect(), makeLightFont (*assets, 22.0f),
                    textColour.withAlpha (hoverZone == layout::zone::scaleBlock ? 1.0f : 0.92f), juce::Justification::centredLeft,
                    0.0f);

    // 9. Main-menu dots.
    g.setColour (textColour.withAlpha (hoverZone == layout::zone::mainMenu ? 0.95f : 0.6f));
    constexpr float dotDiameter = layout::mainMenuDotDiameter;
    // Three dots, one spacing left of, on and one spacing right of the button's centre.
    for (int d = -1; d <= 1; ++d)
    {
        const float dotX = layout::mainMenuButton.centreX() + layout::mainMenuDotSpacing * static_cast<float> (d);
        // fillEllipse takes the top-left corner, so each centre is moved back by half the
        // diameter.
        g.fillEllipse (dotX - dotDiameter * 0.5f, layout::mainMenuDotsY - dotDiameter * 0.5f, dotDiameter, dotDiameter);
    }
}
} // namespace crvui
