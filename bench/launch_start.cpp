// A launch with nothing to update: the mistvale binary (LoadFromBundle) from process
// start to the game's start, the server's version equal to the installed one. Beside
// it, in the same run: the same game with LoadFromBundle false (no launcher at all),
// plus the two version requests the launch cannot do without (minimum and current
// version, from the same loopback server). Target: at most 2x.
#include <benchmark/benchmark.h>

#include <string>

#include "support/Ratio.h"
#include "support/PublishedGame.h"

#include "engine/io/WebRequest.h"
#include "launcher/FileUtility.h"

namespace {

namespace fs = std::filesystem;
using mv::test::ProcessResult;

struct Fixture {
    mv::bench::PublishedGame game;
    fs::path data, plainData;
    std::string error;

    Fixture() {
        data = game.root() / "data";
        plainData = game.root() / "plain-data";
        if (!game.Publish("1.0.0", game.PackBundles("one", 4, 64 * 1024), error)) return;
        game.Install();
        ProcessResult first = game.Run(data);  // extracts the built-in scripts
        if (first.out.find("GAME STARTED 1.0.0") == std::string::npos) {
            error = "the first launch did not start the game: " + first.out + first.err;
            return;
        }
        error.clear();
    }
};

Fixture& F() {
    static Fixture f;
    return f;
}

void BM_LaunchWithNothingToUpdate(benchmark::State& state) {
    auto& f = F();
    if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
    for (auto _ : state) {
        ProcessResult r = f.game.Run(f.data);
        if (r.out.find("当前已经是最高版本!") == std::string::npos || r.out.find("GAME STARTED 1.0.0") == std::string::npos) {
            state.SkipWithError(("the launch did not start the game: " + r.out + r.err).c_str());
            break;
        }
    }
}
BENCHMARK(BM_LaunchWithNothingToUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_NoLauncherPlusTwoVersionRequests(benchmark::State& state) {
    auto& f = F();
    if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
    const std::string base = f.game.UpdateURL();
    for (auto _ : state) {
        ProcessResult r = f.game.Run(f.plainData, {"--set", "LoadFromBundle=false"});
        auto stamp = std::to_string(mv::FileUtility::GetCurrentTimeStamp());
        auto hard = mv::WebRequest::GetSync(base + "hard_version.txt?t=" + stamp);
        auto current = mv::WebRequest::GetSync(base + "version.txt?t=" + stamp);
        if (r.out.find("GAME STARTED") == std::string::npos || !hard.ok() || !current.ok()) {
            state.SkipWithError(("the plain run or a version request failed: " + r.out + r.err + hard.error).c_str());
            break;
        }
    }
}
BENCHMARK(BM_NoLauncherPlusTwoVersionRequests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    using namespace mv::bench;
    return RunTakingTurns(
        argc, argv, 5,
        {{"BM_LaunchWithNothingToUpdate", "BM_NoLauncherPlusTwoVersionRequests", AtMost(2.0),
          "launch with nothing to update, process start to game start, against the game without the launcher "
          "plus the two version requests"}});
}
