#pragma once

#include <string>

namespace crvtest
{
/** Points HOME (and with it JUCE's Documents folder) at a fresh temporary folder for the life of
    the object, and removes the folder afterwards. */
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome (const TemporaryHome&) = delete;
    TemporaryHome& operator= (const TemporaryHome&) = delete;

    const std::string& path() const noexcept { return folder; }

    /** Whether a folder is one that a TemporaryHome made: a process that ends without unwinding
        (a death test's child) removes its own with this check. */
    static bool madeFolder (const std::string& path);

private:
    std::string folder;
    std::string previousHome;
    bool hadHome = false;
};
} // namespace crvtest
