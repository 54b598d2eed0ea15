#pragma once

// The sizes the editor takes in a host's pixels, and the boxes hosts propose: for the tests
// that hold the CLAP's adjust_size and the VST3's checkSizeConstraint to the size that fits.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace EditorSizes
{
    using Size = std::pair<int, int>;   // width, height

    /** JUCE's rounding (roundToInt): to the nearest, halves to even. */
    inline int rounded (double value)    { return (int) std::nearbyint (value); }

    /** The editor's sizes in pixels at a scale, smallest first: each height in its units from
        290 to 2320, its width following at 220:580, each side rounded to pixels.
    */
    inline std::vector<Size> atScale (double scale)
    {
        std::vector<Size> sizes;

        for (int height = 290; height <= 2320; ++height)
            sizes.emplace_back (rounded (rounded (height * 220.0 / 580.0) * scale), rounded (height * scale));

        return sizes;
    }

    /** Boxes a host may propose, narrow and wide, short and tall: 13 widths by 15 heights. */
    inline std::vector<Size> proposedBoxes()
    {
        std::vector<Size> boxes;

        for (const int width : { 1, 90, 110, 150, 171, 192, 229, 300, 451, 500, 880, 1333, 4000 })
            for (const int height : { 1, 200, 290, 300, 451, 508, 580, 700, 754, 999, 1318, 1500, 2320, 2900, 9000 })
                boxes.emplace_back (width, height);

        return boxes;
    }

    inline std::string toString (Size size)    { return std::to_string (size.first) + " x " + std::to_string (size.second); }

    /** The answer for a box must be one of the editor's sizes, the largest that fits inside
        the box, or the smallest where none fits.
    */
    inline void expectLargestFitting (const std::vector<Size>& sizes, Size box, Size answer)
    {
        const auto fits = [box] (Size s) { return s.first <= box.first && s.second <= box.second; };
        size_t best = 0;

        for (size_t i = 0; i < sizes.size(); ++i)
            if (fits (sizes[i]))
                best = i;

        EXPECT_EQ (toString (answer), toString (sizes[best])) << "for the box " << toString (box);
    }
}
