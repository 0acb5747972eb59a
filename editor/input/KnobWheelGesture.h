#pragma once

#include "engine/model/Note.h"

#include <vector>

namespace crvui
{
/** Mouse-wheel notches over a knob that make one edit, and so one undo step: a sweep of a knob is many
    notches, and a snapshot for each would push the whole undo history out. A notch continues the
    gesture when it turns the same knob, comes soon after the previous one (by the surface clock), and
    nothing else has changed the notes, the selection or the knob's value since that notch. */
struct KnobWheelGesture
{
    /** A longer pause between two notches starts a new gesture. */
    static constexpr double longestPauseSeconds = 0.5;

    int knob = -1; // -1: no gesture
    double lastNotchSeconds = 0.0;
    std::vector<crv::Note> notesLeft;  // as the last notch left them
    std::vector<bool> selectionLeft;
    float valueLeft = 0.0f;

    bool continuesWith (int k, double nowSeconds, const std::vector<crv::Note>& notes, const std::vector<bool>& selection,
                        float value) const
    {
        const double pause = nowSeconds - lastNotchSeconds;
        return knob >= 0 && k == knob && pause >= 0.0 && pause <= longestPauseSeconds && value == valueLeft
            && selection == selectionLeft && notes == notesLeft;
    }

    /** Remembers what a notch has just left behind. */
    void notchDone (int k, double nowSeconds, const std::vector<crv::Note>& notes, const std::vector<bool>& selection, float value)
    {
        knob = k;
        lastNotchSeconds = nowSeconds;
        notesLeft = notes;
        selectionLeft = selection;
        valueLeft = value;
    }
};
} // namespace crvui
