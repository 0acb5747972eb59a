#include "support/ThreadCpuTime.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <optional>

namespace crvtest
{
namespace
{
/** The clock of one thread of this process, by its kernel id: the encoding that the kernel gives
    per-thread CPU clocks (and glibc's pthread_getcpuclockid uses), for a thread known only by id. */
clockid_t threadClock (int threadId)
{
    // Shifted as an unsigned value: the complement of an id is negative, and shifting it signed is undefined.
    constexpr uint32_t schedulerClock = 2, perThread = 4;
    const auto bits = (~static_cast<uint32_t> (threadId) << 3) | schedulerClock | perThread;
    return static_cast<clockid_t> (bits);
}

/** The thread's CPU time in nanoseconds, or nothing once the thread has ended. */
std::optional<double> cpuNanoseconds (clockid_t clock)
{
    timespec now {};
    if (clock_gettime (clock, &now) != 0)
        return std::nullopt;
    return static_cast<double> (now.tv_sec) * 1.0e9 + static_cast<double> (now.tv_nsec);
}
} // namespace

std::vector<int> threadsNamed (const juce::String& name)
{
    std::vector<int> ids;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trimEnd() == name)
            ids.push_back (task.getFileName().getIntValue());
    return ids;
}

int newThreadNamed (const juce::String& name, const std::vector<int>& known, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    for (;;)
    {
        for (const int id : threadsNamed (name))
            if (std::find (known.begin(), known.end(), id) == known.end())
                return id;
        if (juce::Time::getMillisecondCounter() > end)
            return -1;
        juce::Thread::sleep (1);
    }
}

CpuMilliseconds callingThreadCpuTime()
{
    return CpuMilliseconds (cpuNanoseconds (CLOCK_THREAD_CPUTIME_ID).value_or (0.0) / 1.0e6);
}

ThreadCpuWatch::ThreadCpuWatch (int id) : threadId (id)
{
    startNs = cpuNanoseconds (threadClock (threadId)).value_or (0.0);
    lastNs.store (startNs);
    watcher = std::thread ([this] {
        const auto clock = threadClock (threadId);
        while (! done.load())
        {
            const auto now = cpuNanoseconds (clock);
            if (! now.has_value())
                return; // the thread has ended: its last reading stands
            lastNs.store (*now);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
}

ThreadCpuWatch::~ThreadCpuWatch()
{
    finish();
}

CpuMilliseconds ThreadCpuWatch::finish()
{
    done.store (true);
    if (watcher.joinable())
        watcher.join();
    return CpuMilliseconds ((lastNs.load() - startNs) / 1.0e6);
}
} // namespace crvtest
