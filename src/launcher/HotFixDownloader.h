#pragma once
// A queue of downloads that runs at most three at a time, restarts failed and stalled
// ones, and sums up progress. Main thread only; the launcher polls Check() once per
// frame.
//
// Every queued task is handed to a request group of three places as soon as it is
// processed, so a transfer thread begins the next download the moment one ends,
// between two polls. The lists below are the main thread's view, brought up to date
// by each Check(): the group's line runs in the same order as the queue (the task
// queued last first, restarts before everything), a failed transfer keeps its place
// until Check() restarts it, and the group is held while Check() runs, so the tasks
// in `_Running` are exactly those holding a place or about to take one.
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
    // Hands the queued tasks to the transfer threads, the last queued first; while fewer
    // than three run, the last queued join `_Running` (they begin first). Queued tasks
    // that began by themselves since the last poll join too, or are counted when they
    // have already finished.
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
    // Stops every running task (the queue is kept, and nothing of it transfers).
    void Clear();
    const WebRequestGroup& Group() const { return *group_; }

    std::vector<std::unique_ptr<ThreadHTTP>> _Queue;
    std::vector<std::unique_ptr<ThreadHTTP>> _Running;
    float _Progress = 0;
    float _Total = 0;
    float _TotalCount = 0;

private:
    // A new task for the same file, not yet started.
    static std::unique_ptr<ThreadHTTP> Again(const ThreadHTTP& task);
    void Restart(std::unique_ptr<ThreadHTTP>& task);
    void Retire(const ThreadHTTP& task) { _Progress += task.Weight; }

    std::shared_ptr<WebRequestGroup> group_ = std::make_shared<WebRequestGroup>(EXECUTION_LIMIT);
};

}  // namespace mv
