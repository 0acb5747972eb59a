#pragma once

#include <cstdint>

namespace crvtest
{
/** A full disk for the life of the object: no file of this process can grow beyond the given number
    of bytes (RLIMIT_FSIZE). A write that reaches the limit writes what still fits and the next one
    fails, as on a disk that fills; the signal the system sends then is ignored meanwhile. It holds
    for every user, the super-user included, and needs no mount or permission. */
class FileSizeLimit
{
public:
    explicit FileSizeLimit (std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

    /** Lifts the limit before the object ends. */
    void lift();

private:
    std::uint64_t previousSoftLimit = 0;
    void (*previousHandler) (int) = nullptr;
    bool active = false;
};
} // namespace crvtest
