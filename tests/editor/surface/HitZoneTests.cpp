/*
 * Checks how Content::hitZoneAt turns a point on the surface into a zone number, and how the
 * editor's hover state and mouse cursor follow it. A table of points pins each zone's edges and
 * which zone wins where zones overlap, and loops check the repeated controls by index against the
 * layout functions. HoverTest installs a take with one note, feeds mouse events straight into
 * Content, and compares hoverZone and getMouseCursor for each tool.
 */
#include "support/EditorFixture.h"

#include "editor/surface/Content.h"
#include "editor/surface/SurfaceLayout.h"

namespace
{
using crvtest::EditorFixture;

TEST (HitZones, EdgesAndOrder)
{
    struct Case
    {
        float x, y;
        int expected;
        const char* why;
    };
    // Each point sits on an edge or a tenth of a unit from it: left and top edges belong to a
    // rectangle, right and bottom edges do not, and a round control counts a point only when its
    // distance is strictly less than the radius, as the capture case at 36 and the knob case at 43
    // show; -1 means no zone.
    const Case cases[] {
        { 1396.0f, 25.0f, 905, "key-detection corner of the scale block" },
        { 1395.9f, 25.0f, 906, "just left of the key-detection button" },
        { 1494.0f, 25.0f, 906, "right edge of the key-detection button is outside it" },
        { 1290.0f, 94.9f, 906, "bottom of the scale block" },
        { 1290.0f, 95.0f, -1, "the scale block's bottom edge is outside" },
        { 601.0f, 60.0f, -1, "distance 36 is not less than the capture radius" },
        { 600.9f, 60.0f, 901, "inside the capture button" },
        { 909.5f, 39.5f, 910, "tool zone is the drawn button grown by 3" },
        { 970.5f, 60.0f, -1, "between two tool zones" },
        { 974.5f, 60.0f, 911, "tool 1" },
        { 1174.5f, 60.0f, 914, "tool 4" },
        { 1269.5f, 884.5f, 920, "view 0 zone corner" },
        { 1449.5f + 80.9f, 925.4f, 922, "view 2 zone far corner" },
        { 1350.0f, 313.0f, -1, "distance 43 from knob 0" },
        { 1350.0f, 312.9f, 940, "knob 0" },
        { 1480.0f, 510.0f, 945, "knob 5 centre" },
        { 1075.0f, 986.4f, 950, "bottom of the pitch wheel" },
        { 1290.0f, 659.9f, 960, "bottom of action button 0" },
        { 1290.0f, 660.0f, -1, "gap between the action buttons" },
        { 1290.0f, 665.0f, -1, "gap between the action buttons" },
        { 1290.0f, 670.0f, 961, "action button 1" },
        { 1549.9f, 779.9f, 962, "far corner of action button 2" },
        { 55.0f, 840.0f, 970, "overview strip corner" },
        { 1062.0f, 757.0f, 980, "zoom button 0 lies on the roll and wins" },
        { 1219.9f, 778.9f, 983, "far corner of zoom button 3" },
        { 1088.0f, 760.0f, 1000, "between zoom buttons: the roll" },
        { 93.0f, 162.0f, 1000, "roll corner" },
        { 92.9f, 162.0f, 1002, "pitch strip" },
        { 93.0f, 161.9f, 1001, "time ruler" },
        { 1243.0f, 400.0f, -1, "right edge of the roll" },
        { 600.0f, 788.0f, -1, "bottom edge of the roll" },
        { 1540.0f, 60.0f, 904, "main-menu button" },
        { 0.0f, 0.0f, -1, "top-left corner of the surface" },
    };
    // The reason and the point go into the failure message, since many cases share one expected
    // zone.
    for (const auto& c : cases)
        EXPECT_EQ (crvui::Content::hitZoneAt ({ c.x, c.y }), c.expected) << c.why << " at " << c.x << ", " << c.y;
}

// Tool i is centred at 940 + 65 i and answers 910 + i, view i answers 920 + i at x 1310 + 90 i,
// and knob k sits in column 1350 or 1480 by parity and row 270 + 120 (k / 2), so knob 3 is at
// (1480, 390) and answers 943.
TEST (HitZones, RepeatedControlsFollowTheirRules)
{
    for (int i = 0; i < crvui::layout::toolCount; ++i)
    {
        const auto b = crvui::layout::toolButton (i);
        EXPECT_FLOAT_EQ (b.centreX(), 940.0f + 65.0f * static_cast<float> (i)) << "tool " << i;
        EXPECT_EQ (crvui::Content::hitZoneAt ({ b.centreX(), b.centreY() }), 910 + i) << "tool " << i;
    }
    for (int i = 0; i < crvui::layout::viewCount; ++i)
        EXPECT_EQ (crvui::Content::hitZoneAt ({ 1310.0f + 90.0f * static_cast<float> (i), 905.0f }), 920 + i) << "view " << i;
    for (int k = 0; k < crvui::layout::knobCount; ++k)
    {
        const auto c = crvui::layout::knobCentre (k);
        EXPECT_EQ (c, juce::Point<float> (k % 2 == 0 ? 1350.0f : 1480.0f, 270.0f + 120.0f * static_cast<float> (k / 2)));
        // 42.9 units from the centre is just inside the radius of 43 that the table's knob 0 cases
        // fix.
        EXPECT_EQ (crvui::Content::hitZoneAt ({ c.x + 42.9f, c.y }), 940 + k) << "knob " << k;
    }
    for (int i = 0; i < crvui::layout::zoomCount; ++i)
    {
        const auto b = crvui::layout::zoomButton (i);
        // One unit inside the top-left corner; zoom buttons lie on the roll, so this also checks
        // that they win over the roll's zone 1000.
        EXPECT_EQ (crvui::Content::hitZoneAt ({ b.x + 1.0f, b.y + 1.0f }), 980 + i) << "zoom " << i;
    }
}

// Fixture with a 384000-sample take holding one note at pitch 64 over samples 0 to 100000, viewed
// whole.
class HoverTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        crvscene::installTake (processor, crvtest::flatTake (384000), { crvtest::noteAtPitch (64.0f, 0.0f, 0, 100000) });
        // The tick comes first and the view is set afterwards, so the hover code maps through
        // exactly the whole take.
        content.tick (0.0);
        content.viewStart = 0.0;
        content.viewEnd = 384000.0;
    }

    // Builds an event at p with content as both event and originator component and calls mouseMove
    // directly, so no window or real pointer is needed.
    void moveTo (juce::Point<float> p)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::MouseEvent event (source, p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &content, &content, juce::Time::getCurrentTime(), p,
                                      juce::Time::getCurrentTime(), 0, false);
        content.mouseMove (event);
    }

    // Maps the middle of the note's semitone row (64.5) and sample 50000, inside the note, onto
    // the roll spanning x 93 to 1243 and y 162 to 788: x = 93 + 50000 / 384000 × 1150 ≈ 242.7.
    juce::Point<float> onNote() const
    {
        const float y = 788.0f - (64.5f - content.pitchLow) / (content.pitchHigh - content.pitchLow) * 626.0f;
        return { 93.0f + 50000.0f / 384000.0f * 1150.0f, y };
    }

    crvui::Content content { processor };
};

// Tool 3 shows the I-beam anywhere on the roll, tool 0 changes the cursor only over a note, and
// outside the roll the zone alone decides.
TEST_F (HoverTest, CursorFollowsZoneToolAndNote)
{
    struct Case
    {
        const char* name;
        int tool;
        bool overNote;
        juce::Point<float> elsewhere;
        juce::MouseCursor::StandardCursorType expected;
    };
    const juce::Point<float> emptyRoll { 1000.0f, 200.0f };
    const Case cases[] {
        { "cut tool over empty roll", 3, false, emptyRoll, juce::MouseCursor::IBeamCursor },
        { "cut tool over a note", 3, true, {}, juce::MouseCursor::IBeamCursor },
        { "select tool over empty roll", 0, false, emptyRoll, juce::MouseCursor::NormalCursor },
        { "select tool over a note", 0, true, {}, juce::MouseCursor::UpDownResizeCursor },
        { "time tool over a note", 2, true, {}, juce::MouseCursor::LeftRightResizeCursor },
        { "pitch strip", 1, false, { 70.0f, 400.0f }, juce::MouseCursor::UpDownResizeCursor },
        { "a button", 1, false, { 565.0f, 60.0f }, juce::MouseCursor::PointingHandCursor },
        { "no zone", 1, false, { 5.0f, 5.0f }, juce::MouseCursor::NormalCursor },
    };
    for (const auto& c : cases)
    {
        content.tool = c.tool;
        const auto p = c.overNote ? onNote() : c.elsewhere;
        moveTo (p);
        // hoverZone must agree with hitZoneAt for the same point.
        EXPECT_EQ (content.hoverZone, crvui::Content::hitZoneAt (p)) << c.name;
        EXPECT_TRUE (content.getMouseCursor() == c.expected) << c.name;
    }
}

// After mouseExit the hover goes back to -1, yet the cursor chosen by the last move stays.
TEST_F (HoverTest, LeavingClearsTheHoverButKeepsTheCursor)
{
    content.tool = 3;
    moveTo ({ 1000.0f, 200.0f });
    ASSERT_EQ (content.hoverZone, 1000);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent exitEvent (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &content, &content, juce::Time::getCurrentTime(),
                                      {}, juce::Time::getCurrentTime(), 0, false);
    content.mouseExit (exitEvent);
    EXPECT_EQ (content.hoverZone, -1);
    EXPECT_TRUE (content.getMouseCursor() == juce::MouseCursor::IBeamCursor);
}
} // namespace
