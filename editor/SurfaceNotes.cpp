// Notes and pitch curves on the piano roll. Not drawn yet.
#include "editor/Content.h"

namespace crvui
{
void Content::paintNotes (juce::Graphics&) {}

void Content::rebuildPitchDisplay() {}
} // namespace crvui
