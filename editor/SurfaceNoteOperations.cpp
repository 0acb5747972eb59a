// Note operations (cut, merge, per-selection edits, scale snap, time quantize) and view steps
// (zoom, overview jump). Not available yet: each does nothing.
#include "editor/Content.h"

namespace crvui
{
void Content::cutNoteAt (int, double) {}

void Content::mergeWithNext (int) {}

void Content::applyToSelection (std::function<void (crv::Note&)>) {}

void Content::snapToScale() {}

void Content::quantizeTime() {}

void Content::zoomStep (int) {}

void Content::jumpOverviewTo (float) {}
} // namespace crvui
