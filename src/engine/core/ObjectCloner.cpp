/*
 * Deep-copies an object tree in two passes. The first creates the objects and components and
 * records which copy belongs to which original; the second writes the declared field values,
 * sending references through that record. Splitting them lets a field refer to something that is
 * created later in the walk. The copy stays dormant until its values, name and place in the
 * hierarchy are set, so its callbacks first run on a finished object.
 */
#include "engine/core/ObjectCloner.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/ObjectLifetime.h"
#include "engine/core/SceneLink.h"
#include "engine/core/Transform.h"

namespace mv {

namespace {

using CopyMap = std::unordered_map<const Object*, Object*>;

// Redirects handles into the copied tree; arrays are rebuilt element by element.
Variant Remap(const Variant& v, const CopyMap& map) {
    // A target outside the copied tree is not in the map, nor is null, so such a handle comes back
    // unchanged and the copy shares that target with the original.
    if (const Handle<Object>* h = v.AsHandle()) {
        auto it = map.find(h->Get());
        return it == map.end() ? v : Variant(it->second);
    }
    if (const Variant::Array* a = v.AsArray()) {
        Variant::Array out;
        out.reserve(a->size());
        for (const Variant& x : *a) out.push_back(Remap(x, map));
        return Variant(std::move(out));
    }
    return v;
}

}  // namespace

// Works depth first, adding to `map` and `pairs` as it goes; field values are left to CloneTree.
GameObject* ObjectCloner::CopyStructure(const GameObject& src, GameObject* parent, CopyMap& map,
                                        std::vector<std::pair<const Component*, Component*>>& pairs) {
    GameObject* go = new GameObject(src.name(), false);
    if (parent) go->transform()->SetParent(parent->transform(), false);
    go->set_tag(src.tag());
    go->set_layer(src.layer());
    Transform* st = src.transform();
    Transform* t = go->transform();
    // Local values are written after parenting, so whatever parenting does to them is overwritten
    // here.
    t->set_localPosition(st->localPosition());
    t->set_localRotation(st->localRotation());
    t->set_localScale(st->localScale());
    map[&src] = go;
    map[st] = t;
    if (st->Type()) pairs.emplace_back(st, t);  // a Transform's own declared fields, if any
    for (const auto& c : src.components()) {
        // The new object already has its own transform, mapped above. A component being destroyed
        // gets no copy, and references to it are therefore not redirected.
        if (c.get() == st || c->IsDestroying()) continue;
        const TypeInfo* type = c->Type();
        Component* copy = type ? go->AddComponent(type) : nullptr;
        if (!copy) {
            LogWarning("Instantiate: component of unregistered type left out of the copy of " + src.name());
            continue;
        }
        copy->set_enabled(c->enabled());
        map[c.get()] = copy;
        pairs.emplace_back(c.get(), copy);
    }
    for (Transform* child : st->children()) {
        if (child->gameObject()->IsDestroying()) continue;
        GameObject* cc = CopyStructure(*child->gameObject(), go, map, pairs);
        // The flag is written directly, without SetActive, so nothing is refreshed while the tree
        // is half built. The root gets no such line and waits for Instantiate.
        cc->activeSelf_ = child->gameObject()->activeSelf();
    }
    return go;
}

GameObject* ObjectCloner::CloneTree(const GameObject& original, CopyMap& map) {
    std::vector<std::pair<const Component*, Component*>> pairs;
    GameObject* root = CopyStructure(original, nullptr, map, pairs);
    // Values after structure, so references to anything in the tree resolve.
    for (auto& [src, dst] : pairs) {
        if (!src->Type()) continue;
        // Field accessors take an untyped address. Both casts pass through Object*, so the address
        // is that of the Object base, whatever the class layout.
        void* from = static_cast<void*>(static_cast<Object*>(const_cast<Component*>(src)));
        void* to = static_cast<void*>(static_cast<Object*>(dst));
        for (const FieldInfo* f : src->Type()->AllFields()) {
            // Static fields belong to the class and need no copying; a field that cannot be both
            // read and written is skipped.
            if (f->isStatic || !f->get || !f->set) continue;
            f->set(to, Remap(f->get(from), map));
        }
    }
    return root;
}

Object* ObjectCloner::Instantiate(Object* original, Transform* parent, bool worldPositionStays) {
    // A scene object copies itself; a component, its object (handing back its copy).
    GameObject* srcObject = original ? original->OwnerObject() : nullptr;
    // Stays null when `original` is itself the scene object, which later decides whether the
    // object or a component is returned.
    Object* srcComp = srcObject != original ? original : nullptr;
    if (!srcObject || srcObject->IsDestroying()) {
        LogError(original ? "Instantiate: only scene objects and components can be copied"
                          : "Instantiate: the object to copy is null");
        return nullptr;
    }
    CopyMap map;
    GameObject* copy = CloneTree(*srcObject, map);
    // As engines of this kind name copies; scripts look for "(Clone)" in names.
    copy->set_name(srcObject->name() + "(Clone)");
    for (const auto& c : copy->components()) c->set_name(copy->name());
    if (parent) {
        copy->transform()->SetParent(parent, worldPositionStays);
    } else {
        SceneLink* link = SceneLink::Get();
        // The scene is set before RootAdded, which expects go->scene() to be valid already.
        copy->scene_ = link ? link->ActiveScene() : nullptr;
        ObjectLifetime::AddRoot(copy);
        if (link) link->RootAdded(copy);
    }
    // Activation comes last because it can run script callbacks, which may look at the name,
    // parent, scene and fields.
    if (srcObject->activeSelf()) copy->SetActive(true);
    if (srcComp) {
        auto it = map.find(srcComp);
        return it == map.end() ? nullptr : it->second;
    }
    return copy;
}

}  // namespace mv

namespace mv {

// Object::Instantiate lives with the copying it is made of.
Object* Object::Instantiate(Object* original, Transform* parent, bool worldPositionStays) {
    return ObjectCloner::Instantiate(original, parent, worldPositionStays);
}

}  // namespace mv
