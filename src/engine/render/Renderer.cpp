/*
 * Implements the part common to all renderers: material slots, per-renderer material copies,
 * sorting, the property block and membership in the render list. Drawing reads a slot through
 * SlotMaterial, which looks only at sharedMaterials_; a private copy is therefore stored there as
 * well as in instances_, and the second entry records ownership. Enabling joins the RenderSources
 * list, while disabling, destroying and the destructor each leave it.
 */
#include "engine/render/Renderer.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/render/Graphics.h"
#include "engine/render/RenderSources.h"
#include "engine/render/SortingLayer.h"

namespace mv {

void Renderer::Declare(TypeBuilder<Renderer>& t) {
    // Reading "material" or "materials" from a script creates copies; "sharedMaterial" does not.
    // "sharedMaterials" is bound as a plain field, so writes to it can bypass set_sharedMaterials,
    // and HasInstance has to compare the two lists.
    t.Module("Engine")
        .Abstract()
        .Field("sharedMaterials", &Renderer::sharedMaterials_)
        .Field("sortingLayerID", &Renderer::sortingLayerID_)
        .Field("sortingOrder", &Renderer::sortingOrder_)
        .Property("sortingLayerName", &Renderer::sortingLayerName, &Renderer::set_sortingLayerName)
        .Property("sharedMaterial", &Renderer::sharedMaterial, &Renderer::set_sharedMaterial)
        .Property("material", &Renderer::material, &Renderer::set_material)
        .Property("materials", &Renderer::materials)
        .Property("isVisible", &Renderer::isVisible)
        .Property("boundsCenter", [](Renderer& r) { return r.bounds().center; })
        .Property("boundsSize", [](Renderer& r) { return r.bounds().size(); })
        .Method("SetPropertyBlock", [](Renderer& r, std::shared_ptr<MaterialPropertyBlock> b) { r.SetPropertyBlock(b.get()); })
        .Method("GetPropertyBlock", [](Renderer& r, std::shared_ptr<MaterialPropertyBlock> b) { r.GetPropertyBlock(b.get()); })
        .Method("HasPropertyBlock", &Renderer::HasPropertyBlock);
}

Material* Renderer::sharedMaterial() const { return sharedMaterials_.empty() ? nullptr : sharedMaterials_[0].Get(); }

void Renderer::set_sharedMaterial(Material* m) {
    if (sharedMaterials_.empty()) sharedMaterials_.resize(1);
    // Assigning the current material back is a no-op; without this, handing a renderer its own
    // instance would destroy it.
    if (sharedMaterials_[0].Get() == m) return;
    DropInstance(0);
    sharedMaterials_[0] = m;
}

std::vector<Material*> Renderer::sharedMaterials() const {
    std::vector<Material*> out;
    for (const auto& h : sharedMaterials_) out.push_back(h.Get());
    return out;
}

void Renderer::set_sharedMaterials(const std::vector<Material*>& ms) {
    // An instance survives only if the new list holds it at the same slot; those replaced or past
    // the new end are destroyed.
    for (size_t i = 0; i < instances_.size(); ++i)
        if (i >= ms.size() || ms[i] != instances_[i].Get()) DropInstance(static_cast<int>(i));
    sharedMaterials_.assign(ms.begin(), ms.end());
}

// An instance counts only while its slot still shows it. Once the slot was given another material,
// the old copy is stale and InstanceOf replaces it.
bool Renderer::HasInstance(int slot) const {
    return slot >= 0 && static_cast<size_t>(slot) < instances_.size() && instances_[slot] &&
           static_cast<size_t>(slot) < sharedMaterials_.size() && sharedMaterials_[slot].Get() == instances_[slot].Get();
}

void Renderer::DropInstance(int slot) {
    if (slot < 0 || static_cast<size_t>(slot) >= instances_.size()) return;
    if (Material* m = instances_[slot].Get()) Object::Destroy(m);
    instances_[slot] = nullptr;
}

Material* Renderer::InstanceOf(int slot) {
    if (HasInstance(slot)) return instances_[static_cast<size_t>(slot)].Get();
    // An empty slot copies the default material, so the default itself is not altered through the
    // instance.
    const Material* base = SlotMaterial(slot);
    auto* copy = new Material(*base);
    copy->set_name(base->name() + " (Instance)");
    const size_t i = static_cast<size_t>(slot);
    if (instances_.size() <= i) instances_.resize(i + 1);
    if (sharedMaterials_.size() <= i) sharedMaterials_.resize(i + 1);
    DropInstance(slot);
    instances_[i] = copy;
    sharedMaterials_[i] = copy;
    return copy;
}

Material* Renderer::material() { return InstanceOf(0); }

// Installs m itself, not a copy; a later material() call then makes a copy of it.
void Renderer::set_material(Material* m) { set_sharedMaterial(m); }

std::vector<Material*> Renderer::materials() {
    std::vector<Material*> out;
    // With no slots the loop still runs once, and InstanceOf(0) creates slot 0 from the default
    // material.
    for (int i = 0; i < std::max(slotCount(), 1); ++i) out.push_back(InstanceOf(i));
    return out;
}

const Material* Renderer::SlotMaterial(int slot) const {
    if (slot >= 0 && static_cast<size_t>(slot) < sharedMaterials_.size())
        if (const Material* m = sharedMaterials_[slot].Get()) return m;
    return DefaultMaterial();
}

Material* Renderer::DefaultMaterial() const {
    // Looked up once: every sprite asks for it every frame.
    static Handle<Material> builtin;
    // The handle is tested on each call, so the builtin is fetched again if the cached one has
    // gone.
    if (!builtin) builtin = Material::Builtin("Sprites-Default");
    return builtin.Get();
}

void Renderer::set_sortingLayerID(int id) { sortingLayerID_ = SortingLayer::IsValid(id) ? id : 0; }

std::string Renderer::sortingLayerName() const { return SortingLayer::IDToName(sortingLayerID_); }

void Renderer::set_sortingLayerName(const std::string& name) { sortingLayerID_ = SortingLayer::NameToID(name); }

void Renderer::SetPropertyBlock(const MaterialPropertyBlock* block) {
    // An empty block counts as none, so HasPropertyBlock turns false.
    if (!block || block->isEmpty()) {
        block_.reset();
        return;
    }
    // The values are copied: later edits to the caller's block have no effect until it is set
    // again.
    block_ = std::make_unique<PropertySet>(block->set);
}

void Renderer::GetPropertyBlock(MaterialPropertyBlock* out) const {
    if (!out) return;
    // Replaces whatever out held, leaving it empty when no block is set.
    out->set = block_ ? *block_ : PropertySet{};
}

Bounds Renderer::bounds() const {
    Transform* t = transform();
    return Bounds{t ? t->position() : Vector3{}, {}};
}

// The list holds raw pointers, so this covers a renderer deleted while still listed; after
// OnDisable or OnDestroy it does nothing.
Renderer::~Renderer() { RenderSources::RemoveRenderer(this); }

const Matrix4x4& Renderer::LocalToWorld() const {
    // Static because the function returns a reference, which must outlive the call.
    static const Matrix4x4 kIdentity = Matrix4x4::Identity();
    const Transform* t = transform();
    return t ? t->localToWorldMatrix() : kIdentity;
}

int64_t Renderer::LastRenderedFrame() { return Graphics::LastRenderedFrame(); }

void Renderer::OnEnable() { RenderSources::AddRenderer(this); }
void Renderer::OnDisable() { RenderSources::RemoveRenderer(this); }

void Renderer::OnDestroy() {
    RenderSources::RemoveRenderer(this);
    // The instances are this renderer's own.
    for (auto& h : instances_)
        if (Material* m = h.Get()) Object::DestroyImmediate(m);
    instances_.clear();
}

}  // namespace mv
