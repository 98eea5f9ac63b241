/*
 * Gives tests temporary folders, file helpers, child processes and a port that refuses
 * connections. RunProcess and ChildProcess both start programs through Spawn and read them through
 * pipes: the first collects everything until the end, the second keeps a buffer that ReadLine and
 * Wait share. ServerProcess builds on ChildProcess and takes its port from the first line. Each
 * object releases its folder, child or descriptor in its destructor.
 */
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace mv::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    for (;;) {
        path_ = fs::temp_directory_path() /
                ("mv-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
                 std::to_string(rd() % 100000));
        std::error_code ec;
        // create_directory gives false for a folder that already exists, so a name clash tries
        // again with the next counter value instead of sharing the folder.
        if (fs::create_directory(path_, ec)) break;
    }
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void WriteFile(const fs::path& path, const std::string& content) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out << content;
}

// A file that cannot be opened gives an empty string, just like an empty file.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

namespace {

int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // The shell's convention: a child ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Starts argv with stdin from /dev/null and stdout/stderr on the given fds (-1:
// this process's own). The pipes are close-on-exec, so no other child holds them.
pid_t Spawn(const std::vector<std::string>& argv, int outFd, int errFd, const fs::path& cwd, std::string* why) {
    // These pointers borrow the strings of argv, which must stay unchanged until the spawn
    // returns. The closing null ends the list for exec.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The duplicates on 1 and 2 are not close-on-exec, so the child keeps them while the original
    // pipe ends close at exec.
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    if (errFd >= 0) posix_spawn_file_actions_adddup2(&fa, errFd, 2);
    // Changes the folder in the child only; this process stays where it is.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid = -1;
    // posix_spawnp returns the error number itself rather than setting errno, hence strerror(rc)
    // below.
    int rc = argv.empty() ? EINVAL : posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc == 0) return pid;
    if (why) *why = "cannot run " + (argv.empty() ? std::string("nothing") : argv[0]) + ": " + std::strerror(rc) + "\n";
    return -1;
}

void Pipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

}  // namespace

// Polls both pipes in one loop, because a child that fills one pipe while the parent waits on the
// other would stall. A program that cannot be started gives 127, with the reason in err.
ProcessResult RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const fs::path& cwd) {
    int outPipe[2], errPipe[2];
    Pipe(outPipe);
    Pipe(errPipe);
    ProcessResult r;
    pid_t pid = Spawn(argv, outPipe[1], errPipe[1], cwd, &r.err);
    // The parent must drop its write ends, or the reads would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        r.exitCode = 127;
        return r;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        // A time-out or an interrupted poll goes back to the deadline check.
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A closed write end may report POLLHUP without POLLIN; the read then gives 0 and ends
            // that stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other stream can go on alone.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    // Reaps the child, also after the kill above, so a timed-out run normally reports 137 along
    // with timedOut.
    waitpid(pid, &status, 0);
    r.exitCode = DecodeStatus(status);
    return r;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int outPipe[2];
    Pipe(outPipe);
    std::string why;
    pid_ = Spawn(argv, outPipe[1], -1, {}, &why);
    close(outPipe[1]);
    if (pid_ < 0) {
        // pid_ and outFd_ stay -1 after a failed start, which turns Stop, Kill, Wait and ReadLine
        // into calls that return at once.
        std::fputs(why.c_str(), stderr);
        close(outPipe[0]);
        return;
    }
    outFd_ = outPipe[0];
}

ChildProcess::~ChildProcess() { Stop(); }

void ChildProcess::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Up to 2000 checks with a 1 ms sleep give the two seconds of grace.
        for (int i = 0; i < 2000; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // Clearing the pid after reaping makes a second Stop, such as the destructor's,
                // harmless: the system may have given that number to another process.
                pid_ = -1;
                break;
            }
            usleep(1000);
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    if (outFd_ >= 0) {
        close(outFd_);
        outFd_ = -1;
    }
}

// Leaves the pipe open, so ReadLine can still fetch what the child wrote before it died.
void ChildProcess::Kill() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

// Alternates between checking for the exit and reading output for up to 20 ms. Also gives -1 when
// the child was already reaped or never started.
int ChildProcess::Wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return DecodeStatus(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        // Keep the pipe drained so a chatty child never blocks on a full pipe.
        pollfd p{outFd_, POLLIN, 0};
        if (outFd_ >= 0 && poll(&p, 1, 20) > 0) {
            char buf[4096];
            ssize_t n = read(outFd_, buf, sizeof buf);
            if (n > 0) {
                buffer_.append(buf, static_cast<size_t>(n));
            } else {
                close(outFd_);
                outFd_ = -1;
            }
        } else if (outFd_ < 0) {
            // Without a pipe to wait on, sleeps as long as the poll would, so the loop does not
            // spin.
            usleep(20000);
        }
    }
    return -1;
}

// Serves lines from the buffer before reading more: if one read brings "a\nb\n", this call gives
// "a" and the next gives "b" without touching the pipe. Text with no newline stays in the buffer,
// and an empty line looks the same as a time-out.
std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || outFd_ < 0) return {};
        pollfd p{outFd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[1024];
        ssize_t n = read(outFd_, buf, sizeof buf);
        if (n <= 0) return {};
        buffer_.append(buf, static_cast<size_t>(n));
    }
}

ServerProcess::ServerProcess(const std::vector<std::string>& argv) : child_(argv) {
    firstLine_ = child_.ReadLine();
    auto sep = firstLine_.find_last_of(": ");
    if (sep != std::string::npos) port_ = std::atoi(firstLine_.c_str() + sep + 1);
}

RefusingPort::RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port lets the system pick a free one; getsockname then reads back which it was,
    // in network byte order.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("cannot bind a port on 127.0.0.1");
    port_ = ntohs(a.sin_port);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
}

std::string MistvaleBinary() { return std::string(MV_BINARY_DIR) + "/src/mistvale"; }

std::string ToolBinary(const std::string& name) {
    // "mv-publish" becomes tools/publish/mv-publish; a name without the prefix is used for both
    // folder and file.
    std::string folder = name.rfind("mv-", 0) == 0 ? name.substr(3) : name;
    return std::string(MV_BINARY_DIR) + "/tools/" + folder + "/" + name;
}

void CopyTree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    // Merges into the target: files of the same name are replaced, and others already there
    // remain.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

fs::path SourceDir() { return fs::path(MV_SOURCE_DIR); }

}  // namespace mv::test
