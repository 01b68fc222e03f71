#pragma once

// Mouse events delivered straight to a component, for widget tests without a display.

#include <juce_gui_basics/juce_gui_basics.h>

namespace mousesim
{
inline juce::MouseEvent event(juce::Component& target, juce::Point<float> position, juce::Point<float> downPosition,
                              bool dragged, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &target, &target, now, downPosition, now, 1, dragged);
}

// Press and release at the centre of the component.
inline void click(juce::Component& target)
{
    const auto centre = target.getLocalBounds().toFloat().getCentre();
    target.mouseDown(event(target, centre, centre, false));
    target.mouseUp(event(target, centre, centre, false, juce::ModifierKeys()));
}

// Press inside, drag out past the right edge and release there.
inline void pressAndReleaseOutside(juce::Component& target)
{
    const auto centre = target.getLocalBounds().toFloat().getCentre();
    const juce::Point<float> outside(static_cast<float>(target.getWidth()) + 40.0f, centre.y);
    target.mouseDown(event(target, centre, centre, false));
    target.mouseDrag(event(target, outside, centre, true));
    target.mouseUp(event(target, outside, centre, true, juce::ModifierKeys()));
}
} // namespace mousesim
