#pragma once
// A scene object: a name, an active flag, a Transform and the components on it.
// Objects own their components and children; code outside the engine keeps
// Handles and never deletes them.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"

namespace mv {

class Scene;

class GameObject : public Object {
public:
    MV_CLASS(GameObject, Object)

    // Creates an active root object in the active scene. Lifetime belongs to the
    // engine: end it with Object::Destroy.
    static GameObject* Create(std::string name = "GameObject");
    // First active object with this name in any loaded scene (or kept object); null if none.
    static GameObject* Find(std::string_view name);
    // Marks a root object to survive scene loads (moves it to the kept list).
    static void DontDestroyOnLoad(GameObject* go);

    Transform* transform() const { return transform_; }
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    void SetActive(bool active);
    Scene* scene() const { return scene_; }
    const std::string& tag() const { return tag_; }
    void set_tag(std::string t) { tag_ = std::move(t); }
    int layer() const { return layer_; }
    void set_layer(int l) { layer_ = l; }

    template <class T> T* AddComponent();
    Component* AddComponent(const TypeInfo* type);   // null when the type is not a component
    Component* AddComponent(std::string_view typeName);
    template <class T> T* GetComponent() const;
    Component* GetComponent(const TypeInfo* type) const;
    Component* GetComponent(std::string_view typeName) const;
    template <class T> std::vector<T*> GetComponents() const;
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    GameObject* OwnerObject() override { return this; }

    ~GameObject() override;

protected:
    void MarkDestroying() override;
    void DestroyNow() override;

private:
    friend class ObjectLifetime;
    friend class Transform;
    friend class Scene;
    friend class SceneManager;
    // Data loading and copying build trees dormant, setting flags without waking.
    friend class SceneReader;
    friend class ObjectCloner;
    friend class Resources;
    friend class AssetBundle;
    explicit GameObject(std::string name);
    Component* Attach(std::unique_ptr<Component> c, uint8_t hooks);

    Transform* transform_ = nullptr;
    std::vector<std::unique_ptr<Component>> components_;
    bool activeSelf_ = true;
    Scene* scene_ = nullptr;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool asset_ = false;  // the root of a cached template (Resources)
};

template <class T>
T* GameObject::AddComponent() {
    static_assert(std::is_base_of_v<Component, T>);
    return static_cast<T*>(Attach(std::unique_ptr<Component>(new T()), detail::HookMaskOf<T>()));
}

template <class T>
T* GameObject::GetComponent() const {
    for (auto& c : components_)
        if (!c->IsDestroying())
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
        if (!c->IsDestroying())
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (Transform* child : transform_->children())
        if (auto* t = child->gameObject()->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
T* Component::GetComponent() const {
    return gameObject_ ? gameObject_->GetComponent<T>() : nullptr;
}

namespace detail {
template <class T>
Component* AddComponentOf(GameObject& go) {
    return go.AddComponent<T>();
}
}  // namespace detail

}  // namespace mv
