/*
 * Holds mesh geometry and keeps its bounds and version in step with it. The script setters,
 * SetTriangles and Clear replace data and then call MarkChanged, which raises the version and
 * recomputes the box. Code that fills the public vectors itself, as Quad does, must make that call
 * at the end.
 */
#include "engine/render/Mesh.h"

namespace mv {

void Mesh::Declare(TypeBuilder<Mesh>& t) {
    // The list getters return copies, so editing a returned list does not touch the mesh until it
    // is assigned back. "triangles" stands for sub-mesh 0 only.
    t.Module("Engine")
        .Property("vertices", [](Mesh& m) { return m.vertices; },
                  [](Mesh& m, std::vector<Vector3> v) { m.vertices = std::move(v); m.MarkChanged(); })
        .Property("uv", [](Mesh& m) { return m.uv; }, [](Mesh& m, std::vector<Vector2> v) { m.uv = std::move(v); m.MarkChanged(); })
        .Property("colors", [](Mesh& m) { return m.colors; },
                  [](Mesh& m, std::vector<Color> v) { m.colors = std::move(v); m.MarkChanged(); })
        .Property("triangles", [](Mesh& m) { return std::vector<int>(m.GetTriangles(0).begin(), m.GetTriangles(0).end()); },
                  [](Mesh& m, std::vector<int> v) { m.SetTriangles(std::vector<uint32_t>(v.begin(), v.end()), 0); })
        .Property("subMeshCount", &Mesh::subMeshCount)
        .Property("vertexCount", [](Mesh& m) { return static_cast<int>(m.vertices.size()); })
        .Method("SetTriangles", [](Mesh& m, std::vector<int> v, int sub) {
            // Indices come in as signed ints; -1 turns into 4294967295, which IsValid then reports
            // as out of range.
            m.SetTriangles(std::vector<uint32_t>(v.begin(), v.end()), sub);
        })
        .Method("GetTriangles", [](Mesh& m, int sub) {
            const auto& tri = m.GetTriangles(sub);
            return std::vector<int>(tri.begin(), tri.end());
        })
        .Method("RecalculateBounds", &Mesh::RecalculateBounds)
        .Method("Clear", &Mesh::Clear);
    t.Info().construct = [](std::span<const Variant>) -> Variant { return Variant(static_cast<Object*>(new Mesh())); };
}

// A negative index is ignored. An index past the end grows the list with empty sub-meshes: on an
// empty mesh, index 2 creates three, with 0 and 1 empty.
void Mesh::SetTriangles(std::vector<uint32_t> triangles, int subMesh) {
    if (subMesh < 0) return;
    if (subMeshes.size() <= static_cast<size_t>(subMesh)) subMeshes.resize(static_cast<size_t>(subMesh) + 1);
    subMeshes[static_cast<size_t>(subMesh)] = std::move(triangles);
    MarkChanged();
}

const std::vector<uint32_t>& Mesh::GetTriangles(int subMesh) const {
    // One shared empty list answers out-of-range requests, so the returned reference always has
    // something to refer to.
    static const std::vector<uint32_t> none;
    return subMesh >= 0 && static_cast<size_t>(subMesh) < subMeshes.size() ? subMeshes[static_cast<size_t>(subMesh)] : none;
}

void Mesh::Clear() {
    vertices.clear();
    uv.clear();
    colors.clear();
    subMeshes.clear();
    MarkChanged();
}

void Mesh::MarkChanged() {
    ++version_;
    RecalculateBounds();
}

// Covers every vertex, used by a triangle or not. It does not raise the version.
void Mesh::RecalculateBounds() {
    if (vertices.empty()) {
        bounds_ = {};
        return;
    }
    // Starting from the first vertex rather than from zero keeps the origin out of the box: x
    // values 5 to 7 give 5..7, not 0..7.
    Vector3 lo = vertices[0], hi = vertices[0];
    for (const Vector3& v : vertices) {
        lo = Vector3::Min(lo, v);
        hi = Vector3::Max(hi, v);
    }
    bounds_ = Bounds::MinMax(lo, hi);
}

bool Mesh::IsValid() const {
    // The last valid index is one below the vertex count, so 4 vertices allow 0 to 3. A mesh
    // without triangles passes.
    for (const auto& sub : subMeshes)
        for (uint32_t i : sub)
            if (i >= vertices.size()) return false;
    return true;
}

Mesh* Mesh::Quad(float w, float h) {
    auto* m = new Mesh();
    m->set_name("Quad");
    float x = w / 2, y = h / 2;
    m->vertices = {{-x, -y, 0}, {-x, y, 0}, {x, y, 0}, {x, -y, 0}};
    m->uv = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    // Both triangles share the diagonal from bottom-left (0) to top-right (2) and run clockwise
    // with x to the right and y up.
    m->subMeshes = {{0, 1, 2, 0, 2, 3}};
    m->MarkChanged();
    return m;
}

}  // namespace mv
