/*
 * A queue of functions guarded by a mutex: other threads add work through Post or a Poster, and
 * the thread that calls a Pump method runs it in order.
 */
#include "PostQueue.h"

#include <thread>

namespace mv::test {

PostQueue::~PostQueue() {
    // Declared before the lock and so destroyed after it is released: destructors of captured
    // objects run without the mutex held.
    std::vector<std::function<void()>> left;
    std::lock_guard lock(state_->mu);
    left.swap(state_->items);
}

void PostQueue::Post(std::function<void()> fn) {
    std::lock_guard lock(state_->mu);
    state_->items.push_back(std::move(fn));
}

std::function<void(std::function<void()>)> PostQueue::Poster() {
    // Captures a copy of state_ instead of `this`, so the function never touches the PostQueue
    // object.
    return [state = state_](std::function<void()> fn) {
        std::lock_guard lock(state->mu);
        state->items.push_back(std::move(fn));
    };
}

size_t PostQueue::Pump() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(state_->mu);
        // Functions run outside the lock and may post again; such work waits for the next Pump.
        batch.swap(state_->items);
    }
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
    // Picks up what arrived during the last sleep.
    Pump();
}

}  // namespace mv::test
