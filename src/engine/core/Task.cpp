/*
 * Connects coroutines to the scheduler. Nested tasks share the state of the task that awaits them,
 * and that state's `current` follows the innermost running coroutine, so the scheduler knows where
 * to resume. The wait types only register a coroutine and its condition with TaskScheduler.
 */
#include "engine/core/Task.h"

#include <exception>
#include <string>

#include "engine/core/AsyncOperation.h"
#include "engine/core/Log.h"
#include "engine/core/TaskScheduler.h"

namespace mv {

using detail::TaskState;
using detail::TaskWait;

Task& Task::operator=(Task&& o) noexcept {
    if (this != &o) {
        if (h_) h_.destroy();
        // The source is left empty, so the coroutine frame has one owner and is destroyed once.
        h_ = std::exchange(o.h_, {});
    }
    return *this;
}

Task::~Task() {
    if (h_) h_.destroy();
}

// Passes the shared state down and remembers the parent. If A awaits B and B awaits C, `current`
// moves from A to B to C, and returns one step as each finishes.
std::coroutine_handle<> Task::Awaiter::await_suspend(std::coroutine_handle<promise_type> parent) noexcept {
    auto& cp = child.promise();
    cp.state = parent.promise().state;
    cp.continuation = parent;
    if (cp.state) cp.state->current = child;
    return child;  // start the nested task right here
}

// Control goes back to the waiting parent, if there is one. An outermost, failed or stopped task
// returns the no-op coroutine instead, which hands control to whoever resumed it.
std::coroutine_handle<> detail::TaskPromise::FinalAwaiter::await_suspend(Task::Handle h) noexcept {
    auto& p = h.promise();
    // A failed nested task ends the whole task: the scheduler releases it.
    if (p.continuation && !(p.state && (p.state->failed || p.state->stopped))) {
        if (p.state) p.state->current = p.continuation;
        return p.continuation;
    }
    return std::noop_coroutine();
}

void detail::TaskPromise::unhandled_exception() noexcept {
    std::string what = "unknown exception";
    try {
        // Rethrows the exception in flight, only to learn its type and message.
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    LogError("Exception in task: " + what);
    // Set before the final suspend point is reached, where FinalAwaiter reads it to decide against
    // resuming the parent.
    if (state) state->failed = true;
}

bool TaskHandle::IsDone() const {
    auto s = s_.lock();
    // The handle holds only a weak reference, so a state that has been released counts as done.
    return !s || s->done;
}

void TaskHandle::Stop() {
    if (auto s = s_.lock()) TaskScheduler::Stop(s);
}

namespace {
TaskState* StateOf(Task::Handle h) {
    TaskState* s = h.promise().state;
    if (!s) LogError("A task waited outside a started task; it will never resume");
    return s;
}
}  // namespace

void NextFrame::await_suspend(Task::Handle h) const noexcept {
    if (auto* s = StateOf(h)) TaskScheduler::Wait(s, h, TaskWait::NextFrame);
}

void WaitForSeconds::await_suspend(Task::Handle h) const noexcept {
    if (auto* s = StateOf(h)) TaskScheduler::Wait(s, h, TaskWait::Seconds, seconds);
}

void WaitForSecondsRealtime::await_suspend(Task::Handle h) const noexcept {
    if (auto* s = StateOf(h)) TaskScheduler::Wait(s, h, TaskWait::Realtime, seconds);
}

void WaitForEndOfFrame::await_suspend(Task::Handle h) const noexcept {
    if (auto* s = StateOf(h)) TaskScheduler::Wait(s, h, TaskWait::EndOfFrame);
}

void WaitForFixedUpdate::await_suspend(Task::Handle h) const noexcept {
    if (auto* s = StateOf(h)) TaskScheduler::Wait(s, h, TaskWait::Fixed);
}

// An empty predicate counts as ready, here and in WaitWhile, so the task continues without
// suspending.
bool WaitUntil::await_ready() const { return !pred || pred(); }
void WaitUntil::await_suspend(Task::Handle h) {
    // The predicate moves to the scheduler with the value that ends the wait: true here, false for
    // WaitWhile.
    if (auto* s = StateOf(h)) TaskScheduler::WaitPredicate(s, h, std::move(pred), true);
}

bool WaitWhile::await_ready() const { return !pred || !pred(); }
void WaitWhile::await_suspend(Task::Handle h) {
    if (auto* s = StateOf(h)) TaskScheduler::WaitPredicate(s, h, std::move(pred), false);
}

// A null operation or one already done needs no wait.
bool AsyncOperationAwaiter::await_ready() const noexcept { return !op || op->isDone(); }
void AsyncOperationAwaiter::await_suspend(Task::Handle h) noexcept {
    if (auto* s = StateOf(h)) TaskScheduler::WaitAsync(s, h, std::move(op));
}

}  // namespace mv
