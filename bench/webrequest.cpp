// Web request throughput on local bodies, each against a plain read of the same file
// measured in the same run: a file:// GET (blocking and through the transfer thread,
// results pumped as the main thread would) and a jar:file:// entry against libzip
// reading the same entry directly. Ratios are printed after the runs.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/Files.h"
#include "engine/io/WebRequest.h"

namespace {

constexpr size_t kBytes = 16u << 20;
std::map<std::string, double> g_rate;

struct Fixture {
    std::string dir, file, pkg;
    Fixture() {
        char tmpl[] = "/tmp/mv-bench-web-XXXXXX";
        dir = mkdtemp(tmpl);
        file = dir + "/body.bin";
        pkg = dir + "/base.apk";
        std::string data(kBytes, '\0');
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
        mv::Files::WriteAtomic(file, data);
        int err = 0;
        zip_t* z = zip_open(pkg.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        zip_file_add(z, "assets/body.bin", zip_source_file(z, file.c_str(), 0, -1), 0);
        zip_close(z);
    }
    ~Fixture() { mv::Files::RemoveAll(dir); }
};
Fixture& F() {
    static Fixture f;
    return f;
}

void BM_ReadAll(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(mv::Files::ReadAll(F().file));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_ReadAll)->Unit(benchmark::kMillisecond);

void BM_FileGetSync(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(mv::WebRequest::GetSync("file://" + F().file));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_FileGetSync)->Unit(benchmark::kMillisecond);

void BM_FileGetAsync(benchmark::State& state) {
    std::mutex mu;
    std::vector<std::function<void()>> queue;
    mv::WebRequest::Options o;
    o.post = [&](std::function<void()> fn) {
        std::lock_guard lock(mu);
        queue.push_back(std::move(fn));
    };
    for (auto _ : state) {
        mv::WebRequest r("file://" + F().file, o);
        bool done = false;
        r.OnComplete([&](mv::WebRequest&) { done = true; });
        r.Send();
        while (!done) {
            std::vector<std::function<void()>> batch;
            {
                std::lock_guard lock(mu);
                batch.swap(queue);
            }
            for (auto& fn : batch) fn();
            if (batch.empty()) std::this_thread::yield();
        }
        benchmark::DoNotOptimize(r.Text().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_FileGetAsync)->Unit(benchmark::kMillisecond);

void BM_ZipReadDirect(benchmark::State& state) {
    for (auto _ : state) {
        zip_t* z = zip_open(F().pkg.c_str(), ZIP_RDONLY, nullptr);
        zip_file_t* e = zip_fopen(z, "assets/body.bin", 0);
        zip_stat_t st;
        zip_stat(z, "assets/body.bin", 0, &st);
        std::string out;
        out.reserve(st.size);
        char buf[65536];
        zip_int64_t n;
        while ((n = zip_fread(e, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        zip_fclose(e);
        zip_discard(z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_ZipReadDirect)->Unit(benchmark::kMillisecond);

void BM_JarGetSync(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(mv::WebRequest::GetSync("jar:file://" + F().pkg + "!/assets/body.bin"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_JarGetSync)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (auto& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) g_rate[r.benchmark_name()] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto get = [](const char* n) { return g_rate.count(n) ? g_rate[n] : 0.0; };
    double base = get("BM_ReadAll/min_time:0.000"), zip = get("BM_ZipReadDirect");
    if (base == 0) base = get("BM_ReadAll");
    auto ratio = [&](const char* name, double against, const char* what) {
        double r = get(name);
        if (r > 0 && against > 0) std::printf("%s: %.0f MB/s, %.2fx %s\n", name, r / 1e6, r / against, what);
    };
    ratio("BM_FileGetSync", base, "Files::ReadAll");
    ratio("BM_FileGetAsync", base, "Files::ReadAll");
    ratio("BM_JarGetSync", zip, "direct libzip read");
    benchmark::Shutdown();
    return 0;
}
