// The launcher's file hot paths against the standard tools doing the same work in
// the same run: the MD5 of a 64 MiB file against `md5sum`, and unpacking an archive
// of 2000 small files against `unzip`, both in wall time with warm caches. The tools
// run as child processes, so their figure includes a process start (about a
// millisecond). Ratios are printed after the runs: our time / the tool's time.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "launcher/FileUtility.h"
#include "launcher/ZipUtility.h"

extern char** environ;

namespace {

std::map<std::string, double> g_seconds;  // real seconds per iteration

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
        std::string cmd = "cd '" + src + "' && zip -q -r '" + zip + "' lua";
        if (std::system(cmd.c_str()) != 0) std::abort();
    }
    ~Workspace() { mv::Files::RemoveAll(dir); }
};

Workspace& W() {
    static Workspace w;
    return w;
}

int Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
        if (Spawn({"md5sum", w.big}) != 0) state.SkipWithError("md5sum failed");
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
        if (Spawn({"unzip", "-q", "-o", w.zip, "-d", w.out}) != 0) state.SkipWithError("unzip tool failed");
    }
}
BENCHMARK(BM_Unzip_unzip)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (auto& r : runs)
            if (!r.error_occurred && r.iterations > 0) g_seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / 1e3;
        ConsoleReporter::ReportRuns(runs);
    }
};

double Get(const std::string& prefix) {
    for (auto& [n, s] : g_seconds)
        if (n.rfind(prefix, 0) == 0 && s > 0) return s;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    mv::Log::ClearSinks();  // "解压完成" per run would swamp the output
    W();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double mo = Get("BM_Md5_Ours"), mt = Get("BM_Md5_md5sum");
    double uo = Get("BM_Unzip_Ours"), ut = Get("BM_Unzip_unzip");
    if (mo > 0 && mt > 0) std::printf("MD5 of 64 MiB: %.3fx md5sum's time (target <= 1.2x)\n", mo / mt);
    if (uo > 0 && ut > 0) std::printf("UnZipFile of 2000 small files: %.3fx unzip's time (target <= 1.2x)\n", uo / ut);
    benchmark::Shutdown();
    return 0;
}
