#pragma once
// The one way benchmarks report: run every benchmark, then print each figure with
// its target and whether it was met, and end with a line saying plainly which
// targets were missed. A figure is either a ratio against a baseline measured in
// the same run, or an absolute figure (time per item, MB/s); a figure without a
// target is printed "for reference".
//
//   int main(int argc, char** argv) {
//       using namespace mv::bench;
//       return RunWithTargets(argc, argv, {
//           {"BM_FrameStep", "BM_PlainVirtualLoop", AtMost(2.0), "frame step per component"},
//           Absolute("BM_TaskStep", AtMost(50), "ns", "task step per waiting task")});
//   }
//
// What a benchmark measures is its time per item on its own clock (CPU time, the
// process's CPU time with MeasureProcessCPUTime, real time with UseRealTime): per
// item when it sets items processed, else per byte when it sets bytes processed,
// else per iteration. With repetitions the median stands for the benchmark.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace mv::bench {

struct Bound {
    double value = 0;
    bool atMost = true;  // at most (a time ratio, a time); false: at least (a speed ratio, MB/s)
    bool set = true;     // false: no target, the figure is for reference
};
inline Bound AtMost(double v) { return {v, true, true}; }
inline Bound AtLeast(double v) { return {v, false, true}; }
inline Bound NoTarget() { return {0, true, false}; }

struct Target {
    Target(std::string name, std::string baseline, Bound bound, std::string what, std::string unit = {})
        : name(std::move(name)), baseline(std::move(baseline)), bound(bound), what(std::move(what)), unit(std::move(unit)) {}

    std::string name;      // the benchmark measured: function name, "name/args" or full run name
    std::string baseline;  // the benchmark it is held against; empty for an absolute figure
    Bound bound;           // ratios: AtMost holds the time ratio, AtLeast the speed ratio
    std::string what;      // one line saying what the figure is
    std::string unit;      // absolute figures: "ns", "us", "ms", "s" per item, or "MB/s"
};
inline Target Absolute(std::string name, Bound bound, std::string unit, std::string what) {
    return {std::move(name), {}, bound, std::move(what), std::move(unit)};
}

// Keeps each finished run's seconds per item (see above) and bytes per second.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // Negative when the benchmark did not run (or failed).
    double SecondsPerItem(const std::string& name) const;
    double BytesPerSecond(const std::string& name) const;

private:
    struct Measured {
        std::string name;
        double secondsPerItem, bytesPerSecond;
    };
    const Measured* Find(const std::string& name) const;
    std::vector<Measured> runs_;
};

// Runs the benchmarks and prints the figures. Returns 0 (a missed target is
// reported, not an error: the figures are what matter).
int RunWithTargets(int argc, char** argv, const std::vector<Target>& targets);

// Prints one figure computed by the caller, for reference ("Snapshot of a
// 1280x720 frame: 12.3 ms").
void Report(const std::string& what, double value, const std::string& unit);

}  // namespace mv::bench
