#include "editor/window/DesktopActions.h"

#include "engine/platform/PlatformFolders.h"

namespace crvui
{
DesktopActions DesktopActions::system()
{
    DesktopActions actions;
    actions.openFolder = [] (const juce::File& folder) { return crv::platform::openFolderInFileManager (folder); };
    actions.dragFileOut = [] (const juce::File& file, juce::Component* source)
    {
        // Copy only: the exported file stays where it is; nothing to do when the drop ends.
        return juce::DragAndDropContainer::performExternalDragDropOfFiles (juce::StringArray { file.getFullPathName() },
                                                                           false, source, nullptr);
    };
    return actions;
}
} // namespace crvui
