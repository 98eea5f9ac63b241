#pragma once
// Steps the running tasks; the frame loop calls it at the points documented in
// Application.h. Main thread only.
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/core/Object.h"
#include "engine/core/Task.h"

namespace mv {

class Component;

namespace detail {
enum class TaskWait : uint8_t { None, NextFrame, Seconds, Realtime, EndOfFrame, Fixed, Until, While, Async };

struct TaskState : std::enable_shared_from_this<TaskState> {
    Task task;                         // the top-level frame (owns nested ones through it)
    std::coroutine_handle<> current;   // the innermost frame, resumed when the wait ends
    Handle<Component> owner;
    bool hasOwner = false;
    bool running = false;
    bool stopped = false;
    bool failed = false;
    bool done = false;
    TaskWait wait = TaskWait::None;
    std::function<bool()> pred;
    std::shared_ptr<AsyncOperation> op;
};
}  // namespace detail

class TaskScheduler {
public:
    // Starts a task (owner may be null for engine-owned tasks) and runs it up to
    // its first wait when the owner is active and enabled.
    static TaskHandle Start(Task task, Component* owner);
    static void Stop(const std::shared_ptr<detail::TaskState>& s);

    static void StepFrame();       // next frame, seconds, predicates, async operations
    static void StepFixed();       // after each fixed step's FixedUpdate
    static void StepEndOfFrame();  // after OnGUI
    static size_t WaitingCount();  // tasks waiting in any list
    static void Reset();           // drops every task (their frames are released)

    // Registration from the awaitables.
    static void Wait(detail::TaskState* s, std::coroutine_handle<> h, detail::TaskWait kind, double seconds = 0);
    static void WaitPredicate(detail::TaskState* s, std::coroutine_handle<> h, std::function<bool()> pred, bool untilTrue);
    static void WaitAsync(detail::TaskState* s, std::coroutine_handle<> h, std::shared_ptr<AsyncOperation> op);

private:
    static void Resume(const std::shared_ptr<detail::TaskState>& s);
    static void Finish(const std::shared_ptr<detail::TaskState>& s);
};

}  // namespace mv
