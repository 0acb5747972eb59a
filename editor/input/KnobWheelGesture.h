#pragma once

#include "engine/model/Note.h"

#include <cstdint>
#include <vector>

namespace crvui
{
/** Mouse-wheel notches over a knob that make one edit, and so one undo step: a sweep of a knob is many
    notches, and a snapshot for each would push the whole undo history out. A notch continues the
    gesture when it turns the same knob, comes soon after the previous one (by the surface clock), and
    nothing else has changed the notes, the selection or the knob's value since that notch, nor replaced
    the note list (whose history then starts afresh, also when the new list holds the same notes). */
struct KnobWheelGesture
{
    /** A longer pause between two notches starts a new gesture. */
    static constexpr double longestPauseSeconds = 0.5;

    int knob = -1; // -1: no gesture
    double lastNotchSeconds = 0.0;
    uint64_t notesGeneration = 0; // the processor's generation of its note list at that notch
    std::vector<crv::Note> notesLeft;  // as the last notch left them
    std::vector<bool> selectionLeft;
    float valueLeft = 0.0f;

    bool continuesWith (int k, double nowSeconds, uint64_t generation, const std::vector<crv::Note>& notes,
                        const std::vector<bool>& selection, float value) const
    {
        const double pause = nowSeconds - lastNotchSeconds;
        return knob >= 0 && k == knob && pause >= 0.0 && pause <= longestPauseSeconds && generation == notesGeneration
            && value == valueLeft && selection == selectionLeft && notes == notesLeft;
    }

    /** Remembers what a notch has just left behind. */
    void notchDone (int k, double nowSeconds, uint64_t generation, const std::vector<crv::Note>& notes,
                    const std::vector<bool>& selection, float value)
    {
        knob = k;
        lastNotchSeconds = nowSeconds;
        notesGeneration = generation;
        notesLeft = notes;
        selectionLeft = selection;
        valueLeft = value;
    }
};
} // namespace crvui
