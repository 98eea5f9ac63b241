#include "engine/ui/layout/LayoutRebuilder.h"

#include <algorithm>
#include <limits>
#include <typeindex>
#include <unordered_map>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/layout/LayoutInterfaces.h"
#include "engine/ui/layout/LayoutRoles.h"

namespace mv {

namespace {

struct State {
    std::vector<Component*> controllers;
};
State& S() {
    static State s;
    return s;
}

bool Live(Component* c) { return !c->IsDestroying() && c->enabled(); }

// An object's enabled components with the role, in component order.
template <class F>
void ForEachWithRole(const GameObject* go, uint8_t role, F&& f) {
    for (auto& cp : go->components()) {
        Component* c = cp.get();
        if ((LayoutRoleOf(c) & role) && Live(c)) f(c);
    }
}

bool HasRole(const GameObject* go, uint8_t role) {
    for (auto& cp : go->components())
        if ((LayoutRoleOf(cp.get()) & role) && Live(cp.get())) return true;
    return false;
}

RectTransform* ChildRect(Transform* child) {
    GameObject* go = child->gameObject();
    if (!go->activeInHierarchy() || go->IsDestroying()) return nullptr;
    return RectTransform::Of(go);
}

// Children first, then the object's elements; a subtree without elements or
// groups at its top has roots of its own.
template <class F>
void Calculate(RectTransform* rect, F&& action) {
    GameObject* go = rect->gameObject();
    if (!HasRole(go, kLayoutElement | kLayoutGroup)) return;
    for (Transform* child : rect->transform()->children())
        if (RectTransform* r = ChildRect(child)) Calculate(r, action);
    ForEachWithRole(go, kLayoutElement, [&](Component* c) { action(dynamic_cast<ILayoutElement*>(c)); });
}

// The object's controllers (self controllers first), then the children.
template <class F>
void Control(RectTransform* rect, F&& action) {
    GameObject* go = rect->gameObject();
    if (!HasRole(go, kLayoutController)) return;
    ForEachWithRole(go, kLayoutSelfController, [&](Component* c) { action(dynamic_cast<ILayoutController*>(c)); });
    ForEachWithRole(go, kLayoutController, [&](Component* c) {
        if (!(LayoutRoleOf(c) & kLayoutSelfController)) action(dynamic_cast<ILayoutController*>(c));
    });
    for (Transform* child : rect->transform()->children())
        if (RectTransform* r = ChildRect(child)) Control(r, action);
}

float Property(RectTransform* rect, float fallback, float (ILayoutElement::*get)() const) {
    if (!rect) return fallback;
    float value = fallback;
    int best = std::numeric_limits<int>::min();
    ForEachWithRole(rect->gameObject(), kLayoutElement, [&](Component* c) {
        auto* e = dynamic_cast<ILayoutElement*>(c);
        int prio = e->layoutPriority();
        if (prio < best) return;
        float v = (e->*get)();
        if (v < 0) return;
        if (prio > best) {
            value = v;
            best = prio;
        } else if (v > value) {
            value = v;
        }
    });
    return value;
}

}  // namespace

uint8_t LayoutRoleOf(Component* c) {
    static std::unordered_map<std::type_index, uint8_t> cache;
    std::type_index key(typeid(*c));
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    uint8_t r = 0;
    if (dynamic_cast<ILayoutElement*>(c)) r |= kLayoutElement;
    if (dynamic_cast<ILayoutController*>(c)) r |= kLayoutController;
    if (dynamic_cast<ILayoutSelfController*>(c)) r |= kLayoutSelfController;
    if (dynamic_cast<ILayoutGroup*>(c)) r |= kLayoutGroup;
    if (dynamic_cast<ILayoutIgnorer*>(c)) r |= kLayoutIgnorer;
    cache.emplace(key, r);
    return r;
}

float LayoutUtility::GetMinSize(RectTransform* r, int axis) {
    return Property(r, 0, axis == 0 ? &ILayoutElement::minWidth : &ILayoutElement::minHeight);
}

float LayoutUtility::GetPreferredSize(RectTransform* r, int axis) {
    float min = GetMinSize(r, axis);
    float pref = Property(r, 0, axis == 0 ? &ILayoutElement::preferredWidth : &ILayoutElement::preferredHeight);
    return std::max(min, pref);
}

float LayoutUtility::GetFlexibleSize(RectTransform* r, int axis) {
    return Property(r, 0, axis == 0 ? &ILayoutElement::flexibleWidth : &ILayoutElement::flexibleHeight);
}

bool LayoutUtility::IgnoresLayout(const GameObject* go) {
    bool ignore = false;
    ForEachWithRole(go, kLayoutIgnorer, [&](Component* c) { ignore = ignore || dynamic_cast<ILayoutIgnorer*>(c)->ignoreLayout(); });
    return ignore;
}

RectTransform* LayoutRebuilder::LayoutRoot(RectTransform* rect) {
    if (!rect) return nullptr;
    RectTransform* root = rect;
    for (RectTransform* p = rect->parentRect(); p; p = p->parentRect()) {
        if (!HasRole(p->gameObject(), kLayoutGroup)) break;
        root = p;
    }
    return root;
}

void LayoutRebuilder::Rebuild(RectTransform* root) {
    if (!root || !root->gameObject()->activeInHierarchy()) return;
    Calculate(root, [](ILayoutElement* e) { e->CalculateLayoutInputHorizontal(); });
    Control(root, [](ILayoutController* c) { c->SetLayoutHorizontal(); });
    Calculate(root, [](ILayoutElement* e) { e->CalculateLayoutInputVertical(); });
    Control(root, [](ILayoutController* c) { c->SetLayoutVertical(); });
}

void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform* rect) { Rebuild(LayoutRoot(rect)); }

void LayoutRebuilder::MarkLayoutForRebuild(RectTransform*) {
    // Every root is rebuilt in each Layout phase; nothing to remember.
}

void LayoutRebuilder::RebuildAll() {
    std::vector<RectTransform*> roots;
    for (Component* c : S().controllers) {
        if (!c->isActiveAndEnabled()) continue;
        RectTransform* root = LayoutRoot(RectTransform::Of(c->gameObject()));
        if (root && std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
    }
    // Deeper roots first: an outer layout may read the sizes an inner one set.
    auto depth = [](RectTransform* r) {
        int d = 0;
        for (Transform* t = r->transform(); t; t = t->parent()) ++d;
        return d;
    };
    std::stable_sort(roots.begin(), roots.end(), [&](RectTransform* a, RectTransform* b) { return depth(a) > depth(b); });
    for (RectTransform* r : roots) Rebuild(r);
}

void LayoutRebuilder::AddController(Component* c) {
    auto& l = S().controllers;
    if (std::find(l.begin(), l.end(), c) == l.end()) l.push_back(c);
}

void LayoutRebuilder::RemoveController(Component* c) { std::erase(S().controllers, c); }

void LayoutRebuilder::Reset() { S() = State{}; }

}  // namespace mv
