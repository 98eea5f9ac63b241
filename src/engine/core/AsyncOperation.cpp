/*
 * Tracks one operation from start to finish and tells its listeners when it ends. SetProgress
 * stores intermediate values, Complete flips done_ and drains the callback list, and OnCompleted
 * either queues a callback or, once done_ is set, runs it inside the call.
 */
#include "engine/core/AsyncOperation.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/core/Log.h"

namespace mv {

void AsyncOperation::Declare(TypeBuilder<AsyncOperation>& t) {
    t.Module("Engine")
        .Property("isDone", &AsyncOperation::isDone)
        .Property("progress", &AsyncOperation::progress)
        .Property("priority", &AsyncOperation::priority, &AsyncOperation::set_priority)
        .Property("allowSceneActivation", &AsyncOperation::allowSceneActivation,
                  &AsyncOperation::set_allowSceneActivation);
}

void AsyncOperation::OnCompleted(std::function<void(AsyncOperation&)> callback) {
    if (!callback) return;
    if (done_) {
        callback(*this);
        return;
    }
    completed_.push_back(std::move(callback));
}

void AsyncOperation::SetProgress(float p) {
    // std::clamp would let a NaN through. Infinities are dropped as well, so the previous value
    // stays.
    if (!std::isfinite(p)) return;
    progress_ = std::clamp(p, 0.0f, 1.0f);
}

void AsyncOperation::Complete() {
    if (done_) return;
    done_ = true;
    progress_ = 1.0f;
    // Taken out after done_ is set: a listener that calls OnCompleted is run at once and cannot
    // grow the vector being walked.
    auto callbacks = std::move(completed_);
    completed_.clear();
    for (auto& cb : callbacks) {
        // One failing listener must not keep the others from hearing of it.
        try {
            cb(*this);
        } catch (const std::exception& e) {
            LogError(std::string("AsyncOperation completed callback failed: ") + e.what());
        } catch (...) {
            LogError("AsyncOperation completed callback failed");
        }
    }
}

}  // namespace mv
