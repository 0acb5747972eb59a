#pragma once

#include "editor/surface/Content.h"
#include "engine/processor/CorvanteProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include <memory>

/** The plug-in editor window. It owns the one painted surface, which always lays itself out in
    logical units of 1600 x 1000 and is shown scaled by the window width; it keeps the window at
    16:10 between 60 % and 150 %, persists the scale on every resize, drives the surface at 30 Hz
    and switches GPU drawing according to "gpu.txt". Message thread only. */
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

    /** Attaches or detaches the OpenGL context to match "gpu.txt". */
    void applyGpuSetting();

    /** The context is attached to this window: from attachTo until detach, also while the window
        is not on screen yet and its native GL context does not exist (JUCE's isAttached says only
        the latter, so a pending attachment would survive a switch to off). */
    bool isGpuAttached() const;

    /** GPU drawing is on unless "gpu.txt" is a small regular file whose trimmed text is exactly "0". */
    static bool isGpuEnabled();
    static void writeGpuSetting (bool enabled);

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
    juce::OpenGLContext glContext;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvanteEditor)
};
