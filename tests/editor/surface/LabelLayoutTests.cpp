// Texts of the surface that could land on one another: the labels of a selected note, a note in the roll's
// top row against the ruler, the rendering indicator and the legend against the bar numbers, and the
// knob tooltips against the captions under them. Each case is painted whole, at the smallest, the
// default and the largest window scale, and the pixels that one text changes are compared with the
// pixels that another changes.
#include "editor/surface/Content.h"
#include "editor/surface/RollMapping.h"
#include "editor/surface/SurfaceLayout.h"
#include "engine/model/Status.h"
#include "support/SurfaceFixture.h"
#include "tools/SurfaceScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
using crvtest::noteBetween;
using crvtest::paintAt;
using Pixels = std::set<std::pair<int, int>>;
namespace layout = crvui::layout;

constexpr float scales[] { 0.6f, 0.8f, 1.0f, 1.5f };

constexpr int64_t takeLength = 480000; // 10 s at 48 kHz
constexpr int64_t noteStart = 96000, noteEnd = 192000;
constexpr float notePitch = 64.0f;

/** The physical pixels wholly inside a logical area that differ between two pictures of the same scale.
    (A pixel across the area's edge also shows what lies beyond it, such as the roll's first row under the
    ruler's last pixel at 60 %.) */
Pixels differingPixels (const juce::Image& a, const juce::Image& b, float scale, juce::Rectangle<float> area)
{
    Pixels result;
    const int x0 = std::max (0, static_cast<int> (std::ceil (area.getX() * scale)));
    const int y0 = std::max (0, static_cast<int> (std::ceil (area.getY() * scale)));
    const int x1 = std::min (a.getWidth(), static_cast<int> (std::floor (area.getRight() * scale)));
    const int y1 = std::min (a.getHeight(), static_cast<int> (std::floor (area.getBottom() * scale)));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                result.insert ({ x, y });
    return result;
}

Pixels differingPixels (const juce::Image& a, const juce::Image& b, float scale, std::initializer_list<juce::Rectangle<float>> areas)
{
    Pixels result;
    for (const auto& area : areas)
    {
        const auto some = differingPixels (a, b, scale, area);
        result.insert (some.begin(), some.end());
    }
    return result;
}

size_t commonPixels (const Pixels& a, const Pixels& b)
{
    size_t n = 0;
    for (const auto& p : a)
        n += b.count (p);
    return n;
}

/** Shows the take with its notes as after an analysis, ready to be painted with its notes. */
void showAnalysed (crvtest::SurfaceFixture& f, std::vector<crv::Note> notes)
{
    f.show (crvtest::takeWithFlatPitch (takeLength, 60.0f), std::move (notes));
    f.processor.captureState.store (crv::CaptureState::ready);
}

std::string traceOf (const char* name, float scale) { return std::string (name) + " at scale " + std::to_string (scale); }

} // namespace

TEST (LabelLayout, LabelsOfASelectedNoteStayApartAndInsideTheRoll)
{
    struct Case
    {
        const char* name;
        bool topRow;
    };
    const Case cases[] { { "a note in the middle of the roll", false }, { "a note in the top row", true } };
    for (const auto& c : cases)
    {
        for (float scale : scales)
        {
            const auto trace = traceOf (c.name, scale);
            crvtest::SurfaceFixture f;
            showAnalysed (f, { noteBetween (noteStart, noteEnd, notePitch) });
            f.setView (0.0, 384000.0, 52.0f, 76.0f);
            if (c.topRow)
                crvscene::putNoteInTopRow (f.surface, f.processor.notes[0]);

            const auto paintWith = [&] (int view, bool selected)
            {
                f.surface.view = view;
                f.surface.selected.assign (1, selected);
                return paintAt (f.surface, scale);
            };
            const auto plain = paintWith (0, false), named = paintWith (0, true);
            const auto gained = paintWith (2, false), both = paintWith (2, true);

            // Nothing of the note reaches into the ruler.
            const auto ruler = layout::timeRuler.rect();
            EXPECT_TRUE (differingPixels (plain, named, scale, ruler).empty()) << trace << ": name label or glow in the ruler";
            EXPECT_TRUE (differingPixels (plain, gained, scale, ruler).empty()) << trace << ": gain label in the ruler";
            EXPECT_TRUE (differingPixels (plain, both, scale, ruler).empty()) << trace << ": labels in the ruler";

            // The labels are looked for in the roll above and below the note's row, clear of the glow.
            const crvui::RollMapping roll { f.surface.viewStart, f.surface.viewEnd, f.surface.pitchLow, f.surface.pitchHigh };
            const float rowTop = roll.yOf (notePitch + 1.0f), rowBottom = roll.yOf (notePitch);
            const float glowReach = 6.0f;
            const float x = roll.xOf (static_cast<double> (noteStart)) - 4.0f;
            const juce::Rectangle<float> above (x, layout::roll.y, 160.0f, std::max (0.0f, rowTop - glowReach - layout::roll.y));
            const juce::Rectangle<float> below (x, rowBottom + glowReach, 160.0f, layout::roll.bottom() - rowBottom - glowReach);

            const auto nameAlone = differingPixels (plain, named, scale, { above, below });
            const auto gainPixels = differingPixels (plain, gained, scale, { above, below });
            const auto namePixels = differingPixels (gained, both, scale, { above, below });
            EXPECT_FALSE (nameAlone.empty()) << trace << ": the name label shows in the roll";
            EXPECT_FALSE (gainPixels.empty()) << trace << ": the gain label shows in the roll";
            EXPECT_FALSE (namePixels.empty()) << trace << ": the name label shows beside the gain label";
            EXPECT_EQ (commonPixels (gainPixels, namePixels), 0u) << trace << ": the name label is drawn over the gain label";
        }
    }
}

TEST (LabelLayout, RenderingIndicatorAndLegendHaveTheRulerToThemselves)
{
    crvtest::SurfaceFixture f;
    showAnalysed (f, {});
    // 120 BPM at 48 kHz: a bar every 96000 samples, so 3.68 million samples put a bar number every 30 units.
    f.setView (0.0, 3680000.0, 52.0f, 76.0f);
    crvscene::showRendering (f.processor, f.surface);

    // The ruler without a take has no bar numbers: the indicator and the legend alone.
    const auto shownTake = f.surface.take;
    for (float scale : scales)
    {
        const auto trace = traceOf ("ruler", scale);
        f.surface.take = shownTake;
        const auto withBars = paintAt (f.surface, scale);
        f.surface.take = nullptr;
        const auto withoutBars = paintAt (f.surface, scale);

        const auto ruler = layout::timeRuler;
        EXPECT_FALSE (differingPixels (withBars, withoutBars, scale, { ruler.x, ruler.y, 700.0f, ruler.h }).empty())
            << trace << ": bar numbers show left of the legend";
        const auto legend = layout::rulerLegend;
        EXPECT_TRUE (differingPixels (withBars, withoutBars, scale, legend.rect()).empty()) << trace << ": a bar number in the legend";
        // From the left end of the indicator's text to the ruler's right end.
        const juce::Rectangle<float> indicator (1170.0f, ruler.y, ruler.right() - 1170.0f, ruler.h);
        EXPECT_TRUE (differingPixels (withBars, withoutBars, scale, indicator).empty()) << trace << ": a bar number under PROCESANDO";
    }
    f.surface.take = shownTake;
}

TEST (LabelLayout, KnobTooltipsLeaveTheCaptionsAlone)
{
    crvtest::SurfaceFixture f;
    showAnalysed (f, { noteBetween (48000, 96000, 60.0f), noteBetween (144000, 192000, 62.0f), noteBetween (240000, 288000, 64.0f) });
    f.select ({ 0, 1, 2 }); // the caption reads 3 NOTAS ELEGIDAS
    for (float scale : scales)
    {
        f.surface.hoverZone = -1;
        const auto without = paintAt (f.surface, scale);
        for (int k = 0; k < layout::knobCount; ++k)
        {
            const auto trace = traceOf ("knob", scale) + " " + std::to_string (k);
            crvscene::hoverKnob (f.surface, k);
            const auto with = paintAt (f.surface, scale);
            const auto centre = layout::knobCentre (k);
            EXPECT_FALSE (differingPixels (without, with, scale, juce::Rectangle<float> (centre.x - 80.0f, centre.y + 40.0f, 160.0f, 50.0f)).empty())
                << trace << ": the tooltip shows";
            EXPECT_TRUE (differingPixels (without, with, scale, layout::selectionCaption.rect()).empty())
                << trace << ": the tooltip covers the selection caption";
            for (int j = 0; j < layout::knobCount; ++j)
                EXPECT_TRUE (differingPixels (without, with, scale, layout::art::knobCaption (j).rect()).empty())
                    << trace << ": the tooltip covers the caption of knob " << j;
        }
    }
}
