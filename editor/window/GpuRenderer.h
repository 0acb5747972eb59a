#pragma once

#include <juce_opengl/juce_opengl.h>

#include <functional>

namespace crvui
{
/** The OpenGL renderer's name (GL_RENDERER) names a rasteriser that draws on the processor, not a
    GPU. An empty name counts as one too: a working GPU driver always names itself, and taking a GPU
    for software costs only the plain repaint, while the opposite mistake costs several cores. */
bool isSoftwareRenderer (const juce::String& rendererName);

/** An OpenGL renderer that draws nothing: it reports the renderer's name each time a native context
    is created, on the OpenGL thread, before that context paints anything. */
class RendererNameProbe : public juce::OpenGLRenderer
{
public:
    /** Called on the OpenGL thread, without the message-manager lock held. */
    std::function<void (const juce::String& rendererName)> onRendererNamed;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override {}
    void openGLContextClosing() override {}
};
} // namespace crvui
