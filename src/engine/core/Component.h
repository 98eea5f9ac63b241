#pragma once
// Base of everything that sits on a GameObject. The engine calls the lifecycle
// hooks in the order documented in Application.h.
#include "engine/core/Object.h"
#include "engine/core/Task.h"
#include "engine/core/TypeRegistry.h"

namespace mv {

class GameObject;
class Transform;

class Component : public Object {
public:
    MV_OBJECT_TYPE(Component)
    static void Declare(TypeBuilder<Component>& t);

    GameObject* gameObject() const { return gameObject_; }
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

    // Lifecycle hooks.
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

private:
    friend class GameObject;
    friend class ObjectLifetime;
    GameObject* gameObject_ = nullptr;
    bool enabled_ = true;
    // Bookkeeping of the lifecycle, kept by the engine.
    bool awoken_ = false;
    bool started_ = false;
    bool enabledCalled_ = false;
    int updateSlot_ = -1;
};

}  // namespace mv
