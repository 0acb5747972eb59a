#include "editor/window/SettingFiles.h"

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crvui
{
std::optional<juce::String> readSettingFile (const juce::File& file, size_t maxBytes)
{
    // Opening a FIFO to read would wait for a writer: open without waiting, then look at what it is.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

    std::optional<juce::String> text;
    struct stat info {};
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size >= 0
        && static_cast<unsigned long long> (info.st_size) <= maxBytes)
    {
        // One byte more than allowed tells a file that grew since the look from one that did not.
        std::vector<char> bytes (maxBytes + 1);
        size_t filled = 0;
        while (filled <= maxBytes)
        {
            const auto n = ::read (fd, bytes.data() + filled, bytes.size() - filled);
            if (n < 0)
                break;
            if (n == 0)
            {
                text = juce::String::createStringFromData (bytes.data(), static_cast<int> (filled));
                break;
            }
            filled += static_cast<size_t> (n);
        }
    }
    ::close (fd);
    return text;
}
} // namespace crvui
