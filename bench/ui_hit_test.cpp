// Hit test of one pointer event over 1000 UI graphics on 10 overlay canvases
// (the event system asking every graphic raycaster and sorting the hits), beside
// a bare loop of rectangle tests over the same rectangles in the same order.
// Target: at most 2x.
#include <benchmark/benchmark.h>

#include "support/Ratio.h"

#include <vector>

#include "engine/EngineTypes.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Screen.h"
#include "engine/core/Transform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIModule.h"
#include "engine/ui/events/EventSystem.h"

namespace {

constexpr int kCanvases = 10, kPerCanvas = 100;
class Box : public mv::Graphic {};

// The scene: boxes of 40x30 on a grid over a 1280x720 screen; the point hits a few.
std::vector<mv::Rect> Build() {
    mv::Application::ResetForTests();
    mv::RegisterEngineTypes();
    mv::Screen::width = 1280;
    mv::Screen::height = 720;
    mv::GameObject::Create("EventSystem")->AddComponent<mv::EventSystem>();
    std::vector<mv::Rect> rects;
    for (int c = 0; c < kCanvases; ++c) {
        mv::GameObject* cg = mv::GameObject::Create("Canvas");
        cg->AddComponent<mv::Canvas>()->sortingOrder = c;
        cg->AddComponent<mv::GraphicRaycaster>();
        for (int i = 0; i < kPerCanvas; ++i) {
            mv::GameObject* g = mv::GameObject::Create("g");
            g->transform()->SetParent(cg->transform(), false);
            auto* r = g->AddComponent<mv::RectTransform>();
            r->anchorMin = r->anchorMax = {0, 0};
            r->pivot = {0, 0};
            float x = static_cast<float>((i % 25) * 50 + c * 3), y = static_cast<float>((i / 25) * 150 + c * 7);
            r->anchoredPosition = {x, y};
            r->sizeDelta = {40, 30};
            g->AddComponent<Box>();
            rects.push_back({x, y, 40, 30});
        }
    }
    mv::UIModule::RunLayout();
    return rects;
}

const mv::Vector2 kPoint{520, 318};

void BM_BareRectLoop(benchmark::State& state) {
    std::vector<mv::Rect> rects = Build();
    std::vector<int> hits;
    hits.reserve(64);
    for (auto _ : state) {
        hits.clear();
        for (size_t i = 0; i < rects.size(); ++i)
            if (rects[i].Contains(kPoint)) hits.push_back(static_cast<int>(i));
        benchmark::DoNotOptimize(hits.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareRectLoop);

void BM_UIHitTest(benchmark::State& state) {
    Build();
    mv::EventSystem* es = mv::EventSystem::current();
    mv::PointerEventData d;
    d.position = kPoint;
    size_t n = 0;
    for (auto _ : state) {
        auto hits = es->RaycastAll(d);
        n += hits.size();
        benchmark::DoNotOptimize(hits.data());
    }
    if (n == 0) state.SkipWithError("the point hit nothing");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UIHitTest);

}  // namespace

int main(int argc, char** argv) {
    return mv::bench::RunWithTargets(argc, argv, {{"BM_UIHitTest", "BM_BareRectLoop", mv::bench::AtMost(2.0),
                                                   "hit test of one pointer event over 1000 graphics on 10 canvases"}});
}
