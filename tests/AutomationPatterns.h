#pragma once

// The automation that the audio-thread counters drive through each format's module: a point
// on amount and output every 32 samples, points on every sample (tone every 7, the switch
// every sample), and random calls laden with points, some at one time, some out of the
// range, some not numbers. Each host hands them over in its own form.

#include "ParameterTable.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace AutomationPatterns
{
    struct Point
    {
        uint32_t time;
        const tuvren::parameters::Parameter* parameter;   // an element of parameters::all
        double plain;

        size_t index() const noexcept   { return (size_t) (parameter - tuvren::parameters::all.data()); }
    };

    enum class Kind { every32, everySample, randomPointLaden };

    inline std::string nameOf (Kind kind)
    {
        switch (kind)
        {
            case Kind::every32:          return "a point every 32 samples";
            case Kind::everySample:      return "points on every sample";
            case Kind::randomPointLaden: return "random calls laden with points";
        }

        return {};
    }

    inline constexpr Kind allKinds[] { Kind::every32, Kind::everySample, Kind::randomPointLaden };

    /** One call's points, in time order, for a call of `length` samples. */
    inline std::vector<Point> pointsFor (Kind kind, uint32_t length, std::mt19937& random)
    {
        using tuvren::parameters::all;
        const auto* tone = &all[0];
        const auto* amount = &all[1];
        const auto* output = &all[2];
        const auto* bypass = &all[3];
        std::vector<Point> points;
        std::uniform_real_distribution<double> unit (0.0, 1.0);

        switch (kind)
        {
            case Kind::every32:
                for (uint32_t t = 0; t < length; t += 32)
                {
                    points.push_back ({ t, amount, amount->plain (unit (random)) });
                    points.push_back ({ t, output, output->plain (unit (random)) });
                }
                break;

            case Kind::everySample:
                for (uint32_t t = 0; t < length; ++t)
                {
                    if (t % 7 == 0)
                        points.push_back ({ t, tone, (double) (t / 7 % 12) });

                    points.push_back ({ t, bypass, (double) (t % 2) });
                    points.push_back ({ t, amount, amount->plain (unit (random)) });
                }
                break;

            case Kind::randomPointLaden:
            {
                std::uniform_int_distribution<uint32_t> time (0, length == 0 ? 0 : length - 1);
                std::uniform_int_distribution<size_t> which (0, all.size() - 1);
                const auto count = std::uniform_int_distribution<int> (0, 200) (random);

                for (int i = 0; i < count; ++i)
                {
                    const auto& parameter = all[which (random)];
                    const auto roll = unit (random);
                    const auto plain = roll < 0.05 ? std::numeric_limits<double>::quiet_NaN()
                                     : roll < 0.1  ? parameter.plain (unit (random) * 3.0 - 1.0)
                                                   : parameter.plain (unit (random));
                    points.push_back ({ time (random), &parameter, plain });
                }

                std::stable_sort (points.begin(), points.end(), [] (const Point& a, const Point& b) { return a.time < b.time; });
                break;
            }
        }

        return points;
    }

    /** The call lengths each pattern is played with: the announced block, and a random one. */
    inline uint32_t lengthFor (Kind kind, int call, uint32_t announced, std::mt19937& random)
    {
        if (kind != Kind::randomPointLaden)
            return announced;

        return std::uniform_int_distribution<uint32_t> (1, announced) (random) + (call % 5 == 0 ? announced * 3 : 0);
    }
}
