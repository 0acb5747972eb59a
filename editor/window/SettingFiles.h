#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace crvui
{
/** The few bytes of text in one of the editor's settings files ("size.txt", "gpu.txt"), read on the
    message thread without ever waiting: only a regular file (or a link to one) is opened, never a FIFO
    or a device, and only when it holds at most maxBytes. Nothing for a missing file, a folder, anything
    that is not a regular file, a longer file or a failed read. */
std::optional<juce::String> readSettingFile (const juce::File& file, size_t maxBytes = 64);
} // namespace crvui
