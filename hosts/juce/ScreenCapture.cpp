/*
 * Puts a component on the real screen, runs the message loop so that it can paint, and reads the
 * pixels back from the X display. Callers need to pump messages between showing and capturing,
 * since the window paints only while messages are dispatched. Outside Linux the capture returns a
 * null image.
 */
#include "ScreenCapture.h"

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

namespace tuvren
{
#if JUCE_LINUX
namespace
{
    int ignoreError (Display*, XErrorEvent*) { return 0; }
}

void ignoreXErrors()
{
    // The handler holds for the whole process; Xlib's default one would end it on an error.
    XSetErrorHandler (ignoreError);
}
#else
void ignoreXErrors() {}
#endif

void showAtTopLeft (juce::Component& component)
{
    component.setTopLeftPosition (0, 0);
    component.addToDesktop (0);
    component.setVisible (true);
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

#if JUCE_LINUX
namespace
{
    juce::Image captureScreenOnce()
    {
        // ImageMagick's own binary: another 'convert' may come first on the PATH.
        juce::ChildProcess process;

        // The shell reports the exit code of the last command in the pipe, so it is convert that
        // decides the check below.
        if (! process.start (juce::StringArray { "/bin/sh", "-c", "xwd -root -silent | /usr/bin/convert xwd:- png:-" },
                             juce::ChildProcess::wantStdOut))
            return {};

        juce::MemoryOutputStream png;
        char buffer[65536];

        // Reads to the end before waiting for the process: a child blocked on a full pipe would
        // never finish.
        for (;;)
        {
            const auto n = process.readProcessOutput (buffer, (int) sizeof (buffer));

            if (n <= 0)
                break;

            png.write (buffer, (size_t) n);
        }

        if (! process.waitForProcessToFinish (10000) || process.getExitCode() != 0)
            return {};

        return juce::ImageFileFormat::loadFrom (png.getData(), png.getDataSize());
    }
}
#endif

juce::Image captureScreenArea (juce::Rectangle<int> area)
{
   #if JUCE_LINUX
    // xwd fails now and then while windows come and go on the same display.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto screen = captureScreenOnce();

        // Only the part of the area on the screen is returned: 220 pixels from x = 1800 on a
        // 1920-pixel screen give an image 120 wide.
        if (screen.isValid())
            return screen.getClippedImage (area.getIntersection (screen.getBounds()));
    }

    return {};
   #else
    juce::ignoreUnused (area);
    return {};
   #endif
}
}
