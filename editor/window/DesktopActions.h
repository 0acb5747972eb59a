#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace crvui
{
/** What the surface asks of the desktop outside the program: showing a folder in the file manager
    and handing a file to the desktop as a drag out of the window (onto a host track). The surface
    holds one of these so that the calls go through the platform layer in the program and can be
    watched without a desktop in the tests. */
struct DesktopActions
{
    /** Shows a folder in the file manager; false when nothing could be opened. */
    std::function<bool (const juce::File& folder)> openFolder;

    /** Starts a drag of one file out of the window, copy only; false when the desktop refused it. */
    std::function<bool (const juce::File& file, juce::Component* source)> dragFileOut;

    /** The real desktop: the platform layer's file-manager opener (never through a shell) and JUCE's
        external file drag. */
    static DesktopActions system();
};
} // namespace crvui
