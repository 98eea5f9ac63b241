#include "support/GameServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace mv::test {

std::string GameServerProcess::BinaryPath() { return std::string(MV_BINARY_DIR) + "/tools/gameserver/mv-gameserver"; }

GameServerProcess::GameServerProcess(std::vector<std::string> args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    std::string bin = BinaryPath();
    std::vector<std::string> all{bin, "--port", "0"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    int rc = posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
        pid_ = -1;
        ::close(out[0]);
        return;
    }
    // Read the first line: "listening 127.0.0.1:PORT".
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (firstLine_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        firstLine_.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (auto nl = firstLine_.find('\n'); nl != std::string::npos) firstLine_.resize(nl);
    const std::string prefix = "listening 127.0.0.1:";
    if (firstLine_.rfind(prefix, 0) == 0) port_ = std::atoi(firstLine_.c_str() + prefix.size());
}

void GameServerProcess::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

GameServerProcess::~GameServerProcess() { Stop(); }

}  // namespace mv::test
