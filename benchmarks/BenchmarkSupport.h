#pragma once

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>

/** Prints the usual table and keeps each run's real time (ns per iteration) by name, so
    that the summary can set the figures side by side.
*/
class CollectingReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        // With --benchmark_repetitions, the fastest repetition stands for the figure: on a
        // shared machine other work only ever makes a run slower.
        for (const auto& run : runs)
        {
            if (run.run_type != Run::RT_Iteration)
                continue;

            const auto ns = run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier (benchmark::kNanosecond)
                                                      / benchmark::GetTimeUnitMultiplier (run.time_unit);
            const auto [it, inserted] = nanoseconds.emplace (run.benchmark_name(), ns);

            if (! inserted)
                it->second = std::min (it->second, ns);
        }

        ConsoleReporter::ReportRuns (runs);
    }

    double get (const std::string& name) const
    {
        const auto it = nanoseconds.find (name);
        return it != nanoseconds.end() ? it->second : 0.0;
    }

private:
    std::map<std::string, double> nanoseconds;
};
