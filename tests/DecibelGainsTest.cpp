#include "DecibelGains.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{
    bool sameBits (double a, double b)
    {
        return std::memcmp (&a, &b, sizeof (double)) == 0;
    }
}

TEST (DecibelGains, EveryValueGivesTheBitsOfComputingIt)
{
    // The two decibel ranges of the plug-in, and one whose steps are not exact in binary.
    const juce::NormalisableRange<float> ranges[] { { -20.0f, 0.0f, 0.1f }, { -20.0f, 20.0f, 0.1f }, { -7.3f, 3.1f, 0.3f } };

    for (const auto& range : ranges)
    {
        SCOPED_TRACE (juce::String (range.start) + ".." + juce::String (range.end));
        const DecibelGains gains (range);

        // Every value a parameter of this range can hold, as the parameter itself snaps it.
        for (int i = 0; i <= 4000; ++i)
        {
            const auto dB = range.snapToLegalValue (range.convertFrom0to1 ((float) i / 4000.0f));
            ASSERT_TRUE (sameBits (gains (dB), DecibelGains::compute (dB))) << dB;
        }

        // Values off the grid or out of the range, as a careless caller may give them.
        const float others[] { 0.05f, -19.99f, range.start - 0.1f, range.end + 0.1f, 25.0f, -1.0e30f, -0.0f,
                               std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };

        for (const auto dB : others)
            EXPECT_TRUE (sameBits (gains (dB), DecibelGains::compute (dB))) << dB;

        EXPECT_TRUE (std::isnan (gains (std::numeric_limits<float>::quiet_NaN())));
    }
}
