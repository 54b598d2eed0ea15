#pragma once

// The test signal the host tests feed each format, and the comparison of their renders.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace StereoRenders
{
    /** The deterministic stereo test signal at a sample index. */
    inline float signal (int channel, int64_t sample)
    {
        const auto t = (double) sample;
        return (float) (channel == 0 ? 0.5 * std::sin (0.013 * t) + 0.2 * std::sin (0.71 * t)
                                     : 0.4 * std::sin (0.021 * t + 1.0) - 0.25 * std::sin (0.37 * t));
    }

    using Stereo = std::vector<std::vector<float>>;

    inline void append (Stereo& to, const Stereo& more)
    {
        if (to.empty())
            to.resize (2);

        for (size_t c = 0; c < 2; ++c)
            to[c].insert (to[c].end(), more[c].begin(), more[c].end());
    }

    inline bool isFinite (const Stereo& audio)
    {
        for (const auto& channel : audio)
            for (auto sample : channel)
                if (! std::isfinite (sample))
                    return false;

        return true;
    }

    /** The first sample at which two renders differ, or -1. */
    inline int64_t firstDifference (const Stereo& a, const Stereo& b)
    {
        if (a.size() != b.size())
            return 0;

        for (size_t c = 0; c < a.size(); ++c)
        {
            if (a[c].size() != b[c].size())
                return 0;

            for (size_t i = 0; i < a[c].size(); ++i)
                if (std::memcmp (&a[c][i], &b[c][i], sizeof (float)) != 0)
                    return (int64_t) i;
        }

        return -1;
    }
}
