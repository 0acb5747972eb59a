#pragma once

// A named pipe (FIFO) in place of a file, for tests of code that must not wait on one: opening a FIFO
// to read blocks until some writer opens it. So that such a test fails instead of hanging, a helper
// thread opens the write end once a reader has waited for a while, and the blocked reader goes on
// (reading nothing).

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crvtest
{
class FifoWithRescue
{
public:
    explicit FifoWithRescue (const juce::File& path, std::chrono::milliseconds rescueAfter = std::chrono::milliseconds (2000))
        : file (path)
    {
        file.deleteRecursively();
        file.getParentDirectory().createDirectory();
        made = ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
        rescuer = std::thread ([this, rescueAfter]
        {
            const auto rescueAt = std::chrono::steady_clock::now() + rescueAfter;
            while (! finished.load())
            {
                if (std::chrono::steady_clock::now() >= rescueAt)
                {
                    // Succeeds only while a reader has the FIFO open (or waits in opening it).
                    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0)
                    {
                        rescues.fetch_add (1);
                        ::close (fd);
                    }
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
        });
    }

    ~FifoWithRescue()
    {
        stopRescuing();
        // Only the FIFO itself: code under test may have replaced it with a file of its own.
        struct stat info {};
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode))
            ::unlink (file.getFullPathName().toRawUTF8());
    }

    FifoWithRescue (const FifoWithRescue&) = delete;
    FifoWithRescue& operator= (const FifoWithRescue&) = delete;

    bool wasMade() const noexcept { return made; }
    /** Stops the rescue and says whether a reader sat waiting on the FIFO and had to be let go: a
        timing-free "it blocked". (Stopping first, so a rescue that has just let the reader go is counted.) */
    bool hadToRescue()
    {
        stopRescuing();
        return rescues.load() > 0;
    }

private:
    void stopRescuing()
    {
        finished.store (true);
        if (rescuer.joinable())
            rescuer.join();
    }

    juce::File file;
    bool made = false;
    std::atomic<bool> finished { false };
    std::atomic<int> rescues { 0 };
    std::thread rescuer;
};
} // namespace crvtest
