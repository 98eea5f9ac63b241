// Input scripts on the command line: the demo's window clicked and scrolled by
// its script, a recorded run replayed, and a broken script stopping the run.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace mv::test {
namespace {

// The tests below run the demo straight from the source tree, each with its own temporary data
// folder.
std::string Demo() { return (SourceDir() / "examples/demo").string(); }

// Each expected line is the demo's answer to one stage of the script: window bound, list built,
// image tapped, button clicked, list dragged, wheel turned. A missing line therefore tells which
// stage failed.
TEST(InputScriptRun, TheDemoWindowIsClickedAndScrolledByItsScript) {
    TempDir data;
    ProcessResult r = RunProcess({MistvaleBinary(), "run", Demo(), "--data", data.str(), "--fixed-step", "--seconds", "60",
                                  "--input", (SourceDir() / "examples/demo/demo-input.jsonl").string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* line : {"[ui-demo] window bound: title", "[ui-demo] list built with 20 items",
                             "[ui-demo] image tapped: Icon", "[ui-demo] button clicked (1)", "[ui-demo] list drag began at",
                             "[ui-demo] list drag ended; scroll position", "[ui-demo] after the wheel: scroll position"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // The expected lines could all appear beside a script error, so errors are ruled out
    // separately.
    EXPECT_EQ(r.out.find("[error]"), std::string::npos) << r.out;
}

// Plays the demo's script while recording it, then plays the recording while recording again. If
// recording and replay lose nothing, the two recordings are equal byte for byte.
TEST(InputScriptRun, ARecordedRunReplaysTheSameEvents) {
    TempDir data;
    TempDir dir;
    std::string recorded = (dir.path() / "recorded.jsonl").string();
    std::string again = (dir.path() / "again.jsonl").string();
    // Both runs use the fixed step and 40 frames, so an event falls on the same frame in each.
    ProcessResult first = RunProcess({MistvaleBinary(), "run", Demo(), "--data", data.str(), "--fixed-step", "--frames", "40",
                                      "--input", (SourceDir() / "examples/demo/demo-input.jsonl").string(),
                                      "--record-input", recorded});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ProcessResult second = RunProcess({MistvaleBinary(), "run", Demo(), "--data", data.str(), "--fixed-step", "--frames",
                                       "40", "--input", recorded, "--record-input", again});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    std::string a = ReadFile(recorded), b = ReadFile(again);
    // Two empty files would also compare equal, so the first must hold something.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    // The click shows that the replayed events reached the window and were not just copied from
    // one file to the other.
    EXPECT_NE(second.out.find("[ui-demo] button clicked (1)"), std::string::npos) << second.out;
}

TEST(InputScriptRun, ABrokenLineStopsTheRunNamingFileLineAndWhatWasExpected) {
    TempDir data;
    TempDir dir;
    std::string path = (dir.path() / "bad.jsonl").string();
    WriteFile(path, "# fine\n{\"frame\": 1, \"event\": \"down\", \"x\": 1, \"y\": 2}\n{\"frame\": 2, \"event\": \"down\", \"x\": \"left\"}\n");
    ProcessResult r = RunProcess({MistvaleBinary(), "run", Demo(), "--data", data.str(), "--frames", "5", "--input", path});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(path + ":3: expected \"x\" to be a number"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The bad event belongs to frame 2, yet the game must not start at all: the script has to be
    // checked as a whole before the first frame.
    EXPECT_EQ(r.out.find("[demo] GameStart"), std::string::npos);  // nothing started
}

}  // namespace
}  // namespace mv::test
