#pragma once
// The one way benchmarks report against their baselines: run every benchmark,
// then print each target's ratio (the benchmark's time per item over its
// baseline's, both measured in this run) with the target, and say plainly when
// a target is missed.
//
//   int main(int argc, char** argv) {
//       return mv::bench::RunWithTargets(argc, argv, {
//           {"BM_FrameStep", "BM_PlainVirtualLoop", mv::bench::AtMost(2.0), "frame step per component"}});
//   }
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace mv::bench {

struct Bound {
    double value = 0;
    bool atMost = true;  // lower is better (a time ratio); false: at least (a speed-up)
};
inline Bound AtMost(double v) { return {v, true}; }
inline Bound AtLeast(double v) { return {v, false}; }

struct Target {
    std::string name;      // the benchmark measured (function name, or full run name)
    std::string baseline;  // the benchmark it is held against
    Bound bound;
    std::string what;      // one line saying what the figure is
};

// Time per item of each finished run, by benchmark name: items_per_second when
// the benchmark sets items processed, else real time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // Seconds per item; negative when the benchmark did not run.
    double SecondsPerItem(const std::string& name) const;

private:
    std::vector<std::pair<std::string, double>> times_;
};

// Runs the benchmarks and prints the targets' figures. Returns 0 (a missed target
// is reported, not an error: the figures are what matter).
int RunWithTargets(int argc, char** argv, const std::vector<Target>& targets);

// Prints one figure that has no baseline ("Snapshot of a 1280x720 frame: 12.3 ms").
void Report(const std::string& what, double value, const std::string& unit);

}  // namespace mv::bench
