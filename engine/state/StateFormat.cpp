/*
 * Turns takes and notes into juce ValueTree properties and reads them back, and cleans up loaded
 * parameter and UI trees. When writing, 64-bit integers are stored as int64 vars and floats as
 * doubles. Reading parses each property's text with the stateNumbers readers, so a missing or
 * malformed value gives a default instead of an error. readNotesTree drops notes that lie outside
 * the take's frame grid, clamps the others to the editing ranges and sorts them by start. The
 * sanitisers either rewrite a property in its proper type or remove it.
 */
#include "engine/state/StateFormat.h"

#include "engine/model/FrameGrid.h"
#include "engine/model/NoteLimits.h"
#include "engine/state/StateNumbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace crv::stateFormat
{
namespace
{
const juce::Identifier fileKey { "file" }, startKey { "start" }, rateKey { "sr" }, bpmKey { "bpm" }, ppqKey { "ppq" };
const juce::Identifier noteStartKey { "s" }, noteEndKey { "e" }, pitchKey { "c" }, shiftKey { "sh" }, tuneKey { "tu" },
    vibratoKey { "vi" }, formantKey { "fo" }, gainKey { "ga" }, timeKey { "ti" };
const juce::Identifier parameterValueKey { "value" };
const juce::Identifier toolKey { "tool" }, viewKey { "view" }, scaleKey { "scale" };

// An int64 var, so that sample positions beyond the int range survive.
juce::var int64Value (int64_t value) { return juce::var (static_cast<juce::int64> (value)); }
juce::var floatValue (float value) { return juce::var (static_cast<double> (value)); }

// Going through the text means a property stored as a string, an int or a double is parsed the
// same way.
juce::String textOf (const juce::ValueTree& tree, const juce::Identifier& key)
{
    return tree.getProperty (key).toString();
}

int64_t int64Or (const juce::ValueTree& tree, const juce::Identifier& key, int64_t fallback)
{
    if (! tree.hasProperty (key))
        return fallback;
    return stateNumbers::readInt64 (textOf (tree, key)).value_or (fallback);
}

double finiteDoubleOr (const juce::ValueTree& tree, const juce::Identifier& key, double fallback)
{
    if (! tree.hasProperty (key))
        return fallback;
    const auto value = stateNumbers::readDouble (textOf (tree, key));
    // NaN and infinity also fall back, as does text that does not parse.
    return value.has_value() && std::isfinite (*value) ? *value : fallback;
}

float floatOr (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    if (! tree.hasProperty (key))
        return fallback;
    return stateNumbers::readFiniteFloat (textOf (tree, key)).value_or (fallback);
}

void keepAsWholeNumber (juce::ValueTree& tree, const juce::Identifier& key)
{
    if (! tree.hasProperty (key))
        return;
    const auto value = stateNumbers::readInt64 (textOf (tree, key));
    if (! value.has_value())
    {
        tree.removeProperty (key, nullptr);
        return;
    }
    // Clamped to the int range: 5000000000 becomes 2147483647.
    const auto clamped = juce::jlimit<int64_t> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), *value);
    tree.setProperty (key, static_cast<int> (clamped), nullptr);
}

void keepAsFiniteDouble (juce::ValueTree& tree, const juce::Identifier& key)
{
    if (! tree.hasProperty (key))
        return;
    const auto value = stateNumbers::readDouble (textOf (tree, key));
    // A value that does not parse or is not finite is removed rather than kept.
    if (value.has_value() && std::isfinite (*value))
        tree.setProperty (key, *value, nullptr);
    else
        tree.removeProperty (key, nullptr);
}
} // namespace

juce::ValueTree makeTakeTree (const Take& take)
{
    return makeTakeTree (take, take.filePath);
}

juce::ValueTree makeTakeTree (const Take& take, const juce::String& filePath)
{
    juce::ValueTree tree (takeType);
    tree.setProperty (fileKey, filePath, nullptr);
    tree.setProperty (startKey, int64Value (take.hostStartSample), nullptr);
    tree.setProperty (rateKey, take.sampleRate, nullptr);
    tree.setProperty (bpmKey, take.bpm, nullptr);
    tree.setProperty (ppqKey, take.ppq, nullptr);
    return tree;
}

juce::ValueTree makeNotesTree (const std::vector<Note>& notes)
{
    juce::ValueTree tree (notesType);
    for (const auto& note : notes)
    {
        juce::ValueTree child (noteType);
        child.setProperty (noteStartKey, int64Value (note.start), nullptr);
        child.setProperty (noteEndKey, int64Value (note.end), nullptr);
        child.setProperty (pitchKey, floatValue (note.pitch), nullptr);
        child.setProperty (shiftKey, floatValue (note.shift), nullptr);
        child.setProperty (tuneKey, floatValue (note.tune), nullptr);
        child.setProperty (vibratoKey, floatValue (note.vibrato), nullptr);
        child.setProperty (formantKey, floatValue (note.formant), nullptr);
        child.setProperty (gainKey, floatValue (note.gainDb), nullptr);
        child.setProperty (timeKey, floatValue (note.timeOffsetMs), nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

SavedTake readTakeTree (const juce::ValueTree& take)
{
    SavedTake saved;
    saved.file = textOf (take, fileKey);
    // A missing or unreadable start gives 0; any other start is clamped to plus or minus
    // farthestTakeStartSamples.
    saved.hostStartSample = std::clamp (int64Or (take, startKey, 0), -farthestTakeStartSamples, farthestTakeStartSamples);
    saved.bpm = finiteDoubleOr (take, bpmKey, 120.0);
    saved.ppq = finiteDoubleOr (take, ppqKey, 0.0);
    return saved;
}

int64_t frameGridEnd (int64_t numSamples) noexcept
{
    // The frame count from frameCountFor times hopSamples; readNotesTree accepts notes that end at
    // or before this sample.
    return frameCountFor (numSamples) * hopSamples;
}

std::vector<Note> readNotesTree (const juce::ValueTree& notes, int64_t takeFrameEnd)
{
    std::vector<Note> result;
    // An upper bound, since invalid children are skipped.
    result.reserve (static_cast<size_t> (notes.getNumChildren()));
    for (const auto& child : notes)
    {
        Note note;
        note.start = int64Or (child, noteStartKey, 0);
        note.end = int64Or (child, noteEndKey, 0);
        // Drops negative starts, empty or reversed notes, and notes past the grid end. For
        // example, start 100 with end 100 is dropped.
        if (note.start < 0 || note.start >= note.end || note.end > takeFrameEnd)
            continue;
        note.pitch = floatOr (child, pitchKey, 0.0f);
        note.shift = floatOr (child, shiftKey, 0.0f);
        note.tune = floatOr (child, tuneKey, 0.0f);
        // Vibrato defaults to 1, while every other edit defaults to 0.
        note.vibrato = floatOr (child, vibratoKey, 1.0f);
        note.formant = floatOr (child, formantKey, 0.0f);
        note.gainDb = floatOr (child, gainKey, 0.0f);
        note.timeOffsetMs = floatOr (child, timeKey, 0.0f);
        result.push_back (noteLimits::withinEditingRanges (note));
    }
    // The edit curves and the editor take the notes in time order; notes that start together keep
    // their saved order, so that the later one still wins where they overlap.
    std::stable_sort (result.begin(), result.end(), [] (const Note& a, const Note& b) { return a.start < b.start; });
    return result;
}

void sanitiseParameters (juce::ValueTree& root)
{
    for (auto child : root)
    {
        // Only parameter children that carry a value are checked.
        if (! child.hasType (parameterType) || ! child.hasProperty (parameterValueKey))
            continue;
        // A value that does not parse as a finite float is removed.
        if (! stateNumbers::readFiniteFloat (textOf (child, parameterValueKey)).has_value())
            child.removeProperty (parameterValueKey, nullptr);
    }
}

void sanitiseUi (juce::ValueTree& ui)
{
    // tool and view are turned into ints and scale into a double; values that cannot be read are
    // removed.
    keepAsWholeNumber (ui, toolKey);
    keepAsWholeNumber (ui, viewKey);
    keepAsFiniteDouble (ui, scaleKey);
}
} // namespace crv::stateFormat
