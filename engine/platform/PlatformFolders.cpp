/*
 * Finds the user's Documents folder and shows a folder in the desktop's file manager. On Linux and
 * BSD it searches PATH for xdg-open, then gio, and starts the first one found as a detached
 * grandchild without a shell. A close-on-exec pipe lets the parent learn whether that start
 * failed. Other platforms hand the folder to JUCE's startAsProcess.
 */
#include "engine/platform/PlatformFolders.h"

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

namespace crv::platform
{
juce::File userDocumentsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
juce::File findOnPath (const juce::String& program)
{
    juce::StringArray dirs;
    // PATH is split on colons, with a fixed default list when it is unset; empty entries are
    // skipped below.
    dirs.addTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin"), ":", {});
    for (const auto& dir : dirs)
    {
        const juce::File candidate = juce::File (dir).getChildFile (program);
        // A candidate must be an existing, readable file that access() reports executable.
        if (dir.isNotEmpty() && candidate.existsAsFile() && candidate.hasReadAccess()
            && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}

/** Starts program with its arguments, detached (the opener may outlive us), without a shell.
    Reports whether the program really started: a close-on-exec pipe tells the parent when exec failed. */
bool startDetached (const juce::File& program, const juce::StringArray& args)
{
    // O_CLOEXEC closes the write end on a successful exec, so the parent reads 0 bytes; a failed
    // exec or second fork writes errno into it instead.
    int pipeEnds[2];
    if (pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return false;

    std::vector<std::string> storage { program.getFullPathName().toStdString() };
    for (const auto& a : args)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    const pid_t child = fork();
    if (child < 0)
    {
        close (pipeEnds[0]);
        close (pipeEnds[1]);
        return false;
    }
    if (child == 0)
    {
        // Child: start a new session and fork again so that the opener is not our child to reap.
        close (pipeEnds[0]);
        // After setsid the grandchild runs the opener while this child exits 0 at once, so the
        // waitpid below returns quickly.
        setsid();
        const pid_t grandChild = fork();
        if (grandChild < 0)
        {
            const int error = errno;
            [[maybe_unused]] auto written = write (pipeEnds[1], &error, sizeof (error));
            _exit (1);
        }
        if (grandChild == 0)
        {
            execv (argv[0], argv.data());
            const int error = errno;
            [[maybe_unused]] auto written = write (pipeEnds[1], &error, sizeof (error));
            _exit (127);
        }
        _exit (0);
    }

    // The parent drops its write end so that read returns 0 once the child and grandchild have
    // closed theirs.
    close (pipeEnds[1]);
    int status = 0;
    waitpid (child, &status, 0);
    int execError = 0;
    const auto got = read (pipeEnds[0], &execError, sizeof (execError));
    close (pipeEnds[0]);
    // Success needs no error bytes and a child exit status of 0.
    return got == 0 && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
} // namespace

bool openFolderInFileManager (const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;
    // The first opener found decides the result: when it fails to start, gio is not tried.
    for (const char* opener : { "xdg-open", "gio" })
    {
        const auto program = findOnPath (opener);
        if (program == juce::File())
            continue;
        // gio takes the "open" subcommand before the path.
        const juce::StringArray args = juce::String (opener) == "gio" ? juce::StringArray { "open", folder.getFullPathName() }
                                                                      : juce::StringArray { folder.getFullPathName() };
        return startDetached (program, args);
    }
    return false;
}
#else
bool openFolderInFileManager (const juce::File& folder)
{
    return folder.isDirectory() && folder.startAsProcess();
}
#endif
} // namespace crv::platform
