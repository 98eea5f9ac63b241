/*
 * Runs coroutines owned by a component through numbered frames and checks in which frame, and
 * where in it, each one goes on. Mark() records a step with its frame number, so "b@2" means that
 * b ran in frame 2. Task lambdas take what they need as parameters, which are copied into the
 * coroutine's frame; captures would live in a closure that is gone once the StartTask statement
 * ends. The later tests cut tasks off in mid-wait, through the owner, a handle or a reset, and
 * check that nothing runs on and that the locals are released.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "../EngineFixture.h"
#include "engine/core/AsyncOperation.h"
#include "engine/core/Task.h"
#include "engine/core/TaskScheduler.h"
#include "engine/core/Time.h"

namespace mv::test {
namespace {

// Has no callbacks of its own; tasks are started on a component, and their life is tied to it.
class Owner : public Component {};

// Holds the journal the tasks write to; the owner of every task in these tests.
class TaskTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        go = GameObject::Create("owner");
        owner = go->AddComponent<Owner>();
    }

public:
    // Marks each step with the frame it ran in.
    void Mark(const std::string& what) { steps.push_back(what + "@" + std::to_string(Time::frameCount())); }

    // Public because task bodies reach these through a TaskTest pointer, which a derived test
    // class may not do with protected members.
    GameObject* go = nullptr;
    Owner* owner = nullptr;
    std::vector<std::string> steps;
};

using S = std::vector<std::string>;

// The frame phase a wait resumes in, seen from Update/LateUpdate markers.
class PhaseProbe : public Component {
public:
    // Must be set before the first frame, since the callbacks write through it unchecked.
    std::vector<std::string>* out = nullptr;
    void Update() override { out->push_back("Update"); }
    void LateUpdate() override { out->push_back("LateUpdate"); }
    void OnGUI() override { out->push_back("OnGUI"); }
};

TEST_F(TaskTest, RunsToFirstWaitAtOnceThenOncePerFrame) {
    owner->StartTask([](TaskTest* t) -> Task {
        t->Mark("a");
        co_await NextFrame();
        t->Mark("b");
        co_await NextFrame();
        t->Mark("c");
    }(this));
    // The first step ran inside StartTask, before any frame. The third frame below shows that a
    // finished task is not resumed again.
    EXPECT_EQ(steps, (S{"a@0"}));
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(steps, (S{"a@0", "b@1", "c@2"}));
}

TEST_F(TaskTest, EachWaitResumesInItsPhase) {
    std::vector<std::string> order;
    go->AddComponent<PhaseProbe>()->out = &order;
    // Starts the probe and drops its entries, so the frames below hold the plain phase order.
    Frame();
    order.clear();
    owner->StartTask([](std::vector<std::string>* o) -> Task {
        co_await NextFrame();
        o->push_back("next");
        co_await WaitForEndOfFrame();
        o->push_back("end");
        co_await WaitForFixedUpdate();
        o->push_back("fixed");
    }(&order));
    Frame(0.02);
    Frame(0.02);
    // NextFrame resumes between Update and LateUpdate. The wait for the fixed step begins after
    // the first frame's end, so it is met in the second frame, ahead of Update.
    EXPECT_EQ(order, (S{"Update", "next", "LateUpdate", "OnGUI", "end", "fixed", "Update", "LateUpdate", "OnGUI"}));
}

TEST_F(TaskTest, SecondsFollowScaledTimeRealtimeDoesNot) {
    Frame();
    Time::set_timeScale(0.5f);
    owner->StartTask([](TaskTest* t) -> Task {
        co_await WaitForSeconds(1.0f);
        t->Mark("scaled");
    }(this));
    owner->StartTask([](TaskTest* t) -> Task {
        co_await WaitForSecondsRealtime(1.0f);
        t->Mark("real");
    }(this));
    Frame(0.6);  // game +0.3, real +0.6
    EXPECT_TRUE(steps.empty());
    Frame(0.6);  // game 0.6, real 1.2
    EXPECT_EQ(steps, (S{"real@3"}));
    // Game time is at 0.9 here, still short of 1, so the scaled wait needs one more frame.
    Frame(0.6);
    Frame(0.6);  // game 1.2
    EXPECT_EQ(steps, (S{"real@3", "scaled@5"}));
}

TEST_F(TaskTest, ZeroSecondsStillYieldsAFrame) {
    Frame();
    owner->StartTask([](TaskTest* t) -> Task {
        // A wait of zero still costs one frame each: begun in frame 1, three of them end in frame
        // 4.
        for (int i = 0; i < 3; ++i) co_await WaitForSeconds(0);
        t->Mark("done");
    }(this));
    Frame();
    Frame();
    EXPECT_TRUE(steps.empty());
    Frame();
    EXPECT_EQ(steps, (S{"done@4"}));
}

TEST_F(TaskTest, PredicatesAreCheckedEachFrame) {
    bool flag = false;
    int counter = 3;
    owner->StartTask([](TaskTest* t, bool* f) -> Task {
        co_await WaitUntil([f] { return *f; });
        t->Mark("until");
    }(this, &flag));
    owner->StartTask([](TaskTest* t, int* c) -> Task {
        // The condition is checked at the await itself and then once a frame. The counter goes 3
        // to 2 on starting, to 1 in frame 1 and to 0 in frame 2, where the task goes on.
        co_await WaitWhile([c] { return --*c > 0; });
        t->Mark("while");
    }(this, &counter));
    owner->StartTask([](TaskTest* t) -> Task {
        co_await WaitUntil([] { return true; });  // already true: no wait
        t->Mark("ready");
    }(this));
    EXPECT_EQ(steps, (S{"ready@0"}));
    Frame();
    Frame();
    EXPECT_EQ(steps, (S{"ready@0", "while@2"}));
    flag = true;
    Frame();
    EXPECT_EQ(steps, (S{"ready@0", "while@2", "until@3"}));
}

TEST_F(TaskTest, AwaitsAsyncOperationUntilEngineCompletesIt) {
    auto op = std::make_shared<AsyncOperation>();
    int callbacks = 0;
    op->OnCompleted([&](AsyncOperation& o) {
        EXPECT_TRUE(o.isDone());
        ++callbacks;
    });
    owner->StartTask([](TaskTest* t, std::shared_ptr<AsyncOperation> o) -> Task {
        co_await o;
        t->Mark("loaded");
    }(this, op));
    Frame();
    op->SetProgress(0.5f);
    EXPECT_FLOAT_EQ(op->progress(), 0.5f);
    Frame();
    EXPECT_TRUE(steps.empty());
    // Complete runs the callback at once, and a second call does nothing more. The waiting task is
    // not resumed from here but in the next frame.
    op->Complete();
    op->Complete();
    EXPECT_EQ(callbacks, 1);
    EXPECT_FLOAT_EQ(op->progress(), 1.0f);
    Frame();
    EXPECT_EQ(steps, (S{"loaded@3"}));
    // A done operation does not wait at all.
    owner->StartTask([](TaskTest* t, std::shared_ptr<AsyncOperation> o) -> Task {
        co_await o;
        t->Mark("again");
    }(this, op));
    // No frame ran since "loaded", so the same number shows that the task went straight through.
    EXPECT_EQ(steps.back(), "again@3");
}

// Stores a stage number before and after each wait, so the caller can tell how far the nested task
// has come: 1 at once, 2 a frame later, 3 after half a second more.
Task Inner(TaskTest* t, int* stage) {
    *stage = 1;
    co_await NextFrame();
    *stage = 2;
    co_await WaitForSeconds(0.5f);
    *stage = 3;
}

TEST_F(TaskTest, NestedTaskRunsToItsEndBeforeOuterGoesOn) {
    Frame();
    int stage = 0;
    owner->StartTask([](TaskTest* t, int* st) -> Task {
        co_await Inner(t, st);
        t->Mark("outer");
        Task again = Inner(t, st);
        co_await again;  // an lvalue works the same
        t->Mark("outer2");
    }(this, &stage));
    EXPECT_EQ(stage, 1);
    Frame(0.1);
    EXPECT_EQ(stage, 2);
    Frame(0.5);
    EXPECT_EQ(steps, (S{"outer@3"}));
    // In this one frame the first inner task ended, the outer one marked its step and the second
    // inner task ran to its first wait, which put the stage back from 3 to 1.
    EXPECT_EQ(stage, 1);  // the second inner task has begun
    Frame(0.1);
    Frame(0.5);
    EXPECT_EQ(steps, (S{"outer@3", "outer2@5"}));
    EXPECT_EQ(TaskScheduler::WaitingCount(), 0u);
}

TEST_F(TaskTest, OwnerDestroyedMidWaitEndsTaskAndReleasesFrame) {
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    // The pointer is moved into the coroutine's frame, which then holds the sole reference; the
    // weak pointer expires exactly when that frame is freed.
    TaskHandle h = owner->StartTask([](TaskTest* t, std::shared_ptr<int> keep) -> Task {
        co_await WaitForSeconds(10);
        t->Mark("never");
    }(this, std::move(alive)));
    EXPECT_FALSE(h.IsDone());
    Frame();
    Object::Destroy(go);
    // The object itself is torn down at the end of the frame, but its tasks end inside Destroy.
    EXPECT_TRUE(h.IsDone());
    EXPECT_TRUE(watch.expired());  // the frame and its locals are gone
    // Long enough to have met the ten-second wait, had the task survived.
    Frame(20);
    EXPECT_TRUE(steps.empty());
}

TEST_F(TaskTest, OwnerDestroyedByNestedTaskItself) {
    owner->StartTask([](TaskTest* t) -> Task {
        co_await NextFrame();
        // The task ends its own owner while it is running. The call returns and the code goes on
        // to the next wait, which is never resumed.
        Object::Destroy(t->go);
        co_await NextFrame();
        t->Mark("after");
    }(this));
    Frame();
    Frame();
    Frame();
    EXPECT_TRUE(steps.empty());
}

TEST_F(TaskTest, StopFromHandleAndStopAll) {
    TaskHandle a = owner->StartTask([](TaskTest* t) -> Task {
        co_await NextFrame();
        t->Mark("a");
    }(this));
    TaskHandle b = owner->StartTask([](TaskTest* t) -> Task {
        co_await NextFrame();
        t->Mark("b");
    }(this));
    // Stopped before its wait is met, so "a" is never marked, while the other task of the same
    // owner goes on.
    a.Stop();
    EXPECT_TRUE(a.IsDone());
    Frame();
    EXPECT_EQ(steps, (S{"b@1"}));
    TaskHandle c = owner->StartTask([](TaskTest* t) -> Task {
        co_await WaitForEndOfFrame();
        t->Mark("c");
    }(this));
    owner->StopAllTasks();
    Frame();
    EXPECT_TRUE(c.IsDone());
    EXPECT_EQ(steps, (S{"b@1"}));
    // A handle that was never given a task counts as done.
    EXPECT_TRUE(TaskHandle().IsDone());
}

TEST_F(TaskTest, ExceptionEndsOnlyThatTask) {
    owner->StartTask([]() -> Task {
        co_await NextFrame();
        throw std::runtime_error("task broke");
    }());
    owner->StartTask([](TaskTest* t) -> Task {
        // A failing nested task ends its outer task too.
        co_await []() -> Task {
            co_await NextFrame();
            throw std::runtime_error("inner broke");
        }();
        t->Mark("outer after inner");
    }(this));
    // Waits two frames, so it must get through the frame in which the other two fail.
    owner->StartTask([](TaskTest* t) -> Task {
        co_await NextFrame();
        co_await NextFrame();
        t->Mark("survivor");
    }(this));
    Frame();
    Frame();
    EXPECT_TRUE(log->Contains("task broke"));
    EXPECT_TRUE(log->Contains("inner broke"));
    EXPECT_EQ(steps, (S{"survivor@2"}));
}

TEST_F(TaskTest, PausedWhileOwnerDisabledResumesAfter) {
    owner->StartTask([](TaskTest* t) -> Task {
        co_await NextFrame();
        t->Mark("a");
        co_await NextFrame();
        t->Mark("b");
    }(this));
    Frame();
    owner->set_enabled(false);
    // Frames 2 and 3 pass with the owner disabled. The wait is held, not dropped, and is met in
    // the first frame after enabling, number 4.
    Frame();
    Frame();
    EXPECT_EQ(steps, (S{"a@1"}));
    owner->set_enabled(true);
    Frame();
    EXPECT_EQ(steps, (S{"a@1", "b@4"}));
}

TEST_F(TaskTest, ResetReleasesWaitingTasks) {
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    // The condition never holds, so the reset is what frees the coroutine and the pointer it
    // keeps.
    owner->StartTask([](std::shared_ptr<int>) -> Task { co_await WaitUntil([] { return false; }); }(std::move(alive)));
    EXPECT_EQ(TaskScheduler::WaitingCount(), 1u);
    Application::ResetForTests();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(TaskScheduler::WaitingCount(), 0u);
}

}  // namespace
}  // namespace mv::test
