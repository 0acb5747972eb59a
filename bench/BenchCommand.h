#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace crvbench
{
/** A subcommand: gets its own arguments (after the subcommand name) and returns the exit code.
    It prints one JSON object to stdout (and to the --json file when one is given). */
using Command = std::function<int (const juce::StringArray& args)>;

/** Each subcommand's file registers itself with a static Registration. */
struct Registration
{
    Registration (const char* name, const char* usage, Command command);
};

// Small helpers shared by the subcommands.
juce::String optionValue (const juce::StringArray& args, const juce::String& option, const juce::String& fallback = {});
bool hasOption (const juce::StringArray& args, const juce::String& option);
/** Positional arguments: those that are not options or option values. */
juce::StringArray positionalArguments (const juce::StringArray& args, const juce::StringArray& optionsWithValues);
/** Prints the JSON text and writes it to the --json file when given. */
void emitJson (const juce::StringArray& args, const juce::var& object);
} // namespace crvbench
