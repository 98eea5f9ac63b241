#pragma once
// Base of every engine object, and the weak handle that reads as null once
// the object is gone.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace mv {

struct TypeInfo;
class GameObject;
class Object;
class Transform;
template <class T> class TypeBuilder;

// Where the TypeInfo of a C++ type is kept once it is registered.
template <class T>
struct TypeSlot {
    static inline const TypeInfo* info = nullptr;
};

namespace detail {
// Written by each registered class of an engine object as it is constructed: a
// class's members are made after its bases', so the last write names the
// object's most-derived registered class. Empty and inert for other classes.
template <class T, bool IsObject>
struct ClassTag {
    template <class S>
    explicit constexpr ClassTag(S*) {}
};
template <class T>
struct ClassTag<T, true> {
    template <class S>
    explicit ClassTag(S* self);
};
template <class B>
inline constexpr bool kIsObjectClass = std::is_base_of_v<Object, B>;
}  // namespace detail

// States a registered class's identity once, as the first line of its body: the
// type, its script name (the class name) and its base (`void` for none). It
// declares `static void Declare(TypeBuilder<T>&)`, which lists the members, and
// makes Type() answer T for engine objects. Register with TypeRegistry::Register<T>().
#define MV_CLASS(T, B)                                                                      \
public:                                                                                     \
    using Super = B;                                                                        \
    static constexpr ::std::string_view kClassName = #T;                                    \
    static void Declare(::mv::TypeBuilder<T>& t);                                          \
                                                                                            \
private:                                                                                    \
    [[no_unique_address]] ::mv::detail::ClassTag<T, ::mv::detail::kIsObjectClass<B>> mvClassTag_{this}; \
                                                                                            \
public:

// Shared between an object and its handles; the object clears `ptr` as it dies.
// For a component the engine keeps `live` current: true while it is enabled on
// an active object and not being destroyed (between its OnEnable and its
// OnDisable or Destroy), so loops over many handles (tweens) tell whether a
// target runs without reading the object.
struct ObjectCtl {
    class Object* ptr = nullptr;
    bool live = false;
};

class Object {
public:
    using Super = void;
    static constexpr std::string_view kClassName = "Object";
    static void Declare(TypeBuilder<Object>& t);

    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // The registered type of the most-derived registered class; null before
    // registration.
    const TypeInfo* Type() const { return *typeSlot_; }

    const std::string& name() const { return name_; }
    void set_name(std::string n) { name_ = std::move(n); }
    int64_t GetInstanceID() const { return id_; }

    // True between Destroy() and the end of the frame, when the object goes.
    bool IsDestroying() const { return destroying_; }

    // The scene object this is, or sits on; null for assets and other objects.
    virtual GameObject* OwnerObject() { return nullptr; }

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
    // How Destroy treats each kind of object; ObjectLifetime calls these.
    // Refused: Destroy logs and does nothing.
    virtual bool RefusesDestroy() const { return false; }
    // From Destroy on: no frame calls, no tasks (for a scene object, its subtree too).
    virtual void MarkDestroying() { destroying_ = true; }
    // Ends the object now, after MarkDestroying: callbacks, then release.
    virtual void DestroyNow() { delete this; }

    std::string name_;
    bool destroying_ = false;

private:
    template <class T, bool>
    friend struct detail::ClassTag;
    int64_t id_;
    std::shared_ptr<ObjectCtl> ctl_;
    const TypeInfo* const* typeSlot_ = &TypeSlot<Object>::info;
};

template <class T>
template <class S>
detail::ClassTag<T, true>::ClassTag(S* self) {
    static_cast<Object*>(self)->typeSlot_ = &TypeSlot<T>::info;
}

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
