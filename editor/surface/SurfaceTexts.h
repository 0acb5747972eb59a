#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace crvui
{
/** Musical position as bar.beat.tick with bar and tick padded to three digits ("013.2.480").
    Before the song start the bar goes to 0 or below, its sign before the digits ("-001.1.000"), while
    beat and tick read 1 and 000. A position that is no number, or beyond six digits of bars, reads
    "---.-.---". */
juce::String positionText (double quarterNotes);

/** Tempo with at most six significant digits and no trailing zeros, then " BPM" ("92.5 BPM"). */
juce::String tempoText (double bpm);

/** The caption over the action buttons for the number of selected notes. */
juce::String selectionCaptionText (int selectedCount);

/** The live capture caption: seconds recorded with one decimal ("CAPTURANDO  3.5 s"). */
juce::String captureText (int64_t samplesRecorded, double sampleRate);

/** The line that says the take on show could not be written to disk, naming the folder as it is
    ("NO SE PUDO GUARDAR LA TOMA EN /home/ana/Documents/QUENDAL/CORVANTE PRO/Tomas"): the lead, then the folder. */
juce::String unsavedTakeText (const juce::String& folder);
juce::String unsavedTakeLead();

/** The line that says a capture was refused at the host's rate, naming it and the span of take
    rates ("NO SE PUEDE CAPTURAR A 4000 Hz: SOLO DE 8000 A 768000 Hz"); a rate that is no rate at
    all reads "ESTA FRECUENCIA". */
juce::String refusedCaptureText (double sampleRate);

/** The line that says a recording stopped before its six minutes because its buffer was full, and
    where ("CAPTURA DETENIDA A LOS 1:05.3: NO HUBO MEMORIA PARA SEIS MINUTOS"). */
juce::String cutShortCaptureText (double seconds);

/** The line that says a restored project's take file is missing, or is there but cannot be read: the
    lead, then the file as saved ("FALTA EL ARCHIVO DE LA TOMA: /media/ana/USB/Tomas/Toma_1.flac"). */
juce::String unreadTakeFileLead (bool fileExists);
juce::String unreadTakeFileText (const juce::String& path, bool fileExists);
} // namespace crvui
