#include "support/Ratio.h"

#include <cstdio>

namespace mv::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
        // With repetitions the median stands for the benchmark; single runs for themselves.
        if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
        if (r.run_type == Run::RT_Iteration && r.repetitions > 1) continue;
        if (r.error_occurred || r.iterations == 0) continue;
        double perItem;
        auto it = r.counters.find("items_per_second");
        if (it != r.counters.end() && it->second.value > 0) {
            perItem = 1.0 / it->second.value;
        } else {
            perItem = r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
        std::string name = r.run_name.str();
        if (r.run_type == Run::RT_Aggregate) name = name.substr(0, name.rfind('_'));
        times_.emplace_back(name, perItem);
        times_.emplace_back(r.run_name.function_name, perItem);
    }
}

double RatioReporter::SecondsPerItem(const std::string& name) const {
    for (auto it = times_.rbegin(); it != times_.rend(); ++it)
        if (it->first == name) return it->second;
    return -1;
}

int RunWithTargets(int argc, char** argv, const std::vector<Target>& targets) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (!targets.empty()) std::printf("\nRatios against baselines measured in this run:\n");
    for (const Target& t : targets) {
        double a = reporter.SecondsPerItem(t.name), b = reporter.SecondsPerItem(t.baseline);
        if (a < 0 || b <= 0) {
            std::printf("  %s: not measured (%s or %s did not run)\n", t.what.c_str(), t.name.c_str(), t.baseline.c_str());
            continue;
        }
        double ratio = a / b;
        bool met = t.bound.atMost ? ratio <= t.bound.value : ratio >= t.bound.value;
        std::printf("  %s: %.2fx %s (target at %s %.2fx) %s\n", t.what.c_str(), ratio, t.baseline.c_str(),
                    t.bound.atMost ? "most" : "least", t.bound.value, met ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}

void Report(const std::string& what, double value, const std::string& unit) {
    std::printf("  %s: %.3f %s\n", what.c_str(), value, unit.c_str());
}

}  // namespace mv::bench
