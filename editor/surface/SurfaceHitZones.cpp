// Hit test and hover: the surface has no child widgets, so every control is a fixed place of the
// shared layout, found again under the mouse here.
#include "editor/surface/Content.h"

#include "editor/surface/SurfaceLayout.h"

namespace crvui
{
int Content::hitZoneAt (juce::Point<float> position)
{
    for (const auto& z : layout::hitZones)
        if (z.contains (position.x, position.y))
            return z.id;
    return layout::zone::none;
}

void Content::mouseMove (const juce::MouseEvent& event)
{
    constexpr int cutTool = 3;
    constexpr int timeTool = 2;

    hoverZone = hitZoneAt (event.position);

    auto shape = juce::MouseCursor::NormalCursor;
    if (hoverZone == layout::zone::roll)
    {
        if (tool == cutTool)
            shape = juce::MouseCursor::IBeamCursor;
        else if (noteAt (event.position) >= 0)
            shape = tool == timeTool ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::UpDownResizeCursor;
    }
    else if (hoverZone == layout::zone::pitchStrip)
    {
        shape = juce::MouseCursor::UpDownResizeCursor;
    }
    else if (hoverZone != layout::zone::none)
    {
        shape = juce::MouseCursor::PointingHandCursor;
    }
    // No repaint: the 30 Hz tick shows the new hover state within one frame.
    setMouseCursor (shape);
}

void Content::mouseExit (const juce::MouseEvent&)
{
    hoverZone = layout::zone::none;
}
} // namespace crvui
