// Hot-update downloads from a loopback server: 1000 files of 2 KB and one file of
// 100 MB, each with an MD5 check, through HotFixDownloader (three at a time, polled
// as the launcher polls it) against the curl tool fetching the same files three at a
// time (--parallel --parallel-max 3) followed by the same MD5 checks. Both run in
// the same process run against the same in-process server; ratios are printed at
// the end (shell time / curl time, lower is better).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/FileServer.h"

#include "engine/io/Files.h"
#include "engine/io/Md5.h"
#include "launcher/HotFixDownloader.h"

extern char** environ;

namespace {

constexpr int kSmallCount = 1000;
constexpr size_t kSmallBytes = 2048;
constexpr size_t kLargeBytes = 100u << 20;

std::map<std::string, double> g_seconds;

struct Item {
    std::string name, md5;
};

struct Fixture {
    std::string dir, served, out;
    std::vector<Item> small;
    Item large;
    std::unique_ptr<mv::bench::FileServer> server;

    Fixture() {
        char tmpl[] = "/tmp/mv-bench-download-XXXXXX";
        dir = mkdtemp(tmpl);
        served = dir + "/served";
        out = dir + "/out";
        mv::Files::CreateDirectories(served + "/small");
        uint32_t x = 12345;
        auto fill = [&](size_t n) {
            std::string s(n, '\0');
            for (auto& c : s) {
                x = x * 1103515245u + 12345u;
                c = static_cast<char>(x >> 24);
            }
            return s;
        };
        for (int i = 0; i < kSmallCount; ++i) {
            std::string name = "small/f" + std::to_string(i) + ".bin";
            std::string data = fill(kSmallBytes);
            mv::Files::WriteAtomic(served + "/" + name, data);
            small.push_back({name, mv::Md5::OfString(data)});
        }
        std::string big = fill(kLargeBytes);
        mv::Files::WriteAtomic(served + "/large.bin", big);
        large = {"large.bin", mv::Md5::OfString(big)};
        server = std::make_unique<mv::bench::FileServer>(served);
    }
    ~Fixture() {
        server.reset();
        mv::Files::RemoveAll(dir);
    }
    std::string Url(const std::string& name) const { return server->Url("/" + name); }
};

Fixture& F() {
    static Fixture f;
    return f;
}

bool Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// curl with a config file naming every URL and its output, then the digests.
void CurlFetch(benchmark::State& state, const std::vector<Item>& items) {
    auto& f = F();
    std::string cfg = f.dir + "/curl.cfg", text;
    for (const auto& it : items) text += "url = \"" + f.Url(it.name) + "\"\noutput = \"" + f.out + "/" + it.name + "\"\n";
    mv::Files::WriteAtomic(cfg, text);
    for (auto _ : state) {
        state.PauseTiming();
        mv::Files::RemoveAll(f.out);
        state.ResumeTiming();
        if (!Run({"curl", "-s", "-S", "--no-progress-meter", "--fail", "--create-dirs", "--parallel", "--parallel-max", "3", "-K", cfg}))
            state.SkipWithError("curl failed");
        for (const auto& it : items)
            if (mv::Md5::OfFile(f.out + "/" + it.name).value_or("") != it.md5) state.SkipWithError("digest mismatch");
    }
}

void ShellFetch(benchmark::State& state, const std::vector<Item>& items) {
    auto& f = F();
    std::mutex mu;
    std::vector<std::function<void()>> queue;
    mv::WebRequest::Options o;
    o.post = [&](std::function<void()> fn) {
        std::lock_guard lock(mu);
        queue.push_back(std::move(fn));
    };
    for (auto _ : state) {
        state.PauseTiming();
        mv::Files::RemoveAll(f.out);
        mv::HotFixDownloader dl;
        for (const auto& it : items)
            dl.AddTask(std::make_unique<mv::ThreadHTTP>(it.name, f.out, f.Url(it.name), 1.0f, it.md5, o));
        dl.Execute();
        state.ResumeTiming();
        // The launcher's frame: drain the main-thread queue, then poll.
        int64_t frame = 1;
        for (;;) {
            std::vector<std::function<void()>> batch;
            {
                std::lock_guard lock(mu);
                batch.swap(queue);
            }
            for (auto& fn : batch) fn();
            if (dl.Check(0.0f, frame++)) break;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        if (dl.Progress() != static_cast<float>(items.size())) state.SkipWithError("not all finished");
    }
}

void BM_SmallFiles_Curl(benchmark::State& s) { CurlFetch(s, F().small); }
void BM_SmallFiles_Shell(benchmark::State& s) { ShellFetch(s, F().small); }
void BM_LargeFile_Curl(benchmark::State& s) { CurlFetch(s, {F().large}); }
void BM_LargeFile_Shell(benchmark::State& s) { ShellFetch(s, {F().large}); }
BENCHMARK(BM_SmallFiles_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SmallFiles_Shell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LargeFile_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LargeFile_Shell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (auto& r : runs)
            if (!r.error_occurred) g_seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / 1e3;
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    F();  // the files and the server, outside every measurement
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto find = [](const std::string& prefix) {
        for (auto& [k, v] : g_seconds)
            if (k.rfind(prefix, 0) == 0) return v;
        return 0.0;
    };
    auto ratio = [&](const char* what, const char* shell, const char* curl, double target) {
        double s = find(shell), c = find(curl);
        if (s > 0 && c > 0)
            std::printf("%s: shell %.3f s, curl %.3f s, ratio %.2fx (target <= %.1fx)\n", what, s, c, s / c, target);
    };
    ratio("1000 files of 2 KB", "BM_SmallFiles_Shell", "BM_SmallFiles_Curl", 1.5);
    ratio("1 file of 100 MB", "BM_LargeFile_Shell", "BM_LargeFile_Curl", 2.0);
    benchmark::Shutdown();
    return 0;
}
