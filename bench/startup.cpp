// Start-up costs: booting the demo game in-process up to the scripts' first
// "Update", and a whole `mistvale run` of an empty game with --frames 1, beside
// the cost of starting and reaping a do-nothing process (/bin/true) in the same run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/ShellTypes.h"
#include "core/EventManager.h"
#include "engine/core/Application.h"
#include "engine/scene/Resources.h"
#include "engine/scene/SceneManager.h"
#include "lua/LuaVm.h"

extern char** environ;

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

int Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_ProcessTrue(benchmark::State& state) {
    for (auto _ : state)
        if (Spawn({"/bin/true"}) != 0) state.SkipWithError("/bin/true failed");
}
BENCHMARK(BM_ProcessTrue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RunEmptyGameOneFrame(benchmark::State& state) {
    fs::path game = fs::temp_directory_path() / "mv-bench-empty-game";
    fs::create_directories(game / "Scenes");
    std::ofstream(game / "Scenes/Main.json") << R"({"objects": [{"name": "Empty"}]})";
    std::string bin = std::string(MV_BINARY_DIR) + "/src/mistvale";
    for (auto _ : state)
        if (Spawn({bin, "run", game.string(), "--data", (game / "data").string(), "--frames", "1"}) != 0)
            state.SkipWithError("mistvale run failed");
    fs::remove_all(game);
}
BENCHMARK(BM_RunEmptyGameOneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
