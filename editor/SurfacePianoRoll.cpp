// The main area: piano roll rows, beat grid, the content of the capture state, position line,
// rendering indicator, rubber band, keyboard strip, zoom panel and legend.
// For now only the content of the capture state is painted.
#include "editor/Content.h"

#include "editor/SurfaceLayout.h"
#include "engine/Status.h"

namespace crvui
{
void Content::paintMainArea (juce::Graphics& g)
{
    const juce::Graphics::ScopedSaveState roll (g);
    g.reduceClipRegion (layout::rollClip.rect().toNearestInt());

    const int state = processor.captureState.load(); // read once for the whole paint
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
}

void Content::drawZoomIcon (juce::Graphics&, juce::Point<float>, bool) {}
} // namespace crvui
