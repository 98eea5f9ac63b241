#include "net/RepeatingTimer.h"

#include <exception>

#include "engine/core/Log.h"

namespace mv {

RepeatingTimer::~RepeatingTimer() { Stop(); }

void RepeatingTimer::Start(std::chrono::milliseconds period, std::function<void()> fn) {
    Stop();
    {
        std::lock_guard lock(_mu);
        _stop = false;
    }
    _thread = std::thread([this, period, fn = std::move(fn)] { Loop(period, fn); });
}

void RepeatingTimer::Stop() {
    {
        std::lock_guard lock(_mu);
        _stop = true;
    }
    _cv.notify_all();
    if (_thread.joinable()) _thread.join();
}

bool RepeatingTimer::Running() const {
    std::lock_guard lock(_mu);
    return _thread.joinable() && !_stop;
}

void RepeatingTimer::Loop(std::chrono::milliseconds period, std::function<void()> fn) {
    // Fixed rate: a slow call does not push every later one back.
    auto next = std::chrono::steady_clock::now() + period;
    for (;;) {
        {
            std::unique_lock lock(_mu);
            if (_cv.wait_until(lock, next, [this] { return _stop; })) return;
        }
        try {
            fn();
        } catch (const std::exception& e) {
            LogError(std::string("timer: ") + e.what());
        }
        next += period;
        auto now = std::chrono::steady_clock::now();
        if (next < now) next = now;  // after a stall, go on from now rather than firing a burst
    }
}

}  // namespace mv
