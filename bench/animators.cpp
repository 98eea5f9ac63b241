// 1000 animated objects with two-state controllers, stepped frame by frame:
// microseconds per object. And a 50-bone skeleton sampled and posed against a
// bare loop of the same interpolation and matrix products.
#include <benchmark/benchmark.h>

#include "support/Ratio.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineTypes.h"
#include "engine/anim/Animator.h"
#include "engine/anim/skeleton/SkeletonState.h"
#include "engine/core/Application.h"
#include "engine/core/Clock.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"

namespace {

// The two clips move different properties, and the one bool drives both directions: setting run
// starts Idle to Run, clearing it starts the way back. A switch therefore sets off a cross-fade
// whichever state the object is in.
const char* kTwoStates = R"({
  "parameters": [{"name": "run", "type": "bool"}],
  "clips": {
    "Idle": {"loop": true, "length": 1, "curves": [{"property": "localPosition.y", "keys": [[0, 0], [0.5, 0.2], [1, 0]]}]},
    "Run": {"loop": true, "length": 0.5, "curves": [{"property": "localPosition.x", "keys": [[0, 0], [0.5, 1]]},
                                                   {"property": "localScale.y", "keys": [[0, 1], [0.25, 1.1], [0.5, 1]]}]}
  },
  "layers": [{"states": [{"name": "Idle", "clip": "Idle"}, {"name": "Run", "clip": "Run"}],
    "transitions": [{"from": "Idle", "to": "Run", "conditions": [{"parameter": "run"}], "duration": 0.2},
                    {"from": "Run", "to": "Idle", "conditions": [{"parameter": "run", "mode": "ifNot"}], "duration": 0.2}]}]
})";

// The library may call this function several times while it looks for an iteration count, so the
// application is reset on entry as well as on exit. Otherwise objects left by an earlier call
// would be stepped along with the new 1000.
void BM_ThousandAnimatorsPerFrame(benchmark::State& state) {
    mv::Application::ResetForTests();
    mv::RegisterEngineTypes();
    mv::Clock::Set(std::make_shared<mv::ManualClock>());
    mv::Time::SetFixedFrameStep(1.0 / 60);
    auto ctl = mv::AnimatorController::FromText(kTwoStates);
    std::vector<mv::Animator*> animators;
    for (int i = 0; i < 1000; ++i) {
        auto* a = mv::GameObject::Create("a")->AddComponent<mv::Animator>();
        // The controller is handed over as a raw pointer and shared by all 1000 animators, so ctl
        // has to outlive them. The reset at the end runs before ctl leaves scope.
        a->controller = ctl.get();
        animators.push_back(a);
    }
    mv::Application::Step();
    // The frame count also picks the quarter to switch: frame 30 gives 30 / 30 % 4 = 1 and touches
    // indices 1, 5, 9 and so on, frame 60 starts at 2 and frame 120 at 0. A given animator flips
    // once in 120 frames.
    int frame = 0;
    for (auto _ : state) {
        // A quarter switch state every 30 frames: transitions and cross-fades run too.
        if (++frame % 30 == 0)
            for (size_t i = static_cast<size_t>(frame / 30 % 4); i < animators.size(); i += 4)
                animators[i]->SetBool("run", !animators[i]->GetBool("run"));
        mv::Application::Step();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    mv::Time::SetFixedFrameStep(0);
    mv::Application::ResetForTests();
}
BENCHMARK(BM_ThousandAnimatorsPerFrame);

constexpr int kBones = 50;

// Builds the skeleton as JSON text in the form of a single chain: b1 hangs from b0, b2 from b1, up
// to b49. Each parent is listed before its child, and each bone gets a rotate timeline of three
// keys and a translate timeline of two.
std::string FiftyBoneSkeleton() {
    std::string bones = R"([{"name": "b0"})", anims;
    for (int i = 1; i < kBones; ++i) {
        bones += R"(, {"name": "b)" + std::to_string(i) + R"(", "parent": "b)" + std::to_string(i - 1) +
                 R"(", "x": 0.2, "rotation": 3})";
    }
    for (int i = 0; i < kBones; ++i) {
        if (i) anims += ", ";
        anims += R"("b)" + std::to_string(i) + R"(": {"rotate": [{"time": 0, "angle": 0}, {"time": 0.5, "angle": 20}, {"time": 1, "angle": 0}],
                   "translate": [{"time": 0, "x": 0, "y": 0}, {"time": 1, "x": 0.1, "y": 0.05}]})";
    }
    return R"({"bones": )" + bones + R"(], "animations": {"wave": {"bones": {)" + anims + "}}}}";
}

void BM_SkeletonSampleAndPose(benchmark::State& state) {
    auto data = mv::SkeletonData::FromText(FiftyBoneSkeleton());
    mv::Skeleton sk(data.get());
    mv::SkeletonState st(data.get());
    st.SetAnimation(0, "wave", true);
    for (auto _ : state) {
        // The order matters: the time advances, the pose sampled at that time is written into the
        // skeleton, and only then are the world transforms worked out from it.
        st.Update(1.0f / 60);
        st.Apply(sk);
        sk.UpdateWorldTransform();
        benchmark::DoNotOptimize(sk.bones.data());
    }
    state.SetItemsProcessed(state.iterations() * kBones);
}
BENCHMARK(BM_SkeletonSampleAndPose);

// The same work by hand: two keys' interpolation per timeline, then the local
// matrix and the product with the parent's, bone by bone.
void BM_BareBoneLoop(benchmark::State& state) {
    struct B {
        float x, y, rot, a, b, c, d, wx, wy;
    };
    std::vector<B> bones(kBones);
    float t = 0;
    for (auto _ : state) {
        t = std::fmod(t + 1.0f / 60, 1.0f);
        // The rotate keys 0, 20, 0 as two straight halves: t = 0.25 gives 10 on the way up, and t
        // = 0.75 gives 20 - 10 = 10 on the way down.
        float rk = t < 0.5f ? t / 0.5f * 20 : 20 - (t - 0.5f) / 0.5f * 20;
        for (int i = 0; i < kBones; ++i) {
            B& b = bones[static_cast<size_t>(i)];
            b.rot = 3 + rk;
            b.x = 0.2f + 0.1f * t;
            b.y = 0.05f * t;
            float r = b.rot * mv::Mathf::Deg2Rad, cs = std::cos(r), sn = std::sin(r);
            if (i == 0) {
                b.a = cs; b.b = -sn; b.c = sn; b.d = cs; b.wx = b.x; b.wy = b.y;
                continue;
            }
            // The parent sits one index lower and was finished earlier in this same pass, so the
            // bones have to be walked in ascending order.
            const B& p = bones[static_cast<size_t>(i - 1)];
            b.wx = p.a * b.x + p.b * b.y + p.wx;
            b.wy = p.c * b.x + p.d * b.y + p.wy;
            b.a = p.a * cs + p.b * sn;
            b.b = -p.a * sn + p.b * cs;
            b.c = p.c * cs + p.d * sn;
            b.d = -p.c * sn + p.d * cs;
        }
        benchmark::DoNotOptimize(bones.data());
    }
    state.SetItemsProcessed(state.iterations() * kBones);
}
BENCHMARK(BM_BareBoneLoop);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    mv::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nFigures:\n");
    double per = reporter.SecondsPerItem("BM_ThousandAnimatorsPerFrame");
    if (per > 0) mv::bench::Report("an object with a two-state controller, per frame (1000 objects)", per * 1e6, "us");
    double sk = reporter.SecondsPerItem("BM_SkeletonSampleAndPose"), bare = reporter.SecondsPerItem("BM_BareBoneLoop");
    // Both times must be positive, which also keeps the division below away from zero.
    if (sk > 0 && bare > 0)
        std::printf("  a 50-bone skeleton sampled and posed: %.2fx BM_BareBoneLoop (target at most 2.00x) %s\n",
                    sk / bare, sk / bare <= 2.0 ? "met" : "MISSED");
    benchmark::Shutdown();
    return 0;
}
