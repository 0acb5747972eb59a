#pragma once

#include "editor/surface/SurfaceLayout.h"

#include <juce_graphics/juce_graphics.h>

namespace crvui
{
/** The transform that lays the rescaled background picture exactly over the surface's 1600 x 1000
    logical units, whatever pixel size it was rescaled to. Drawn through it, the picture stays under
    the controls painted over it while the window's scale moves away from the scale it was made for. */
inline juce::AffineTransform backgroundToSurface (const juce::Image& picture) noexcept
{
    return juce::AffineTransform::scale (layout::surfaceWidth / static_cast<float> (picture.getWidth()),
                                         layout::surfaceHeight / static_cast<float> (picture.getHeight()));
}
} // namespace crvui
