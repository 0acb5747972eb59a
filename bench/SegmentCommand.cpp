// corvante_bench segment (IN.wav | --dipped-tone) [--seconds 360] [--rate 48000] [--write OUT.wav] [--json OUT.json]
// Runs the worker's analysis of a take without note segmentation, then the note segmentation alone, and
// prints both wall times and the note count. The take comes from a WAV or FLAC file, or is a held note with
// regular level dips (the segmentation's costliest merge case), which --write keeps as a 24-bit WAV.
#include "BenchAudioFile.h"
#include "BenchCommand.h"

#include "engine/analysis/NoteSegmentation.h"
#include "engine/analysis/TakeAnalysis.h"
#include "support/DippedTone.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <iostream>
#include <memory>

namespace
{
bool writeWav (const juce::File& file, const crv::Take& take)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), take.sampleRate, 1, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    const float* channels[] = { take.audio.data() };
    return writer->writeFromFloatArrays (channels, 1, static_cast<int> (take.audio.size()));
}

int segment (const juce::StringArray& args)
{
    const auto inputs = crvbench::positionalArguments (args, { "--seconds", "--rate", "--write", "--json" });
    const bool dipped = crvbench::hasOption (args, "--dipped-tone");
    const double seconds = crvbench::optionValue (args, "--seconds", "360").getDoubleValue();
    const double rate = crvbench::optionValue (args, "--rate", "48000").getDoubleValue();
    if (inputs.size() != (dipped ? 0 : 1) || ! (seconds > 0.0 && seconds <= 3600.0) || ! (rate >= 8000.0 && rate <= 768000.0))
    {
        std::cerr << "segment: expected one input file or --dipped-tone, --seconds in (0, 3600], --rate in [8000, 768000]\n";
        return 2;
    }

    crv::Take take;
    if (dipped)
    {
        take.sampleRate = rate;
        take.audio = crvtest::dippedTone (220.0, rate, seconds);
    }
    else if (! crvbench::readTakeAudio (juce::File::getCurrentWorkingDirectory().getChildFile (inputs[0]), take))
    {
        std::cerr << "segment: cannot read " << inputs[0] << "\n";
        return 1;
    }

    const auto output = crvbench::optionValue (args, "--write");
    if (output.isNotEmpty() && ! writeWav (juce::File::getCurrentWorkingDirectory().getChildFile (output), take))
    {
        std::cerr << "segment: cannot write " << output << "\n";
        return 1;
    }

    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    crv::analyseTake (take, false);
    const auto analysed = Clock::now();
    const auto notes = crv::segmentNotes (take);
    const auto segmented = Clock::now();

    auto* result = new juce::DynamicObject();
    result->setProperty ("sampleRate", take.sampleRate);
    result->setProperty ("frames", static_cast<juce::int64> (take.pitch.size()));
    result->setProperty ("notes", static_cast<int> (notes.size()));
    result->setProperty ("analysisSeconds", std::chrono::duration<double> (analysed - started).count());
    result->setProperty ("segmentSeconds", std::chrono::duration<double> (segmented - analysed).count());
    crvbench::emitJson (args, juce::var (result));
    return 0;
}

const crvbench::Registration registration ("segment", "segment IN.wav|--dipped-tone [--seconds 360] [--rate 48000] [--write OUT.wav]",
                                           segment);
} // namespace
