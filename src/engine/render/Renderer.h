#pragma once
// Base of everything a camera draws from the scene: sprites, meshes, lines,
// trails (and the 2D skeleton). A renderer joins the render phase's list when it
// is enabled on an active object and leaves it when disabled; for each camera
// whose culling mask holds its object's layer and whose view its bounds reach
// into, the phase calls CollectDraws (DrawList.h says how a source adds its
// items). So bounds() must hold everything the renderer draws.
//
// Materials: `sharedMaterials` are the slots as authored (shared assets);
// `material` / `materials` give this renderer its own copies on first access (an
// instance, named "<name> (Instance)", which the renderer owns and destroys with
// itself). A property block lays values over every slot without copying.
// Main thread only.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/render/DrawList.h"
#include "engine/render/Material.h"

namespace mv {

class Renderer : public Component, public GeometrySource {
public:
    MV_CLASS(Renderer, Component)
    ~Renderer() override;

    // Authored fields.
    std::vector<Handle<Material>> sharedMaterials_;
    int sortingLayerID_ = 0;
    int sortingOrder_ = 0;

    Material* sharedMaterial() const;
    void set_sharedMaterial(Material* m);
    std::vector<Material*> sharedMaterials() const;
    void set_sharedMaterials(const std::vector<Material*>& ms);
    // This renderer's own copy of slot 0 (made on first access).
    Material* material();
    void set_material(Material* m);
    std::vector<Material*> materials();
    // The instance of slot i, when one was made (by material / materials).
    bool HasInstance(int slot) const;

    int sortingLayerID() const { return sortingLayerID_; }
    void set_sortingLayerID(int id);
    std::string sortingLayerName() const;
    void set_sortingLayerName(const std::string& name);
    int sortingOrder() const { return sortingOrder_; }
    void set_sortingOrder(int o) { sortingOrder_ = o; }

    void SetPropertyBlock(const MaterialPropertyBlock* block);
    // Copies the renderer's block into `out`.
    void GetPropertyBlock(MaterialPropertyBlock* out) const;
    bool HasPropertyBlock() const { return block_ != nullptr; }
    const PropertySet* propertyBlock() const { return block_.get(); }

    // Whether a camera drew it in the last frame: its layer is in the camera's
    // culling mask and its bounds reach into the camera's view.
    bool isVisible() const { return visibleFrame_ >= 0 && visibleFrame_ >= LastRenderedFrame(); }
    void MarkVisible(int64_t frame) { visibleFrame_ = frame; }
    // World-space bounds (culling, scripts).
    virtual Bounds bounds() const;

    // Adds this renderer's items for one camera (the base draws nothing; it is
    // declared abstract, but constructible so its fields' defaults can be read).
    virtual void CollectDraws(DrawCollector& out) {}
    // The material an empty slot draws with.
    virtual Material* DefaultMaterial() const;
    void FillGeometry(const DrawItem&, GeometryBuffer&) const override {}

    // The material slot i draws with: its instance, else the shared one, else
    // the default.
    const Material* SlotMaterial(int slot) const;
    int slotCount() const { return static_cast<int>(sharedMaterials_.size()); }

    // The object's local-to-world matrix, composed through its parents (kept by
    // the transform until it or a parent moves).
    const Matrix4x4& LocalToWorld() const;

    // Place in the render phase's list (-1: not in it).
    int listIndex = -1;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    static int64_t LastRenderedFrame();

private:
    void DropInstance(int slot);
    // Slot i's own copy, made from what the slot draws with when it has none.
    Material* InstanceOf(int slot);
    std::vector<Handle<Material>> instances_;  // owned copies by slot
    std::unique_ptr<PropertySet> block_;
    int64_t visibleFrame_ = -1;
};

// The world box around a local box carried by `m`: the centre moves with the
// matrix, the half-size along each world axis sums the local axes' reach.
inline Bounds TransformBounds(const Bounds& b, const Matrix4x4& m) {
    const Vector3 c = b.center, e = b.extents;
    auto centre = [&](int r) { return m.m[0][r] * c.x + m.m[1][r] * c.y + m.m[2][r] * c.z + m.m[3][r]; };
    auto extent = [&](int r) { return std::fabs(m.m[0][r]) * e.x + std::fabs(m.m[1][r]) * e.y + std::fabs(m.m[2][r]) * e.z; };
    return Bounds{{centre(0), centre(1), centre(2)}, {extent(0), extent(1), extent(2)}};
}

}  // namespace mv
