/*
 * Turns the library's run results into seconds per item and holds them against the targets.
 * RunWithTargets gives a RatioReporter to the library, which calls ReportRuns as benchmarks
 * finish; each run kept there goes into runs_ under several names. The target loop then looks its
 * figures up by name, so it has to come after RunSpecifiedBenchmarks has returned. A figure that
 * can't be found travels as -1 and ends as a "not measured" line, not as a ratio.
 */
#include "support/Ratio.h"

#include <cstdio>
#include <initializer_list>

namespace mv::bench {

namespace {

// A counter that is absent, zero or negative reads as 0, so callers need only one test, `> 0`, to
// know whether the benchmark set it.
double Counter(const benchmark::BenchmarkReporter::Run& r, const char* name) {
    auto it = r.counters.find(name);
    return it != r.counters.end() && it->second.value > 0 ? it->second.value : 0;
}

// "12.3", "0.012", "1389": three significant digits without an exponent.
std::string Number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, v >= 100 ? "%.0f" : v >= 10 ? "%.1f" : v >= 1 ? "%.2f" : "%.3g", v);
    return buf;
}

// A target as it was written: "2", "0.5", "1.3".
std::string Exact(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// How many of the unit fit in a second, to multiply seconds by: 2.5e-8 s times 1e9 is 25 ns. "s"
// falls through to 1, and so does an unknown unit; MB/s is handled before this is called.
double PerSecond(const std::string& unit) {
    if (unit == "ns") return 1e9;
    if (unit == "us") return 1e6;
    if (unit == "ms") return 1e3;
    return 1;
}

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
        // With repetitions the library also reports the mean, the deviation and so on, as runs of
        // their own; storing those would let one of them answer for the benchmark.
        if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
        // A single repetition is dropped because the median that follows stands for all of them.
        if (r.run_type == Run::RT_Iteration && r.repetitions > 1) continue;
        if (r.error_occurred || r.iterations == 0) continue;
        // The benchmark's own clock: real time when it asked for it, else CPU time
        // (the whole process's with MeasureProcessCPUTime). Rate counters use it too.
        const std::string& clock = r.run_name.time_type;
        // Searched for, not compared, because the type can be a combination such as
        // "process_time/real_time".
        bool real = clock.find("real_time") != std::string::npos || clock.find("manual_time") != std::string::npos;
        // The adjusted time is per iteration in the run's own unit, and the multiplier is that
        // unit's count per second: 12 ms / 1e3 = 0.012 s.
        double perIteration =
            (real ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime()) / benchmark::GetTimeUnitMultiplier(r.time_unit);
        double items = Counter(r, "items_per_second"), bytes = Counter(r, "bytes_per_second");
        // Rates are inverted into times: 2e9 bytes per second become 5e-10 s per byte. Both sides
        // of a ratio must therefore count the same thing, items or bytes.
        double perItem = items > 0 ? 1 / items : bytes > 0 ? 1 / bytes : perIteration;
        const benchmark::BenchmarkName& n = r.run_name;
        std::string full = n.str();
        if (r.run_type == Run::RT_Aggregate) full = full.substr(0, full.rfind('_'));
        const std::string withArgs = n.args.empty() ? n.function_name : n.function_name + "/" + n.args;
        for (const std::string& key : std::initializer_list<std::string>{full, n.function_name, withArgs})
            runs_.push_back({key, perItem, bytes});
    }
}

// Searches from the newest entry back, so when several runs share a name (one function with
// different arguments, looked up by function name alone) the last one reported wins.
const RatioReporter::Measured* RatioReporter::Find(const std::string& name) const {
    for (auto it = runs_.rbegin(); it != runs_.rend(); ++it)
        if (it->name == name) return &*it;
    return nullptr;
}

double RatioReporter::SecondsPerItem(const std::string& name) const {
    const Measured* m = Find(name);
    return m ? m->secondsPerItem : -1;
}

// Also -1 when the benchmark ran but never set the bytes it processed.
double RatioReporter::BytesPerSecond(const std::string& name) const {
    const Measured* m = Find(name);
    return m && m->bytesPerSecond > 0 ? m->bytesPerSecond : -1;
}

int RunWithTargets(int argc, char** argv, const std::vector<Target>& targets) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (!targets.empty()) std::printf("\nFigures and their targets (ratios are against baselines measured in this run):\n");
    int withTarget = 0;
    std::vector<std::string> missed, unmeasured;
    for (const Target& t : targets) {
        const bool ratio = !t.baseline.empty();
        // An absolute figure gets a baseline of 1, so that the check for missing measurements
        // below depends on `a` alone.
        double a = reporter.SecondsPerItem(t.name), b = ratio ? reporter.SecondsPerItem(t.baseline) : 1;
        if (!ratio && t.unit == "MB/s") a = reporter.BytesPerSecond(t.name);
        if (t.bound.set) ++withTarget;
        if (a <= 0 || b <= 0) {
            std::printf("  %s: not measured (%s did not run)\n", t.what.c_str(),
                        (ratio ? t.name + " or " + t.baseline : t.name).c_str());
            if (t.bound.set) unmeasured.push_back(t.what);
            continue;
        }
        std::string figure, bound;
        double value;
        // With a = 3 us and b = 2 us, AtMost(2) sees 1.5x the time and AtLeast(0.5) sees 0.67x the
        // speed; both are met.
        if (ratio) {
            // At most: our time over the baseline's; at least: our speed over its.
            value = t.bound.atMost ? a / b : b / a;
            figure = Number(value) + "x " + t.baseline + (t.bound.atMost ? "'s time" : "'s speed");
            bound = Exact(t.bound.value) + "x";
        } else {
            // A megabyte here is 1e6 bytes, not 2^20.
            value = t.unit == "MB/s" ? a / 1e6 : a * PerSecond(t.unit);
            figure = Number(value) + " " + t.unit;
            bound = Exact(t.bound.value) + " " + t.unit;
        }
        if (!t.bound.set) {
            std::printf("  %s: %s (for reference, no target)\n", t.what.c_str(), figure.c_str());
            continue;
        }
        // Judged on the unrounded value, with the bound itself counting as met: 2.004 against at
        // most 2 prints as 2.00x and is still missed.
        bool met = t.bound.atMost ? value <= t.bound.value : value >= t.bound.value;
        std::printf("  %s: %s (target at %s %s): %s\n", t.what.c_str(), figure.c_str(),
                    t.bound.atMost ? "most" : "least", bound.c_str(), met ? "met" : "MISSED");
        if (!met) missed.push_back(t.what);
    }
    // Reference figures don't count here; if no target has a bound, there is no summary at all.
    if (withTarget > 0) {
        if (missed.empty() && unmeasured.empty()) {
            std::printf("All targets met (%d of %d).\n", withTarget, withTarget);
        } else {
            for (const auto& m : missed) std::printf("TARGET MISSED: %s\n", m.c_str());
            for (const auto& m : unmeasured) std::printf("TARGET NOT MEASURED: %s\n", m.c_str());
        }
    }
    benchmark::Shutdown();
    return 0;
}

void Report(const std::string& what, double value, const std::string& unit) {
    std::printf("  %s: %s %s\n", what.c_str(), Number(value).c_str(), unit.c_str());
}

}  // namespace mv::bench
