#pragma once

#include <juce_graphics/juce_graphics.h>

namespace crvui
{
/** The part of the main area that changes only with the view, the key and the take's tempo: the roll's
    tinted rows with their lines and the beat and bar grid with its bar numbers, composited over the
    background picture at the physical pixel scale. Drawn afresh on every paint these blend about a
    million and a half pixels; the surface copies this picture instead and redraws it only when
    something it shows has changed. */
struct RollLayerCache
{
    /** Everything the picture depends on. */
    struct Key
    {
        float physicalScale = -1.0f;
        juce::Image background; // the scaled background picture it was drawn over (compared by identity)
        double viewStart = 0.0, viewEnd = 0.0;
        float pitchLow = 0.0f, pitchHigh = 0.0f;
        int root = 0, scaleIndex = 0;
        bool hasTake = false;
        double bpm = 0.0, ppq = 0.0, sampleRate = 0.0;
        bool rendering = false; // the rendering indicator takes its stretch of the ruler from the bar numbers

        bool operator== (const Key& o) const noexcept
        {
            return physicalScale == o.physicalScale && background == o.background && viewStart == o.viewStart
                && viewEnd == o.viewEnd && pitchLow == o.pitchLow && pitchHigh == o.pitchHigh && root == o.root
                && scaleIndex == o.scaleIndex && hasTake == o.hasTake && bpm == o.bpm && ppq == o.ppq
                && sampleRate == o.sampleRate && rendering == o.rendering;
        }
        bool operator!= (const Key& o) const noexcept { return ! (*this == o); }
    };

    juce::Image image;        // physical pixels; kept between redraws, reallocated only for a new size
    juce::Point<int> origin;  // the physical pixel of the image's top-left corner
    Key key;
    bool valid = false;
};
} // namespace crvui
