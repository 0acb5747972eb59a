// A host that scans or closes plug-ins in its own process unloads each library when it is done
// with it. The plug-in's library must then really go: a library that stays mapped after dlclose
// (the loader keeps one that defines an STB_GNU_UNIQUE symbol for good) leaves one more copy in
// the host with every rescan.
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h> // kVstAudioEffectClass
#include <pluginterfaces/vst/ivstcomponent.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace crvhost
{
namespace
{
/** Whether the process has the plug-in's library mapped, from /proc/self/maps. */
bool libraryIsMapped()
{
    const std::string library = std::filesystem::canonical (CORVANTE_VST3_LIBRARY).string();
    std::ifstream maps ("/proc/self/maps");
    for (std::string line; std::getline (maps, line);)
        if (line.size() >= library.size() && line.compare (line.size() - library.size(), library.size(), library) == 0)
            return true;
    return false;
}

/** Loads the library as a VST3 host does, makes and initialises the plug-in's processor, takes
    it down again and unloads the library. Returns what went wrong, or an empty text. */
std::string loadUseAndUnload()
{
    if (libraryIsMapped())
        return "the library was mapped before it was loaded";

    void* library = dlopen (CORVANTE_VST3_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return std::string ("dlopen: ") + dlerror();
    using ModuleEntry = bool (*) (void*);
    using ModuleExit = bool (*)();
    using GetPluginFactory = Steinberg::IPluginFactory* (*)();
    auto moduleEntry = reinterpret_cast<ModuleEntry> (dlsym (library, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<ModuleExit> (dlsym (library, "ModuleExit"));
    auto getPluginFactory = reinterpret_cast<GetPluginFactory> (dlsym (library, "GetPluginFactory"));
    if (moduleEntry == nullptr || moduleExit == nullptr || getPluginFactory == nullptr)
        return "an entry point is missing";
    if (! moduleEntry (library))
        return "ModuleEntry failed";

    std::string problem;
    auto* factory = getPluginFactory();
    bool processorMade = false;
    for (Steinberg::int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo info;
        if (factory->getClassInfo (i, &info) != Steinberg::kResultOk || std::string (info.category) != kVstAudioEffectClass)
            continue;
        Steinberg::Vst::IComponent* component = nullptr;
        if (factory->createInstance (info.cid, Steinberg::Vst::IComponent_iid, reinterpret_cast<void**> (&component))
                != Steinberg::kResultOk
            || component == nullptr)
            continue;
        processorMade = component->initialize (nullptr) == Steinberg::kResultOk;
        component->terminate();
        component->release();
    }
    if (factory == nullptr)
        problem = "no plug-in factory";
    else if (! processorMade)
        problem = "no processor could be made";
    if (factory != nullptr)
        factory->release();

    moduleExit();
    if (dlclose (library) != 0)
        return std::string ("dlclose: ") + dlerror();
    if (problem.empty() && libraryIsMapped())
        problem = "the library is still mapped after dlclose";
    return problem;
}

/** The test program's main gave this process a temporary home folder; a process that ends with
    _Exit has to remove it itself. */
void removeTemporaryHome()
{
    const char* home = std::getenv ("HOME");
    if (home != nullptr && crvtest::TemporaryHome::madeFolder (home))
    {
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }
}

TEST (HostedLibrary, UnloadingTheLibraryUnmapsIt)
{
    // In a process of its own (this program started again for this test alone), where nothing
    // has loaded the library before and nothing else holds it.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            const auto problem = loadUseAndUnload();
            std::fprintf (stderr, "%s\n", problem.empty() ? "unloaded" : problem.c_str());
            removeTemporaryHome();
            std::_Exit (problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "unloaded");
}
} // namespace
} // namespace crvhost
