#pragma once

#include "engine/model/Note.h"
#include "engine/model/Take.h"
#include "engine/render/LevelCorrection.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace crv
{
/** The working buffers of one render: the sum of the windowed grains and the sum of their windows,
    one value per take sample, and what the grains read, per frame. Sized once, so that laying a grain
    never allocates. */
class GrainBuffers
{
public:
    /** Buffers of zeros as long as the take, which must outlive this object. When restart is given and
        becomes set while they are being zeroed, the zeroing stops and isComplete() is false. */
    explicit GrainBuffers (const Take& take, const std::atomic<bool>* restart = nullptr);

    bool isComplete() const noexcept { return complete; }

    /** Adds one raised-cosine grain of 2 * halfLength + 1 samples, centred on outputCentre (rounded to a
        sample), read around inputCentre with the given step between source samples (linear
        interpolation; source positions outside the take read 0). The window never reaches 0 inside
        the grain. Adds what it read, and its windows, to the readPower and readWeight of the frame of
        its centre (the first or last frame when the centre lies outside the take). */
    void addGrain (double outputCentre, double inputCentre, int halfLength, float step, float gain) noexcept;

    /** A grain of a raised pitch: as addGrain with gain 1, but less its windowed mean, so that grains
        shorter than the period they read (a pulse without its return) add no steady offset; and what it
        counts for the level is the recording's power over one period (period, in samples) about
        inputCentre, rather than the short grain's read, which is louder or quieter than the voice by
        where in the period it lies. Consecutive grains read around one mark: each is read once and laid
        again. halfLength is held to the longest period the render uses at the take's rate. */
    void addRaisedGrain (double outputCentre, double inputCentre, int halfLength, float period, float step) noexcept;

    /** Silence between two grain centres (rounded as addGrain rounds them): adds to the window sum of
        every sample strictly between them what two grains of the given half length on those centres
        leave short of 1, and nothing to the grain sum. Where the grains of a lowered pitch are laid
        further apart than they reach, the mix then keeps each at its windowed level with silence
        between, rather than stretching it over the room or letting the recording through. */
    void addSilenceBetween (double fromCentre, double toCentre, int halfLength) noexcept;

    std::vector<float> out;  // sum of windowed grains
    std::vector<float> wsum; // sum of windows
    std::vector<FrameLevel> levels; // one per frame of hopSamples samples, the last one maybe partial

private:
    /** The last raised grain read (its windowed values less their mean and its windows, from -halfLength
        on, are in raisedValues and raisedWindows) and the power summed over the period about its centre,
        with the number of samples summed. */
    struct RaisedGrain
    {
        double inputCentre = 0.0;
        float step = 0.0f;
        int halfLength = -1;
        float period = 0.0f;
        float readPower = 0.0f, readWeight = 0.0f;
    };
    void readRaisedGrain (double inputCentre, int halfLength, float period, float step) noexcept;

    const float* source;
    int64_t numSamples;
    bool complete = true;
    RaisedGrain raised;
    std::vector<float> raisedValues, raisedWindows; // sized once for the longest raised grain
};

/** Renders the take with its notes' edits by pitch-synchronous overlap-add: edited regions are rebuilt
    from grains on the pitch marks, unedited ones keep the recording, and the gain curve applies to every
    sample. Returns one sample per take sample; a copy of the recording when the take has no marks.
    When restart is given and becomes set while the render runs, the render gives up and returns an
    empty vector. */
std::vector<float> renderTake (const Take& take, const std::vector<Note>& notes, float glideMs,
                               const std::atomic<bool>* restart);
} // namespace crv
