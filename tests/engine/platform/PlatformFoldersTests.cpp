// The user data folder under the (temporary) home folder, and opening a folder in the file manager
// through whatever opener the PATH offers, with the folder handed over as one argument, never
// through a shell.
#include "engine/processor/CorvanteProcessor.h"
#include "engine/platform/PlatformFolders.h"
#include "support/ProcessorHandOff.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace
{
juce::File homeFolder() { return juce::File (juce::String (std::getenv ("HOME"))); }

/** Points PATH at one folder for the life of the object. */
class ScopedPath
{
public:
    explicit ScopedPath (const juce::File& folder)
    {
        if (const char* old = std::getenv ("PATH"))
            previous = old;
        setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedPath() { setenv ("PATH", previous.c_str(), 1); }
    ScopedPath (const ScopedPath&) = delete;
    ScopedPath& operator= (const ScopedPath&) = delete;

private:
    std::string previous;
};

/** A scratch folder inside the temporary home, removed afterwards. */
struct Scratch
{
    Scratch() : folder (homeFolder().getChildFile ("opener-test").getNonexistentSibling())
    {
        folder.createDirectory();
        bin.createDirectory();
    }
    ~Scratch() { folder.deleteRecursively(); }

    /** Writes a program into bin/ that records its arguments, one per line, into record. */
    void writeRecordingOpener (const char* name, int mode = 0755) const
    {
        const auto script = bin.getChildFile (name);
        script.replaceWithText ("#!/bin/sh\n"
                                "out='" + record.getFullPathName() + "'\n"
                                "printf '%s\\n' \"$#\" > \"$out.part\"\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.part\"; done\n"
                                "/bin/mv \"$out.part\" \"$out\"\n",
                                false, false, "\n");
        chmod (script.getFullPathName().toRawUTF8(), static_cast<mode_t> (mode));
    }

    /** The arguments the opener received, once it has run (empty if it never did). */
    juce::StringArray recordedArguments() const
    {
        crvtest::waitUntil ([this] { return record.existsAsFile(); }, 5000);
        juce::StringArray lines;
        record.readLines (lines);
        lines.removeEmptyStrings (false);
        return lines;
    }

    juce::File folder;
    juce::File bin { folder.getChildFile ("bin") };
    juce::File record { folder.getChildFile ("arguments.txt") };
};
} // namespace

TEST (PlatformFolders, DataFolderLiesInTheUsersDocuments)
{
    const auto documents = homeFolder().getChildFile ("Documents");
    EXPECT_EQ (crv::platform::userDocumentsFolder(), documents);

    const auto expected = documents.getChildFile ("QUENDAL").getChildFile ("CORVANTE PRO");
    const auto folder = CorvanteProcessor::dataFolder();
    EXPECT_EQ (folder, expected);
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (CorvanteProcessor::ensureDataFolder(), expected);

    // Nothing is cached: a folder removed meanwhile is made again at the next call.
    ASSERT_TRUE (documents.getChildFile ("QUENDAL").deleteRecursively());
    EXPECT_FALSE (expected.exists());
    EXPECT_EQ (CorvanteProcessor::dataFolder(), expected);
    EXPECT_TRUE (expected.isDirectory());
}

TEST (PlatformFolders, OpenerGetsTheFolderAsOneArgumentWithoutAShell)
{
    struct Case
    {
        const char* name;
        const char* opener;
        juce::StringArray expectedFront; // arguments before the folder
    };
    const Case cases[] = { { "xdg-open", "xdg-open", {} }, { "gio only", "gio", { "open" } } };
    for (const auto& c : cases)
    {
        const Scratch scratch;
        scratch.writeRecordingOpener (c.opener);
        // A name that a shell would split, expand and run.
        const auto target = scratch.folder.getChildFile ("Mis tomas; $(touch pwned) 'a' \"b\" & `touch pwned2` *");
        ASSERT_TRUE (target.createDirectory()) << c.name;

        const ScopedPath path (scratch.bin);
        EXPECT_TRUE (crv::platform::openFolderInFileManager (target)) << c.name;

        auto expected = c.expectedFront;
        expected.add (target.getFullPathName());
        const auto got = scratch.recordedArguments();
        ASSERT_EQ (got.size(), expected.size() + 1) << c.name << ": " << got.joinIntoString (" | ");
        EXPECT_EQ (got[0].getIntValue(), expected.size()) << c.name;
        for (int i = 0; i < expected.size(); ++i)
            EXPECT_EQ (got[i + 1], expected[i]) << c.name;
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists()) << c.name;
        EXPECT_FALSE (scratch.folder.getChildFile ("pwned").exists()) << c.name;
        EXPECT_FALSE (target.getChildFile ("pwned2").exists()) << c.name;
    }
}

TEST (PlatformFolders, ReportsWhenNoOpenerStarts)
{
    struct Case
    {
        const char* name;
        bool folderExists;
        const char* opener; // nullptr: none on the PATH
        int mode;
        const char* content; // nullptr: a recording opener
        bool opened;
    };
    const Case cases[] = {
        { "missing folder", false, "xdg-open", 0755, nullptr, false },
        { "no opener on the path", true, nullptr, 0, nullptr, false },
        { "opener not executable", true, "xdg-open", 0644, nullptr, false },
        { "opener that cannot be executed", true, "xdg-open", 0755, "\x7f" "ELF not really a program", false },
        { "recording opener", true, "xdg-open", 0755, nullptr, true },
    };
    for (const auto& c : cases)
    {
        const Scratch scratch;
        if (c.opener != nullptr)
        {
            scratch.writeRecordingOpener (c.opener, c.mode);
            if (c.content != nullptr)
                scratch.bin.getChildFile (c.opener).replaceWithText (c.content, false, false, "\n");
        }
        const auto target = scratch.folder.getChildFile ("target");
        if (c.folderExists)
            target.createDirectory();

        const ScopedPath path (scratch.bin);
        EXPECT_EQ (crv::platform::openFolderInFileManager (target), c.opened) << c.name;
        if (! c.opened)
        {
            juce::Thread::sleep (50);
            EXPECT_FALSE (scratch.record.exists()) << c.name << ": the opener must not have run";
        }
        else
        {
            EXPECT_EQ (scratch.recordedArguments().size(), 2) << c.name;
        }
    }
}
