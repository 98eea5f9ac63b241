/*
 * Holds the process-wide clock behind a mutex and implements the one backed by the system. Get and
 * Set share a single slot that starts out with a SystemClock.
 */
#include "engine/core/Clock.h"

#include <mutex>
#include <thread>

namespace mv {

namespace {
std::mutex& ClockMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<Clock>& Installed() {
    static std::shared_ptr<Clock> c = std::make_shared<SystemClock>();
    return c;
}
}  // namespace

// Hands out a shared_ptr copy, so a caller can go on using its clock after Set has replaced it.
std::shared_ptr<Clock> Clock::Get() {
    std::lock_guard lock(ClockMutex());
    return Installed();
}

void Clock::Set(std::shared_ptr<Clock> clock) {
    if (!clock) clock = std::make_shared<SystemClock>();
    std::lock_guard lock(ClockMutex());
    Installed() = std::move(clock);
}

int64_t SystemClock::NowNanos() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t SystemClock::UnixMillis() const {
    // Rounded to the nearest millisecond, as the update server's "?t=" stamps are.
    int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    // Adding half a millisecond before the division rounds: 1499 us gives 1999 / 1000 = 1, 1500 us
    // gives 2.
    return (us + 500) / 1000;
}

void SystemClock::SleepFor(std::chrono::nanoseconds d) {
    if (d.count() > 0) std::this_thread::sleep_for(d);
}

}  // namespace mv
