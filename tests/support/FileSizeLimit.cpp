/*
 * Lowers the soft RLIMIT_FSIZE for an object's lifetime; lift, called explicitly or by the
 * destructor, restores the old soft limit and SIGXFSZ handler once.
 */
#include "support/FileSizeLimit.h"

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

namespace crvtest
{
FileSizeLimit::FileSizeLimit (std::uint64_t bytes)
{
    rlimit limit {};
    if (getrlimit (RLIMIT_FSIZE, &limit) != 0)
        std::abort();
    previousSoftLimit = limit.rlim_cur;
    // With SIGXFSZ ignored, a write past the limit fails instead of killing the process.
    previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    limit.rlim_cur = static_cast<rlim_t> (bytes);
    if (setrlimit (RLIMIT_FSIZE, &limit) != 0)
        std::abort();
    active = true;
}

FileSizeLimit::~FileSizeLimit() { lift(); }

void FileSizeLimit::lift()
{
    if (! active)
        return;
    rlimit limit {};
    getrlimit (RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t> (previousSoftLimit);
    setrlimit (RLIMIT_FSIZE, &limit);
    std::signal (SIGXFSZ, previousHandler);
    active = false;
}
} // namespace crvtest
