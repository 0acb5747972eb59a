// Mouse and keyboard editing. Not available yet: presses, drags and keys do nothing.
#include "editor/Content.h"

namespace crvui
{
void Content::mouseDown (const juce::MouseEvent&) {}

void Content::mouseDrag (const juce::MouseEvent&) {}

void Content::mouseUp (const juce::MouseEvent&) {}

void Content::mouseDoubleClick (const juce::MouseEvent&) {}

void Content::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) {}

bool Content::keyPressed (const juce::KeyPress&)
{
    return false;
}
} // namespace crvui
