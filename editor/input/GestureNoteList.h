#pragma once

#include "engine/model/Take.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace crvui
{
/** The note list that a mouse gesture editing notes (a note, knob or pitch-wheel drag) started on: the
    processor's generation of its notes, the take and the list's length. The processor can replace the
    list while the button is held (the notes of a new analysis, a restored state, a cleared take); the
    gesture's snapshot and the undo step it would add then describe another list, so the gesture must
    not write onto the new one. */
struct GestureNoteList
{
    uint64_t generation = 0;
    std::weak_ptr<const crv::Take> take; // weak: the gesture does not keep a replaced take alive
    size_t noteCount = 0;

    void startOn (uint64_t notesGeneration, const std::shared_ptr<crv::Take>& currentTake, size_t currentNoteCount)
    {
        generation = notesGeneration;
        take = currentTake;
        noteCount = currentNoteCount;
    }

    /** Whether the list is still the one of the press: the same generation of the processor's notes,
        the same take and as many notes. Takes compare by identity, also when the one of the press has
        been released since. */
    bool isStill (uint64_t notesGeneration, const std::shared_ptr<crv::Take>& currentTake, size_t currentNoteCount) const noexcept
    {
        return notesGeneration == generation && currentNoteCount == noteCount && ! take.owner_before (currentTake)
            && ! currentTake.owner_before (take);
    }
};
} // namespace crvui
