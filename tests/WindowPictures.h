#pragma once

// Reading a host's editor window back from the X server, for the tests that compare pictures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace WindowPictures
{
    /** The test's own connection to the X server, to size and read the host's windows. */
    struct TestDisplay
    {
        TestDisplay() : display (XOpenDisplay (nullptr)) {}
        ~TestDisplay() { if (display != nullptr) XCloseDisplay (display); }

        void resize (unsigned long window, int width, int height)
        {
            XResizeWindow (display, (::Window) window, (unsigned) width, (unsigned) height);
            XSync (display, False);
        }

        std::vector<uint32_t> pixels (unsigned long window, int width, int height)
        {
            std::vector<uint32_t> result;
            auto* image = XGetImage (display, (::Window) window, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

            if (image == nullptr)
                return result;

            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    result.push_back ((uint32_t) XGetPixel (image, x, y) & 0xffffffu);

            XDestroyImage (image);
            return result;
        }

        Display* display;
    };

    inline void savePicture (const std::vector<uint32_t>& pixels, int width, int height, const std::string& name)
    {
        std::ofstream file (name, std::ios::binary);
        file << "P6\n" << width << " " << height << "\n255\n";

        for (size_t i = 0; i < (size_t) (width * height) && i < pixels.size(); ++i)
            file << (char) (pixels[i] >> 16) << (char) (pixels[i] >> 8) << (char) pixels[i];
    }

    /** A window that has not painted yet shows one colour everywhere; the editor never does. */
    inline bool allOneColour (const std::vector<uint32_t>& pixels)
    {
        return std::all_of (pixels.begin(), pixels.end(), [&] (uint32_t p) { return p == pixels.front(); });
    }

    /** Pixels that stop changing: the editor has painted what it shows. Reads of a window
        that has not painted yet are not settled, and a window just made larger can show its
        old picture for a while on a busy machine: three equal reads in a row count.
    */
    template <typename Read, typename Idle>
    std::vector<uint32_t> settled (Read&& read, Idle&& idle)
    {
        auto previous = read();
        int equalReads = 1;

        for (int attempt = 0; attempt < 60; ++attempt)
        {
            idle (100);
            auto current = read();
            equalReads = current == previous && ! allOneColour (current) ? equalReads + 1 : 1;

            if (equalReads == 3)
                return current;

            previous = std::move (current);
        }

        ADD_FAILURE() << "the editor never stopped changing";
        return previous;
    }

    /** Reads until the pixels are the expected ones, for up to ten seconds of idling: the
        last read, equal or not.
    */
    template <typename Read, typename Idle>
    std::vector<uint32_t> readUntilEqual (const std::vector<uint32_t>& expected, Read&& read, Idle&& idle)
    {
        auto current = read();

        for (int attempt = 0; attempt < 100 && current != expected; ++attempt)
        {
            idle (100);
            current = read();
        }

        return current;
    }

    /** How many pixels differ by more than a quarter of full scale in any channel. */
    inline size_t clearlyDifferingPixels (const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        size_t count = 0;

        for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
            for (const int shift : { 0, 8, 16 })
                if (std::abs ((int) ((a[i] >> shift) & 0xffu) - (int) ((b[i] >> shift) & 0xffu)) > 64)
                {
                    ++count;
                    break;
                }

        return count + (std::max (a.size(), b.size()) - std::min (a.size(), b.size()));
    }
}
