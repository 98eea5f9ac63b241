#pragma once
// Stands in for the engine's main-thread queue: transfer threads post closures, the
// test thread (playing the main thread) runs them when it pumps.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace mv::test {

class MainThreadPump {
public:
    using Poster = std::function<void(std::function<void()>)>;
    Poster Post();
    size_t Pump();
    // Pumps (and runs `step` after each pump) until `done` holds; false when `limit`
    // passes first (a hang guard, not a measurement).
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20),
                   const std::function<void()>& step = {});
    // Pumps for a short while (to show that nothing more arrives).
    void PumpFor(std::chrono::milliseconds d);

private:
    // Shared with the posters, so a late post never reaches a destroyed pump.
    struct State {
        std::mutex mu;
        std::vector<std::function<void()>> items;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace mv::test
