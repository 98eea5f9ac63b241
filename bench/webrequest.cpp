// Web request throughput on local bodies, each against a plain read of the same file
// measured in the same run: a file:// GET (blocking and through the transfer thread,
// results pumped as the main thread would) and a jar:file:// entry against libzip
// reading the same entry directly. The speed ratios and their targets are
// printed after the runs.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/Files.h"
#include "engine/io/WebRequest.h"
#include "support/Ratio.h"

namespace {

constexpr size_t kBytes = 16u << 20;

// A temporary folder with the same body twice: as a plain file and as an entry of a zip archive.
// The destructor removes the folder with everything in it.
struct Fixture {
    std::string dir, file, pkg;
    Fixture() {
        // mkdtemp writes the final name over the X's, so this must be a writable array, not a
        // pointer to a literal.
        char tmpl[] = "/tmp/mv-bench-web-XXXXXX";
        dir = mkdtemp(tmpl);
        file = dir + "/body.bin";
        pkg = dir + "/base.apk";
        std::string data(kBytes, '\0');
        // Varied bytes, because a body of zeros would deflate to almost nothing and leave the
        // archive benchmarks little to read.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
        mv::Files::WriteAtomic(file, data);
        int err = 0;
        zip_t* z = zip_open(pkg.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        // This only registers the source; libzip reads the file when the archive is closed, so
        // body.bin has to be written before and still be there at zip_close. The length -1 means
        // up to the end of the file.
        zip_file_add(z, "assets/body.bin", zip_source_file(z, file.c_str(), 0, -1), 0);
        zip_close(z);
    }
    ~Fixture() { mv::Files::RemoveAll(dir); }
};
// Built by the first call and shared from then on, so a benchmark and its baseline read the very
// same files; it is destroyed when the program exits.
Fixture& F() {
    static Fixture f;
    return f;
}

void BM_ReadAll(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(mv::Files::ReadAll(F().file));
    // Only bytes are set, so the reporter compares these benchmarks by time per byte.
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
    // Replaces the request's way of handing over its results: they are queued here and run by the
    // loop below. The lock is needed because the transfer thread may post while that loop takes
    // from the queue.
    o.post = [&](std::function<void()> fn) {
        std::lock_guard lock(mu);
        queue.push_back(std::move(fn));
    };
    for (auto _ : state) {
        mv::WebRequest r("file://" + F().file, o);
        bool done = false;
        // Set before Send, so the completion can't come before there is a callback to receive it.
        r.OnComplete([&](mv::WebRequest&) { done = true; });
        r.Send();
        while (!done) {
            std::vector<std::function<void()>> batch;
            {
                std::lock_guard lock(mu);
                // Takes the whole queue in one short lock and runs it unlocked. Running the
                // functions under the lock would deadlock as soon as one of them posted again,
                // since the mutex isn't recursive.
                batch.swap(queue);
            }
            for (auto& fn : batch) fn();
            // Nothing had arrived, so the core is offered to other threads, the transfer thread
            // among them, before looking again.
            if (batch.empty()) std::this_thread::yield();
        }
        benchmark::DoNotOptimize(r.Text().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_FileGetAsync)->Unit(benchmark::kMillisecond);

// Opens and closes the archive in every iteration, so finding the entry counts towards the time as
// well as unpacking it.
void BM_ZipReadDirect(benchmark::State& state) {
    for (auto _ : state) {
        zip_t* z = zip_open(F().pkg.c_str(), ZIP_RDONLY, nullptr);
        zip_file_t* e = zip_fopen(z, "assets/body.bin", 0);
        zip_stat_t st;
        zip_stat(z, "assets/body.bin", 0, &st);
        std::string out;
        // st.size is the unpacked size, so the appends below don't have to grow the string.
        out.reserve(st.size);
        // Chunks of 64 KiB: at least 256 reads for the 16 MiB entry.
        char buf[65536];
        zip_int64_t n;
        while ((n = zip_fread(e, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        zip_fclose(e);
        // Closes the archive without writing anything back, which suits one that was only read;
        // the entry is closed before it.
        zip_discard(z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_ZipReadDirect)->Unit(benchmark::kMillisecond);

void BM_JarGetSync(benchmark::State& state) {
    // The part before "!/" is the archive's path, the part after it the entry's name inside.
    for (auto _ : state) benchmark::DoNotOptimize(mv::WebRequest::GetSync("jar:file://" + F().pkg + "!/assets/body.bin"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_JarGetSync)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    using namespace mv::bench;
    // Speed ratios: at least 0.5 allows twice the baseline's time per byte, at least 0.8 allows
    // 1.25 times.
    return RunWithTargets(argc, argv, {
        {"BM_FileGetSync", "BM_ReadAll", AtLeast(0.5), "file:// GET of 16 MiB, blocking"},
        {"BM_FileGetAsync", "BM_ReadAll", AtLeast(0.5), "file:// GET of 16 MiB on the transfer thread"},
        {"BM_JarGetSync", "BM_ZipReadDirect", AtLeast(0.8), "jar:file:// GET of a 16 MiB entry"},
    });
}
