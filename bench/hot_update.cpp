// A hot update of 1000 Lua files and 50 bundles (20 MB in all) through the real launch:
// the mistvale binary (LoadFromBundle) brings an installed 1.0.0 up to a published 1.1.0
// in which every script and every bundle changed, from process start to the game's
// start. Beside it, in the same run and from the same loopback server, the baseline:
// curl fetching the same files three at a time (--parallel --parallel-max 3, one
// keep-alive connection each) and md5sum checking every one of them. curl writes them
// where the update does, over the installed 1.0.0 scripts, as an update must; the same
// fetch into an empty folder is shown for reference.
// Target: the update at most 1.3x the baseline.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "support/Ratio.h"
#include "support/PublishedGame.h"

#include "engine/io/Files.h"

namespace {

namespace fs = std::filesystem;
using mv::test::ProcessResult;
using mv::test::RunProcess;

constexpr int kScripts = 1000;
constexpr size_t kScriptBytes = 1024;
constexpr int kBundles = 50;
constexpr size_t kBundleBytes = 390 * 1024;  // with the scripts about 20 MB

// "key|md5" lines of a Lua list, by key.
std::map<std::string, std::string> LuaList(const fs::path& file) {
    std::map<std::string, std::string> out;
    std::istringstream in(mv::Files::ReadAll(file.string()).value_or(""));
    for (std::string line; std::getline(in, line);)
        if (auto bar = line.find('|'); bar != std::string::npos) out[line.substr(0, bar)] = line.substr(bar + 1);
    return out;
}

struct Fixture {
    mv::bench::PublishedGame game;
    fs::path installed, data, fetched, curlConfig, digests;
    std::string error;
    size_t files = 0;
    uintmax_t bytes = 0;

    Fixture() {
        installed = game.root() / "installed";
        data = game.root() / "data";
        fetched = game.root() / "fetched";
        curlConfig = game.root() / "curl.cfg";
        digests = game.root() / "fetched.md5";
        game.WriteScripts("old", kScripts, kScriptBytes);
        if (!game.Publish("1.0.0", game.PackBundles("old", kBundles, kBundleBytes), error)) return;
        game.Install();
        // The first start extracts the built-in scripts: that is the installed 1.0.0.
        ProcessResult first = game.Run(installed);
        if (first.out.find("GAME STARTED 1.0.0") == std::string::npos) {
            error = "the installed 1.0.0 did not start: " + first.out + first.err;
            return;
        }
        game.WriteScripts("new", kScripts, kScriptBytes);
        if (!game.Publish("1.1.0", game.PackBundles("new", kBundles, kBundleBytes), error)) return;
        error.clear();
        WriteBaselineLists();
    }

    // What the update downloads: every bundle and the two manifest files, and the Lua
    // files (64-bit folder) whose digest changed.
    void WriteBaselineLists() {
        const fs::path server = game.out() / "server";
        const std::string url = game.UpdateURL() + "1_1_0";
        std::string config, sums;
        auto add = [&](const std::string& rel, const std::string& md5) {
            config += "url = \"" + url + rel + "\"\noutput = \"" + (fetched.string() + rel) + "\"\n";
            if (!md5.empty()) sums += md5 + "  " + fetched.string() + rel + "\n";
            bytes += fs::file_size(server / "1_1_0" / rel.substr(1));
            ++files;
        };
        std::istringstream bundles(mv::Files::ReadAll((server / "1_1_0/BundleCRC.txt").string()).value_or(""));
        for (std::string line; std::getline(bundles, line);) {
            auto bar = line.find('|');
            if (bar != std::string::npos) add("/AssetBundles/" + line.substr(0, bar), line.substr(line.rfind('|') + 1));
        }
        add("/AssetBundles/AssetBundles", "");
        add("/AssetBundles/AssetBundles.manifest", "");
        auto before = LuaList(server / "1_0_0/lua64/files.txt");
        for (const auto& [key, md5] : LuaList(server / "1_1_0/lua64/files.txt"))
            if (before[key] != md5) add("/lua64" + key, md5);
        mv::Files::WriteAtomic(curlConfig.string(), config);
        mv::Files::WriteAtomic(digests.string(), sums);
    }
};

Fixture& F() {
    static Fixture f;
    return f;
}

void BM_HotUpdateThroughTheLaunch(benchmark::State& state) {
    auto& f = F();
    if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(f.data);
        mv::test::CopyTree(f.installed, f.data);
        state.ResumeTiming();
        ProcessResult r = f.game.Run(f.data);
        if (r.out.find("GAME STARTED 1.1.0") == std::string::npos) {
            state.SkipWithError(("the update did not reach the game: " + r.out.substr(0, 2000) + r.err).c_str());
            break;
        }
    }
    state.counters["files"] = static_cast<double>(f.files);
    state.counters["MB"] = static_cast<double>(f.bytes) / 1e6;
}
BENCHMARK(BM_HotUpdateThroughTheLaunch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void CurlAndMd5sum(benchmark::State& state, bool overInstalled) {
    auto& f = F();
    if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(f.fetched);
        if (overInstalled) mv::test::CopyTree(f.installed / "scriptroot/lua64", f.fetched / "lua64");
        state.ResumeTiming();
        ProcessResult c = RunProcess({"curl", "-s", "-S", "--fail", "--create-dirs", "--parallel", "--parallel-max", "3",
                                      "-K", f.curlConfig.string()});
        ProcessResult m = RunProcess({"md5sum", "--quiet", "-c", f.digests.string()});
        if (c.exitCode != 0 || m.exitCode != 0) {
            state.SkipWithError(("curl (exit " + std::to_string(c.exitCode) + ") or md5sum (exit " +
                                 std::to_string(m.exitCode) + ") failed: " + c.err + m.out.substr(0, 2000) + m.err)
                                    .c_str());
            break;
        }
    }
    state.counters["files"] = static_cast<double>(f.files);
    state.counters["MB"] = static_cast<double>(f.bytes) / 1e6;
}
void BM_CurlParallel3AndMd5sum(benchmark::State& state) { CurlAndMd5sum(state, true); }
BENCHMARK(BM_CurlParallel3AndMd5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
void BM_CurlParallel3AndMd5sumIntoAnEmptyFolder(benchmark::State& state) { CurlAndMd5sum(state, false); }
BENCHMARK(BM_CurlParallel3AndMd5sumIntoAnEmptyFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    using namespace mv::bench;
    return RunTakingTurns(
        argc, argv, 5,
        {{"BM_HotUpdateThroughTheLaunch", "BM_CurlParallel3AndMd5sum", AtMost(1.3),
          "hot update of 1000 scripts and 50 bundles (20 MB), process start to game start, against curl "
          "--parallel-max 3 plus md5sum of the same files"},
         {"BM_HotUpdateThroughTheLaunch", "BM_CurlParallel3AndMd5sumIntoAnEmptyFolder", NoTarget(),
          "the same against curl and md5sum writing into an empty folder"}});
}
