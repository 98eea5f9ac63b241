/*
 * Keeps suspended coroutines in lists, grouped by what they wait for, and resumes them when the
 * frame loop calls the matching step. Start wraps a task in a shared state and runs it through
 * Resume; when the coroutine reaches a wait, Wait, WaitPredicate or WaitAsync stores the innermost
 * frame in that state and queues it again. The queue entries are strong references, so a waiting
 * task lives on even if its TaskHandle is dropped. Stopping does not search the lists: Finish
 * marks the state done and later steps skip the stale entry. The lists are one static without
 * locks, so calls must stay on one thread.
 */
#include "engine/core/TaskScheduler.h"

#include <algorithm>
#include <vector>

#include "engine/core/AsyncOperation.h"
#include "engine/core/Component.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace mv {

using detail::TaskState;
using detail::TaskWait;
using StatePtr = std::shared_ptr<TaskState>;

namespace {
// Seconds-waiters sit in min-heaps by deadline, so a frame costs nothing for
// tasks whose time has not come.
struct Timed {
    double deadline;
    uint64_t seq;  // keeps equal deadlines in the order they were set
    StatePtr s;
};
// The std heap functions keep the largest element in front, so "later" has to rank as smaller here
// to bring the earliest deadline there. PopDue and both push_heap calls must use this same order.
struct Later {
    bool operator()(const Timed& a, const Timed& b) const {
        return a.deadline != b.deadline ? a.deadline > b.deadline : a.seq > b.seq;
    }
};

// `held` collects tasks that came due while their owner was inactive. `batch` serves StepFrame,
// `spare` the other two steps.
struct Lists {
    std::vector<StatePtr> nextFrame, endOfFrame, fixed, preds, async, held;
    // Emptied lists keep their capacity here, so a steady frame allocates nothing.
    std::vector<StatePtr> batch, spare;
    std::vector<Timed> seconds, realtime;
    uint64_t seq = 0;
};
Lists& L() {
    static Lists l;
    return l;
}

bool Alive(const StatePtr& s) { return s && !s->done; }

// Stops at the first deadline still ahead, since the rest of the heap is no earlier. With
// deadlines 1.0, 1.5 and 3.0 and now at 2.0, the first two move to `out` in that order.
void PopDue(std::vector<Timed>& heap, double now, std::vector<StatePtr>& out) {
    while (!heap.empty() && heap.front().deadline <= now) {
        std::pop_heap(heap.begin(), heap.end(), Later{});
        out.push_back(std::move(heap.back().s));
        heap.pop_back();
    }
}
}  // namespace

TaskHandle TaskScheduler::Start(Task task, Component* owner) {
    if (!task.valid() || task.IsDone()) return {};
    if (owner && owner->IsDestroying()) return {};
    auto s = std::make_shared<TaskState>();
    s->task = std::move(task);
    // The coroutine suspends before its first statement, so the state is in place before a wait
    // can look for it.
    s->task.h_.promise().state = s.get();
    s->current = s->task.h_;
    if (owner) {
        s->owner = Handle<Component>(owner);
        s->hasOwner = true;
        owner->RememberTask(s);
    }
    // With an inactive owner this parks the task in `held` without running a line of it. The task
    // may also run to its end here, and the returned handle then reports done.
    Resume(s);
    return TaskHandle(s);
}

void TaskScheduler::Stop(const StatePtr& s) {
    if (!Alive(s)) return;
    s->stopped = true;
    // A running coroutine must not have its frame destroyed under it, so a task that stops itself
    // is only flagged and Resume finishes it once control returns.
    if (!s->running) Finish(s);
}

void TaskScheduler::Finish(const StatePtr& s) {
    // Set first, so a Stop on this same task from a destructor below returns at once.
    s->done = true;
    s->wait = TaskWait::None;
    s->pred = nullptr;
    s->op.reset();
    s->current = {};
    // Releasing the frame runs the destructors of its locals, which may start or
    // stop other tasks: take it out first.
    Task t = std::move(s->task);
}

void TaskScheduler::Resume(const StatePtr& s) {
    if (!Alive(s)) return;
    if (s->hasOwner) {
        Component* o = s->owner.Get();
        if (!o || o->IsDestroying()) {
            Finish(s);
            return;
        }
        // Held tasks are retried by StepFrame, whatever they waited for before, so an end-of-frame
        // or fixed-step wait that comes due during the pause continues in the frame phase.
        if (!o->isActiveAndEnabled()) {
            // Paused with its owner; it goes on once the owner is back.
            L().held.push_back(s);
            return;
        }
    }
    // Cleared before resuming, because the next wait sets it again from inside resume().
    s->wait = TaskWait::None;
    s->running = true;
    s->current.resume();
    s->running = false;
    // The task may have queued itself again before this point; Finish marks it done, so that entry
    // is ignored.
    if (s->stopped || s->failed || s->task.IsDone()) Finish(s);
}

void TaskScheduler::Wait(TaskState* raw, std::coroutine_handle<> h, TaskWait kind, double seconds) {
    StatePtr s = raw->shared_from_this();
    // For nested tasks `h` is the inner frame, so the wake-up goes straight there and not through
    // the outer one.
    s->current = h;
    s->wait = kind;
    auto& l = L();
    switch (kind) {
        case TaskWait::NextFrame: l.nextFrame.push_back(std::move(s)); break;
        case TaskWait::EndOfFrame: l.endOfFrame.push_back(std::move(s)); break;
        case TaskWait::Fixed: l.fixed.push_back(std::move(s)); break;
        case TaskWait::Seconds:
            // The deadline is absolute: a wait of 0.5 set at time 2.0 comes due at 2.5.
            // Time::time() gives the fixed time while a fixed step is open, so a wait set there
            // counts from that.
            l.seconds.push_back({Time::time() + seconds, l.seq++, std::move(s)});
            std::push_heap(l.seconds.begin(), l.seconds.end(), Later{});
            break;
        case TaskWait::Realtime:
            l.realtime.push_back({Time::unscaledTime() + seconds, l.seq++, std::move(s)});
            std::push_heap(l.realtime.begin(), l.realtime.end(), Later{});
            break;
        default: l.nextFrame.push_back(std::move(s)); break;
    }
}

void TaskScheduler::WaitPredicate(TaskState* raw, std::coroutine_handle<> h, std::function<bool()> pred,
                                  bool untilTrue) {
    StatePtr s = raw->shared_from_this();
    s->current = h;
    s->wait = untilTrue ? TaskWait::Until : TaskWait::While;
    s->pred = std::move(pred);
    L().preds.push_back(std::move(s));
}

void TaskScheduler::WaitAsync(TaskState* raw, std::coroutine_handle<> h, std::shared_ptr<AsyncOperation> op) {
    StatePtr s = raw->shared_from_this();
    s->current = h;
    s->wait = TaskWait::Async;
    s->op = std::move(op);
    L().async.push_back(std::move(s));
}

namespace {
// Takes `list` whole (so a task that waits again lands in the next round), leaving
// it empty but with the spare's capacity.
void TakeAll(std::vector<StatePtr>& list, std::vector<StatePtr>& into) {
    // Swapping also hands `list` the empty buffer of `into`. Once `into` has entries, the new ones
    // go behind them, so the order of the calls is the order of resuming.
    if (into.empty()) {
        into.swap(list);
    } else {
        into.insert(into.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
        list.clear();
    }
}
}  // namespace

void TaskScheduler::StepFrame() {
    auto& l = L();
    // Worked on as a local, since resumed tasks push into the shared lists while the loops run.
    std::vector<StatePtr> batch = std::move(l.batch);
    batch.clear();
    TakeAll(l.held, batch);
    TakeAll(l.nextFrame, batch);
    PopDue(l.seconds, Time::time(), batch);
    PopDue(l.realtime, Time::unscaledTime(), batch);
    for (auto& s : batch) Resume(s);
    batch.clear();

    // Taken after the first round, so a task that has just moved on to a predicate wait is checked
    // in this same frame.
    TakeAll(l.preds, batch);
    for (auto& s : batch) {
        if (!Alive(s)) continue;
        bool go = true;
        try {
            bool v = s->pred ? s->pred() : true;
            go = s->wait == TaskWait::Until ? v : !v;
        } catch (...) {
            // A throwing predicate fails its task like any other exception in it.
            s->failed = true;
            LogError("Exception in task predicate");
            Finish(s);
            continue;
        }
        if (go) {
            // The condition has been met and is not asked again, even if Resume now parks the task
            // for an inactive owner.
            s->pred = nullptr;
            Resume(s);
        } else {
            l.preds.push_back(std::move(s));
        }
    }
    batch.clear();

    TakeAll(l.async, batch);
    for (auto& s : batch) {
        if (!Alive(s)) continue;
        // Completion is polled once per StepFrame; the state shares ownership of the operation
        // until then.
        if (!s->op || s->op->isDone()) {
            s->op.reset();
            Resume(s);
        } else {
            l.async.push_back(std::move(s));
        }
    }
    batch.clear();
    l.batch = std::move(batch);
}

void TaskScheduler::StepFixed() {
    auto& l = L();
    std::vector<StatePtr> batch = std::move(l.spare);
    batch.clear();
    // A task that waits for the next fixed step again lands in the emptied list and is not run
    // twice in this step.
    TakeAll(l.fixed, batch);
    for (auto& s : batch) Resume(s);
    batch.clear();
    l.spare = std::move(batch);
}

void TaskScheduler::StepEndOfFrame() {
    auto& l = L();
    std::vector<StatePtr> batch = std::move(l.spare);
    batch.clear();
    TakeAll(l.endOfFrame, batch);
    for (auto& s : batch) Resume(s);
    batch.clear();
    l.spare = std::move(batch);
}

size_t TaskScheduler::WaitingCount() {
    auto& l = L();
    size_t n = 0;
    auto count = [&](auto& v) {
        for (auto& x : v) {
            // Timed entries wrap their state, the other lists hold it directly. Stopped tasks
            // still sitting in a list are not counted.
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, Timed>)
                n += Alive(x.s);
            else
                n += Alive(x);
        }
    };
    count(l.nextFrame);
    count(l.endOfFrame);
    count(l.fixed);
    count(l.preds);
    count(l.async);
    count(l.held);
    count(l.seconds);
    count(l.realtime);
    return n;
}

void TaskScheduler::Reset() {
    // Frames are released as the lists let go; a frame's destructors may touch
    // the lists again, so swap them out first.
    Lists old;
    std::swap(old, L());
    auto stopAll = [](auto& v) {
        for (auto& x : v) {
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, Timed>) {
                if (x.s) Finish(x.s);
            } else {
                if (x) Finish(x);
            }
        }
    };
    stopAll(old.nextFrame);
    stopAll(old.endOfFrame);
    stopAll(old.fixed);
    stopAll(old.preds);
    stopAll(old.async);
    stopAll(old.held);
    stopAll(old.seconds);
    stopAll(old.realtime);
}

}  // namespace mv
