// Knobs, pitch wheel, view indicator, level meters and the knob tooltip.
// Not drawn yet: the surface calls these from its paint order.
#include "editor/Content.h"

namespace crvui
{
float Content::getKnobValue (int) const
{
    return 0.0f;
}

juce::String Content::getKnobText (int) const
{
    return {};
}

void Content::setKnobValue (int, float) {}

void Content::drawKnob (juce::Graphics&, juce::Point<float>, float, float, juce::Colour, bool, bool) {}

void Content::paintWheelAndMeters (juce::Graphics&) {}

void Content::paintKnobTooltip (juce::Graphics&) {}
} // namespace crvui
