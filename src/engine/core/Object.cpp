/*
 * Gives each engine object an id and a control block, and leaves destruction to ObjectLifetime.
 * The constructor points the block at the object and the destructor clears it; handles share the
 * block, which is how they learn that the object is gone. Declare lists the members scripts can
 * use, mostly through lambdas that pick one overload.
 */
#include "engine/core/Object.h"

#include <atomic>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/core/ObjectLifetime.h"
#include "engine/core/TypeRegistry.h"

namespace mv {

namespace {
// Relaxed order is enough, since the atomic add alone makes each id distinct and no other data
// depends on it.
std::atomic<int64_t> g_nextId{1};
}  // namespace

Object::Object() : id_(g_nextId.fetch_add(1, std::memory_order_relaxed)), ctl_(std::make_shared<ObjectCtl>()) {
    ctl_->ptr = this;
}

Object::~Object() {
    // Every Handle reads null from here on.
    ctl_->ptr = nullptr;
}

void Object::Destroy(Object* obj) { ObjectLifetime::MarkDestroy(obj, 0); }

void Object::Destroy(Object* obj, float delaySeconds) { ObjectLifetime::MarkDestroy(obj, delaySeconds); }

void Object::DestroyImmediate(Object* obj) { ObjectLifetime::DestroyNow(obj); }

void Object::Declare(TypeBuilder<Object>& t) {
    t.Module("Engine")
        .Abstract()
        .Property(
            "name",
            [](Object& o) -> std::string {
                // A component answers with its object's name.
                GameObject* go = o.OwnerObject();
                // An object without an owner, such as an asset, answers with its own name.
                return go ? go->name() : o.name();
            },
            [](Object& o, std::string n) {
                // Mirrors the getter: naming a component renames its GameObject, so the other
                // components on it read the new name too.
                GameObject* go = o.OwnerObject();
                (go ? static_cast<Object*>(go) : &o)->set_name(std::move(n));
            })
        .Method("GetInstanceID", &Object::GetInstanceID)
        .Static("Destroy", [](Object* o) { Object::Destroy(o); })
        .Static("Destroy", [](Object* o, float delay) { Object::Destroy(o, delay); })
        .Static("DestroyImmediate", [](Object* o) { Object::DestroyImmediate(o); })
        .Static("Instantiate", [](Object* o) { return Object::Instantiate(o); })
        .Static("Instantiate", [](Object* o, Transform* parent) { return Object::Instantiate(o, parent); })
        .Static("Instantiate", [](Object* o, Transform* parent, bool worldPositionStays) {
            return Object::Instantiate(o, parent, worldPositionStays);
        })
        .Static("DontDestroyOnLoad", [](Object* o) {
            // A component stands for its GameObject here; null or an object without an owner is
            // ignored.
            if (GameObject* go = o ? o->OwnerObject() : nullptr) GameObject::DontDestroyOnLoad(go);
        })
        // Any value: nil, a released object, or a handle that reads null.
        .Static("IsNull", [](const Variant& v) {
            if (v.IsNil()) return true;
            if (const auto* h = v.AsHandle()) return h->Get() == nullptr;
            return false;
        });
}

}  // namespace mv
