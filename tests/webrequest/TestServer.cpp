/*
 * Starts child processes for the web request tests and runs, on the test thread, the closures
 * posted to it. Both spawning functions build a null-ended argument array with Argv and wait for
 * the child they started. PythonServer learns its port from the script's first output line, so its
 * constructor blocks until that line or the end of the pipe. PostQueue swaps its list out under
 * the lock and works on it afterwards.
 */
#include "TestServer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <thread>

extern char** environ;

namespace mv::test {

namespace {

// The pointers lead into the strings of args, which must stay alive and unchanged until the spawn
// call has returned.
std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> out;
    for (auto& a : args) out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

bool RunCommand(const std::vector<std::string>& argvIn) {
    auto args = argvIn;
    auto argv = Argv(args);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

PythonServer::PythonServer(std::vector<std::string> extra) {
    std::vector<std::string> args = {"python3", std::string(MV_SOURCE_DIR) + "/tests/webrequest/test_server.py"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto argv = Argv(args);
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    int rc = posix_spawnp(&pid_, "python3", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's copy of the write end must go, or fgets would wait forever when the child exits
    // without printing.
    close(fds[1]);
    if (rc != 0) {
        pid_ = -1;
        close(fds[0]);
        return;
    }
    FILE* f = fdopen(fds[0], "r");
    char line[64] = {};
    // Without a "PORT n" line port_ stays 0, and ok() is false.
    if (f && fgets(line, sizeof line, f)) std::sscanf(line, "PORT %d", &port_);
    if (f) fclose(f);
}

PythonServer::~PythonServer() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string PythonServer::Url(const std::string& path, const std::string& scheme) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
}

PostQueue::~PostQueue() {
    // Declared before the lock, so destroyed after it: the closures die with the mutex free, and a
    // destructor that posts again cannot deadlock.
    std::vector<std::function<void()>> left;
    std::lock_guard lock(state_->mu);
    left.swap(state_->items);
}

void PostQueue::Post(std::function<void()> fn) {
    std::lock_guard lock(state_->mu);
    state_->items.push_back(std::move(fn));
}

std::function<void(std::function<void()>)> PostQueue::Poster() {
    return [state = state_](std::function<void()> fn) {
        std::lock_guard lock(state->mu);
        state->items.push_back(std::move(fn));
    };
}

size_t PostQueue::Pump() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(state_->mu);
        batch.swap(state_->items);
    }
    // Runs without the lock, so a closure may post; what it posts waits for the next Pump.
    for (auto& fn : batch) fn();
    return batch.size();
}

bool PostQueue::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (Pump() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void PostQueue::PumpFor(std::chrono::milliseconds d) {
    auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Catches what arrived during the last sleep.
    Pump();
}

}  // namespace mv::test
