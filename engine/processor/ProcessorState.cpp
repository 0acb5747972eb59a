// The saved plug-in state: the parameters, the editor's properties, where the take's file is and
// where the take sits on the host's timeline, and every note with its edits. The audio itself
// stays in the take's FLAC file; a restore reads it again and analyses it without re-segmenting,
// so that the saved notes and their edits come back exactly as they were.
#include "engine/processor/CorvanteProcessor.h"

#include "engine/model/SampleRate.h"
#include "engine/model/TakeSamples.h"
#include "engine/state/StateFormat.h"
#include "engine/state/StateNumbers.h"
#include "engine/state/StateWrapper.h"
#include "engine/state/TakeLength.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <filesystem>

namespace
{
/** A regular file: not a folder, and not a device or pipe whose reading could block. */
bool isPlainFile (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::is_regular_file (std::filesystem::u8path (file.getFullPathName().toStdString()), error);
}

/** The saved take with channel 0 of its file at the file's own rate, or null when the file is
    missing or unreadable. */
std::shared_ptr<crv::Take> readSavedTake (const crv::stateFormat::SavedTake& saved)
{
    if (saved.file.isEmpty() || ! juce::File::isAbsolutePath (saved.file))
        return nullptr;
    const juce::File file (saved.file);
    if (! isPlainFile (file))
        return nullptr;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return nullptr;

    const double rate = reader->sampleRate;
    if (! crv::isTakeSampleRate (rate) || reader->numChannels < 1
        || reader->lengthInSamples < 0 || reader->lengthInSamples > crv::longestTakeFileSamples (rate))
        return nullptr;

    auto take = std::make_shared<crv::Take>();
    take->filePath = file.getFullPathName();
    take->hostStartSample = saved.hostStartSample;
    take->sampleRate = rate;
    take->bpm = saved.bpm;
    take->ppq = saved.ppq;

    const auto length = static_cast<int> (reader->lengthInSamples);
    take->audio.assign (static_cast<size_t> (length), 0.0f);
    if (length > 0)
    {
        // Read straight into the take: a six-minute take is large enough not to be held twice.
        float* channels[] = { take->audio.data() };
        juce::AudioBuffer<float> destination (channels, 1, length);
        reader->read (&destination, 0, length, 0, true, false);
    }
    // A float file can hold what no recording keeps: it is cleaned as a recording is.
    crv::cleanTakeSamples (take->audio);
    return take;
}
} // namespace

void CorvanteProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    using namespace crv::stateFormat;

    // Taken first and in one piece: hosts also save from threads of their own.
    const auto session = sessionToSave();
    auto state = parameters.copyState();
    for (const auto& type : { uiType, takeType, notesType })
    {
        const auto child = state.getChildWithName (type);
        if (child.isValid())
            state.removeChild (child, nullptr);
    }
    state.appendChild (session.ui, nullptr);

    if (session.take != nullptr)
    {
        // A take whose file could not be written when it was recorded is written now, if it can be.
        state.appendChild (makeTakeTree (*session.take, takeFiles.writeIfUnsaved (session.take)), nullptr);
        state.appendChild (makeNotesTree (session.notes), nullptr);
    }
    else if (session.held != nullptr)
    {
        state.appendChild (makeTakeTree (*session.held->take), nullptr);
        state.appendChild (makeNotesTree (session.held->notes), nullptr);
    }

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void CorvanteProcessor::holdUnreadProject (const juce::ValueTree& takeTree, const juce::ValueTree& notesTree, bool fileExists)
{
    using namespace crv::stateFormat;

    // The take on show is not the project's: it goes with its analysis, notes and history.
    clearTake();

    const auto saved = readTakeTree (takeTree);
    auto place = std::make_shared<crv::Take>();
    place->filePath = saved.file;
    place->hostStartSample = saved.hostStartSample;
    place->bpm = saved.bpm;
    place->ppq = saved.ppq;
    // "sr" is not read for a take that is read (its file gives the rate); here it is only written back.
    const auto savedRate = crv::stateNumbers::readDouble (takeTree.getProperty ("sr").toString());
    place->sampleRate = savedRate.has_value() && std::isfinite (*savedRate) ? *savedRate : 0.0;

    auto held = std::make_shared<HeldProject>();
    held->take = std::move (place);
    // The file's rate is not known: notes are kept up to the end of the longest take at any rate.
    if (notesTree.isValid())
        held->notes = readNotesTree (notesTree, frameGridEnd (crv::longestTakeFileSamples (crv::highestTakeRateHz)));
    held->fileExists = fileExists;
    heldProject = std::move (held);
    publishSession();
}

void CorvanteProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    using namespace crv::stateFormat;

    const auto xml = crv::stateWrapper::unwrapStateXml (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rootType.toString()))
        return;

    // Installed under the exact root type, so that a tag that matched only ignoring case does not
    // carry into the next save.
    juce::ValueTree tree (rootType);
    tree.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);
    const auto ui = tree.getChildWithName (uiType);
    const auto takeTree = tree.getChildWithName (takeType);
    const auto notesTree = tree.getChildWithName (notesType);

    if (ui.isValid())
    {
        uiState = ui.createCopy();
        sanitiseUi (uiState);
    }

    for (const auto& child : { ui, takeTree, notesTree })
        if (child.isValid())
            tree.removeChild (child, nullptr);
    sanitiseParameters (tree);
    parameters.replaceState (tree);
    publishSession();

    if (! takeTree.isValid())
        return;
    const auto saved = readTakeTree (takeTree);
    auto take = readSavedTake (saved);
    if (take == nullptr)
    {
        // A state that names no file has no take to wait for: what is on show stays.
        if (saved.file.isNotEmpty())
            holdUnreadProject (takeTree, notesTree, juce::File::isAbsolutePath (saved.file) && juce::File (saved.file).exists());
        return;
    }
    heldProject = nullptr;

    // Notes past the end of a file shorter than the take they were made for (cut short by a full disk)
    // are kept as saved: only notes beyond the longest take at the file's rate are not the program's.
    notes = notesTree.isValid() ? readNotesTree (notesTree, frameGridEnd (crv::longestTakeFileSamples (take->sampleRate)))
                                : std::vector<crv::Note>();
    ++notesGeneration;
    notesTake = take;
    // The history holds the replaced take's notes: undoing into them would put them on this take.
    undoStack.clear();
    redoStack.clear();
    startAnalysis (std::move (take), true); // publishes the restored notes with their take
}
