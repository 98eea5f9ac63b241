#pragma once
// A queue of downloads that runs at most three at a time, restarts failed and stalled
// ones, and sums up progress. Main thread only; the launcher polls Check() once per
// frame.
#include <cstdint>
#include <memory>
#include <vector>

#include "launcher/ThreadHTTP.h"

namespace mv {

class HotFixDownloader {
public:
    static constexpr size_t EXECUTION_LIMIT = 3;

    HotFixDownloader();

    void AddTask(std::unique_ptr<ThreadHTTP> task);
    bool IsEmpty() const { return _Queue.empty(); }
    // Takes the queued tasks into the sums; the first Check() starts them.
    void Execute();
    // Starts queued tasks, the last queued first, while fewer than three run.
    void Process();
    // The per-frame poll (main thread, once per frame): restarts failed tasks and
    // tasks silent for more than STOCK_TIME seconds of unscaled frame time.
    bool Check();
    // The same with this frame's duration and number (the every-30th-frame
    // report); true when nothing is queued or running.
    bool Check(float frameSeconds, int64_t frameCount);
    // The share of the tasks started so far (not finished).
    float CountProgress() const;
    float Progress() const { return _Progress; }
    float Total() const { return _Total; }
    void ResetProgress() { _Progress = _Total = 0; }
    // Stops every running task (the queue is kept).
    void Clear();

    std::vector<std::unique_ptr<ThreadHTTP>> _Queue;
    std::vector<std::unique_ptr<ThreadHTTP>> _Running;
    float _Progress = 0;
    float _Total = 0;
    float _TotalCount = 0;
};

}  // namespace mv
