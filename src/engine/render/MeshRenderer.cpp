/*
 * Turns a mesh filter's mesh into draw items, one per material slot. Both methods fetch the filter
 * from the same object on each call, and without a mesh nothing is drawn and the base class's
 * bounds apply.
 */
#include "engine/render/MeshRenderer.h"

#include "engine/core/GameObject.h"

namespace mv {

// Both script names reach the same field.
void MeshFilter::Declare(TypeBuilder<MeshFilter>& t) { t.Module("Engine").Field("mesh", &MeshFilter::mesh).Field("sharedMesh", &MeshFilter::mesh); }

void MeshRenderer::Declare(TypeBuilder<MeshRenderer>& t) { t.Module("Engine"); }

Bounds MeshRenderer::bounds() const {
    const MeshFilter* f = GetComponent<MeshFilter>();
    const Mesh* mesh = f ? f->mesh.Get() : nullptr;
    if (!mesh) return Renderer::bounds();
    return TransformBounds(mesh->bounds(), LocalToWorld());
}

void MeshRenderer::CollectDraws(DrawCollector& out) {
    const MeshFilter* f = GetComponent<MeshFilter>();
    const Mesh* mesh = f ? f->mesh.Get() : nullptr;
    if (!mesh || mesh->subMeshCount() == 0) return;
    const Matrix4x4& m = LocalToWorld();
    // With no slots one item is still added.
    int slots = std::max(slotCount(), 1);
    for (int i = 0; i < slots; ++i) {
        DrawItem& item = out.Add(*this, SlotMaterial(i), i, m.GetPosition());
        item.mesh = mesh;
        // Three slots over two sub-meshes draw 0, 1, 1.
        item.subMesh = std::min(i, mesh->subMeshCount() - 1);
        item.localToWorld = m;
    }
}

}  // namespace mv
