/*
 * Builds the draw items of a frame and answers what a backend needs to draw them. Renderers add
 * items through DrawCollector and canvases through CanvasEmitter; both store generated vertices in
 * the frame's transient buffer, and the item keeps only ranges into it. The resolve functions then
 * turn a shader's states into plain values, using the item's material and property block.
 * DrawSortKey packs the drawing order into one number, SameBatch compares neighbours, and
 * AppendGeometry writes out an item's triangles. Ranges and frame-owned property sets last until
 * Frame::Clear.
 */
#include "engine/render/DrawList.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/render/Mesh.h"
#include "engine/render/Renderer.h"
#include "engine/render/SortingLayer.h"

namespace mv {

// The indices count from the start of the whole buffer, so the base is taken before the vertices
// go in. In a buffer that already holds 4 vertices, the quad gets 4, 5, 6 and 4, 6, 7.
void GeometryBuffer::AddQuad(const Vertex& bl, const Vertex& tl, const Vertex& tr, const Vertex& br) {
    const uint32_t b = static_cast<uint32_t>(vertices.size());
    vertices.insert(vertices.end(), {bl, tl, tr, br});
    indices.insert(indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
}

// Items refer to the transient buffer by range and to ownedSets by pointer, so all of them have to
// go together.
void Frame::Clear() {
    passes.clear();
    items.clear();
    transient.Clear();
    ownedSets.clear();
}

// Indices are kept relative to the item's first vertex, unlike those of AddQuad. The spans must
// not point into the transient buffer itself, as growing it could move what they refer to.
void AddTransient(Frame& frame, DrawItem& item, std::span<const Vertex> vertices, std::span<const uint32_t> indices) {
    GeometryBuffer& g = frame.transient;
    item.firstVertex = static_cast<uint32_t>(g.vertices.size());
    item.vertexCount = static_cast<uint32_t>(vertices.size());
    item.firstIndex = static_cast<uint32_t>(g.indices.size());
    g.vertices.insert(g.vertices.end(), vertices.begin(), vertices.end());
    if (indices.empty()) {
        // Without indices the vertices are taken as quads in AddQuad's corner order: 8 vertices
        // give 12 indices. One to three left over at the end get no triangle.
        for (uint32_t q = 0; q + 4 <= vertices.size(); q += 4) g.indices.insert(g.indices.end(), {q, q + 1, q + 2, q, q + 2, q + 3});
    } else {
        g.indices.insert(g.indices.end(), indices.begin(), indices.end());
    }
    item.indexCount = static_cast<uint32_t>(g.indices.size()) - item.firstIndex;
}

DrawItem& DrawCollector::Add(const Renderer& r, const Material* material, int slot, Vector3 worldPos) {
    DrawItem& item = out_.emplace_back();
    // The material is used a few lines below, so DefaultMaterial must not return null.
    item.material = material ? material : r.DefaultMaterial();
    item.block = r.propertyBlock();
    item.sortingLayerID = r.sortingLayerID();
    item.sortingLayerValue = SortingLayer::GetLayerValueFromID(item.sortingLayerID);
    item.sortingOrder = r.sortingOrder();
    item.renderQueue = item.material->renderQueue();
    item.depth = DepthOf(worldPos);
    item.owner = &r;
    item.slot = slot;
    return item;
}

void DrawCollector::AddVertices(DrawItem& item, std::span<const Vertex> vertices, std::span<const uint32_t> indices) {
    AddTransient(frame_, item, vertices, indices);
}

// The matrix is indexed column first, so this is the view's third row times the point.
float DrawCollector::DepthOf(Vector3 p) const {
    // The view matrix looks down -z: distance in front is -z.
    return -(view_.m[0][2] * p.x + view_.m[1][2] * p.y + view_.m[2][2] * p.z + view_.m[3][2]);
}

Frustum Frustum::Of(const Matrix4x4& vp) {
    // Clip space keeps -w <= x, y, z <= w: each bound is row 3 plus or minus a row;
    // the two spare planes (0, 0, 0, 1) hold every point.
    Frustum f;
    // Packs the planes into two groups of four lanes: i = 0 to 5 are the lower and upper bounds of
    // x, y and z, while 6 and 7 are the spares. For i = 5, r is 2 and the sign is -1, giving w - z
    // >= 0 in lane 1 of the second group. The planes are not normalized, so their results are
    // signs, not distances. The absolute normals times a box's half extents give its reach along
    // each plane.
    for (int i = 0; i < 8; ++i) {
        const int r = i / 2, lane = i % 4, half = i / 4;
        const float sign = i % 2 ? -1.0f : 1.0f;
        auto plane = [&](int c) { return r < 3 ? vp.m[c][3] + sign * vp.m[c][r] : c == 3 ? 1.0f : 0.0f; };
        f.nx[half][lane] = plane(0);
        f.ny[half][lane] = plane(1);
        f.nz[half][lane] = plane(2);
        f.d[half][lane] = plane(3);
        f.ax[half][lane] = std::fabs(plane(0));
        f.ay[half][lane] = std::fabs(plane(1));
        f.az[half][lane] = std::fabs(plane(2));
    }
    return f;
}

DrawItem& CanvasEmitter::Add(const Material* material, const Texture* mainTexture, std::span<const Vertex> vertices,
                             std::span<const uint32_t> indices, const Object* owner) {
    DrawItem& item = out_.emplace_back();
    item.material = material ? material : Material::Builtin("UI-Default");
    item.mainTexture = mainTexture;
    item.sortingLayerID = placement_.sortingLayerID;
    item.sortingLayerValue = SortingLayer::GetLayerValueFromID(placement_.sortingLayerID);
    item.sortingOrder = placement_.sortingOrder;
    item.renderQueue = item.material->renderQueue();
    item.owner = owner ? owner : placement_.owner;
    // The running count records the order in which the canvas emitted its items, which share one
    // layer and sorting order.
    item.slot = static_cast<int>(count_++);
    AddTransient(frame_, item, vertices, indices);
    return item;
}

// Gives the item a writable set, made on the first call; later calls return the same one, so
// values add up. The item keeps a pointer to it, so ownedSets must not move its elements as it
// grows.
PropertySet& CanvasEmitter::OwnValues(DrawItem& item) {
    if (!item.block) {
        PropertySet& s = frame_.ownedSets.emplace_back();
        item.block = &s;
        return s;
    }
    // Already the frame's own (items' sets are never shared with renderers).
    return const_cast<PropertySet&>(*item.block);
}

namespace {
// A negative property index means the shader gave a fixed number. Otherwise the item's block and
// material supply it, cut to a whole number, and the literal serves when neither resolves.
int StateValue(const StateSource& s, const DrawItem& item) {
    if (s.property < 0) return s.literal;
    ResolvedProperty r;
    return ResolveProperty(s.property, item.material, item.block, r) ? static_cast<int>(r.v.x) : s.literal;
}
}  // namespace

// A stencil set on the item wins over the shader's. Comparisons out of range become Always and
// operations out of range become Keep, while the reference and masks keep just their low 8 bits,
// so 256 turns into 0.
StencilState ResolveStencil(const DrawItem& item) {
    if (item.stencilSet) return item.stencil;
    StencilState st;
    const Shader* sh = item.material ? item.material->shader() : nullptr;
    if (!sh || !sh->states().stencil) return st;
    const Shader::States& s = sh->states();
    st.ref = static_cast<uint8_t>(StateValue(s.stencilRef, item));
    st.readMask = static_cast<uint8_t>(StateValue(s.readMask, item));
    st.writeMask = static_cast<uint8_t>(StateValue(s.writeMask, item));
    int comp = StateValue(s.stencilComp, item);
    st.comp = comp >= 0 && comp <= 8 ? static_cast<CompareFunction>(comp) : CompareFunction::Always;
    auto op = [&](const StateSource& x) {
        int v = StateValue(x, item);
        return v >= 0 && v <= 7 ? static_cast<StencilOp>(v) : StencilOp::Keep;
    };
    st.pass = op(s.stencilPass);
    st.fail = op(s.stencilFail);
    st.zFail = op(s.stencilZFail);
    // Always with Keep everywhere neither rejects a pixel nor changes the stencil, so it counts as
    // off. Always with a writing pass operation stays on, since that is how a mask marks its
    // shape.
    st.enabled = st.comp != CompareFunction::Disabled &&
                 !(st.comp == CompareFunction::Always && st.pass == StencilOp::Keep && st.fail == StencilOp::Keep &&
                   st.zFail == StencilOp::Keep);
    // Resetting drops leftover references and masks, so all disabled states come out equal.
    if (!st.enabled) st = StencilState{};
    return st;
}

// Values out of range fall back to ordinary alpha blending, an Always depth test and no culling.
// An item without a shader gets RenderState's defaults.
RenderState ResolveRenderState(const DrawItem& item) {
    RenderState rs;
    const Shader* sh = item.material ? item.material->shader() : nullptr;
    if (!sh) return rs;
    const Shader::States& s = sh->states();
    rs.blend = s.blend;
    auto factor = [&](const StateSource& x, BlendFactor fallback) {
        int v = StateValue(x, item);
        return v >= 0 && v <= 10 ? static_cast<BlendFactor>(v) : fallback;
    };
    rs.src = factor(s.src, BlendFactor::SrcAlpha);
    rs.dst = factor(s.dst, BlendFactor::OneMinusSrcAlpha);
    rs.zWrite = StateValue(s.zWrite, item) != 0;
    int zt = StateValue(s.zTest, item);
    rs.zTest = zt >= 0 && zt <= 8 ? static_cast<CompareFunction>(zt) : CompareFunction::Always;
    int cull = StateValue(s.cull, item);
    rs.cull = cull >= 0 && cull <= 2 ? static_cast<CullMode>(cull) : CullMode::Off;
    rs.colorMask = static_cast<uint8_t>(StateValue(s.colorMask, item) & 15);
    return rs;
}

namespace {
// Two materials draw alike when they are one, or copies still holding the same
// shader, values and keywords (renderers' own instances mostly are).
bool SameMaterialState(const Material* a, const Material* b) {
    return a == b || (a && b && a->shader() == b->shader() && a->values() == b->values() && a->keywords() == b->keywords());
}
}  // namespace

// Compares contents where pointers differ, so separate property blocks with equal values still
// batch. Clip and stencil values count only when both items use them. Meshes, transforms and
// sorting are not looked at.
bool SameBatch(const DrawItem& a, const DrawItem& b) {
    if (a.mainTexture != b.mainTexture || !SameMaterialState(a.material, b.material)) return false;
    if (a.block != b.block && !(a.block && b.block && *a.block == *b.block)) return false;
    if (a.clipped != b.clipped || (a.clipped && !(a.clip == b.clip))) return false;
    if (a.stencilSet != b.stencilSet || (a.stencilSet && !(a.stencil == b.stencil))) return false;
    return true;
}

// Counts runs of neighbours, so order matters: A, A, B, A makes three batches. The first item of
// each pass starts a new one.
int CountBatches(const Frame& f) {
    int n = 0;
    for (const RenderPass& p : f.passes) {
        auto items = f.ItemsOf(p);
        for (size_t i = 0; i < items.size(); ++i)
            if (i == 0 || !SameBatch(items[i - 1], items[i])) ++n;
    }
    return n;
}

// Smaller keys draw first. From the top: 8 bits of layer, 16 of order, 13 of queue and 27 of
// depth, so a lower field matters only when those above are equal. The order is shifted by 32768
// to make negatives sort first: -1 becomes 32767 and 0 becomes 32768. Clamping stops a large value
// from spilling into the next field.
uint64_t DrawSortKey(int layerValue, int order, int queue, float depth) {
    uint64_t k = static_cast<uint64_t>(std::clamp(layerValue, 0, 255)) << 56;
    k |= static_cast<uint64_t>(std::clamp(order, -32768, 32767) + 32768) << 40;
    k |= static_cast<uint64_t>(std::clamp(queue, 0, 8191)) << 27;
    uint32_t bits = std::bit_cast<uint32_t>(depth);
    bits = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;  // ascending as floats are
    // Depth 1 has become 0xBF800000 and depth 2 0xC0000000; inverted they are 0x407FFFFF and
    // 0x3FFFFFFF, so the farther one now comes first.
    if (queue > RenderQueue::AlphaTest) bits = ~bits;           // back to front
    // Dropping the lowest 5 bits makes the depth fit; depths that differ only there get equal
    // keys.
    return k | (bits >> 5);
}

// Takes the geometry from the mesh, else from the source, else from the frame's transient buffer.
// Mesh vertices are moved into world space here, whereas transient ones are copied as they stand.
void AppendGeometry(const Frame& frame, const DrawItem& item, GeometryBuffer& out) {
    if (item.mesh) {
        const Mesh& m = *item.mesh;
        const uint32_t base = static_cast<uint32_t>(out.vertices.size());
        const auto& tri = m.GetTriangles(item.subMesh);
        if (!m.IsValid()) return;
        // The whole vertex list is copied even for one submesh, so the triangle indices need only
        // the base added. Missing texture coordinates become zero and missing colours opaque
        // white.
        for (size_t i = 0; i < m.vertices.size(); ++i) {
            Vertex v;
            v.position = item.localToWorld.MultiplyPoint3x4(m.vertices[i]);
            v.uv = i < m.uv.size() ? m.uv[i] : Vector2{};
            v.uv1 = v.uv;
            v.color = i < m.colors.size() ? m.colors[i].ToRGBA8() : 0xffffffffu;
            out.vertices.push_back(v);
        }
        for (uint32_t idx : tri) out.indices.push_back(base + idx);
        return;
    }
    if (item.source) {
        item.source->FillGeometry(item, out);
        return;
    }
    const GeometryBuffer& g = frame.transient;
    // An item whose ranges reach past the buffer adds nothing at all.
    if (item.firstVertex + item.vertexCount > g.vertices.size() || item.firstIndex + item.indexCount > g.indices.size()) return;
    // Item indices start at 0, so with 100 vertices already in the output, index 2 becomes 102.
    const uint32_t base = static_cast<uint32_t>(out.vertices.size());
    out.vertices.insert(out.vertices.end(), g.vertices.begin() + item.firstVertex,
                        g.vertices.begin() + item.firstVertex + item.vertexCount);
    for (uint32_t i = 0; i < item.indexCount; ++i) {
        uint32_t idx = g.indices[item.firstIndex + i];
        if (idx < item.vertexCount) out.indices.push_back(base + idx);
    }
}

}  // namespace mv
