#pragma once

#include "editor/surface/KnobTable.h"
#include "editor/surface/NoteIndices.h"
#include "engine/model/Note.h"

#include <vector>

namespace crvui
{
/** Which way a knob gesture has moved the knob from where it started: up (a drag up, a notch up), down,
    or back at its start. */
enum class KnobMove
{
    down = -1,
    atStart = 0,
    up = 1,
};

/** Writes knob value `value` (0..1) of note knob `knob` onto the target notes, each as it stood in
    `from` when the gesture started. A knob writes one value to every target, but a gesture never moves a
    note against its own direction: a note whose field lies below the written value on a move down, or
    above it on a move up, keeps its field (a volume below the knob's sweep, which the volume drag
    reaches, is not raised to the sweep's end by a move down); back at its start, every target gets its
    field from `from` again. Only the knob's field is written; targets outside either list are skipped. */
inline void moveNotesWithKnob (std::vector<crv::Note>& notes, const std::vector<crv::Note>& from,
                               const std::vector<int>& targets, int knob, float value, KnobMove move)
{
    const auto field = noteFieldOfKnob (knob);
    if (field == nullptr)
        return;
    for (int i : targets)
    {
        if (! isIndexOf (notes, i) || ! isIndexOf (from, i))
            continue;
        const auto& start = from[static_cast<size_t> (i)];
        auto written = start;
        writeKnobValueToNote (knob, value, written);
        const float was = start.*field;
        const float wanted = written.*field;
        const bool alongTheMove = (move == KnobMove::up && wanted >= was) || (move == KnobMove::down && wanted <= was);
        notes[static_cast<size_t> (i)].*field = alongTheMove ? wanted : was;
    }
}
} // namespace crvui
