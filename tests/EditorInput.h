#pragma once

// A user's pointer and keys at a host's editor window, made with XTest on the test's own
// connection to the X server, and where the X server sends the keyboard: for the tests of
// the editor as a guest in each format's host.

// Google Test first: Xlib's macros would otherwise rename what its headers declare.
#include "WindowPictures.h"

#include <functional>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace EditorInput
{
    /** Serves the host's event loop for about this many milliseconds. */
    using Idle = std::function<void (int milliseconds)>;

    /** The points of the editor's controls at its design size (220 x 580): the three knobs'
        centres and the switch's.
    */
    struct Control { const char* name; int x, y; };
    inline constexpr Control controls[] { { "tone", 75, 115 }, { "amount", 75, 248 }, { "output", 75, 378 }, { "switch", 110, 476 } };

    class User
    {
    public:
        explicit User (Display* d) : display (d) {}

        /** The pointer to a point of a window. */
        void moveTo (::Window window, int x, int y)
        {
            int rootX = 0, rootY = 0;
            ::Window child = 0;
            XTranslateCoordinates (display, window, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);
            XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
            XSync (display, False);
        }

        /** The pointer out of the way, in the screen's far corner. */
        void moveAway()
        {
            XTestFakeMotionEvent (display, -1, DisplayWidth (display, DefaultScreen (display)) - 1,
                                  DisplayHeight (display, DefaultScreen (display)) - 1, CurrentTime);
            XSync (display, False);
        }

        void button (bool down)
        {
            XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
            XSync (display, False);
        }

        /** A click at a point of a window, the host's loop served between its steps. */
        void click (::Window window, int x, int y, const Idle& idle)
        {
            moveTo (window, x, y);
            idle (50);
            button (true);
            idle (50);
            button (false);
            idle (100);
        }

        /** Presses a button at a point and drags the pointer this far up, the button held. */
        void pressAndDragUp (::Window window, int x, int y, int distance, const Idle& idle)
        {
            moveTo (window, x, y);
            idle (50);
            button (true);
            idle (50);

            for (int step = 1; step <= 4; ++step)
            {
                moveTo (window, x, y - distance * step / 4);
                idle (30);
            }
        }

        void key (KeySym symbol)
        {
            const auto code = XKeysymToKeycode (display, symbol);
            XTestFakeKeyEvent (display, code, True, CurrentTime);
            XTestFakeKeyEvent (display, code, False, CurrentTime);
            XSync (display, False);
        }

        /** The keyboard to the host's window, as a window manager gives it when the user
            clicks the host.
        */
        void focus (::Window window)
        {
            XSetInputFocus (display, window, RevertToParent, CurrentTime);
            XSync (display, False);
        }

        ::Window focusedWindow()
        {
            ::Window focused = 0;
            int revert = 0;
            XGetInputFocus (display, &focused, &revert);
            return focused;
        }

        /** Whether a key pressed now reaches the host's window: the X server reports it there,
            not to a window of the plug-in's that takes keys.
        */
        bool keyReaches (::Window window, KeySym symbol, const Idle& idle)
        {
            XSelectInput (display, window, KeyPressMask);
            XSync (display, False);
            XEvent event;

            while (XCheckWindowEvent (display, window, KeyPressMask, &event))
                {}

            key (symbol);

            for (int attempt = 0; attempt < 20; ++attempt)
            {
                idle (10);
                XSync (display, False);

                if (XCheckWindowEvent (display, window, KeyPressMask, &event) && event.xkey.window == window)
                    return true;
            }

            return false;
        }

    private:
        Display* display;
    };
}
