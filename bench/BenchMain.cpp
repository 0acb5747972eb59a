/*
 * Dispatches the bench program's subcommands. Each subcommand file's static Registration puts its
 * name, usage and function into one map. main picks the entry named by the first argument and
 * hands it the remaining arguments, which the option helpers then read by position.
 */
#include "BenchCommand.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <map>

namespace crvbench
{
namespace
{
struct Entry
{
    juce::String usage;
    Command command;
};

// The map is a function-local static built on first use, so registrations made by static
// initialisers in other files find it ready, whatever their order.
std::map<juce::String, Entry>& registry()
{
    static std::map<juce::String, Entry> commands;
    return commands;
}
} // namespace

Registration::Registration (const char* name, const char* usage, Command command)
{
    // A second registration under the same name replaces the first.
    registry()[name] = { usage, std::move (command) };
}

juce::String optionValue (const juce::StringArray& args, const juce::String& option, const juce::String& fallback)
{
    const int i = args.indexOf (option);
    // An option that is given last, with no value after it, yields the fallback.
    return (i >= 0 && i + 1 < args.size()) ? args[i + 1] : fallback;
}

bool hasOption (const juce::StringArray& args, const juce::String& option) { return args.contains (option); }

juce::StringArray positionalArguments (const juce::StringArray& args, const juce::StringArray& optionsWithValues)
{
    juce::StringArray result;
    for (int i = 0; i < args.size(); ++i)
    {
        // An option that takes a value skips that value too, and other arguments starting with --
        // are flags and are dropped.
        if (optionsWithValues.contains (args[i]))
            ++i;
        else if (! args[i].startsWith ("--"))
            result.add (args[i]);
    }
    return result;
}

void emitJson (const juce::StringArray& args, const juce::var& object)
{
    const auto text = juce::JSON::toString (object, true);
    std::cout << text << std::endl;
    const auto path = optionValue (args, "--json");
    if (path.isNotEmpty())
        juce::File::getCurrentWorkingDirectory().getChildFile (path).replaceWithText (text + "\n");
}
} // namespace crvbench

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto& commands = crvbench::registry();
    // A missing or unknown subcommand prints every usage, in the map's name order, and exits with
    // 2.
    if (argc < 2 || commands.count (argv[1]) == 0)
    {
        std::cerr << "usage: corvante_bench <subcommand> [options]\n";
        for (auto& [name, entry] : commands)
            std::cerr << "  " << entry.usage << "\n";
        return 2;
    }
    juce::StringArray args;
    for (int i = 2; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return commands[argv[1]].command (args);
}
