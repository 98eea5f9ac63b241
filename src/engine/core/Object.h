#pragma once
// Base of every engine object, and the weak handle that reads as null once
// the object is gone.
#include <cstdint>
#include <memory>
#include <string>

namespace mv {

struct TypeInfo;
class Transform;
template <class T> class TypeBuilder;

// Shared between an object and its handles; the object clears `ptr` as it dies.
struct ObjectCtl {
    class Object* ptr = nullptr;
};

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    static void Declare(TypeBuilder<Object>& t);

    // The registered type of the most-derived class; null for unregistered ones.
    virtual const TypeInfo* Type() const { return nullptr; }

    const std::string& name() const { return name_; }
    void set_name(std::string n) { name_ = std::move(n); }
    int64_t GetInstanceID() const { return id_; }

    // True between Destroy() and the end of the frame, when the object goes.
    bool IsDestroying() const { return destroying_; }

    const std::shared_ptr<ObjectCtl>& Ctl() const { return ctl_; }

    // Deferred: takes effect at the end of the frame (the current one, or the next
    // one when called outside a frame). From the call on, IsDestroying() is true,
    // the object (and a GameObject's whole subtree) gets no further frame calls and
    // its tasks stop. Destroying a Transform is refused: destroy its GameObject.
    static void Destroy(Object* obj);
    // The same, once `delaySeconds` of game time have passed.
    static void Destroy(Object* obj, float delaySeconds);
    // At once: OnDisable, OnDestroy (children first) and release before returning.
    static void DestroyImmediate(Object* obj);

    // A deep copy of a scene object or template (or of a component's object,
    // returning the copy's component), placed under `parent` or at the root of
    // the active scene; its components wake if the original is active.
    static Object* Instantiate(Object* original, Transform* parent = nullptr, bool worldPositionStays = false);
    template <class T>
    static T* Instantiate(T* original, Transform* parent = nullptr) {
        return static_cast<T*>(Instantiate(static_cast<Object*>(original), parent, false));
    }

protected:
    friend class ObjectLifetime;
    friend class GameObject;
    std::string name_;
    bool destroying_ = false;

private:
    int64_t id_;
    std::shared_ptr<ObjectCtl> ctl_;
};

// A weak reference to an engine object. Reads as null once the object is destroyed.
template <class T>
class Handle {
public:
    Handle() = default;
    Handle(std::nullptr_t) {}
    Handle(T* obj) : ctl_(obj ? static_cast<const Object*>(obj)->Ctl() : nullptr) {}
    template <class U>
    Handle(const Handle<U>& other) : ctl_(other.ctl_) { static_assert(std::is_base_of_v<T, U>); }

    T* Get() const { return ctl_ ? static_cast<T*>(ctl_->ptr) : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool IsNull() const { return Get() == nullptr; }
    // True when this handle once pointed at an object (whether or not it still lives).
    bool WasSet() const { return ctl_ != nullptr; }

    template <class U>
    Handle<U> Cast() const {
        Handle<U> h;
        if (dynamic_cast<U*>(static_cast<Object*>(Get()))) h.ctl_ = ctl_;
        return h;
    }

    friend bool operator==(const Handle& a, const Handle& b) { return a.ctl_ == b.ctl_; }
    const std::shared_ptr<ObjectCtl>& Ctl() const { return ctl_; }

private:
    template <class U> friend class Handle;
    std::shared_ptr<ObjectCtl> ctl_;
};

}  // namespace mv
