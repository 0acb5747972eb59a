#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace crvtest
{
using CpuMilliseconds = std::chrono::duration<double, std::milli>;

/** The kernel ids of this process's threads that carry the name (as a thread names itself: at
    most 15 characters). */
std::vector<int> threadsNamed (const juce::String& name);

/** Waits up to timeoutMs for a thread of the name that is not among known; its id, or -1. */
int newThreadNamed (const juce::String& name, const std::vector<int>& known, int timeoutMs = 20000);

/** The CPU time the calling thread has used so far. */
CpuMilliseconds callingThreadCpuTime();

/** Follows the CPU time that another thread of this process uses from now on, until that thread
    ends: a watcher thread reads the thread's clock every millisecond and keeps its last reading.
    CPU time counts only what the thread itself ran, so a busy machine does not lengthen it. */
class ThreadCpuWatch
{
public:
    explicit ThreadCpuWatch (int threadId);
    ~ThreadCpuWatch();
    ThreadCpuWatch (const ThreadCpuWatch&) = delete;
    ThreadCpuWatch& operator= (const ThreadCpuWatch&) = delete;

    /** Stops watching; the CPU time the thread used between the start of the watch and its last
        reading (taken before the thread ended, or now). */
    CpuMilliseconds finish();

private:
    int threadId;
    double startNs = 0.0;
    std::atomic<double> lastNs { 0.0 };
    std::atomic<bool> done { false };
    std::thread watcher;
};
} // namespace crvtest
