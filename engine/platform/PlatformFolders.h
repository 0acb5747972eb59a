#pragma once

#include <juce_core/juce_core.h>

namespace crv::platform
{
/** The user's Documents folder, or an empty File when it cannot be resolved. */
juce::File userDocumentsFolder();

/** Shows a folder in the desktop's file manager. The folder is handed to the opener as one
    argument, never through a shell. Returns false when no opener could be started. */
bool openFolderInFileManager (const juce::File& folder);
} // namespace crv::platform
