// Draw-list build and sort of 10 000 sprite renderers against a bare std::sort of
// the same sort keys; and a 1280x720 snapshot (read back and PNG encode).
#include <algorithm>
#include <chrono>
#include <random>

#include "engine/EngineTypes.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Screen.h"
#include "engine/core/Transform.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/gl/GlDevice.h"
#include "support/Ratio.h"

namespace {

using namespace mv;

constexpr int kSprites = 10000;

struct Scene {
    Scene() {
        Application::ResetForTests();
        RegisterEngineTypes();
        Graphics::Install();
        auto* cam = GameObject::Create("Cam")->AddComponent<Camera>();
        cam->orthographic = true;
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
        frame.items.reserve(kSprites);
    }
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
    std::mt19937_64 rng(7);
    std::vector<Key> keys(kSprites), work;
    for (uint32_t i = 0; i < keys.size(); ++i) keys[i] = {rng() & 0x00ffff0000000000ull, i};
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
    // Snapshot of a 1280x720 frame: read back and PNG encode.
    std::string error;
    Screen::width = 1280;
    Screen::height = 720;
    auto gl = GlDevice::CreateHeadless(1280, 720, error);
    if (!gl) {
        std::printf("snapshot: no EGL (%s)\n", error.c_str());
        return rc;
    }
    Graphics::Install(gl);
    Graphics::RenderFrame();
    const int runs = 10;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        Graphics::ReadScreen(px, w, h);
        Texture shot;
        shot.SetPixels(w, h, std::move(px));
        benchmark::DoNotOptimize(shot.EncodeToPNG());
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / runs;
    mv::bench::Report("Snapshot of a 1280x720 frame (read back and PNG encode)", ms, "ms");
    std::printf("GL frame of the 10 000 sprites from 4 textures: %d draw calls\n", gl->LastDrawCalls());
    Application::ResetForTests();
    return rc;
}
