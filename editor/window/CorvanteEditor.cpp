#include "editor/window/CorvanteEditor.h"

#include "editor/window/SettingFiles.h"
#include "editor/surface/SurfaceLayout.h"

#include <algorithm>

namespace
{
const juce::Colour windowFill { 0xff050608u };
constexpr double maximumTickSeconds = 0.1;
constexpr double aspectRatio = static_cast<double> (crvui::layout::surfaceWidth) / static_cast<double> (crvui::layout::surfaceHeight);

juce::File scaleFile (const juce::File& dataFolder) { return dataFolder.getChildFile ("size.txt"); }
juce::File gpuFile() { return CorvanteProcessor::dataFolder().getChildFile ("gpu.txt"); }
double nowSeconds() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }
} // namespace

juce::Rectangle<int> CorvanteEditor::windowSizeFor (float s)
{
    return { juce::roundToInt (crvui::layout::surfaceWidth * s), juce::roundToInt (crvui::layout::surfaceHeight * s) };
}

double CorvanteEditor::limitTickSeconds (double elapsedSeconds)
{
    return elapsedSeconds < 0.0 ? 0.0 : std::min (elapsedSeconds, maximumTickSeconds);
}

float CorvanteEditor::openingScale (const juce::ValueTree& uiState, const juce::File& dataFolder)
{
    // A stored number is limited while still a double: one beyond a float's range (1e300, from a
    // damaged state or file) has no float to become, and one that is no number counts as absent.
    const auto storedScale = [] (double stored)
    {
        return stored != stored ? 0.0f : static_cast<float> (std::clamp (stored, 0.0, static_cast<double> (largestScale)));
    };
    auto s = storedScale (static_cast<double> (uiState.getProperty ("scale", 0.0)));
    if (s < lowestStoredScale)
    {
        // A missing or unreadable file, or text that is not a number, reads as 0.
        const auto text = crvui::readSettingFile (scaleFile (dataFolder)).value_or (juce::String()).trim();
        s = text.containsOnly ("0123456789.+-eE") && text.isNotEmpty() ? storedScale (text.getDoubleValue()) : 0.0f;
    }
    if (s < lowestStoredScale)
        s = defaultScale;
    return std::clamp (s, smallestScale, largestScale);
}

CorvanteEditor::CorvanteEditor (CorvanteProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit), processor (processorToEdit)
{
    content = std::make_unique<crvui::Content> (processor);
    content->onScaleRequest = [this] (float requested) { setScale (requested); };
    addAndMakeVisible (*content);

    const float s = openingScale (processor.uiState, CorvanteProcessor::dataFolder());

    setResizable (true, true);
    const auto smallest = windowSizeFor (smallestScale);
    const auto largest = windowSizeFor (largestScale);
    setResizeLimits (smallest.getWidth(), smallest.getHeight(), largest.getWidth(), largest.getHeight());
    if (auto* aspectConstrainer = getConstrainer())
        aspectConstrainer->setFixedAspectRatio (aspectRatio);

    scale = s;
    const auto size = windowSizeFor (s);
    setSize (size.getWidth(), size.getHeight());

    // The resizes above ran before this point and persisted nothing; this one stores the opening scale.
    ready = true;
    resized();

    lastTickSeconds = nowSeconds();
    // The probe reports on the OpenGL thread; the answer is acted on by the message thread, later, and
    // only while this editor exists (detaching from the OpenGL thread would wait for itself).
    rendererProbe.onRendererNamed = [safeThis = juce::Component::SafePointer<CorvanteEditor> (this)] (const juce::String& name)
    {
        juce::MessageManager::callAsync ([safeThis, name]
                                         {
                                             if (safeThis != nullptr)
                                                 safeThis->rendererNamed (name);
                                         });
    };
    glContext.setRenderer (&rendererProbe);
    applyGpuSetting();
    startTimerHz (timerHz);
}

CorvanteEditor::~CorvanteEditor()
{
    stopTimer();
    // The context paints the surface on its own thread: it goes before the surface does
    // (the members are destroyed in reverse order: glContext first, then content).
    glContext.detach();
}

void CorvanteEditor::paint (juce::Graphics& g)
{
    g.fillAll (windowFill);
}

void CorvanteEditor::resized()
{
    const int width = getWidth();
    scale = static_cast<float> (width) / crvui::layout::surfaceWidth;
    if (content != nullptr)
    {
        content->setTransform (juce::AffineTransform::scale (scale));
        content->setBounds (0, 0, static_cast<int> (crvui::layout::surfaceWidth), static_cast<int> (crvui::layout::surfaceHeight));
    }

    if (ready && width > 0)
    {
        processor.uiState.setProperty ("scale", static_cast<double> (scale), nullptr);
        scaleFile (CorvanteProcessor::dataFolder()).replaceWithText (juce::String (static_cast<double> (scale), 3));
    }
}

void CorvanteEditor::timerCallback()
{
    const double now = nowSeconds();
    content->tick (limitTickSeconds (now - lastTickSeconds));
    lastTickSeconds = now;
}

void CorvanteEditor::setScale (float requestedScale)
{
    scale = std::clamp (requestedScale, smallestScale, largestScale);
    const auto size = windowSizeFor (scale);
    setBounds (getX(), getY(), size.getWidth(), size.getHeight());
}

CorvanteEditor::GpuSetting CorvanteEditor::gpuSetting()
{
    const auto text = crvui::readSettingFile (gpuFile());
    if (! text.has_value())
        return GpuSetting::byRenderer;
    const auto trimmed = text->trim();
    return trimmed == "0" ? GpuSetting::off : trimmed == "1" ? GpuSetting::on : GpuSetting::byRenderer;
}

bool CorvanteEditor::isGpuEnabled()
{
    return gpuSetting() != GpuSetting::off;
}

void CorvanteEditor::writeGpuSetting (bool enabled)
{
    gpuFile().replaceWithText (enabled ? "1" : "0");
}

bool CorvanteEditor::wantsGpuDrawing (GpuSetting setting, const std::optional<juce::String>& name)
{
    switch (setting)
    {
        case GpuSetting::off:
            return false;
        case GpuSetting::on:
            return true;
        case GpuSetting::byRenderer:
            break;
    }
    // A software rasteriser spends several cores on the 30 Hz full repaint that a GPU takes off the processor.
    return ! name.has_value() || ! crvui::isSoftwareRenderer (*name);
}

bool CorvanteEditor::isGpuDrawingOn (const juce::Component& withinEditor)
{
    if (auto* editor = dynamic_cast<const CorvanteEditor*> (&withinEditor))
        return editor->isGpuAttached();
    if (auto* editor = withinEditor.findParentComponentOfClass<CorvanteEditor>())
        return editor->isGpuAttached();
    return isGpuEnabled();
}

bool CorvanteEditor::isGpuAttached() const
{
    return glContext.getTargetComponent() == this;
}

void CorvanteEditor::rendererNamed (const juce::String& name)
{
    rendererName = name;
    applyGpuSetting();
}

void CorvanteEditor::applyGpuSetting()
{
    const bool wanted = wantsGpuDrawing (gpuSetting(), rendererName);
    if (wanted && ! isGpuAttached())
    {
        glContext.setComponentPaintingEnabled (true);
        glContext.attachTo (*this);
    }
    else if (! wanted && isGpuAttached())
    {
        glContext.detach();
    }
}
