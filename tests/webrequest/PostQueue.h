#pragma once
// A poster standing in for the main-thread queue.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace mv::test {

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
