#include "engine/render/Graphics.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/render/Camera.h"
#include "engine/render/FrameRecord.h"
#include "engine/render/ImageEffect.h"
#include "engine/render/RenderSources.h"
#include "engine/render/Renderer.h"
#include "engine/render/Shader.h"
#include "engine/render/SortingLayer.h"

namespace mv {

namespace {

// Draws nothing: what runs before the composition root picks a backend.
class NullDevice : public RenderDevice {
public:
    const char* Name() const override { return "null"; }
    void Submit(const Frame&) override {}
};

struct State {
    std::shared_ptr<RenderDevice> device = std::make_shared<NullDevice>();
    Frame frame;
    Frame* building = nullptr;      // the frame under construction (Blit joins it)
    const Camera* blitCamera = nullptr;
    std::multimap<int64_t, std::function<void(const Frame&)>> requests;
    int64_t lastFrame = -1;
    int lastItems = 0, lastBatches = 0;
};
State& S() {
    static State s;
    return s;
}

class RenderModule : public EngineModule {
public:
    RenderModule() : EngineModule("Render", {FramePhase::Queue, FramePhase::Render}) {}
    void Step(FramePhase phase) override {
        if (phase == FramePhase::Queue) S().device->PollEvents();
        else Graphics::RenderFrame();
    }
    void Reset() override {
        State& s = S();
        s.requests.clear();
        s.frame.Clear();
        s.lastFrame = -1;
        RenderSources::Reset();
        RenderTexture::ClearTemporaries();
        RenderAsset::DestroyAll();
        Shader::ResetCache();
        SortingLayer::Reset();
        s.device = std::make_shared<NullDevice>();
    }
};

void EnsureModule() {
    static bool installed = false;
    if (installed && EngineModules::Find("Render")) return;
    installed = true;
    EngineModules::Install(std::make_unique<RenderModule>());
    RenderAsset::SetReleaseListener([](int64_t id) { S().device->Release(id); });
}

// Sort key: layer, order, queue, then depth (far first for transparent queues,
// near first for opaque ones). Ties keep collection order.
uint64_t SortKey(int layerValue, int order, int queue, float depth) {
    uint64_t k = static_cast<uint64_t>(std::clamp(layerValue, 0, 255)) << 56;
    k |= static_cast<uint64_t>(std::clamp(order, -32768, 32767) + 32768) << 40;
    k |= static_cast<uint64_t>(std::clamp(queue, 0, 8191)) << 27;
    uint32_t bits = std::bit_cast<uint32_t>(depth);
    bits = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;  // ascending as floats are
    if (queue > RenderQueue::AlphaTest) bits = ~bits;           // back to front
    return k | (bits >> 5);
}

struct Unit {
    uint64_t key;
    uint32_t seq;
    uint32_t first, count;
};

void FullScreenQuad(Frame& f, DrawItem& item) {
    Vertex v[4] = {{{-1, -1, 0}, {0, 0}, {0, 0}, 0xffffffffu},
                   {{-1, 1, 0}, {0, 1}, {0, 1}, 0xffffffffu},
                   {{1, 1, 0}, {1, 1}, {1, 1}, 0xffffffffu},
                   {{1, -1, 0}, {1, 0}, {1, 0}, 0xffffffffu}};
    item.firstVertex = static_cast<uint32_t>(f.transient.vertices.size());
    item.vertexCount = 4;
    item.firstIndex = static_cast<uint32_t>(f.transient.indices.size());
    item.indexCount = 6;
    f.transient.vertices.insert(f.transient.vertices.end(), v, v + 4);
    f.transient.indices.insert(f.transient.indices.end(), {0u, 1u, 2u, 0u, 2u, 3u});
}

void AddBlitPass(Frame& f, Texture* source, RenderTexture* dest, Material* material, const Camera* camera) {
    RenderPass p;
    p.name = (camera && camera->gameObject() ? camera->gameObject()->name() : std::string("Blit")) + "/ImageEffect";
    p.camera = camera;
    p.target = dest;
    if (dest) p.viewport = {0, 0, dest->width(), dest->height()};
    else if (camera) p.viewport = camera->pixelRect();
    else p.viewport = {0, 0, Screen::width, Screen::height};
    p.firstItem = static_cast<uint32_t>(f.items.size());
    DrawItem& item = f.items.emplace_back();
    item.material = material ? material : Material::Builtin("Blit-Copy");
    item.mainTexture = source;
    item.renderQueue = item.material->renderQueue();
    item.owner = camera;
    FullScreenQuad(f, item);
    p.itemCount = 1;
    f.passes.push_back(std::move(p));
}

void AddCamera(Frame& f, Camera* cam) {
    std::vector<ImageEffect*> effects;
    if (GameObject* go = cam->gameObject())
        for (ImageEffect* e : go->GetComponents<ImageEffect>())
            if (e->enabled()) effects.push_back(e);
    RenderTexture* finalTarget = cam->targetTexture.Get();
    RectInt vp = cam->pixelRect();
    RenderTexture* first = effects.empty() ? finalTarget : RenderTexture::GetTemporary(std::max(1, vp.width), std::max(1, vp.height));

    RenderPass p;
    p.name = cam->gameObject() ? cam->gameObject()->name() : "Camera";
    p.camera = cam;
    p.target = first;
    p.viewport = effects.empty() ? vp : RectInt{0, 0, first->width(), first->height()};
    p.clearColor = cam->clearFlags == CameraClearFlags::Skybox || cam->clearFlags == CameraClearFlags::SolidColor;
    p.clearDepth = cam->clearFlags != CameraClearFlags::Nothing;
    p.background = cam->backgroundColor;
    p.view = cam->worldToCameraMatrix();
    p.projection = cam->projectionMatrix();
    p.viewProjection = p.projection * p.view;
    p.firstItem = static_cast<uint32_t>(f.items.size());

    std::vector<Unit> units;
    DrawCollector col(f, cam, p.view);
    const int mask = cam->cullingMask;
    const int64_t frameNo = f.number;
    for (Renderer* r : RenderSources::Renderers()) {
        GameObject* go = r->gameObject();
        if (!go || !(mask & (1 << (go->layer() & 31)))) continue;
        const size_t before = f.items.size();
        r->CollectDraws(col);
        if (f.items.size() != before) r->MarkVisible(frameNo);
        for (size_t i = before; i < f.items.size(); ++i) {
            const DrawItem& it = f.items[i];
            units.push_back({SortKey(it.sortingLayerValue, it.sortingOrder, it.renderQueue, it.depth),
                             static_cast<uint32_t>(units.size()), static_cast<uint32_t>(i), 1});
        }
    }
    for (CanvasDrawSource* c : RenderSources::Canvases()) {
        CanvasPlacement pl = c->Placement();
        bool mine = (pl.mode == CanvasRenderMode::WorldSpace && (mask & (1 << (pl.layer & 31)))) ||
                    (pl.mode == CanvasRenderMode::ScreenSpaceCamera && pl.camera == cam);
        if (!mine) continue;
        const size_t before = f.items.size();
        CanvasEmitter em(f, pl);
        c->EmitDraws(em);
        if (f.items.size() == before) continue;
        units.push_back({SortKey(SortingLayer::GetLayerValueFromID(pl.sortingLayerID), pl.sortingOrder,
                                 RenderQueue::Transparent, 0),
                         static_cast<uint32_t>(units.size()), static_cast<uint32_t>(before),
                         static_cast<uint32_t>(f.items.size() - before)});
    }
    std::sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) { return a.key != b.key ? a.key < b.key : a.seq < b.seq; });
    std::vector<DrawItem> ordered;
    ordered.reserve(f.items.size() - p.firstItem);
    for (const Unit& u : units)
        for (uint32_t i = 0; i < u.count; ++i) ordered.push_back(f.items[u.first + i]);
    f.items.resize(p.firstItem);
    f.items.insert(f.items.end(), ordered.begin(), ordered.end());
    p.itemCount = static_cast<uint32_t>(ordered.size());
    f.passes.push_back(std::move(p));

    // Image effects, in component order: each turns its source into the next.
    RenderTexture* src = first;
    for (size_t i = 0; i < effects.size(); ++i) {
        bool last = i + 1 == effects.size();
        RenderTexture* dst = last ? finalTarget : RenderTexture::GetTemporary(src->width(), src->height());
        State& s = S();
        s.blitCamera = cam;
        effects[i]->OnRenderImage(src, dst);
        s.blitCamera = nullptr;
        RenderTexture::ReleaseTemporary(src);
        src = dst;
    }
}

void AddOverlay(Frame& f) {
    std::vector<std::pair<CanvasPlacement, CanvasDrawSource*>> overlays;
    for (CanvasDrawSource* c : RenderSources::Canvases()) {
        CanvasPlacement pl = c->Placement();
        if (pl.mode == CanvasRenderMode::ScreenSpaceOverlay || (pl.mode == CanvasRenderMode::ScreenSpaceCamera && !pl.camera))
            overlays.emplace_back(pl, c);
    }
    if (overlays.empty()) return;
    std::stable_sort(overlays.begin(), overlays.end(), [](const auto& a, const auto& b) {
        int la = SortingLayer::GetLayerValueFromID(a.first.sortingLayerID), lb = SortingLayer::GetLayerValueFromID(b.first.sortingLayerID);
        return la != lb ? la < lb : a.first.sortingOrder < b.first.sortingOrder;
    });
    RenderPass p;
    p.name = "Overlay";
    p.viewport = {0, 0, f.screenWidth, f.screenHeight};
    p.projection = Matrix4x4::Ortho(0, static_cast<float>(f.screenWidth), 0, static_cast<float>(f.screenHeight), -1000, 1000);
    p.viewProjection = p.projection;
    p.firstItem = static_cast<uint32_t>(f.items.size());
    for (auto& [pl, c] : overlays) {
        CanvasEmitter em(f, pl);
        c->EmitDraws(em);
    }
    p.itemCount = static_cast<uint32_t>(f.items.size()) - p.firstItem;
    f.passes.push_back(std::move(p));
}

}  // namespace

void Graphics::Declare(TypeBuilder<Graphics>& t) {
    t.Module("Engine")
        .Static("Blit", [](Texture* src, RenderTexture* dst) { Blit(src, dst, nullptr); })
        .Static("Blit", [](Texture* src, RenderTexture* dst, Material* m) { Blit(src, dst, m); })
        .StaticProperty("deviceName", [] { return std::string(Device().Name()); })
        .StaticProperty("lastDrawItems", [] { return lastDrawItems(); })
        .StaticProperty("lastBatches", [] { return lastBatches(); });
}

RenderDevice& Graphics::Install(std::shared_ptr<RenderDevice> device) {
    EnsureModule();
    if (device) S().device = std::move(device);
    return *S().device;
}

RenderDevice& Graphics::Device() { return *S().device; }
std::shared_ptr<RenderDevice> Graphics::DeviceShared() { return S().device; }
const Frame& Graphics::LastFrame() { return S().frame; }
int64_t Graphics::LastRenderedFrame() { return S().lastFrame; }
int Graphics::lastDrawItems() { return S().lastItems; }
int Graphics::lastBatches() { return S().lastBatches; }

void Graphics::BuildFrame(Frame& out, const std::vector<Camera*>* cameras, bool overlays) {
    out.Clear();
    out.number = Time::frameCount();
    out.screenWidth = Screen::width;
    out.screenHeight = Screen::height;
    std::vector<Camera*> cams = cameras ? *cameras : RenderSources::Cameras();
    // Render-texture cameras first, then by depth; ties in the order enabled.
    std::stable_sort(cams.begin(), cams.end(), [](const Camera* a, const Camera* b) {
        bool ra = a->targetTexture.Get() != nullptr, rb = b->targetTexture.Get() != nullptr;
        return ra != rb ? ra : a->depth < b->depth;
    });
    State& s = S();
    Frame* outer = s.building;
    s.building = &out;
    for (Camera* c : cams)
        if (c && !c->IsDestroying()) AddCamera(out, c);
    if (overlays) AddOverlay(out);
    s.building = outer;
}

void Graphics::RenderFrame() {
    State& s = S();
    BuildFrame(s.frame, nullptr, true);
    s.lastFrame = s.frame.number;
    s.lastItems = static_cast<int>(s.frame.items.size());
    BatchNumbers(s.frame, &s.lastBatches);
    s.device->Submit(s.frame);
    auto [lo, hi] = s.requests.equal_range(s.frame.number);
    std::vector<std::function<void(const Frame&)>> due;
    for (auto it = lo; it != hi; ++it) due.push_back(std::move(it->second));
    s.requests.erase(lo, hi);
    for (auto& fn : due) fn(s.frame);
    s.device->Present();
}

void Graphics::RenderCamera(Camera* camera) {
    if (!camera) return;
    Frame f;
    std::vector<Camera*> one{camera};
    BuildFrame(f, &one, false);
    S().device->Submit(f);
}

void Graphics::Blit(Texture* source, RenderTexture* dest, Material* material) {
    State& s = S();
    if (s.building) {
        AddBlitPass(*s.building, source, dest, material, s.blitCamera);
        return;
    }
    Frame f;
    f.number = Time::frameCount();
    f.screenWidth = Screen::width;
    f.screenHeight = Screen::height;
    AddBlitPass(f, source, dest, material, nullptr);
    s.device->Submit(f);
}

void Graphics::OnFrame(int64_t number, std::function<void(const Frame&)> fn) {
    EnsureModule();
    S().requests.emplace(number, std::move(fn));
}

bool Graphics::ReadScreen(std::vector<uint8_t>& rgba, int& width, int& height) {
    width = S().frame.screenWidth > 0 ? S().frame.screenWidth : Screen::width;
    height = S().frame.screenHeight > 0 ? S().frame.screenHeight : Screen::height;
    return S().device->ReadPixels(nullptr, {0, 0, width, height}, rgba);
}

}  // namespace mv
