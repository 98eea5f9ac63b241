#pragma once
// The engine's bookkeeping of live objects: the root objects it owns, the
// per-hook call lists, components waiting for Start, and deferred destroys.
// Main thread only; used by GameObject, Component, Object and Application.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/Object.h"

namespace mv {

class Component;
class GameObject;
class Scene;

// Which frame hooks a component's class overrides; only those put it in a call list.
enum HookBits : uint8_t {
    kHookUpdate = 1 << 0,
    kHookLateUpdate = 1 << 1,
    kHookFixedUpdate = 1 << 2,
    kHookOnGUI = 1 << 3,
};
enum class Hook : uint8_t { Update, LateUpdate, FixedUpdate, OnGUI, Count };

class ObjectLifetime {
public:
    // Roots in creation order (children hang off their parents).
    static const std::vector<GameObject*>& Roots();
    static void AddRoot(GameObject* go);
    static void RemoveRoot(GameObject* go);

    // Brings every component in the subtree in line with its active/enabled state:
    // Awake on first activation, OnEnable / OnDisable on changes, Start queued.
    static void Refresh(GameObject* go);
    static void RefreshComponent(Component* c);

    // Frame phases.
    static void RunStarts();
    static void Call(Hook hook);
    static void ProcessDestroys();

    static void MarkDestroy(Object* obj, double delaySeconds);
    static void DestroyNow(Object* obj);
    // Tears every object down (OnDisable, OnDestroy) at once.
    static void DestroyAll();

    // Every live component on an object active in the hierarchy, for the
    // application notifications; taken as handles so callbacks may destroy.
    static void ForEachActiveComponent(const std::function<void(Component*)>& fn);

    static size_t ListSize(Hook hook);  // live entries, for tests

private:
    friend class Component;
    friend class GameObject;
    static bool Refused(const Object* obj);  // logs the refusal
    static void MarkComponent(Component* c);
    static void Join(Component* c);
    static void Leave(Component* c);
    static void Teardown(GameObject* go);
    static void TeardownComponent(Component* c);
    static void MarkTree(GameObject* go);
    // The handles' `live` flag after a change of the component's state.
    static void SyncLive(Component* c);
};

}  // namespace mv
