#pragma once
// Base of everything that sits on a GameObject. The engine calls the lifecycle
// hooks in the order documented in Application.h.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Task.h"
#include "engine/core/TypeRegistry.h"

namespace mv {

class GameObject;
class Transform;

class Component : public Object {
public:
    MV_CLASS(Component, Object)

    GameObject* gameObject() const { return gameObject_; }
    GameObject* OwnerObject() override { return gameObject_; }
    Transform* transform() const;

    // Components can be switched off; a disabled one gets no Update and no tasks.
    bool enabled() const { return enabled_; }
    void set_enabled(bool on);
    bool isActiveAndEnabled() const;

    template <class T> T* GetComponent() const;

    // Starts a frame-stepped task owned by this component: it is stepped once per
    // frame from now on and ends when the component is destroyed.
    TaskHandle StartTask(Task task);
    void StopAllTasks();

    // Lifecycle hooks. Only classes that override Update, LateUpdate, FixedUpdate or
    // OnGUI are called for them (the engine keeps a call list per hook).
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void FixedUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnGUI() {}
    virtual void OnApplicationFocus(bool /*focused*/) {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationQuit() {}

protected:
    Component() = default;
    void MarkDestroying() override;
    void DestroyNow() override;

private:
    friend class GameObject;
    friend class ObjectLifetime;
    friend class TaskScheduler;
    void RememberTask(const std::shared_ptr<detail::TaskState>& s);

    GameObject* gameObject_ = nullptr;
    bool enabled_ = true;
    // Bookkeeping of the lifecycle, kept by the engine.
    bool awoken_ = false;
    bool started_ = false;
    bool enabledCalled_ = false;
    bool startQueued_ = false;
    bool destroyCalled_ = false;
    uint8_t hooks_ = 0;      // HookBits of the class
    int updateSlot_ = -1;    // index in the Update list
    int slots_[3] = {-1, -1, -1};  // LateUpdate, FixedUpdate, OnGUI lists
    std::vector<std::weak_ptr<detail::TaskState>> tasks_;
};

namespace detail {
// True when C declares the hook itself rather than inheriting Component's.
template <class C>
constexpr bool DeclaredOutsideComponent(void (C::*)()) {
    return !std::is_same_v<C, Component>;
}

// A hook the class hides (private override) or overloads counts as overridden.
#define MV_HOOK_BIT(hook, bit)                                           \
    if constexpr (requires { &T::hook; }) {                              \
        if (DeclaredOutsideComponent(&T::hook)) m |= (bit);              \
    } else {                                                             \
        m |= (bit);                                                      \
    }

template <class T>
constexpr uint8_t HookMaskOf() {
    uint8_t m = 0;
    MV_HOOK_BIT(Update, 1)
    MV_HOOK_BIT(LateUpdate, 2)
    MV_HOOK_BIT(FixedUpdate, 4)
    MV_HOOK_BIT(OnGUI, 8)
    return m;
}
#undef MV_HOOK_BIT
}  // namespace detail

}  // namespace mv
