/*
 * Keeps posted callbacks in a mutex-guarded list, which a drain takes over whole and runs with the
 * lock released.
 */
#include "engine/core/MainThreadQueue.h"

#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/Log.h"

namespace mv {

namespace {
struct Queue {
    std::mutex mu;
    std::vector<std::function<void()>> items;
};
Queue& Q() {
    static Queue q;
    return q;
}
}  // namespace

void MainThreadQueue::Post(std::function<void()> fn) {
    // Calling an empty function would throw in Drain.
    if (!fn) return;
    auto& q = Q();
    std::lock_guard lock(q.mu);
    q.items.push_back(std::move(fn));
}

size_t MainThreadQueue::Drain() {
    std::vector<std::function<void()>> batch;
    {
        auto& q = Q();
        std::lock_guard lock(q.mu);
        // Callbacks run outside this scope because they may call Post, which takes the same
        // non-recursive mutex.
        batch.swap(q.items);
    }
    for (auto& fn : batch) {
        // A callback that throws is logged and still counted; the rest of the batch runs.
        try {
            fn();
        } catch (const std::exception& e) {
            LogError(std::string("Exception in main-thread work: ") + e.what());
        } catch (...) {
            LogError("Exception in main-thread work");
        }
    }
    return batch.size();
}

size_t MainThreadQueue::Pending() {
    auto& q = Q();
    std::lock_guard lock(q.mu);
    return q.items.size();
}

void MainThreadQueue::Clear() {
    std::vector<std::function<void()>> dropped;
    {
        auto& q = Q();
        std::lock_guard lock(q.mu);
        // The callbacks are destroyed after the lock is released, so destructors of captured state
        // may post.
        dropped.swap(q.items);
    }
}

}  // namespace mv
