#include "editor/surface/SurfaceTexts.h"

#include "engine/model/SampleRate.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace crvui
{
juce::String positionText (double quarterNotes)
{
    constexpr double beatsPerBar = 4.0;
    constexpr double ticksPerBeat = 960.0;
    // Six digits of bars fill the read-out; the host may send anything, and only a number that fits
    // is turned into an integer.
    constexpr double widestBar = 999999.0;
    const double barFromZero = std::floor (quarterNotes / beatsPerBar);
    if (! (std::abs (barFromZero + 1.0) <= widestBar))
        return "---.-.---";

    const auto bar = static_cast<int> (barFromZero) + 1;
    const double fromStart = std::max (quarterNotes, 0.0);
    const auto beat = static_cast<int> (std::floor (std::fmod (fromStart, beatsPerBar))) + 1;
    const auto tick = static_cast<int> (std::fmod (fromStart, 1.0) * ticksPerBeat);
    // A bar before the song start keeps its sign in front of the padded digits: -001, not 0-1.
    const auto barText = (bar < 0 ? "-" : "") + juce::String (std::abs (bar)).paddedLeft ('0', 3);
    return barText + "." + juce::String (beat) + "." + juce::String (tick).paddedLeft ('0', 3);
}

juce::String tempoText (double bpm)
{
    // Six significant digits in the shortest form ("%g"), independent of the host's locale.
    std::ostringstream out;
    out.imbue (std::locale::classic());
    out.precision (6);
    out << bpm;
    return juce::String (out.str()) + " BPM";
}

juce::String selectionCaptionText (int selectedCount)
{
    if (selectedCount < 1)
        return "TODAS LAS NOTAS";
    return juce::String (selectedCount) + (selectedCount == 1 ? " NOTA ELEGIDA" : " NOTAS ELEGIDAS");
}

juce::String captureText (int64_t samplesRecorded, double sampleRate)
{
    const double seconds = static_cast<double> (samplesRecorded) / std::max (sampleRate, 1.0);
    return "CAPTURANDO  " + juce::String (seconds, 1) + " s";
}
juce::String unsavedTakeLead() { return "NO SE PUDO GUARDAR LA TOMA EN "; }

juce::String unsavedTakeText (const juce::String& folder)
{
    // The path keeps its own letters: upper case would name another folder on most systems.
    return unsavedTakeLead() + folder;
}

juce::String refusedCaptureText (double sampleRate)
{
    // Eight significant digits: a fraction just past a bound (768000.5 Hz) shows as such.
    const auto number = [] (double rate) {
        std::ostringstream out;
        out.imbue (std::locale::classic());
        out.precision (8);
        out << rate;
        return juce::String (out.str());
    };
    const auto rate = crv::isUsableSampleRate (sampleRate) ? number (sampleRate) + " Hz" : juce::String ("ESTA FRECUENCIA");
    return "NO SE PUEDE CAPTURAR A " + rate + ": SOLO DE " + number (crv::lowestTakeRateHz) + " A "
           + number (crv::highestTakeRateHz) + " Hz";
}

juce::String cutShortCaptureText (double seconds)
{
    // Minutes and seconds to the nearest tenth.
    const auto tenths = static_cast<int64_t> (std::round (std::clamp (seconds, 0.0, 1.0e6) * 10.0));
    const auto minutes = tenths / 600;
    const auto rest = tenths % 600;
    const auto point = juce::String (minutes) + ":" + juce::String (rest / 10).paddedLeft ('0', 2) + "."
                       + juce::String (rest % 10);
    return "CAPTURA DETENIDA A LOS " + point + ": NO HUBO MEMORIA PARA SEIS MINUTOS";
}

juce::String unreadTakeFileLead (bool fileExists)
{
    return fileExists ? "NO SE PUEDE LEER EL ARCHIVO DE LA TOMA: " : "FALTA EL ARCHIVO DE LA TOMA: ";
}

juce::String unreadTakeFileText (const juce::String& path, bool fileExists)
{
    // The path keeps its own letters, as in the unsaved-take line; the painting fits it to the row.
    return unreadTakeFileLead (fileExists) + path;
}
} // namespace crvui
