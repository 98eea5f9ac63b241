#pragma once
// A mesh: positions, texture coordinates, colours and triangles split into
// sub-meshes (one per material slot of its renderer). Whoever changes the fields
// directly calls MarkChanged: the bounds (which the cameras cull by) and the
// backends' copies follow it. Main thread only.
#include <cstdint>
#include <vector>

#include "engine/math/Math.h"
#include "engine/render/RenderAsset.h"

namespace mv {

class Mesh : public RenderAsset {
public:
    MV_CLASS(Mesh, RenderAsset)

    std::vector<Vector3> vertices;
    std::vector<Vector2> uv;
    std::vector<Color> colors;       // empty: white
    // Triangle indices of each sub-mesh.
    std::vector<std::vector<uint32_t>> subMeshes;

    int subMeshCount() const { return static_cast<int>(subMeshes.size()); }
    void SetTriangles(std::vector<uint32_t> triangles, int subMesh = 0);
    const std::vector<uint32_t>& GetTriangles(int subMesh) const;
    void Clear();
    // Grows with every change (backends upload again).
    uint64_t version() const { return version_; }
    void MarkChanged();
    Bounds bounds() const { return bounds_; }
    void RecalculateBounds();
    // Checks indices against the vertex count; false when one is out of range.
    bool IsValid() const;

    // A w x h quad centred on the origin, uv 0..1, one sub-mesh of two triangles.
    static Mesh* Quad(float width = 1, float height = 1);

private:
    uint64_t version_ = 1;
    Bounds bounds_;
};

}  // namespace mv
