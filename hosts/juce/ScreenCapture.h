#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tuvren
{
    /** Keeps Xlib from ending the process on the harmless errors that a display without a
        window manager provokes (a console program gets no X error handler of its own).
        Does nothing off Linux.
    */
    void ignoreXErrors();

    /** Puts a component on the desktop as a borderless window at the screen's top left. */
    void showAtTopLeft (juce::Component&);

    /** Lets the message loop run, so that windows map, resize and paint. */
    void pumpMessages (int milliseconds);

    /** A picture of an area of the X screen (xwd piped to ImageMagick's convert), or an
        invalid image if those tools are missing. Linux only.
    */
    juce::Image captureScreenArea (juce::Rectangle<int> area);
}
