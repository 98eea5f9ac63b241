// Frame-step cost per item: 10 000 components with an empty Update, and 10 000
// tasks waiting on seconds, the first beside a plain loop of 10 000 virtual calls
// measured in the same run. Prints the figures and targets at the end.
#include <benchmark/benchmark.h>

#include "support/Ratio.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Clock.h"
#include "engine/core/GameObject.h"
#include "engine/core/Task.h"

namespace {

// Both the set-up loops and SetItemsProcessed use this count, so changing it keeps the per-item
// figures right.
constexpr int kItems = 10000;

struct Base {
    virtual ~Base() = default;
    virtual void Update() {}
};
// A and B share one body so that the loop alternates between two vtables instead of meeting a
// single type. ClobberMemory is a compiler barrier that keeps the body from being treated as
// having no effect.
struct A : Base {
    void Update() override { benchmark::ClobberMemory(); }
};
struct B : Base {
    void Update() override { benchmark::ClobberMemory(); }
};

void BM_PlainVirtualLoop(benchmark::State& state) {
    std::vector<std::unique_ptr<Base>> owned;
    std::vector<Base*> items;
    for (int i = 0; i < kItems; ++i) {
        owned.push_back(i % 2 ? std::unique_ptr<Base>(new A) : std::unique_ptr<Base>(new B));
        // The timed loop uses raw pointers. owned keeps the objects alive, and its growth moves
        // only the unique_ptrs, so the addresses taken here stay valid.
        items.push_back(owned.back().get());
    }
    for (auto _ : state) {
        for (Base* b : items) b->Update();
        benchmark::DoNotOptimize(items.data());
    }
    // One iteration walks the whole list, so 100 iterations count as 1 000 000 items.
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_PlainVirtualLoop);

class Empty : public mv::Component {
public:
    void Update() override { benchmark::ClobberMemory(); }
};
class Empty2 : public mv::Component {
public:
    void Update() override { benchmark::ClobberMemory(); }
};

void BM_FrameStepEmptyUpdate(benchmark::State& state) {
    mv::Application::ResetForTests();
    mv::Clock::Set(std::make_shared<mv::ManualClock>());
    for (int i = 0; i < kItems; ++i) {
        auto* go = mv::GameObject::Create("c");
        // Odd i takes Empty and even i Empty2, 5 000 of each, the same alternation as A and B in
        // the plain loop.
        if (i % 2)
            go->AddComponent<Empty>();
        else
            go->AddComponent<Empty2>();
    }
    mv::Application::Step();  // Start everything
    for (auto _ : state) mv::Application::Step();
    state.SetItemsProcessed(state.iterations() * kItems);
    mv::Application::ResetForTests();
}
BENCHMARK(BM_FrameStepEmptyUpdate);

class Owner : public mv::Component {};

// 1e9 seconds is over 31 years. At 1/60 s per iteration the wait would take 6e10 iterations to run
// out, so the tasks stay waiting throughout the measurement.
mv::Task WaitLong() { co_await mv::WaitForSeconds(1e9f); }

void BM_FrameStepTasksWaitingSeconds(benchmark::State& state) {
    mv::Application::ResetForTests();
    auto clock = std::make_shared<mv::ManualClock>();
    mv::Clock::Set(clock);
    auto* owner = mv::GameObject::Create("owner")->AddComponent<Owner>();
    for (int i = 0; i < kItems; ++i) owner->StartTask(WaitLong());
    // Stepping once before the timed loop keeps the first frame after StartTask out of the figure.
    mv::Application::Step();
    for (auto _ : state) {
        clock->AdvanceSeconds(1.0 / 60);
        mv::Application::Step();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    mv::Application::ResetForTests();
}
BENCHMARK(BM_FrameStepTasksWaitingSeconds);

// For reference: tasks resumed every frame (the busy case, not the target).
mv::Task EveryFrame() {
    // The loop has no exit, so the tasks do not run out while the benchmark is stepping.
    for (;;) co_await mv::NextFrame();
}

void BM_FrameStepTasksEveryFrame(benchmark::State& state) {
    mv::Application::ResetForTests();
    mv::Clock::Set(std::make_shared<mv::ManualClock>());
    auto* owner = mv::GameObject::Create("owner")->AddComponent<Owner>();
    for (int i = 0; i < kItems; ++i) owner->StartTask(EveryFrame());
    mv::Application::Step();
    for (auto _ : state) mv::Application::Step();
    state.SetItemsProcessed(state.iterations() * kItems);
    mv::Application::ResetForTests();
}
BENCHMARK(BM_FrameStepTasksEveryFrame);

}  // namespace

int main(int argc, char** argv) {
    using namespace mv::bench;
    // The strings repeat the names that BENCHMARK registers, so renaming a benchmark function
    // means changing its row too.
    return RunWithTargets(argc, argv, {
        {"BM_FrameStepEmptyUpdate", "BM_PlainVirtualLoop", AtMost(2.0), "frame step per empty-Update component"},
        Absolute("BM_FrameStepTasksWaitingSeconds", AtMost(50), "ns", "frame step per task waiting on seconds"),
        Absolute("BM_FrameStepTasksEveryFrame", NoTarget(), "ns", "frame step per task resumed every frame"),
    });
}
