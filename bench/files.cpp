// The launcher's file hot paths against the standard tools doing the same work in
// the same run: the MD5 of a 64 MiB file against `md5sum`, and unpacking an archive
// of 2000 small files against `unzip`, both in wall time with warm caches. The tools
// run as child processes, so their figure includes a process start (about a
// millisecond). The ratios (our time / the tool's time) and their targets are
// printed after the runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "launcher/FileUtility.h"
#include "launcher/ZipUtility.h"
#include "support/Ratio.h"
#include "support/TestSupport.h"

namespace {

struct Workspace {
    std::string dir, big, zip, out;
    Workspace() {
        char tmpl[] = "/tmp/mv-bench-files-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        big = dir + "/big.bin";
        zip = dir + "/pack.zip";
        out = dir + "/out/";
        std::string data(64u << 20, '\0');
        std::mt19937_64 rng(11);
        for (size_t i = 0; i + 8 <= data.size(); i += 8) {
            uint64_t v = rng();
            std::memcpy(&data[i], &v, 8);
        }
        if (!mv::Files::WriteAtomic(big, data)) std::abort();
        // 2000 small Lua-like files in 40 folders, packed by the zip tool.
        std::string src = dir + "/src";
        for (int i = 0; i < 2000; ++i) {
            std::string folder = src + "/lua/m" + std::to_string(i % 40);
            mv::Files::CreateDirectories(folder);
            std::string body;
            for (int k = 0; k < 20 + i % 60; ++k) body += "local v" + std::to_string(k) + " = " + std::to_string(rng() % 100000) + "\n";
            mv::Files::WriteAtomic(folder + "/f" + std::to_string(i) + ".lua", body);
        }
        if (mv::test::RunProcess({"zip", "-q", "-r", zip, "lua"}, std::chrono::minutes(2), src).exitCode != 0) std::abort();
    }
    ~Workspace() { mv::Files::RemoveAll(dir); }
};

Workspace& W() {
    static Workspace w;
    return w;
}

// The tool's exit status, its output dropped.
int Tool(const std::vector<std::string>& argv) { return mv::test::RunProcess(argv).exitCode; }

void BM_Md5_Ours(benchmark::State& state) {
    const auto& w = W();
    for (auto _ : state) {
        std::string d = mv::FileUtility::BuildFileMd5(w.big);
        if (d.size() != 32) state.SkipWithError("digest failed");
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (64 << 20));
}
BENCHMARK(BM_Md5_Ours)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Md5_md5sum(benchmark::State& state) {
    const auto& w = W();
    for (auto _ : state)
        if (Tool({"md5sum", w.big}) != 0) state.SkipWithError("md5sum failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (64 << 20));
}
BENCHMARK(BM_Md5_md5sum)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Unzip_Ours(benchmark::State& state) {
    const auto& w = W();
    for (auto _ : state) {
        state.PauseTiming();
        mv::Files::RemoveAll(w.out);
        state.ResumeTiming();
        if (!mv::ZipUtility::UnZipFile(w.zip, w.out, "")) state.SkipWithError("unzip failed");
    }
}
BENCHMARK(BM_Unzip_Ours)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Unzip_unzip(benchmark::State& state) {
    const auto& w = W();
    for (auto _ : state) {
        state.PauseTiming();
        mv::Files::RemoveAll(w.out);
        state.ResumeTiming();
        if (Tool({"unzip", "-q", "-o", w.zip, "-d", w.out}) != 0) state.SkipWithError("unzip tool failed");
    }
}
BENCHMARK(BM_Unzip_unzip)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    using namespace mv::bench;
    mv::Log::ClearSinks();  // "解压完成" per run would swamp the output
    W();
    return RunWithTargets(argc, argv, {
        {"BM_Md5_Ours", "BM_Md5_md5sum", AtMost(1.2), "BuildFileMd5 of 64 MiB"},
        {"BM_Unzip_Ours", "BM_Unzip_unzip", AtMost(1.2), "UnZipFile of 2000 small files"},
    });
}
