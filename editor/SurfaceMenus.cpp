// The main, scale and note pop-up menus. Not available yet.
#include "editor/Content.h"

namespace crvui
{
void Content::showMainMenu() {}

void Content::showScaleMenu() {}

void Content::showNoteMenu (juce::Point<float>) {}

void Content::onMainMenuResult (int) {}

void Content::onScaleMenuResult (int) {}

void Content::onNoteMenuResult (int, int, double) {}
} // namespace crvui
