// Draw-list build and sort of 10 000 sprite renderers (all in the camera's view)
// against a bare std::sort of the same sort keys, taken from the same scene.
// (The GL frame and the snapshot are in render_gl.cpp.)
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>

#include "engine/EngineTypes.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Screen.h"
#include "engine/core/Transform.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/RenderSources.h"
#include "engine/render/SortingLayer.h"
#include "engine/render/SpriteRenderer.h"
#include "support/Ratio.h"

// Counts the program's allocations: a steady frame's build should make none.
// (The replacement delete frees what the replacement new took from malloc.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<size_t> g_allocations{0};
void* operator new(size_t n) {
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace mv;

constexpr int kSprites = 10000;

struct Scene {
    Scene() {
        Application::ResetForTests();
        RegisterEngineTypes();
        Graphics::Install();
        Screen::width = 1280;
        Screen::height = 720;
        GameObject* camObject = GameObject::Create("Cam");
        camObject->transform()->set_position({0, 0, -20});
        cam = camObject->AddComponent<Camera>();
        cam->orthographic = true;
        cam->orthographicSize = 12;  // sees every sprite: culling tests all, drops none
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> pos(-10, 10);
        std::uniform_int_distribution<int> order(0, 50);
        Texture* tex[4];
        for (auto& t : tex) t = new Texture(4, 4);
        for (int i = 0; i < kSprites; ++i) {
            GameObject* go = GameObject::Create("S");
            go->transform()->set_position({pos(rng), pos(rng), pos(rng)});
            auto* r = go->AddComponent<SpriteRenderer>();
            r->sprite = Sprite::Create(tex[i % 4], {0, 0, 4, 4});
            r->set_sortingOrder(order(rng));
        }
        Graphics::BuildFrame(frame, nullptr, false);
        if (frame.items.size() != kSprites) std::printf("warning: the camera sees %zu of the sprites\n", frame.items.size());
    }
    // The keys the render phase sorts, in its collection order, with their place
    // in it as the tie-break (as the phase's sort has).
    std::vector<std::pair<uint64_t, uint32_t>> Keys() const {
        std::vector<std::pair<uint64_t, uint32_t>> out;
        Matrix4x4 view = cam->worldToCameraMatrix();
        for (Renderer* r : RenderSources::Renderers()) {
            float depth = -view.MultiplyPoint3x4(r->LocalToWorld().GetPosition()).z;
            out.emplace_back(DrawSortKey(SortingLayer::GetLayerValueFromID(r->sortingLayerID()), r->sortingOrder(),
                                         r->SlotMaterial(0)->renderQueue(), depth),
                             static_cast<uint32_t>(out.size()));
        }
        return out;
    }
    Camera* cam = nullptr;
    Frame frame;
};

Scene& TheScene() {
    static Scene s;
    return s;
}

void BM_DrawListBuildAndSort(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        Graphics::BuildFrame(s.frame, nullptr, false);
        benchmark::DoNotOptimize(s.frame.items.data());
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}

void BM_StdSortOfKeys(benchmark::State& state) {
    struct Key {
        uint64_t key;
        uint32_t seq;
    };
    std::vector<Key> keys, work;
    for (auto [k, seq] : TheScene().Keys()) keys.push_back({k, seq});
    for (auto _ : state) {
        work = keys;
        std::sort(work.begin(), work.end(), [](const Key& a, const Key& b) { return a.key != b.key ? a.key < b.key : a.seq < b.seq; });
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}

BENCHMARK(BM_DrawListBuildAndSort)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSortOfKeys)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    int rc = mv::bench::RunWithTargets(argc, argv, {{"BM_DrawListBuildAndSort", "BM_StdSortOfKeys", mv::bench::AtMost(1.5),
                                                     "draw-list build and sort of 10 000 sprites vs std::sort of the keys"}});
    auto& s = TheScene();
    Graphics::BuildFrame(s.frame, nullptr, false);
    const size_t before = g_allocations.load();
    Graphics::BuildFrame(s.frame, nullptr, false);
    mv::bench::Report("allocations in a steady frame's build of the 10 000 sprites", static_cast<double>(g_allocations.load() - before), "");
    return rc;
}
