#pragma once

#include "editor/window/JuceCompat.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace crvui
{
/** The embedded fonts and the decoded background picture. Read-only once built; one instance is
    shared by every open editor (getSharedAssets). */
struct Assets
{
    Assets();

    juce::Typeface::Ptr light;  // Jura Light; null when the resource is missing
    juce::Typeface::Ptr medium; // Jura Medium
    juce::Typeface::Ptr mono;   // Geist Mono Regular
    juce::Image background;     // the 2400 x 1500 picture; null when missing or undecodable
};

/** The live shared assets, or new ones when no surface holds any. The process keeps only a weak
    reference, so the assets live exactly as long as some surface holds them. */
std::shared_ptr<Assets> getSharedAssets();

/** A typeface made from the named embedded font, or null when there is no such resource. */
juce::Typeface::Ptr typefaceFromResource (const char* resourceName);

/** The monospaced read-out font at the given height. */
juce::Font makeFont (const Assets& assets, float height);

/** The light display font at the given height. */
juce::Font makeLightFont (const Assets& assets, float height);
} // namespace crvui
