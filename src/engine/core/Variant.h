#pragma once
// Variant: the one value type that crosses between data files, the type
// registry and the scripting layer.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/math/Math.h"
#include "engine/core/Object.h"

namespace mv {

class Variant;
class Component;
struct TypeInfo;

// A value owned by the scripting layer (a Lua table, say); the engine only keeps it
// alive. Released when the last holder lets go.
class ScriptRef {
public:
    virtual ~ScriptRef() = default;
    // The same script value (two references to one Lua function compare equal).
    virtual bool SameValue(const ScriptRef& other) const { return this == &other; }
};

// A script function handed to the engine as a callback.
class ScriptFunction : public ScriptRef {
public:
    virtual std::vector<Variant> Call(std::span<const Variant> args) = 0;
    // Calls with (name, sender, args...) and drops the results: the shape of every
    // event the shell raises, kept cheap because it is the hottest call into scripts.
    virtual void CallEvent(std::string_view name, const Variant& sender, std::span<const Variant> args);
    // Runs the function as a frame-stepped task of `owner` (a script coroutine that
    // ends with it): runs at once up to its first wait and hands back the script's
    // handle of it. Throws with the reason when it cannot start.
    virtual Variant StartTask(Component* owner, std::span<const Variant> args);
};

// An instance of a registered class that is not an engine Object (EventManager, a
// Request, a value record). Shared ownership; `type` is its registered type.
struct NativeRef {
    std::shared_ptr<void> ptr;
    const TypeInfo* type = nullptr;
    // The same instance; value records (TypeInfo::isRecord) also when their values are.
    friend bool operator==(const NativeRef& a, const NativeRef& b);
};

enum class VType : uint8_t {
    Nil, Bool, Int, Float, String, Vector2, Vector3, Color, Quaternion, Vector4,
    Object, Native, Script, Array,
    Enum,      // field kind only: stored as Int
    Callback,  // field kind only: stored as Script (a ScriptFunction) or Nil
    Any,       // field kind only: whatever the value is
};

const char* VTypeName(VType t);

class Variant {
public:
    using Array = std::vector<Variant>;
    using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, Vector2,
                                 Vector3, Color, Quaternion, Handle<Object>, NativeRef,
                                 std::shared_ptr<ScriptRef>, std::shared_ptr<Array>, Vector4>;

    Variant() = default;
    Variant(std::nullptr_t) {}
    Variant(bool b) : v_(b) {}
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    Variant(I i) : v_(static_cast<int64_t>(i)) {}
    template <class E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
    Variant(E e) : v_(static_cast<int64_t>(e)) {}
    Variant(float f) : v_(static_cast<double>(f)) {}
    Variant(double d) : v_(d) {}
    Variant(const char* s) : v_(std::string(s)) {}
    Variant(std::string s) : v_(std::move(s)) {}
    Variant(std::string_view s) : v_(std::string(s)) {}
    Variant(Vector2 v) : v_(v) {}
    Variant(Vector3 v) : v_(v) {}
    Variant(Color v) : v_(v) {}
    Variant(Quaternion v) : v_(v) {}
    Variant(Vector4 v) : v_(v) {}
    Variant(Handle<Object> h) : v_(std::move(h)) {}
    Variant(Object* o) : v_(Handle<Object>(o)) {}
    Variant(NativeRef n) : v_(std::move(n)) {}
    Variant(std::shared_ptr<ScriptRef> s) : v_(std::move(s)) {}
    Variant(Array a) : v_(std::make_shared<Array>(std::move(a))) {}

    VType type() const;
    bool IsNil() const { return v_.index() == 0; }
    bool IsNumber() const { return v_.index() == 2 || v_.index() == 3; }

    // Lenient readers: numbers convert between int and float, anything else gives
    // the fallback.
    bool AsBool(bool fallback = false) const;
    int64_t AsInt(int64_t fallback = 0) const;
    double AsFloat(double fallback = 0) const;
    const std::string& AsString() const;  // empty string when not a string
    Object* AsObject() const;             // null when not an object or destroyed
    const Handle<Object>* AsHandle() const;
    const NativeRef* AsNative() const;
    std::shared_ptr<ScriptRef> AsScript() const;
    ScriptFunction* AsFunction() const;
    const Array* AsArray() const;

    template <class T> const T* Get() const { return std::get_if<T>(&v_); }
    const Storage& storage() const { return v_; }

    // Human-readable, for logs and error texts.
    std::string ToString() const;

    friend bool operator==(const Variant& a, const Variant& b) { return a.v_ == b.v_; }

private:
    Storage v_;
};

}  // namespace mv
