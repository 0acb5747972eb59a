// WAV export of the edited take into the data folder's "Exportados", named after the bar at which
// the take starts so that the user can place the file on the host's timeline.
#include "engine/processor/CorvanteProcessor.h"

#include "engine/state/ExportFile.h"

juce::String CorvanteProcessor::exportTakeToWav()
{
    const auto take = getCurrentTake();
    if (take == nullptr)
        return {};

    // The render plays only with its own take: before the take's first render arrives, the export
    // holds the recording. Both references keep their samples alive until the file is written.
    const auto render = getRenderForTake (take);
    const std::vector<float>& samples = render != nullptr ? render->samples : take->audio;

    const auto folder = dataFolder();
    folder.createDirectory();
    const auto exports = folder.getChildFile ("Exportados");
    exports.createDirectory();

    const auto file = crv::writeExportFile (exports, crv::exportBarNumber (take->ppq), juce::Time::getCurrentTime(),
                                            samples.data(), static_cast<int> (samples.size()), take->sampleRate);
    return file == juce::File() ? juce::String() : file.getFullPathName();
}
