#include "editor/window/GpuRenderer.h"

namespace crvui
{
bool isSoftwareRenderer (const juce::String& rendererName)
{
    const auto name = rendererName.trim();
    if (name.isEmpty())
        return true;

    // Mesa's rasterisers (llvmpipe, also under zink; softpipe; the classic swrast, which names itself
    // "Software Rasterizer"; OpenSWR), Google's SwiftShader, Windows' own GL 1.1 and its WARP device.
    static const char* const softwareNames[] { "llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader",
                                               "gdi generic", "microsoft basic render driver", "apple software renderer" };
    for (const auto* software : softwareNames)
        if (name.containsIgnoreCase (software))
            return true;
    return name.startsWithIgnoreCase ("SWR ");
}

void RendererNameProbe::newOpenGLContextCreated()
{
    // The context is current on this thread here; a failed query gives no string at all.
    const auto* text = juce::gl::glGetString (juce::gl::GL_RENDERER);
    const auto name = text != nullptr ? juce::String::fromUTF8 (reinterpret_cast<const char*> (text)) : juce::String();
    if (onRendererNamed)
        onRendererNamed (name);
}
} // namespace crvui
