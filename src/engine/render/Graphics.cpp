/*
 * Turns the registered cameras, renderers and canvases into one ordered Frame of passes and items,
 * and submits it to the current device. BuildFrame walks the cameras; AddCamera fills a pass
 * through CollectAndSort, then lets the image effects append blit passes, and AddOverlay closes
 * with the screen canvases. All of it shares the single State behind S(): its `building` pointer
 * tells Blit whether to join a frame or submit one of its own, and its `depth` picks the scratch
 * space, so that builds can nest. RenderFrame wraps this in submit, requests and present.
 */
#include "engine/render/Graphics.h"

#include <algorithm>
#include <map>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/render/Camera.h"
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

// A stable sort for the few cameras and overlay canvases of a frame; unlike
// std::stable_sort it takes no buffer.
template <class T, class Less>
void StableSortFew(std::vector<T>& v, Less less) {
    // Insertion sort: an element moves left only while it is strictly less than its neighbour, so
    // equal ones keep their order. The cost grows with the square of the count, hence the short
    // lists.
    for (size_t i = 1; i < v.size(); ++i)
        for (size_t j = i; j > 0 && less(v[j], v[j - 1]); --j) std::swap(v[j], v[j - 1]);
}

// What a camera's sort moves: a renderer's item, or a canvas's whole run.
struct SortUnit {
    // Made by DrawSortKey and compared as a plain unsigned number; the smaller key is drawn
    // earlier.
    uint64_t key;
    uint32_t first, count;  // items in Scratch::items; `first` grows with collection order
};

// The render phase's working space, kept between frames so that a steady frame
// allocates nothing. One per level of BuildFrame (an image effect may render a
// camera while its own camera's frame is being built).
struct Scratch {
    std::vector<Camera*> cameras;
    std::vector<DrawItem> items;  // a camera's items in collection order
    // `spare` is the radix sort's second buffer. SortUnits may swap the storage of the two, so
    // keep no pointer into either across that call.
    std::vector<SortUnit> units, spare;
    std::vector<ImageEffect*> effects;
    std::vector<std::pair<CanvasPlacement, CanvasDrawSource*>> overlays;
};

struct State {
    std::shared_ptr<RenderDevice> device = std::make_shared<NullDevice>();
    Frame frame;
    Frame* building = nullptr;      // the frame under construction (Blit joins it)
    const Camera* blitCamera = nullptr;
    // Keyed by frame number. Several callbacks may wait for the same frame; they run in the order
    // they were added.
    std::multimap<int64_t, std::function<void(const Frame&)>> requests;
    int64_t lastFrame = -1;
    int lastItems = 0, lastBatches = 0;
    // Held by pointer, so a nested build that grows this vector leaves the outer build's Scratch
    // reference valid.
    std::vector<std::unique_ptr<Scratch>> scratch;  // by BuildFrame depth
    size_t depth = 0;
};
State& S() {
    static State s;
    return s;
}

class RenderModule : public EngineModule {
public:
    RenderModule() : EngineModule("Render", {FramePhase::Queue, FramePhase::Render}) {}
    void Step(FramePhase phase) override {
        // The module registers for two phases, so whatever is not Queue is Render.
        if (phase == FramePhase::Queue) S().device->PollEvents();
        else Graphics::RenderFrame();
    }
    void Reset() override {
        // The frame is cleared before the textures and assets its items point to are destroyed.
        // The device is replaced last because the release listener hands ids to whichever device
        // is current, and the old one is the one that knows them.
        State& s = S();
        s.requests.clear();
        s.frame.Clear();
        s.lastFrame = -1;
        RenderSources::Reset();
        RenderTexture::ClearTemporaries();
        RenderAsset::DestroyAll();
        Shader::ResetCache();
        Shader::SetSearchFolder("");
        SortingLayer::Reset();
        s.device = std::make_shared<NullDevice>();
    }
};

void EnsureModule() {
    // The flag alone is not enough: if the module is no longer found in EngineModules, it is
    // installed again. The listener looks up the device at each call, so it follows later Install
    // calls.
    static bool installed = false;
    if (installed && EngineModules::Find("Render")) return;
    installed = true;
    EngineModules::Install(std::make_unique<RenderModule>());
    RenderAsset::SetReleaseListener([](int64_t id) { S().device->Release(id); });
}

void FullScreenQuad(Frame& f, DrawItem& item) {
    // The corners lie at -1 and 1 in x and y, with texture coordinate (0, 0) at (-1, -1) and (1,
    // 1) at (1, 1). Both coordinate sets are equal and the colour is opaque white, which leaves
    // the source's colours as they are when multiplied.
    const Vertex v[4] = {{{-1, -1, 0}, {0, 0}, {0, 0}, 0xffffffffu},
                         {{-1, 1, 0}, {0, 1}, {0, 1}, 0xffffffffu},
                         {{1, 1, 0}, {1, 1}, {1, 1}, 0xffffffffu},
                         {{1, -1, 0}, {1, 0}, {1, 0}, 0xffffffffu}};
    AddTransient(f, item, v, {});
}

// Appends a pass holding a single quad. The viewport is the whole of `dest` if there is one, else
// the camera's pixel rectangle, else the whole screen, so an effect on a split-screen camera
// writes only that camera's part.
void AddBlitPass(Frame& f, Texture* source, RenderTexture* dest, Material* material, const Camera* camera) {
    RenderPass p;
    p.name = (camera && camera->gameObject() ? camera->gameObject()->name() : std::string("Blit")) + "/ImageEffect";
    p.camera = camera;
    p.target = dest;
    if (dest) p.viewport = {0, 0, dest->width(), dest->height()};
    else if (camera) p.viewport = camera->pixelRect();
    else p.viewport = {0, 0, Screen::width, Screen::height};
    // The index is read before the item is added. `item` refers into f.items, so nothing else may
    // be appended there until the quad has been filled in.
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

// Sorts units by key, ties in collection order (they come in that order). A
// stable radix sort, a byte a pass, skipping the bytes every key shares (the
// layer and queue bytes mostly): a few linear passes instead of n log n compares.
void SortUnits(std::vector<SortUnit>& units, std::vector<SortUnit>& spare) {
    const size_t n = units.size();
    if (n < 256) {
        // std::sort is not stable, so `first` breaks ties; it grows in collection order and gives
        // the same result as the radix path below.
        std::sort(units.begin(), units.end(),
                  [](const SortUnit& a, const SortUnit& b) { return a.key != b.key ? a.key < b.key : a.first < b.first; });
        return;
    }
    // One read of the units fills the histograms of all eight bytes. They stay right through the
    // passes, which reorder the units but never change a key.
    uint32_t counts[8][256] = {};
    for (const SortUnit& u : units)
        for (int d = 0; d < 8; ++d) ++counts[d][(u.key >> (8 * d)) & 255];
    spare.resize(n);
    for (int d = 0; d < 8; ++d) {
        uint32_t* c = counts[d];
        const int shift = 8 * d;
        // If one unit's byte value accounts for all n units, this pass would move nothing. Any
        // unit would do for the test, so units[0] serves whatever the order is by now.
        if (c[(units[0].key >> shift) & 255] == n) continue;
        uint32_t sum = 0;
        // Turns counts into start offsets: counts 2, 0, 3 become 0, 2, 2, so the units with byte
        // value 2 start at slot 2.
        for (int i = 0; i < 256; ++i) {
            uint32_t k = c[i];
            c[i] = sum;
            sum += k;
        }
        // Reading forward and advancing the offset after each write keeps equal bytes in their
        // order, which the later passes on higher bytes rely on.
        for (const SortUnit& u : units) spare[c[(u.key >> shift) & 255]++] = u;
        // The swap keeps the latest result in `units`, so no final copy is needed however many
        // passes were skipped.
        units.swap(spare);
    }
}

// Collects what the camera sees into the scratch list, sorts it by key and
// appends it to the frame in that order (each item is copied once).
void CollectAndSort(Frame& f, Camera* cam, RenderPass& p, Scratch& sc) {
    sc.items.clear();
    sc.units.clear();
    // The pass's view and viewProjection must be set before this point; culling and the collector
    // both read them.
    const Frustum frustum = Frustum::Of(p.viewProjection);
    DrawCollector col(f, sc.items, cam, p.view, frustum);
    const int mask = cam->cullingMask;
    const int64_t frameNo = f.number;
    for (Renderer* r : RenderSources::Renderers()) {
        GameObject* go = r->gameObject();
        // The layer is masked to 0..31 to keep the shift within the bits of the mask. Layer 3
        // tests the bit of value 8.
        if (!go || !(mask & (1 << (go->layer() & 31)))) continue;
        if (!frustum.Sees(r->bounds())) continue;
        const size_t before = sc.items.size();
        r->CollectDraws(col);
        // A renderer that passes the frustum test but adds no item is not marked visible.
        if (sc.items.size() != before) r->MarkVisible(frameNo);
        for (size_t i = before; i < sc.items.size(); ++i) {
            const DrawItem& it = sc.items[i];
            // Each renderer item is a unit of its own, so items of one renderer with different
            // queues can sort apart, with other renderers between them.
            sc.units.push_back({DrawSortKey(it.sortingLayerValue, it.sortingOrder, it.renderQueue, it.depth),
                                static_cast<uint32_t>(i), 1});
        }
    }
    for (CanvasDrawSource* c : RenderSources::Canvases()) {
        CanvasPlacement pl = c->Placement();
        // A world-space canvas goes by the culling mask; a camera canvas goes only to the camera
        // it names, whatever the mask says. Overlay canvases are left to AddOverlay.
        bool mine = (pl.mode == CanvasRenderMode::WorldSpace && (mask & (1 << (pl.layer & 31)))) ||
                    (pl.mode == CanvasRenderMode::ScreenSpaceCamera && pl.camera == cam);
        if (!mine) continue;
        const size_t before = sc.items.size();
        CanvasEmitter em(f, sc.items, pl);
        c->EmitDraws(em);
        if (sc.items.size() == before) continue;
        // One unit covers the canvas's whole run: if it adds items 10 to 14, `first` is 10 and
        // `count` is 5, and the sort cannot split them. Canvases are collected after the
        // renderers, so on equal keys the canvas is drawn on top.
        sc.units.push_back({DrawSortKey(SortingLayer::GetLayerValueFromID(pl.sortingLayerID), pl.sortingOrder,
                                        RenderQueue::Transparent, 0),
                            static_cast<uint32_t>(before), static_cast<uint32_t>(sc.items.size() - before)});
    }
    SortUnits(sc.units, sc.spare);
    p.firstItem = static_cast<uint32_t>(f.items.size());
    for (const SortUnit& u : sc.units)
        f.items.insert(f.items.end(), sc.items.begin() + u.first, sc.items.begin() + u.first + u.count);
    p.itemCount = static_cast<uint32_t>(f.items.size()) - p.firstItem;
}

void AddCamera(Frame& f, Camera* cam, Scratch& sc) {
    std::vector<ImageEffect*>& effects = sc.effects;
    effects.clear();
    if (GameObject* go = cam->gameObject())
        for (ImageEffect* e : go->GetComponents<ImageEffect>())
            if (e->enabled()) effects.push_back(e);
    RenderTexture* finalTarget = cam->targetTexture.Get();
    RectInt vp = cam->pixelRect();
    // With effects the camera draws into a temporary of its viewport's size, at least 1 by 1, and
    // the real target is left for the last effect.
    RenderTexture* first = effects.empty() ? finalTarget : RenderTexture::GetTemporary(std::max(1, vp.width), std::max(1, vp.height));

    RenderPass p;
    p.name = cam->gameObject() ? cam->gameObject()->name() : "Camera";
    p.camera = cam;
    p.target = first;
    // The temporary is filled from its own origin; the camera's offset on the screen applies again
    // when the last effect writes the final target.
    p.viewport = effects.empty() ? vp : RectInt{0, 0, first->width(), first->height()};
    p.clearColor = cam->clearFlags == CameraClearFlags::Skybox || cam->clearFlags == CameraClearFlags::SolidColor;
    p.clearDepth = cam->clearFlags != CameraClearFlags::Nothing;
    p.background = cam->backgroundColor;
    p.view = cam->worldToCameraMatrix();
    p.projection = cam->projectionMatrix();
    p.viewProjection = p.projection * p.view;
    // The pass is pushed before the effects run, so the blit passes they append follow the scene
    // they read.
    CollectAndSort(f, cam, p, sc);
    f.passes.push_back(std::move(p));

    // Image effects, in component order: each turns its source into the next.
    RenderTexture* src = first;
    for (size_t i = 0; i < effects.size(); ++i) {
        bool last = i + 1 == effects.size();
        // With two effects: the camera draws into A, the first effect turns A into B and A is
        // released, the second turns B into the final target and B is released. The final target
        // is never a source here, so it is never released.
        RenderTexture* dst = last ? finalTarget : RenderTexture::GetTemporary(src->width(), src->height());
        State& s = S();
        // Blit takes the camera from here, for the pass's name, owner and viewport; it is set only
        // around the effect's call.
        s.blitCamera = cam;
        effects[i]->OnRenderImage(src, dst);
        s.blitCamera = nullptr;
        RenderTexture::ReleaseTemporary(src);
        src = dst;
    }
}

void AddOverlay(Frame& f, Scratch& sc) {
    auto& overlays = sc.overlays;
    overlays.clear();
    for (CanvasDrawSource* c : RenderSources::Canvases()) {
        CanvasPlacement pl = c->Placement();
        // A camera canvas that names no camera falls back to being an overlay; no camera pass
        // would draw it.
        if (pl.mode == CanvasRenderMode::ScreenSpaceOverlay || (pl.mode == CanvasRenderMode::ScreenSpaceCamera && !pl.camera))
            overlays.emplace_back(pl, c);
    }
    if (overlays.empty()) return;
    StableSortFew(overlays, [](const auto& a, const auto& b) {
        int la = SortingLayer::GetLayerValueFromID(a.first.sortingLayerID), lb = SortingLayer::GetLayerValueFromID(b.first.sortingLayerID);
        return la != lb ? la < lb : a.first.sortingOrder < b.first.sortingOrder;
    });
    RenderPass p;
    p.name = "Overlay";
    p.viewport = {0, 0, f.screenWidth, f.screenHeight};
    // One unit is one pixel, with (0, 0) at the lower left corner of the screen.
    p.projection = Matrix4x4::Ortho(0, static_cast<float>(f.screenWidth), 0, static_cast<float>(f.screenHeight), -1000, 1000);
    p.viewProjection = p.projection;
    p.firstItem = static_cast<uint32_t>(f.items.size());
    // The canvases are already in order, so they emit straight into the frame, without units or a
    // second copy.
    for (auto& [pl, c] : overlays) {
        CanvasEmitter em(f, f.items, pl);
        c->EmitDraws(em);
    }
    p.itemCount = static_cast<uint32_t>(f.items.size()) - p.firstItem;
    f.passes.push_back(std::move(p));
}

}  // namespace

// Blit is bound twice because a default argument is not part of a function's type; the
// two-argument form passes a null material itself.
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

// The reference holds only until Install or Reset replaces the device; a caller that keeps it
// longer should take DeviceShared.
RenderDevice& Graphics::Device() { return *S().device; }
std::shared_ptr<RenderDevice> Graphics::DeviceShared() { return S().device; }

const Frame& Graphics::LastFrame() { return S().frame; }
int64_t Graphics::LastRenderedFrame() { return S().lastFrame; }
int Graphics::lastDrawItems() { return S().lastItems; }
int Graphics::lastBatches() { return S().lastBatches; }

// The two choices are independent: `cameras` only selects the cameras, and `overlays` alone
// decides whether the overlay pass is added.
void Graphics::BuildFrame(Frame& out, const std::vector<Camera*>* cameras, bool overlays) {
    out.Clear();
    out.number = Time::frameCount();
    out.screenWidth = Screen::width;
    out.screenHeight = Screen::height;
    State& s = S();
    // Depth grows by one per nested build, so adding one Scratch is enough. RenderFrame uses
    // scratch[0]; an effect that calls RenderCamera meanwhile gets scratch[1].
    if (s.scratch.size() <= s.depth) s.scratch.push_back(std::make_unique<Scratch>());
    Scratch& sc = *s.scratch[s.depth++];
    std::vector<Camera*>& cams = sc.cameras;
    // A copy, so sorting leaves the registered list alone and cameras enabled during the build do
    // not disturb the loop.
    cams.assign(cameras ? cameras->begin() : RenderSources::Cameras().begin(),
                cameras ? cameras->end() : RenderSources::Cameras().end());
    // Render-texture cameras first, then by depth; ties in the order enabled.
    StableSortFew(cams, [](const Camera* a, const Camera* b) {
        bool ra = a->targetTexture.Get() != nullptr, rb = b->targetTexture.Get() != nullptr;
        return ra != rb ? ra : a->depth < b->depth;
    });
    // Saved and restored, so that after a nested build Blit joins the outer frame again.
    Frame* outer = s.building;
    s.building = &out;
    for (Camera* c : cams)
        if (c && !c->IsDestroying()) AddCamera(out, c, sc);
    if (overlays) AddOverlay(out, sc);
    s.building = outer;
    --s.depth;
}

void Graphics::RenderFrame() {
    State& s = S();
    BuildFrame(s.frame, nullptr, true);
    s.lastFrame = s.frame.number;
    s.lastItems = static_cast<int>(s.frame.items.size());
    s.lastBatches = CountBatches(s.frame);
    s.device->Submit(s.frame);
    auto [lo, hi] = s.requests.equal_range(s.frame.number);
    std::vector<std::function<void(const Frame&)>> due;
    // The callbacks are moved out and erased before any runs, so one may call OnFrame without
    // upsetting this loop. They run before Present, while the frame's pointers still hold.
    for (auto it = lo; it != hi; ++it) due.push_back(std::move(it->second));
    s.requests.erase(lo, hi);
    for (auto& fn : due) fn(s.frame);
    s.device->Present();
}

void Graphics::RenderCamera(Camera* camera) {
    if (!camera) return;
    // A frame of its own, submitted at once: LastFrame and the counts keep describing the render
    // phase, and from within an effect it reaches the device before the outer frame does.
    Frame f;
    std::vector<Camera*> one{camera};
    BuildFrame(f, &one, false);
    S().device->Submit(f);
}

void Graphics::Blit(Texture* source, RenderTexture* dest, Material* material) {
    State& s = S();
    // While a frame is being built the blit is only recorded, to run in its place among the
    // passes. Otherwise it is submitted at once as a frame of one pass.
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
    // The size of the last built frame is preferred, since Screen may have changed since; before
    // the first frame Screen is all there is. Both sizes are set even when the read fails.
    width = S().frame.screenWidth > 0 ? S().frame.screenWidth : Screen::width;
    height = S().frame.screenHeight > 0 ? S().frame.screenHeight : Screen::height;
    if (!S().device->ReadPixels(nullptr, {0, 0, width, height}, rgba)) return false;
    // A screen shows no alpha: what blending left there is not part of the picture.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return true;
}

}  // namespace mv
