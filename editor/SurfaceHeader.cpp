// The header: capture button, musical position and tempo, tool indicator, the scale block with the
// key-detection button, and the main-menu dots.
#include "editor/Content.h"

#include "editor/KeyNames.h"
#include "editor/ParameterValues.h"
#include "editor/Palette.h"
#include "editor/SpacedText.h"
#include "editor/SurfaceLayout.h"
#include "editor/SurfaceTexts.h"
#include "engine/Status.h"

#include <cmath>

namespace crvui
{
namespace
{
const juce::Colour captureDiscCentre { 0xffffb3a8u };
// The colour of the key-detection status while the processor is listening.
const juce::Colour listeningColour { 0xffffc76au };

// The glow fades from half the button's brightness at its centre to transparent at this radius.
constexpr float captureGlowRadius = 52.0f;
constexpr float indicatorWidth = 27.5f;       // the tool indicator bar, centred under its button
// With 3.2 px dots whose centres lie 6 px apart, 2.8 px of gap remain between neighbours.
constexpr float menuDotDiameter = 3.2f;
constexpr float menuDotSpacing = 6.0f;

} // namespace

// Reads the processor's atomics afresh on every paint, so the header follows capture, host
// position, tempo and key detection without being told; the running clock drives the armed pulse
// and the timeout of the key message.
void Content::paintHeader (juce::Graphics& g)
{
    const auto mono = [this] (float height) { return makeFont (*assets, height); };

    // 1. Capture button: dim at rest, pulsing while armed, full and larger while capturing.
    {
        // Loaded once, so the brightness and the radius come from the same state.
        const int state = processor.captureState.load();
        double brightness = 0.35;
        float r = 16.0f;
        // Armed: |sin(3·clock)| in [0, 1] maps the brightness onto 0.55..1.0; capturing uses full
        // brightness and a radius of 18 instead of 16.
        if (state == crv::CaptureState::armed)
            brightness = std::abs (std::sin (3.0 * clock)) * 0.45 + 0.55;
        else if (state == crv::CaptureState::capturing)
            brightness = 1.0, r = 18.0f;
        // At rest a = 0.35, so the glow's centre alpha is 0.175.
        const auto a = static_cast<float> (brightness);
        const float cx = layout::captureButton.cx, cy = layout::captureButton.cy;

        g.setGradientFill (juce::ColourGradient (recordColour.withAlpha (a * 0.5f), cx, cy, recordColour.withAlpha (0.0f),
                                                 cx + captureGlowRadius, cy, true));
        g.fillEllipse (cx - captureGlowRadius, cy - captureGlowRadius, 2.0f * captureGlowRadius, 2.0f * captureGlowRadius);

        // The light centre is moved 4 px left and 5 px up as a highlight. The rim alpha 0.6 +
        // 0.4·a keeps the disc's edge visible when dim: 0.74 at rest, 1.0 while capturing.
        g.setGradientFill (juce::ColourGradient (captureDiscCentre.withAlpha (a), cx - 4.0f, cy - 5.0f,
                                                 recordColour.withAlpha (0.6f + 0.4f * a), cx + r, cy + r, true));
        g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    }

    // 2-4. Position block: caption, bar.beat.tick and tempo.
    const auto block = layout::positionBlock;
    drawSpacedText (g, juce::String::fromUTF8 ("POSICI\xc3\x93N"), { block.x + 11.0f, block.y + 6.0f, block.w - 22.0f, 12.0f },
                    mono (8.0f), lavenderColour.withAlpha (0.6f), juce::Justification::centredLeft, 0.35f);
    // The value is left-aligned and the tempo right-aligned in its own box further right in the
    // block.
    drawSpacedText (g, positionText (processor.hostPpq.load()), { block.x + 11.0f, block.y + 20.0f, 170.0f, 40.0f }, mono (25.0f),
                    textColour, juce::Justification::centredLeft, 0.0f);
    drawSpacedText (g, tempoText (processor.hostBpm.load()), { block.x + 169.0f, block.y + 20.0f, 80.0f, 40.0f }, mono (10.0f),
                    dimTextColour, juce::Justification::centredRight, 0.15f);

    // 5. Tool indicator under the current tool's button.
    {
        // The bar is centred on the current tool's button.
        const float x = layout::toolCentreX (tool) - indicatorWidth * 0.5f;
        g.setColour (lavenderColour.withAlpha (0.35f));
        // The halo reaches 2 px past the bar on each side: it spans y 49..55.2 and the bar
        // 51..53.2, so both are centred on y 52.1.
        g.fillRoundedRectangle (x - 2.0f, 49.0f, indicatorWidth + 4.0f, 6.2f, 2.0f);
        g.setColour (lavenderColour);
        g.fillRoundedRectangle (x, 51.0f, indicatorWidth, 2.2f, 1.0f);
    }

    // 6-8. Scale block: caption, key-detection button and the key's name.
    const auto scaleBlock = layout::scaleBlock;
    drawSpacedText (g, "ESCALA", { scaleBlock.x + 11.0f, scaleBlock.y + 6.0f, scaleBlock.w - 22.0f, 12.0f }, mono (8.0f),
                    lavenderColour.withAlpha (0.6f), juce::Justification::centredLeft, 0.35f);
    {
        juce::String text;
        juce::Colour colour;
        // Priority: listening first, then the found or failed message until keyMessageUntil, then
        // the idle label, which brightens on hover.
        if (processor.keyDetectStatus.load() == crv::KeyDetectStatus::listening)
            text = "ESCUCHANDO", colour = listeningColour;
        else if (clock < keyMessageUntil)
            text = keyMessageFound ? "DETECTADO" : "NO SE PUDO", colour = keyMessageFound ? mintColour : recordColour;
        else
            text = "QUIL-KEY", colour = mintColour.withAlpha (hoverZone == layout::zone::keyDetect ? 1.0f : 0.75f);
        // A dot glyph follows the status, right-aligned in a fixed box.
        drawSpacedText (g, text + juce::String::fromUTF8 (" \xe2\x97\x8f"), { 1400.0f, 29.0f, 90.0f, 14.0f }, mono (8.0f), colour,
                        juce::Justification::centredRight, 0.2f);
    }
    // The key's name comes from the raw integer values of the root and scale parameters.
    drawSpacedText (g, keyDisplayName (rawParameterInt (processor, "root"), rawParameterInt (processor, "scale")),
                    { scaleBlock.x + 11.0f, scaleBlock.y + 24.0f, scaleBlock.w - 22.0f, 34.0f }, makeLightFont (*assets, 22.0f),
                    textColour.withAlpha (hoverZone == layout::zone::scaleBlock ? 1.0f : 0.92f), juce::Justification::centredLeft,
                    0.0f);

    // 9. Main-menu dots around the centre of the menu button moved 1 down.
    g.setColour (textColour.withAlpha (hoverZone == layout::zone::mainMenu ? 0.95f : 0.6f));
    const float dotsY = layout::mainMenuButton.centreY() + 1.0f;
    // d from -1 to 1 places three dots: 6 px left of the centre, on it and 6 px right.
    for (int d = -1; d <= 1; ++d)
    {
        const float dotX = layout::mainMenuButton.centreX() + menuDotSpacing * static_cast<float> (d);
        g.fillEllipse (dotX - menuDotDiameter * 0.5f, dotsY - menuDotDiameter * 0.5f, menuDotDiameter, menuDotDiameter);
    }
}
} // namespace crvui
