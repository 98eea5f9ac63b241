/*
 * Closures from any thread queue up in a mutex-guarded list and run, in posting order, on
 * whichever thread pumps. The posters hold the list weakly, so a post made after the pump is gone
 * drops its closure.
 */
#include "support/MainThreadPump.h"

#include <thread>

namespace mv::test {

MainThreadPump::Poster MainThreadPump::Post() {
    std::weak_ptr<State> weak = state_;
    return [weak](std::function<void()> fn) {
        if (auto s = weak.lock()) {
            std::lock_guard lock(s->mu);
            s->items.push_back(std::move(fn));
        }
    };
}

size_t MainThreadPump::Pump() {
    std::vector<std::function<void()>> items;
    {
        std::lock_guard lock(state_->mu);
        // Taking the whole list lets closures run unlocked: one that posts again does not
        // deadlock, and its post waits for the next pump.
        items.swap(state_->items);
    }
    for (auto& fn : items) fn();
    return items.size();
}

bool MainThreadPump::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                               const std::function<void()>& step) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        Pump();
        if (step) step();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void MainThreadPump::PumpFor(std::chrono::milliseconds d) {
    auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Picks up what arrived during the last sleep.
    Pump();
}

}  // namespace mv::test
