#pragma once

#include "engine/model/JobStop.h"
#include "engine/model/Take.h"

namespace crv
{
/** How a take file holds its samples: FLAC, or 24-bit WAV for the rates that FLAC's streamable
    subset cannot carry, which JUCE's FLAC writer refuses. Both read back through JUCE's basic
    formats. */
enum class TakeFileFormat
{
    flac,
    wav
};

/** The highest whole-hertz rate that a FLAC take file carries. */
constexpr int highestFlacTakeRateHz = 655350;

/** Whether FLAC's streamable subset carries a whole-hertz rate: up to 655350 Hz, and from 65536 Hz
    on only in steps of 10 Hz (a frame header holds a rate of 65536 Hz or more in tens of hertz). */
constexpr bool isFlacSubsetRate (int rateHz) noexcept
{
    return rateHz > 0 && rateHz <= highestFlacTakeRateHz && (rateHz < 65536 || rateHz % 10 == 0);
}

/** The whole-hertz rate a take file is written at: the take's rate rounded to the nearest whole
    number, halves to the even one. */
int takeFileRateHz (double sampleRate) noexcept;

/** FLAC for the rates whose whole-hertz rate FLAC's streamable subset carries, WAV for the others
    (the pull-up and pull-down rates such as 96096 Hz or 88288 Hz, 100001 Hz, and everything above
    655350 Hz). */
TakeFileFormat takeFileFormatFor (double sampleRate) noexcept;

/** Saves a take as a mono 24-bit file "Toma_<local time>_<random hex>.flac" (".wav" for the rates
    that FLAC's subset cannot carry) in folder and returns the file, or an empty File when nothing
    could be written. A name that already exists is never reused, so an existing take file is never
    appended to or overwritten. A write that fails part of the way (a full disk, a file size limit)
    removes the unfinished file and returns an empty File, and so does a stop request while the
    samples are written. */
juce::File writeTakeFile (const Take& take, const juce::File& folder, StopFlag stop = nullptr);

/** The same with the name's time and random source given, so that tests can know the names. */
juce::File writeTakeFile (const Take& take, const juce::File& folder, juce::Time time, juce::Random& random,
                          StopFlag stop = nullptr);

/** "Toma_" + local time "%Y-%m-%d_%H-%M-%S" + "_" + lower-case hex of a random 32-bit integer +
    ".flac" (or ".wav"). */
juce::String takeFileName (juce::Time time, int randomValue, TakeFileFormat format = TakeFileFormat::flac);
} // namespace crv
