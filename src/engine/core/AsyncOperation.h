#pragma once
// Work the engine finishes in a later frame (a scene load, a resource request).
// Shared between the engine code that completes it and whoever waits on it; tasks
// can `co_await` it.
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/TypeRegistry.h"

namespace mv {

class AsyncOperation {
public:
    MV_CLASS(AsyncOperation, void)

    AsyncOperation() = default;
    virtual ~AsyncOperation() = default;
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    bool isDone() const { return done_; }
    // 0..1; 1 once done.
    float progress() const { return done_ ? 1.0f : progress_; }
    int priority() const { return priority_; }
    void set_priority(int p) { priority_ = p; }
    // Scene loads stop at 0.9 and wait for this before switching the scene in.
    bool allowSceneActivation() const { return allowSceneActivation_; }
    void set_allowSceneActivation(bool on) { allowSceneActivation_ = on; }

    // Runs once when the operation completes; at once if it already has.
    void OnCompleted(std::function<void(AsyncOperation&)> callback);

    // Engine side.
    void SetProgress(float p);
    // Marks it done and runs the completion callbacks (once; later calls do nothing).
    void Complete();

private:
    bool done_ = false;
    float progress_ = 0;
    int priority_ = 0;
    bool allowSceneActivation_ = true;
    std::vector<std::function<void(AsyncOperation&)>> completed_;
};

}  // namespace mv
