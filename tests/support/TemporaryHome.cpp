/*
 * Points HOME at a new folder that mkdtemp makes under the system temporary directory, for the
 * life of a TemporaryHome, and deletes that folder in the destructor. madeFolder recognises such
 * folders by the prefix they all share.
 */
#include "support/TemporaryHome.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace crvtest
{
namespace
{
std::string folderPrefix() { return (std::filesystem::temp_directory_path() / "corvante-home-").string(); }
} // namespace

bool TemporaryHome::madeFolder (const std::string& path) { return path.rfind (folderPrefix(), 0) == 0; }

TemporaryHome::TemporaryHome()
{
    std::string pattern = folderPrefix() + "XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so afterwards pattern holds the created
    // folder's path; failure aborts instead of throwing from a constructor.
    if (mkdtemp (pattern.data()) == nullptr)
        std::abort();
    folder = pattern;

    if (const char* old = std::getenv ("HOME"))
    {
        hadHome = true;
        previousHome = old;
    }
    setenv ("HOME", folder.c_str(), 1);
    // JUCE reads the Documents folder from $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Documents.
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("XDG_DOCUMENTS_DIR");
}

TemporaryHome::~TemporaryHome()
{
    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
    if (hadHome)
        setenv ("HOME", previousHome.c_str(), 1);
}
} // namespace crvtest
