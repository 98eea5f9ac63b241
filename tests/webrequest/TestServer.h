#pragma once
// Test helpers: a child process running test_server.py on 127.0.0.1, a command
// runner, and a poster standing in for the main-thread queue.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <sys/types.h>

namespace mv::test {

// Runs argv to its end (no shell); true on exit status 0.
bool RunCommand(const std::vector<std::string>& argv);

class PythonServer {
public:
    // Extra arguments go to the script (e.g. --cert FILE --key FILE).
    explicit PythonServer(std::vector<std::string> args = {});
    ~PythonServer();
    PythonServer(const PythonServer&) = delete;
    PythonServer& operator=(const PythonServer&) = delete;
    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    std::string Url(const std::string& path, const std::string& scheme = "http") const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// Collects posted closures; the test thread plays the main thread and pumps them.
class PostQueue {
public:
    PostQueue() = default;
    ~PostQueue();  // drops what was never pumped (it may hold the transfers that hold us)
    PostQueue(const PostQueue&) = delete;
    PostQueue& operator=(const PostQueue&) = delete;
    void Post(std::function<void()> fn);
    std::function<void(std::function<void()>)> Poster();
    size_t Pump();
    // Pumps until `done` holds; false if `limit` (a hang guard) passes first.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Pumps for a short while (to show nothing more arrives).
    void PumpFor(std::chrono::milliseconds d);

private:
    // Shared with the posters handed out, so a late post from the transfer thread
    // never reaches a destroyed queue.
    struct State {
        std::mutex mu;
        std::vector<std::function<void()>> items;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace mv::test
