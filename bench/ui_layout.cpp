// The layout pass of a 500-item vertical list (a vertical layout group with a
// size fitter over items with layout elements), beside a hand-written loop that
// places the same items at the same positions and sizes through their rect
// transforms. Target: at most 3x.
#include <benchmark/benchmark.h>

#include "support/Ratio.h"

#include <vector>

#include "engine/EngineTypes.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/layout/ContentSizeFitter.h"
#include "engine/ui/layout/LayoutElement.h"
#include "engine/ui/layout/LayoutGroup.h"
#include "engine/ui/layout/LayoutRebuilder.h"

namespace {

constexpr int kItems = 500;

// items[i] and elements[i] sit on the same game object, and the hand-written loop relies on that
// pairing. The pointers don't own anything: the objects belong to the engine.
struct List {
    mv::RectTransform* root = nullptr;
    std::vector<mv::RectTransform*> items;
    std::vector<mv::LayoutElement*> elements;
};

// Both benchmarks start from this scene, so they place the same rows. It resets the application
// first, which makes a List from an earlier call unusable.
List Build() {
    mv::Application::ResetForTests();
    mv::RegisterEngineTypes();
    List l;
    mv::GameObject* go = mv::GameObject::Create("List");
    l.root = go->AddComponent<mv::RectTransform>();
    // Anchors and pivot at the top centre: the list keeps its top edge and grows downwards as its
    // height changes.
    l.root->anchorMin = l.root->anchorMax = l.root->pivot = {0.5f, 1};
    // The height starts at 0 and is set by the size fitter in one benchmark and by hand in the
    // other.
    l.root->sizeDelta = {300, 0};
    auto* g = go->AddComponent<mv::VerticalLayoutGroup>();
    g->spacing = 4;
    g->padding = {6, 6, 6, 6};
    g->childForceExpandHeight = false;
    go->AddComponent<mv::ContentSizeFitter>()->verticalFit = mv::ContentSizeFitter::FitMode::PreferredSize;
    for (int i = 0; i < kItems; ++i) {
        mv::GameObject* it = mv::GameObject::Create("item");
        it->transform()->SetParent(go->transform(), false);
        l.items.push_back(it->AddComponent<mv::RectTransform>());
        auto* e = it->AddComponent<mv::LayoutElement>();
        // Heights repeat as 30, 40, 50, so a row's position can't be had by multiplying its index;
        // the heights before it have to be added up.
        e->m_PreferredHeight = 30.0f + static_cast<float>(i % 3) * 10;
        l.elements.push_back(e);
    }
    return l;
}

void BM_HandPlacedList(benchmark::State& state) {
    List l = Build();
    for (auto _ : state) {
        // Starts below the top padding. The first row is at 6 with height 30, the second at 40
        // with height 40, the third at 84.
        float y = 6;
        for (size_t i = 0; i < l.items.size(); ++i) {
            float h = l.elements[i]->preferredHeight();
            // 288 is the list's width of 300 less the padding of 6 on either side.
            l.items[i]->SetInsetAndSizeFromParentEdge(mv::RectTransform::Edge::Left, 6, 288);
            l.items[i]->SetInsetAndSizeFromParentEdge(mv::RectTransform::Edge::Top, y, h);
            y += h + 4;
        }
        // Takes off the gap added after the last row and adds the bottom padding. The rows come to
        // 19990 and the 499 gaps to 1996, which with 12 of padding makes 21998.
        l.root->SetSizeWithCurrentAnchors(mv::RectTransform::Axis::Vertical, y - 4 + 6);
        benchmark::DoNotOptimize(y);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandPlacedList);

void BM_LayoutPass(benchmark::State& state) {
    List l = Build();
    for (auto _ : state) {
        mv::LayoutRebuilder::ForceRebuildLayoutImmediate(l.root);
        benchmark::ClobberMemory();
    }
    // The last row's top edge belongs 21952 below the top of the list, so a y above -1000 shows
    // that the pass didn't place it and the time means nothing.
    if (l.items.back()->anchoredPosition.y > -1000) state.SkipWithError("the list was not laid out");
    // One item is a pass over the whole list, not one of its 500 rows.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LayoutPass);

}  // namespace

int main(int argc, char** argv) {
    return mv::bench::RunWithTargets(argc, argv, {{"BM_LayoutPass", "BM_HandPlacedList", mv::bench::AtMost(3.0),
                                                   "layout pass of a 500-item vertical list"}});
}
