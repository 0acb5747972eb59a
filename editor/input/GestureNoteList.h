#pragma once

#include "engine/model/Take.h"

#include <cstddef>
#include <memory>

namespace crvui
{
/** The note list that a mouse gesture editing notes (a note, knob or pitch-wheel drag) started on: the
    take it belongs to and its length. The processor can replace the list while the button is held (the
    notes of a new analysis, a restored state); the gesture's snapshot and the undo step taken at its
    press then describe another list, so the gesture must not write onto the new one. */
struct GestureNoteList
{
    std::weak_ptr<const crv::Take> take; // weak: the gesture does not keep a replaced take alive
    size_t noteCount = 0;

    void startOn (const std::shared_ptr<crv::Take>& currentTake, size_t currentNoteCount)
    {
        take = currentTake;
        noteCount = currentNoteCount;
    }

    /** Whether the take and the note count are still those of the press. Takes compare by identity,
        also when the one of the press has been released since. */
    bool isStill (const std::shared_ptr<crv::Take>& currentTake, size_t currentNoteCount) const noexcept
    {
        return currentNoteCount == noteCount && ! take.owner_before (currentTake) && ! currentTake.owner_before (take);
    }
};
} // namespace crvui
