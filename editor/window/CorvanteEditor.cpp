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

bool CorvanteEditor::isGpuEnabled()
{
    // Anything but a small regular file holding "0" leaves it on.
    const auto text = crvui::readSettingFile (gpuFile());
    return ! (text.has_value() && text->trim() == "0");
}

void CorvanteEditor::writeGpuSetting (bool enabled)
{
    gpuFile().replaceWithText (enabled ? "1" : "0");
}

bool CorvanteEditor::isGpuAttached() const
{
    return glContext.getTargetComponent() == this;
}

void CorvanteEditor::applyGpuSetting()
{
    if (isGpuEnabled() && ! isGpuAttached())
    {
        glContext.setComponentPaintingEnabled (true);
        glContext.attachTo (*this);
    }
    else if (! isGpuEnabled() && isGpuAttached())
    {
        glContext.detach();
    }
}
