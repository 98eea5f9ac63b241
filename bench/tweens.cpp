// 10 000 running tweens per frame against a bare loop doing the same
// interpolation (ease, lerp, write the transform) on 10 000 transforms.
#include <benchmark/benchmark.h>

#include "support/Ratio.h"

#include <memory>
#include <vector>

#include "engine/EngineTypes.h"
#include "engine/anim/Tween.h"
#include "engine/core/Application.h"
#include "engine/core/Clock.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace {

constexpr int kItems = 10000;

// The baseline: the same number of transforms moved by the same offset, with no tween objects in
// between.
void BM_BareInterpolationLoop(benchmark::State& state) {
    mv::Application::ResetForTests();
    std::vector<mv::Transform*> ts;
    std::vector<mv::Vector3> from(kItems), change(kItems, {1, 2, 0});
    for (int i = 0; i < kItems; ++i) ts.push_back(mv::GameObject::Create("t")->transform());
    float elapsed = 0;
    // At 1/60 s a frame this lasts 60 million frames, so the interpolation stays under way for the
    // whole measurement. The tweens below are given the same duration.
    const float duration = 1e6f;
    for (auto _ : state) {
        elapsed += 1.0f / 60;
        for (int i = 0; i < kItems; ++i) {
            // The result is the same for every item in a frame, but it is evaluated per item, as
            // separate tweens would have to; moving it out of the loop would make the baseline do
            // less work.
            float e = mv::Easing::Evaluate(mv::Ease::OutQuad, elapsed / duration);
            const mv::Vector3& a = from[static_cast<size_t>(i)];
            const mv::Vector3& c = change[static_cast<size_t>(i)];
            ts[static_cast<size_t>(i)]->set_localPosition({a.x + c.x * e, a.y + c.y * e, a.z + c.z * e});
        }
        benchmark::ClobberMemory();
    }
    // One item is one transform in one frame, so both benchmarks report time per tween, not per
    // frame.
    state.SetItemsProcessed(state.iterations() * kItems);
    mv::Application::ResetForTests();
}
BENCHMARK(BM_BareInterpolationLoop);

void BM_TenThousandTweensPerFrame(benchmark::State& state) {
    mv::Application::ResetForTests();
    mv::RegisterEngineTypes();
    auto clock = std::make_shared<mv::ManualClock>();
    mv::Clock::Set(clock);
    // Each Step advances game time by the same 1/60 s as the baseline's `elapsed`, however long
    // the step really takes.
    mv::Time::SetFixedFrameStep(1.0 / 60);
    for (int i = 0; i < kItems; ++i) mv::Tween::LocalMove(mv::GameObject::Create("t"), {1, 2, 0}, 1e6f);
    // Two frames before timing starts keep the work of the tweens' first frames out of the figure.
    mv::Application::Step();
    mv::Application::Step();
    for (auto _ : state) mv::Application::Step();
    state.SetItemsProcessed(state.iterations() * kItems);
    // The step is a static setting that would otherwise outlive this benchmark, so it is put back
    // to 0.
    mv::Time::SetFixedFrameStep(0);
    mv::Application::ResetForTests();
}
BENCHMARK(BM_TenThousandTweensPerFrame);

}  // namespace

int main(int argc, char** argv) {
    return mv::bench::RunWithTargets(argc, argv, {{"BM_TenThousandTweensPerFrame", "BM_BareInterpolationLoop",
                                                   mv::bench::AtMost(2.0), "a running tween per frame (whole frame step)"}});
}
