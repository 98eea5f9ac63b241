// Start-up costs: booting the demo game in-process up to the scripts' first
// "Update", and a whole `mistvale run` of an empty game with --frames 1, beside
// the cost of starting and reaping a do-nothing process (/bin/true) in the same run.
// The figures, their targets and the run's ratio to /bin/true are printed at the end.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ShellTypes.h"
#include "core/EventManager.h"
#include "engine/core/Application.h"
#include "engine/scene/Resources.h"
#include "engine/scene/SceneManager.h"
#include "lua/LuaVm.h"
#include "support/Ratio.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDemo = fs::path(MV_SOURCE_DIR) / "examples/demo";

void BM_BootDemoToFirstUpdate(benchmark::State& state) {
    mv::RegisterShellTypes();
    fs::path data = fs::temp_directory_path() / "mv-bench-boot";
    for (auto _ : state) {
        state.PauseTiming();
        mv::Application::ResetForTests();
        mv::EventManager::instance()->lua_event_bridge.reset();
        mv::Application::SetPersistentDataPath(data.string());
        mv::Application::SetDataPath(kDemo.string());
        mv::SceneManager::SetSceneFolder(kDemo / "Scenes");
        mv::SceneManager::SetBuildList({"Boot"});
        mv::Resources::SetRoot(kDemo / "Resources");
        state.ResumeTiming();
        // The scene wakes the boot component (facade, managers, Lua machine); the first
        // frame starts the scripts and makes their first "Update" call.
        mv::SceneManager::LoadScene("Boot");
        mv::Application::Step();
    }
    mv::Application::ResetForTests();
    fs::remove_all(data);
}
BENCHMARK(BM_BootDemoToFirstUpdate)->Unit(benchmark::kMillisecond);

void BM_ProcessTrue(benchmark::State& state) {
    for (auto _ : state)
        if (mv::test::RunProcess({"/bin/true"}).exitCode != 0) state.SkipWithError("/bin/true failed");
}
BENCHMARK(BM_ProcessTrue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RunEmptyGameOneFrame(benchmark::State& state) {
    fs::path game = fs::temp_directory_path() / "mv-bench-empty-game";
    fs::create_directories(game / "Scenes");
    std::ofstream(game / "Scenes/Main.json") << R"({"objects": [{"name": "Empty"}]})";
    const std::vector<std::string> argv = {mv::test::MistvaleBinary(), "run", game.string(), "--data",
                                           (game / "data").string(), "--frames", "1"};
    for (auto _ : state)
        if (mv::test::RunProcess(argv).exitCode != 0) state.SkipWithError("mistvale run failed");
    fs::remove_all(game);
}
BENCHMARK(BM_RunEmptyGameOneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    using namespace mv::bench;
    return RunWithTargets(argc, argv, {
        Absolute("BM_BootDemoToFirstUpdate", AtMost(30), "ms", "boot of the demo to its first Update, in-process"),
        Absolute("BM_RunEmptyGameOneFrame", AtMost(50), "ms", "mistvale run of an empty game with --frames 1"),
        {"BM_RunEmptyGameOneFrame", "BM_ProcessTrue", NoTarget(), "the same run against starting /bin/true"},
    });
}
