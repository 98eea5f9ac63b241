// Hot-update downloads from a loopback server: 1000 files of 2 KB and one file of
// 100 MB, each with an MD5 check, through HotFixDownloader (three at a time, polled
// as the launcher polls it) against the curl tool fetching the same files three at a
// time (--parallel --parallel-max 3) followed by the same MD5 checks. Both run in
// the same process run against the same in-process server; the ratios (shell time
// / curl time) and their targets are printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>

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
#include "support/Ratio.h"
#include "support/TestSupport.h"

namespace {

constexpr int kSmallCount = 1000;
constexpr size_t kSmallBytes = 2048;
constexpr size_t kLargeBytes = 100u << 20;

// A small keep-alive static file server on 127.0.0.1 (a thread per connection,
// sendfile), fast enough that the clients, not the server, are measured.
class FileServer {
public:
    explicit FileServer(std::string root) : root_(std::move(root)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 128);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        accept_ = std::thread([this] { Accept(); });
    }
    ~FileServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        accept_.join();
        std::lock_guard lock(mu_);
        for (int c : clients_) ::shutdown(c, SHUT_RDWR);
        for (auto& t : threads_) t.join();
    }
    int port() const { return port_; }

private:
    void Accept() {
        while (!stop_) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::lock_guard lock(mu_);
            clients_.push_back(c);
            threads_.emplace_back([this, c] { Serve(c); });
        }
    }
    void Serve(int c) {
        std::string in;
        char buf[4096];
        for (;;) {
            size_t end;
            while ((end = in.find("\r\n\r\n")) == std::string::npos) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) return;
                in.append(buf, static_cast<size_t>(n));
            }
            std::string head = in.substr(0, end);
            in.erase(0, end + 4);
            size_t sp = head.find(' '), sp2 = head.find(' ', sp + 1);
            std::string path = head.substr(sp + 1, sp2 - sp - 1);
            path = path.substr(0, path.find('?'));
            int f = path.find("..") == std::string::npos ? ::open((root_ + path).c_str(), O_RDONLY | O_CLOEXEC) : -1;
            struct stat st {};
            if (f < 0 || fstat(f, &st) != 0) {
                std::string r = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
                ::send(c, r.data(), r.size(), MSG_NOSIGNAL);
                if (f >= 0) ::close(f);
                continue;
            }
            std::string r = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(st.st_size) + "\r\n\r\n";
            ::send(c, r.data(), r.size(), MSG_NOSIGNAL | MSG_MORE);
            off_t off = 0;
            while (off < st.st_size)
                if (::sendfile(c, f, &off, static_cast<size_t>(st.st_size - off)) <= 0) break;
            ::close(f);
        }
    }

    std::string root_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread accept_;
    std::mutex mu_;
    std::vector<int> clients_;
    std::vector<std::thread> threads_;
};

struct Item {
    std::string name, md5;
};

struct Fixture {
    std::string dir, served, out;
    std::vector<Item> small;
    Item large;
    std::unique_ptr<FileServer> server;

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
        server = std::make_unique<FileServer>(served);
    }
    ~Fixture() {
        server.reset();
        mv::Files::RemoveAll(dir);
    }
    std::string Url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(server->port()) + "/" + name; }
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
