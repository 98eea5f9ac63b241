#pragma once
// Work handed to the main thread from any thread; the frame loop drains it first
// thing every frame.
#include <cstddef>
#include <functional>

namespace mv {

class MainThreadQueue {
public:
    // Any thread.
    static void Post(std::function<void()> fn);
    // Main thread: runs everything posted before the call, in order. Work posted
    // while draining waits for the next drain. Returns how many ran.
    static size_t Drain();
    static size_t Pending();
    // Drops whatever is queued (tests).
    static void Clear();
};

}  // namespace mv
