#pragma once

#include "engine/model/Note.h"
#include "engine/model/Take.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/** Layout of the saved plug-in state below its root "CORVPARAMS" (the parameter tree with its "PARAM"
    children): "UI" (the editor's properties), "TAKE" (where the take's file is and where the take
    sits on the host's timeline) and "NOTES" with one child per note. */
namespace crv::stateFormat
{
inline const juce::Identifier rootType { "CORVPARAMS" };
inline const juce::Identifier parameterType { "PARAM" };
inline const juce::Identifier uiType { "UI" };
inline const juce::Identifier takeType { "TAKE" };
inline const juce::Identifier notesType { "NOTES" };
inline const juce::Identifier noteType { "N" };

/** The farthest a restored take's start lies from the host's zero: 2^53 samples, over 370 years
    at 768 kHz, so that no host position comes near it and every position up to it is exact as a
    double. A saved "start" beyond it is held at it. */
constexpr int64_t farthestTakeStartSamples = int64_t { 1 } << 53;

/** Where a saved take's file is and where the take sits on the host's timeline. */
struct SavedTake
{
    juce::String file;
    int64_t hostStartSample = 0;
    double bpm = 120.0;
    double ppq = 0.0;
};

/** "TAKE" with "file", "start", "sr", "bpm" and "ppq", in this order. */
juce::ValueTree makeTakeTree (const Take& take);

/** The same with "file" given: the path of a take file written after the take was published. */
juce::ValueTree makeTakeTree (const Take& take, const juce::String& filePath);

/** "NOTES" with one "N" per note, in list order, each with "s", "e", "c", "sh", "tu", "vi", "fo",
    "ga" and "ti" (the float fields widened to double). */
juce::ValueTree makeNotesTree (const std::vector<Note>& notes);

/** Reads "TAKE"; missing attributes give an empty file, start 0, 120 BPM and quarter note 0, and
    the start is held within farthestTakeStartSamples of 0. "sr" is not read: the rate is the
    file's own. */
SavedTake readTakeTree (const juce::ValueTree& take);

/** Reads every child of "NOTES", whatever its type, in order. A missing attribute reads as the
    field's neutral value (vibrato 1, everything else 0), and so does a value that is not a finite
    float. A note is kept only when 0 <= start < end <= takeFrameEnd: a note must lie on the take's
    frame grid, which ends at 256 x (its number of frames). Its pitch and edits are brought into the
    ranges that editing produces (noteLimits), and the notes come back sorted by start. */
std::vector<Note> readNotesTree (const juce::ValueTree& notes, int64_t takeFrameEnd);

/** The sample after the take's last frame: 256 x (samples / 256 + 1). */
int64_t frameGridEnd (int64_t numSamples) noexcept;

/** Makes the numbers of a restored tree safe to hand to JUCE's conversions: a "PARAM" "value" that
    is no finite float is removed (the parameter then takes its default), and the "UI" properties
    "tool", "view" (whole numbers) and "scale" (a finite double) are stored as numbers, or removed
    when their text is none. */
void sanitiseParameters (juce::ValueTree& root);
void sanitiseUi (juce::ValueTree& ui);
} // namespace crv::stateFormat
