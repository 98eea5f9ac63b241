/*
 * Implements the object that owns components and sits in a tree through its Transform. Each object
 * gets its Transform in the constructor, as the first entry of components_, and other components
 * arrive through AddComponent and Attach. Find walks the tree from the roots kept by
 * ObjectLifetime, which also carries out activation changes and destruction. Scene bookkeeping
 * goes through SceneLink, which may be absent.
 */
#include "engine/core/GameObject.h"

#include "engine/core/Log.h"
#include "engine/core/ObjectLifetime.h"
#include "engine/core/SceneLink.h"

namespace mv {

void GameObject::Declare(TypeBuilder<GameObject>& t) {
    t.Module("Engine")
        .Static("Find", [](std::string name) { return GameObject::Find(name); })
        .Property("transform", &GameObject::transform)
        .Property("activeSelf", &GameObject::activeSelf)
        .Property("activeInHierarchy", &GameObject::activeInHierarchy)
        .Method("SetActive", &GameObject::SetActive)
        .Property("tag", [](GameObject& g) { return g.tag(); }, [](GameObject& g, std::string v) { g.set_tag(std::move(v)); })
        .Property("layer", &GameObject::layer, &GameObject::set_layer)
        .Method("CompareTag", [](GameObject& g, std::string tag) { return g.tag() == tag; })
        .Method("AddComponent", [](GameObject& g, std::string type) { return g.AddComponent(type); })
        .Method("GetComponent", [](GameObject& g, std::string type) { return g.GetComponent(type); });
    // `GameObject("name")` in scripts creates a root object in the active scene.
    t.Info().construct = [](std::span<const Variant> args) -> Variant {
        // A missing or non-string first argument falls back to the default name; further arguments
        // are ignored.
        std::string name = !args.empty() && args[0].type() == VType::String ? args[0].AsString() : "GameObject";
        return Variant(static_cast<Object*>(GameObject::Create(std::move(name))));
    };
}

GameObject::GameObject(std::string name, bool active) {
    name_ = std::move(name);
    activeSelf_ = active;
    auto t = std::make_unique<Transform>();
    Transform* raw = t.get();
    // The Transform is wired up by hand, not through Attach. Its back pointer and transform_ must
    // both be set before RefreshComponent sees it.
    raw->gameObject_ = this;
    raw->name_ = name_;
    components_.push_back(std::move(t));
    transform_ = raw;
    ObjectLifetime::RefreshComponent(raw);
}

GameObject::~GameObject() {
    // Children still attached go with their parent (no callbacks left to run).
    if (transform_) {
        // Moved out first so that deleting a child cannot alter the list being walked. The
        // Transform is still valid here, because components_ is destroyed only after this body.
        auto kids = std::move(transform_->children_);
        transform_->children_.clear();
        for (Transform* k : kids) {
            // Cuts the link upward before the child goes. Deleting its object also frees k, which
            // that object's components_ owns, and repeats this for the grandchildren.
            k->parent_ = nullptr;
            delete k->gameObject();
        }
    }
}

GameObject* GameObject::Create(std::string name) {
    auto* go = new GameObject(std::move(name));
    SceneLink* link = SceneLink::Get();
    // Set before AddRoot and RootAdded, so both receive an object that already knows its scene;
    // without a link it stays null.
    go->scene_ = link ? link->ActiveScene() : nullptr;
    ObjectLifetime::AddRoot(go);
    if (link) link->RootAdded(go);
    return go;
}

namespace {
GameObject* FindIn(GameObject* go, std::string_view first, std::string_view rest) {
    // An inactive or dying object rules out its whole subtree, not just itself.
    if (go->IsDestroying() || !go->activeSelf()) return nullptr;
    if (go->name() == first) {
        if (rest.empty()) return go;
        Transform* t = go->transform()->Find(rest);
        if (t && t->gameObject()->activeInHierarchy() && !t->gameObject()->IsDestroying()) return t->gameObject();
    }
    // Also reached when the name matched but the rest of the path did not, so a deeper object of
    // the same name gets its chance. The search is depth first, and the first hit wins.
    for (Transform* c : go->transform()->children())
        if (GameObject* hit = FindIn(c->gameObject(), first, rest)) return hit;
    return nullptr;
}
}  // namespace

GameObject* GameObject::Find(std::string_view name) {
    // "a/b/c" names a path; a leading "/" anchors it at a root object.
    bool rooted = !name.empty() && name.front() == '/';
    if (rooted) name.remove_prefix(1);
    if (name.empty()) return nullptr;
    // "a/b/c" splits into first "a" and rest "b/c". Without a slash rest is empty, and a trailing
    // slash as in "a/" gives the same result.
    size_t slash = name.find('/');
    std::string_view first = name.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? std::string_view{} : name.substr(slash + 1);
    for (GameObject* root : ObjectLifetime::Roots()) {
        if (rooted) {
            // Roots may share a name, so a root whose path leads nowhere does not end the search;
            // the next one is tried.
            if (root->IsDestroying() || !root->activeSelf() || root->name() != first) continue;
            if (rest.empty()) return root;
            Transform* t = root->transform()->Find(rest);
            if (t && t->gameObject()->activeInHierarchy() && !t->gameObject()->IsDestroying()) return t->gameObject();
        } else if (GameObject* hit = FindIn(root, first, rest)) {
            return hit;
        }
    }
    return nullptr;
}

void GameObject::DontDestroyOnLoad(GameObject* go) {
    if (!go || go->IsDestroying()) return;
    if (go->transform_->parent()) {
        LogWarning("DontDestroyOnLoad only works for root GameObjects; keeping its root instead.");
        // A child cannot be kept apart from its tree, so the root is passed on and everything
        // below it goes along.
        go = go->transform_->root()->gameObject();
    }
    if (SceneLink* link = SceneLink::Get()) link->KeepRoot(go);
}

// Worked out on each call by climbing to the root, so the cost grows with depth, and a single
// inactive ancestor is enough for false.
bool GameObject::activeInHierarchy() const {
    // A template's tree is never live, whatever its flags say.
    for (const Transform* t = transform_; t; t = t->parent_)
        if (!t->gameObject_->activeSelf_ || t->gameObject_->asset_) return false;
    return true;
}

void GameObject::SetActive(bool active) {
    // The flag is the object's own: setting it below an inactive parent is stored, yet
    // activeInHierarchy stays false until the parent is active too.
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    ObjectLifetime::Refresh(this);
}

Component* GameObject::Attach(std::unique_ptr<Component> c, uint8_t hooks) {
    Component* raw = c.get();
    // Owner, hook mask and name must be in place before RefreshComponent, which works from the
    // finished component.
    raw->gameObject_ = this;
    raw->hooks_ = hooks;
    raw->name_ = name_;
    if (destroying_) raw->destroying_ = true;  // goes with its object
    components_.push_back(std::move(c));
    // The result is read back through a handle and not from raw, since the refresh may end with
    // the component destroyed; callers should be ready for null.
    Handle<Component> h(raw);
    ObjectLifetime::RefreshComponent(raw);
    return h.Get();
}

Component* GameObject::AddComponent(const TypeInfo* type) {
    if (!type || !type->isComponent || !type->addComponent) {
        LogError("AddComponent: " + (type ? type->name : std::string("(null)")) + " is not a component that can be added");
        return nullptr;
    }
    // transform_ is a single pointer set by the constructor, so a second Transform would be
    // attached without being the one the tree uses.
    if (type == TypeRegistry::Of<Transform>()) {
        LogError("AddComponent: a GameObject has exactly one Transform");
        return nullptr;
    }
    return type->addComponent(*this);
}

// Logs an unknown name here, apart from the message for a known type that cannot be added.
Component* GameObject::AddComponent(std::string_view typeName) {
    const TypeInfo* type = TypeRegistry::Find(typeName);
    if (!type) {
        LogError("AddComponent: unknown component type " + std::string(typeName));
        return nullptr;
    }
    return AddComponent(type);
}

Component* GameObject::GetComponent(const TypeInfo* type) const {
    if (!type) return nullptr;
    for (auto& c : components_) {
        if (c->IsDestroying()) continue;
        const TypeInfo* t = c->Type();
        // IsA accepts derived types and the first match in attach order wins, so asking for
        // "Component" normally yields the Transform, which the constructor put first.
        if (t && t->IsA(type)) return c.get();
    }
    return nullptr;
}

Component* GameObject::GetComponent(std::string_view typeName) const {
    // An unknown name becomes a null type and so a silent null result, unlike AddComponent, which
    // logs it.
    return GetComponent(TypeRegistry::Find(typeName));
}

void GameObject::MarkDestroying() { ObjectLifetime::MarkTree(this); }

void GameObject::DestroyNow() { ObjectLifetime::Teardown(this); }

}  // namespace mv
