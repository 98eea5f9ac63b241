// Hot-update downloads from a loopback server: 1000 files of 2 KB and one file of
// 100 MB, each with an MD5 check, through HotFixDownloader (three at a time, polled
// as the launcher polls it) against the curl tool fetching the same files three at a
// time (--parallel --parallel-max 3) followed by the same MD5 checks. Both run in
// the same process run against the same in-process server; the ratios (shell time
// / curl time) and their targets are printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/Files.h"
#include "engine/io/Md5.h"
#include "launcher/HotFixDownloader.h"
#include "support/FileServer.h"
#include "support/Ratio.h"
#include "support/TestSupport.h"

namespace {

constexpr int kSmallCount = 1000;
constexpr size_t kSmallBytes = 2048;
constexpr size_t kLargeBytes = 100u << 20;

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
        auto curl = mv::test::RunProcess({"curl", "-s", "-S", "--no-progress-meter", "--fail", "--create-dirs",
                                          "--parallel", "--parallel-max", "3", "-K", cfg});
        if (curl.exitCode != 0) state.SkipWithError(("curl failed: " + curl.err).c_str());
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

}  // namespace

int main(int argc, char** argv) {
    using namespace mv::bench;
    F();  // the files and the server, outside every measurement
    return RunWithTargets(argc, argv, {
        {"BM_SmallFiles_Shell", "BM_SmallFiles_Curl", AtMost(1.5), "1000 files of 2 KB"},
        {"BM_LargeFile_Shell", "BM_LargeFile_Curl", AtMost(2.0), "one file of 100 MB"},
    });
}
