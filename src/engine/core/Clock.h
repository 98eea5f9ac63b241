#pragma once
// The one source of time readings. Tests install a ManualClock so minutes of game
// time pass in milliseconds; every engine and shell time reading goes through
// Clock::Get(). Safe to read from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace mv {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic nanoseconds from an arbitrary origin.
    virtual int64_t NowNanos() const = 0;
    int64_t NowMs() const { return NowNanos() / 1'000'000; }
    // Wall-clock milliseconds since 1970-01-01 00:00 UTC, rounded (time stamps on URLs, files).
    virtual int64_t UnixMillis() const = 0;
    virtual void SleepFor(std::chrono::nanoseconds d) = 0;

    // The installed clock (a SystemClock until Set is called).
    static std::shared_ptr<Clock> Get();
    // Installs a clock; null reinstalls a SystemClock.
    static void Set(std::shared_ptr<Clock> clock);
};

class SystemClock : public Clock {
public:
    int64_t NowNanos() const override;
    int64_t UnixMillis() const override;
    void SleepFor(std::chrono::nanoseconds d) override;
};

// Advances only when told to; SleepFor advances it instead of blocking.
class ManualClock : public Clock {
public:
    explicit ManualClock(int64_t startNanos = 0, int64_t unixMillisAtStart = 1'700'000'000'000)
        : now_(startNanos), unixBase_(unixMillisAtStart), start_(startNanos) {}
    int64_t NowNanos() const override { return now_.load(std::memory_order_acquire); }
    int64_t UnixMillis() const override {
        return unixBase_ + (NowNanos() - start_) / 1'000'000;
    }
    void SleepFor(std::chrono::nanoseconds d) override { Advance(d); }
    void Advance(std::chrono::nanoseconds d) {
        if (d.count() > 0) now_.fetch_add(d.count(), std::memory_order_acq_rel);
    }
    void AdvanceSeconds(double s) {
        Advance(std::chrono::nanoseconds(static_cast<int64_t>(s * 1e9)));
    }

private:
    std::atomic<int64_t> now_;
    int64_t unixBase_;
    int64_t start_;
};

}  // namespace mv
