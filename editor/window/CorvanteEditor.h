#pragma once

#include "editor/surface/Content.h"
#include "editor/window/GpuRenderer.h"
#include "engine/processor/CorvanteProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include <memory>
#include <optional>

/** The plug-in editor window. It owns the one painted surface, which always lays itself out in
    logical units of 1600 x 1000 and is shown scaled by the window width; it keeps the window at
    16:10 between 60 % and 150 %, persists the scale on every resize, drives the surface at 30 Hz
    and switches GPU drawing according to "gpu.txt" and, where that file leaves it open, to the
    OpenGL renderer found. Message thread only. */
class CorvanteEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit CorvanteEditor (CorvanteProcessor& processorToEdit);
    ~CorvanteEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** Clamps the scale to [0.6, 1.5] and resizes the window in place; resized() persists it. */
    void setScale (float requestedScale);

    /** Attaches or detaches the OpenGL context to match "gpu.txt" and the renderer found so far. */
    void applyGpuSetting();

    /** The OpenGL renderer's name, as a context of this editor reported it: kept, and GPU drawing
        switched off when "gpu.txt" leaves the choice open and the name is no GPU's. */
    void rendererNamed (const juce::String& name);

    /** The context is attached to this window: from attachTo until detach, also while the window
        is not on screen yet and its native GL context does not exist (JUCE's isAttached says only
        the latter, so a pending attachment would survive a switch to off). */
    bool isGpuAttached() const;

    /** What "gpu.txt" asks for: its trimmed text "0" off, "1" on; anything else, or no small regular
        file, leaves it to the renderer. The file itself holds only "0" or "1" when written here. */
    enum class GpuSetting
    {
        off,
        on,
        byRenderer
    };
    static GpuSetting gpuSetting();

    /** GPU drawing is not switched off by "gpu.txt" (it is "1", or leaves the choice to the renderer). */
    static bool isGpuEnabled();
    static void writeGpuSetting (bool enabled);

    /** Whether an editor draws through OpenGL: "0" and "1" decide alone; otherwise it draws so until
        the renderer is named (only a context can name it), and afterwards only on a GPU. */
    static bool wantsGpuDrawing (GpuSetting setting, const std::optional<juce::String>& rendererName);

    /** What the main menu's GPU item shows and toggles: whether the editor that holds the component
        draws through OpenGL; outside an editor, whether "gpu.txt" leaves GPU drawing on. */
    static bool isGpuDrawingOn (const juce::Component& withinEditor);

    static constexpr float smallestScale = 0.6f;
    static constexpr float largestScale = 1.5f;
    static constexpr float defaultScale = 0.8f;
    /** A stored scale below this counts as absent; one from here up to 0.6 is raised to 0.6. */
    static constexpr float lowestStoredScale = 0.3f;
    static constexpr int timerHz = 30;

    /** The window size for a scale: 1600 x 1000 times the scale, each side rounded. */
    static juce::Rectangle<int> windowSizeFor (float scale);

    /** The elapsed time that a tick hands the surface: 0 for a clock that went backwards, at most
        0.1 s after a stall. */
    static double limitTickSeconds (double elapsedSeconds);

    /** The scale the editor opens at: the UI state's "scale", else "size.txt", else 0.8, clamped. */
    static float openingScale (const juce::ValueTree& uiState, const juce::File& dataFolder);

    CorvanteProcessor& processor;
    std::unique_ptr<crvui::Content> content;
    float scale = defaultScale;
    double lastTickSeconds = 0.0;
    bool ready = false;
    /** Set on the message thread once a context of this editor has named its renderer. */
    std::optional<juce::String> rendererName;
    crvui::RendererNameProbe rendererProbe;
    juce::OpenGLContext glContext;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvanteEditor)
};
