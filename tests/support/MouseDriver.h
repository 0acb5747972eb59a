#pragma once

// Mouse gestures delivered straight to a component, without a window or a desktop: the events are
// juce::MouseEvents built on the desktop's main mouse source (which exists without a display) and
// handed to the component's handlers in the order in which JUCE would call them. Positions are in
// the component's own coordinates.

#include <juce_gui_basics/juce_gui_basics.h>

namespace crvtest
{
class MouseDriver
{
public:
    static constexpr auto left = juce::ModifierKeys::leftButtonModifier;
    static constexpr auto right = juce::ModifierKeys::rightButtonModifier;
    static constexpr auto shift = juce::ModifierKeys::shiftModifier;
    static constexpr auto ctrl = juce::ModifierKeys::ctrlModifier;
    static constexpr auto alt = juce::ModifierKeys::altModifier;

    explicit MouseDriver (juce::Component& target) : component (target) {}

    /** Presses a button (the left one unless the flags name another) at a position. */
    void press (juce::Point<float> at, int flags = left)
    {
        downPosition = at;
        downTime = juce::Time::getCurrentTime();
        dragged = false;
        component.mouseDown (eventAt (at, withButton (flags), 1));
    }

    /** Moves the held button to a position. */
    void dragTo (juce::Point<float> at, int flags = left)
    {
        dragged = true;
        component.mouseDrag (eventAt (at, withButton (flags), 1));
    }

    /** Releases the held button at a position; the event carries the released button, as JUCE's does. */
    void release (juce::Point<float> at, int flags = left) { component.mouseUp (eventAt (at, withButton (flags), 1)); }

    void click (juce::Point<float> at, int flags = left)
    {
        press (at, flags);
        release (at, flags);
    }

    /** Press, drag in one step and release at the end point. */
    void drag (juce::Point<float> from, juce::Point<float> to, int flags = left)
    {
        press (from, flags);
        dragTo (to, flags);
        release (to, flags);
    }

    /** Two clicks, then the double-click event, as JUCE delivers them. */
    void doubleClick (juce::Point<float> at, int flags = left)
    {
        click (at, flags);
        press (at, flags);
        release (at, flags);
        component.mouseDoubleClick (eventAt (at, withButton (flags), 2));
    }

    void wheel (juce::Point<float> at, float deltaX, float deltaY, int flags = 0)
    {
        juce::MouseWheelDetails details {};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        downPosition = at;
        component.mouseWheelMove (eventAt (at, juce::ModifierKeys (flags), 0), details);
    }

private:
    static juce::ModifierKeys withButton (int flags)
    {
        const int buttons = juce::ModifierKeys::allMouseButtonModifiers;
        return juce::ModifierKeys ((flags & buttons) != 0 ? flags : flags | left);
    }

    juce::MouseEvent eventAt (juce::Point<float> at, juce::ModifierKeys mods, int clicks) const
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &component, &component, juce::Time::getCurrentTime(),
                                 downPosition, downTime, clicks, dragged);
    }

    juce::Component& component;
    juce::Point<float> downPosition;
    juce::Time downTime;
    bool dragged = false;
};
} // namespace crvtest
