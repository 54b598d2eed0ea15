#pragma once

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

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
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime()
                                                    * benchmark::GetTimeUnitMultiplier (benchmark::kNanosecond)
                                                    / benchmark::GetTimeUnitMultiplier (run.time_unit);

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
