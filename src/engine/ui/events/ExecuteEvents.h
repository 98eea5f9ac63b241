#pragma once
// Delivering an event to an object: every enabled component of the object that
// implements the handler gets it (collected first, so a handler may destroy).
// ExecuteHierarchy gives it to the nearest object up the hierarchy that has a
// handler; GetEventHandler finds that object without calling it.
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/ui/events/EventInterfaces.h"

namespace mv {

class ExecuteEvents {
public:
    template <class H>
    static bool CanHandle(const GameObject* go) {
        if (!go || go->IsDestroying() || !go->activeInHierarchy()) return false;
        for (auto& c : go->components())
            if (c->isActiveAndEnabled() && !c->IsDestroying() && dynamic_cast<H*>(c.get())) return true;
        return false;
    }

    template <class H>
    static GameObject* GetEventHandler(GameObject* go) {
        for (Transform* t = go ? go->transform() : nullptr; t; t = t->parent())
            if (CanHandle<H>(t->gameObject())) return t->gameObject();
        return nullptr;
    }

    template <class H, class D>
    static bool Execute(GameObject* go, const D& data, void (H::*fn)(const D&)) {
        if (!CanHandle<H>(go)) return false;
        std::vector<Handle<Component>> targets;
        for (auto& c : go->components())
            if (c->isActiveAndEnabled() && !c->IsDestroying() && dynamic_cast<H*>(c.get())) targets.emplace_back(c.get());
        for (auto& h : targets) {
            Component* c = h.Get();
            if (!c || !c->isActiveAndEnabled()) continue;
            try {
                (dynamic_cast<H*>(c)->*fn)(data);
            } catch (const std::exception& e) {
                LogError(std::string("Exception in an event handler of ") + go->name() + ": " + e.what());
            }
        }
        return true;
    }

    // The object that took it, as a handle: a handler may have destroyed it.
    template <class H, class D>
    static Handle<GameObject> ExecuteHierarchy(GameObject* root, const D& data, void (H::*fn)(const D&)) {
        Handle<GameObject> target(GetEventHandler<H>(root));
        if (GameObject* t = target.Get()) Execute<H>(t, data, fn);
        return target;
    }
};

}  // namespace mv
