#pragma once
// Runs a function every `period` on a thread of its own until stopped. The
// cadence is real time; what the function reads as "now" is its own business
// (the net watchdog reads the engine Clock).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace mv {

class RepeatingTimer {
public:
    RepeatingTimer() = default;
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    // Starts (or restarts) the timer; the first call comes one period from now.
    void Start(std::chrono::milliseconds period, std::function<void()> fn);
    // Waits for a call under way to finish. Safe to call more than once; must not
    // be called from inside the function.
    void Stop();
    bool Running() const;

private:
    void Loop(std::chrono::milliseconds period, std::function<void()> fn);

    mutable std::mutex _mu;
    std::condition_variable _cv;
    bool _stop = false;
    std::thread _thread;
};

}  // namespace mv
