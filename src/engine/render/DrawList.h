#pragma once
// The frame's draw list: what every draw source hands to the render phase and
// what the render phase hands, as one ordered list, to the drawing backend.
//
// How a draw source uses it:
//  - A renderer (sprites, meshes, lines, trails, the 2D skeleton) derives from
//    Renderer (Renderer.h). It joins the render phase's list when enabled, and
//    for each camera that sees it the phase calls CollectDraws(DrawCollector&):
//    the renderer adds one item per material slot with collector.Add(*this, ...)
//    (sorting layer, order, queue, depth and the property block are filled in
//    from the renderer) and says how its geometry is made: a mesh, vertices
//    written at once with collector.AddVertices(...), or later on demand
//    (FillGeometry, so a frame whose backend needs no vertices makes none).
//  - A UI canvas implements CanvasDrawSource and registers itself with
//    RenderSources::AddCanvas while it is enabled. The phase asks Placement()
//    (screen-space overlay, screen-space camera, or world space; sorting layer
//    and order; the object's layer) and, for each view that draws it, calls
//    EmitDraws(CanvasEmitter&): the canvas appends its quads in its own order,
//    each with a material, a main texture (image, glyph atlas), a clip rect in
//    screen pixels, an optional stencil state (masks), and properties of its own
//    (fill, grey). Vertices are in world space; for an overlay canvas world space
//    is screen pixels, origin at the bottom-left. The canvas's items stay
//    together and in order; the run is placed among the camera's renderers by
//    the canvas's sorting layer and order; overlay canvases come after every
//    camera, by their sorting order. No canvas knows a backend.
//  - Nothing here owns what it points at: pointers are valid during the render
//    phase of the frame that made them. Main thread only.
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "engine/math/Math.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTypes.h"

namespace mv {

class Camera;
class GameObject;
class Mesh;
class Object;
class RenderTexture;
class Renderer;

// One vertex of transient geometry, in world space. uv1 is free for the source
// (the UI puts the graphic's local 0..1 position there, which the fill uses).
struct Vertex {
    Vector3 position;
    Vector2 uv;
    Vector2 uv1;
    uint32_t color = 0xffffffffu;  // RGBA8, r in the low byte
};

// Vertices and triangle indices (indices count from the start of `vertices`).
struct GeometryBuffer {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    void Clear() {
        vertices.clear();
        indices.clear();
    }
    // Appends a quad of four corners (bottom-left, top-left, top-right,
    // bottom-right) as two triangles.
    void AddQuad(const Vertex& bl, const Vertex& tl, const Vertex& tr, const Vertex& br);
};

struct DrawItem;

// Makes an item's vertices when the backend asks (sprites and lines: nothing is
// built for a recorded frame). Writes world-space vertices into `out`.
class GeometrySource {
public:
    virtual ~GeometrySource() = default;
    virtual void FillGeometry(const DrawItem& item, GeometryBuffer& out) const = 0;
};

struct DrawItem {
    // What it looks like: the material (never null once collected), a texture
    // laid over "_MainTex" (the sprite's, the image's, the glyph atlas), and a
    // set of values laid over the material's (the renderer's property block, a
    // canvas item's own values).
    const Material* material = nullptr;
    const Texture* mainTexture = nullptr;
    const PropertySet* block = nullptr;

    // Its geometry, one of: a mesh's sub-mesh drawn with `localToWorld`;
    // transient vertices of the frame (firstVertex.., firstIndex..); or a source
    // that fills them on demand.
    const Mesh* mesh = nullptr;
    int subMesh = 0;
    const GeometrySource* source = nullptr;
    uint32_t firstVertex = 0, vertexCount = 0, firstIndex = 0, indexCount = 0;
    Matrix4x4 localToWorld = Matrix4x4::Identity();

    // Clip rect in the target's pixels (UI rect masks, scroll views).
    bool clipped = false;
    Rect clip;
    // Stencil: from the item when `stencilSet` (UI masks), else from the
    // material's shader and values.
    bool stencilSet = false;
    StencilState stencil;

    // Sorting: layer (by its id and its place in the layer list), order within
    // the layer, render queue, then distance from the camera.
    int sortingLayerID = 0;
    int sortingLayerValue = 0;
    int sortingOrder = 0;
    int renderQueue = RenderQueue::Transparent;
    float depth = 0;

    // Where it comes from: the scene object (its path names the item in dumps)
    // and the material slot or the canvas's item number.
    const Object* owner = nullptr;
    int slot = 0;
};

// One camera (or one image-effect step, or the overlay canvases) drawing into
// a target: the screen (null) or a render texture.
struct RenderPass {
    std::string name;               // "Main Camera", "Main Camera/ImageEffect", "Overlay"
    const Camera* camera = nullptr;
    RenderTexture* target = nullptr;
    RectInt viewport;               // in the target's pixels
    bool clearColor = false, clearDepth = false;
    Color background;
    Matrix4x4 view = Matrix4x4::Identity();
    Matrix4x4 projection = Matrix4x4::Identity();
    Matrix4x4 viewProjection = Matrix4x4::Identity();
    uint32_t firstItem = 0, itemCount = 0;
};

// Everything one frame draws, in order.
struct Frame {
    int64_t number = 0;
    int screenWidth = 0, screenHeight = 0;
    std::vector<RenderPass> passes;
    std::vector<DrawItem> items;
    GeometryBuffer transient;           // vertices written by sources at collect time
    std::deque<PropertySet> ownedSets;  // canvas items' own values
    void Clear();
    std::span<const DrawItem> ItemsOf(const RenderPass& p) const {
        return {items.data() + p.firstItem, p.itemCount};
    }
};

// Appends `vertices` and `indices` (relative to them; none: quads of four
// corners in the order of GeometryBuffer::AddQuad) to the frame's transient
// geometry as the item's.
void AddTransient(Frame& frame, DrawItem& item, std::span<const Vertex> vertices, std::span<const uint32_t> indices);

// The clip volume of a view-projection as six planes (inside where
// n.p + d >= 0), orthographic or perspective alike. Kept as columns of four
// planes (the last two hold everything) so a box is tested in a few wide steps.
struct Frustum {
    typedef float Lanes __attribute__((vector_size(16)));
    Lanes nx[2], ny[2], nz[2], d[2];
    Lanes ax[2], ay[2], az[2];  // |n|: how far a box reaches towards each plane
    static Frustum Of(const Matrix4x4& viewProjection);
    // Whether any part of the box may be inside (a box outside one plane is not).
    bool Sees(const Bounds& b) const {
        const Vector3 c = b.center, e = b.extents;
        auto reach = [&](int i) {
            return nx[i] * c.x + ny[i] * c.y + nz[i] * c.z + d[i] + ax[i] * e.x + ay[i] * e.y + az[i] * e.z;
        };
        auto outside = (reach(0) < 0) | (reach(1) < 0);
        return !(outside[0] | outside[1] | outside[2] | outside[3]);
    }
};

// What a renderer sees while it adds its items for one camera; the items go to
// `out` (the render phase sorts them from there into the frame).
class DrawCollector {
public:
    DrawCollector(Frame& frame, std::vector<DrawItem>& out, const Camera* camera, const Matrix4x4& view, const Frustum& frustum)
        : frame_(frame), out_(out), camera_(camera), view_(view), frustum_(frustum) {}
    const Camera* camera() const { return camera_; }
    Frame& frame() { return frame_; }
    const Frustum& frustum() const { return frustum_; }

    // An item of `r` with `material` (null: the renderer's default), sorting and
    // the property block filled in from the renderer, depth from `worldPos`.
    DrawItem& Add(const Renderer& r, const Material* material, int slot, Vector3 worldPos);
    // Appends transient vertices to the item (indices relative to `vertices`;
    // none: quads, as CanvasEmitter::Add takes them).
    void AddVertices(DrawItem& item, std::span<const Vertex> vertices, std::span<const uint32_t> indices);
    // Distance along the camera's view direction.
    float DepthOf(Vector3 worldPos) const;

private:
    Frame& frame_;
    std::vector<DrawItem>& out_;
    const Camera* camera_;
    Matrix4x4 view_;
    Frustum frustum_;
};

// A UI canvas as the render phase sees it.
enum class CanvasRenderMode : uint8_t { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };

struct CanvasPlacement {
    CanvasRenderMode mode = CanvasRenderMode::ScreenSpaceOverlay;
    const Camera* camera = nullptr;  // ScreenSpaceCamera (null: drawn as an overlay)
    int sortingLayerID = 0;
    int sortingOrder = 0;
    int layer = 5;                   // the canvas object's layer, for culling masks ("UI" is 5)
    const Object* owner = nullptr;
};

class CanvasEmitter {
public:
    CanvasEmitter(Frame& frame, std::vector<DrawItem>& out, const CanvasPlacement& placement)
        : frame_(frame), out_(out), placement_(placement) {}
    // Appends one item of transient geometry (world-space vertices; empty
    // `indices` means the vertices are quads of four corners in the order of
    // GeometryBuffer::AddQuad). `material` null: the default UI material.
    DrawItem& Add(const Material* material, const Texture* mainTexture, std::span<const Vertex> vertices,
                  std::span<const uint32_t> indices, const Object* owner);
    // Values of this item only (fill amount, grey), laid over its material's.
    PropertySet& OwnValues(DrawItem& item);
    void SetClip(DrawItem& item, Rect screenRect) {
        item.clipped = true;
        item.clip = screenRect;
    }
    void SetStencil(DrawItem& item, const StencilState& s) {
        item.stencilSet = true;
        item.stencil = s;
    }
    size_t count() const { return count_; }

private:
    Frame& frame_;
    std::vector<DrawItem>& out_;
    CanvasPlacement placement_;
    size_t count_ = 0;
};

class CanvasDrawSource {
public:
    virtual ~CanvasDrawSource() = default;
    virtual CanvasPlacement Placement() const = 0;
    virtual void EmitDraws(CanvasEmitter& out) = 0;
};

// What an item draws with, resolved from the material and its values.
StencilState ResolveStencil(const DrawItem& item);
RenderState ResolveRenderState(const DrawItem& item);
// Whether two consecutive items can be drawn in one call (the same material
// state: one material or copies with the same shader, values and keywords; and
// the same main texture, values laid over it, stencil and clip); both backends
// count batches with it.
bool SameBatch(const DrawItem& a, const DrawItem& b);
// The number of draw calls the frame takes: runs of consecutive items of a pass
// that SameBatch joins.
int CountBatches(const Frame& f);
// The key the render phase sorts a camera's items by: sorting layer's place,
// sorting order, render queue, then depth (far first for transparent queues,
// near first for opaque ones). Equal keys keep collection order.
uint64_t DrawSortKey(int layerValue, int order, int queue, float depth);
// Appends the item's world-space geometry to `out` (indices rebased onto it).
void AppendGeometry(const Frame& frame, const DrawItem& item, GeometryBuffer& out);

}  // namespace mv
