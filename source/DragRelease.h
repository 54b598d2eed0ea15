#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Releases the mouse buttons of every drag that started in a component's window, as the
    button's release would: for a window about to close or to hide in the middle of a drag,
    whose release would never arrive.

    Without it a slider ends no gesture (the host's parameter stays touched, and its
    automation overridden), and JUCE goes on believing the button is down, so that the first
    press in the next window is taken for the drag's continuation. Message thread.
*/
inline void releaseDragsInWindowOf (juce::Component& component)
{
    auto* peer = component.getPeer();

    if (peer == nullptr)
        return;

    for (auto& source : juce::Desktop::getInstance().getMouseSources())
    {
        auto* dragged = source.getComponentUnderMouse();

        if (! source.isDragging() || dragged == nullptr || dragged->getPeer() != peer)
            continue;

        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
        peer->handleMouseEvent (source.getType(), peer->globalToLocal (source.getScreenPosition()),
                                juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis(), {},
                                source.getIndex());
    }
}
