#pragma once
// Frame-stepped tasks: C++20 coroutines the engine steps once per frame.
//
//   Task Door::Open() {
//       co_await WaitForSeconds(0.5f);
//       while (!unlocked_) co_await NextFrame();
//       co_await SlideTask();          // runs the nested task to its end
//   }
//   handle = component->StartTask(Open());
//
// A started task runs at once up to its first wait, then resumes in the frame
// phase of that wait (see Application.h). It is stepped only while its owner is
// active and enabled, and ends when the owner is destroyed, also in mid-wait.
// Results travel through holder objects and state enums; an exception escaping
// a task is logged and ends that task only.
#include <coroutine>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace mv {

class AsyncOperation;

namespace detail {
struct TaskState;
struct TaskPromise;
}  // namespace detail

class Task {
public:
    using promise_type = detail::TaskPromise;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : h_(h) {}
    Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Task& operator=(Task&& o) noexcept;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task();

    bool valid() const { return static_cast<bool>(h_); }
    // Ran to its end (or holds no coroutine).
    bool IsDone() const { return !h_ || h_.done(); }

    struct Awaiter {
        Handle child;
        bool await_ready() const noexcept { return !child || child.done(); }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> parent) noexcept;
        void await_resume() const noexcept {}
    };
    // Runs this task inside the awaiting one, to its end.
    Awaiter operator co_await() const& noexcept { return {h_}; }
    Awaiter operator co_await() const&& noexcept { return {h_}; }

private:
    friend class TaskScheduler;
    Handle h_{};
};

namespace detail {
struct TaskPromise {
    TaskState* state = nullptr;        // the top-level task this frame belongs to
    std::coroutine_handle<> continuation;  // the awaiting task, for nested ones

    Task get_return_object() noexcept { return Task(Task::Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(Task::Handle h) noexcept;
        void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept;
};
}  // namespace detail

// A weak view of a started task.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::weak_ptr<detail::TaskState> s) : s_(std::move(s)) {}
    // Finished, stopped, failed, or never started.
    bool IsDone() const;
    // Ends the task; its frame is released at once (or as soon as it yields, when
    // it stops itself).
    void Stop();

private:
    std::weak_ptr<detail::TaskState> s_;
};

// Resumes in the next frame's task phase.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

// Scaled game time; resumes in the task phase of the first frame at or past the deadline
// (never the same frame).
struct WaitForSeconds {
    explicit WaitForSeconds(float s) : seconds(s) {}
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

// Unscaled time (Time::unscaledTime, which follows the fixed frame step when one is set).
struct WaitForSecondsRealtime {
    explicit WaitForSecondsRealtime(float s) : seconds(s) {}
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

// Resumes after this frame has been rendered (OnGUI and the render phase done).
struct WaitForEndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

// Resumes right after the next fixed step's FixedUpdate calls.
struct WaitForFixedUpdate {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

// Goes on at once when the predicate already holds, else checks it each frame.
struct WaitUntil {
    explicit WaitUntil(std::function<bool()> p) : pred(std::move(p)) {}
    std::function<bool()> pred;
    bool await_ready() const;
    void await_suspend(Task::Handle h);
    void await_resume() const noexcept {}
};

struct WaitWhile {
    explicit WaitWhile(std::function<bool()> p) : pred(std::move(p)) {}
    std::function<bool()> pred;
    bool await_ready() const;
    void await_suspend(Task::Handle h);
    void await_resume() const noexcept {}
};

// `co_await op` on a shared AsyncOperation: goes on once the engine completed it.
struct AsyncOperationAwaiter {
    std::shared_ptr<AsyncOperation> op;
    bool await_ready() const noexcept;
    void await_suspend(Task::Handle h) noexcept;
    void await_resume() const noexcept {}
};

template <class Op, std::enable_if_t<std::is_base_of_v<AsyncOperation, Op>, int> = 0>
AsyncOperationAwaiter operator co_await(const std::shared_ptr<Op>& op) noexcept {
    return {op};
}

}  // namespace mv
