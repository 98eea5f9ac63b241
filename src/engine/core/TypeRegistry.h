#pragma once
// The type registry: each class states its identity once (MV_CLASS(T, Base) in its
// body) and declares once, next to its definition, what it offers (module,
// authored fields, properties, methods, static members, enumerations, nested
// callback types). The scene loader, cloning, the Lua binder and the API
// reference all read that one declaration. A field's default is the value a
// default-constructed instance holds: the class's member initializers are the one
// source, read once at registration.
//
//   class BGM : public Component {
//       MV_CLASS(BGM, Component)
//       bool Switch = true;
//       ...
//   };
//   void BGM::Declare(TypeBuilder<BGM>& t) {
//       t.Module("Mistvale")
//        .Field("Switch", &BGM::Switch)
//        .Method("Play", &BGM::Play);
//   }
//   TypeRegistry::Register<BGM>();
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Delegate.h"
#include "engine/core/Object.h"
#include "engine/core/Variant.h"

namespace mv {

class GameObject;
class Component;

// Raised by invokers when a script passes a value of the wrong kind; the binder turns
// it into a script error.
class BindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Getter = std::function<Variant(void* self)>;
using Setter = std::function<void(void* self, const Variant& value)>;
using Invoker = std::function<Variant(void* self, std::span<const Variant> args)>;

struct ValueKind {
    VType type = VType::Any;
    VType elem = VType::Nil;                        // arrays: the element kind
    const TypeInfo* const* objType = nullptr;       // Object / Native / Enum: the slot
    const TypeInfo* ObjType() const { return objType ? *objType : nullptr; }
};

struct FieldInfo {
    std::string name;
    ValueKind kind;
    Variant defaultValue;  // what a default-constructed instance holds (nil if none can be made)
    bool isStatic = false;
    bool readOnly = false;
    bool isConstant = false;
    Getter get;
    Setter set;
    // A further rule on values from data files and settings (null: any value of the
    // kind), and what it asks for, in words ("a positive integer").
    std::function<bool(const Variant&)> accepts;
    std::string expects;
};

struct PropertyInfo {
    std::string name;
    ValueKind kind;
    bool isStatic = false;
    Getter get;  // null: write-only
    Setter set;  // null: read-only
};

struct Overload {
    int arity = 0;
    std::vector<ValueKind> params;
    Invoker call;
    ValueKind ret{VType::Nil};  // Nil: returns nothing
};

struct MethodInfo {
    std::string name;
    bool isStatic = false;
    std::vector<Overload> overloads;
    // The overload for `argc` arguments: exact arity first, else the smallest one
    // taking more (missing arguments read as nil), else the largest.
    const Overload* Pick(int argc) const;
};

struct EnumInfo {
    std::string name;
    std::vector<std::pair<std::string, int64_t>> values;
    const TypeInfo* const* slot = nullptr;
};

struct CallbackTypeInfo {
    std::string name;
    std::vector<std::string> params;
};

struct TypeInfo {
    std::string name;
    std::string module;  // "Engine", "Mistvale", or "" for the root
    const TypeInfo* const* baseSlot = nullptr;
    bool isObject = false;     // derives from Object (held by Handle)
    bool isComponent = false;  // can be added to a GameObject
    bool isAbstract = false;
    bool scripted = true;      // false: for the engine's readers only, not bound into Lua
    // A value record (kValueRecord): copied in and out, written in data files as a
    // JSON object of its fields. `makeRecord` gives a default instance, `sameValue`
    // compares two instances' values.
    bool isRecord = false;
    std::function<Variant()> makeRecord;
    std::function<bool(const void*, const void*)> sameValue;

    std::function<Component*(GameObject&)> addComponent;       // components
    std::function<Variant(std::span<const Variant>)> construct;  // natives and values

    std::vector<FieldInfo> fields;  // own, in declared order
    std::vector<PropertyInfo> properties;
    std::vector<MethodInfo> methods;
    std::vector<EnumInfo> enums;
    std::vector<CallbackTypeInfo> callbacks;

    const TypeInfo* Base() const { return baseSlot ? *baseSlot : nullptr; }
    bool IsA(const TypeInfo* other) const;
    std::string FullName() const { return module.empty() ? name : module + "." + name; }

    // Lookups walk the base chain, most-derived first.
    const FieldInfo* FindField(std::string_view n) const;
    const PropertyInfo* FindProperty(std::string_view n) const;
    const MethodInfo* FindMethod(std::string_view n) const;
    const EnumInfo* FindEnum(std::string_view n) const;
    // Every authored (non-static) field, bases first, in declared order.
    std::vector<const FieldInfo*> AllFields() const;
};

class TypeRegistry {
public:
    // Registers T (named and based as its MV_CLASS says) by running T::Declare.
    // Registering twice returns the first registration.
    template <class T>
    static const TypeInfo* Register();

    static const TypeInfo* Find(std::string_view name);  // by plain or full name
    template <class T>
    static const TypeInfo* Of() { return TypeSlot<T>::info; }
    // Every registered type, in registration order.
    static const std::vector<const TypeInfo*>& All();

private:
    static TypeInfo* Add(std::unique_ptr<TypeInfo> info);
};

// ---------------------------------------------------------------------------
// Conversions between native values and Variants.

template <class T, class = void>
struct VariantTraits;

template <class T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

template <>
struct VariantTraits<Variant> {
    static ValueKind Kind() { return {VType::Any}; }
    static Variant To(const Variant& v) { return v; }
    static Variant From(const Variant& v) { return v; }
};

template <>
struct VariantTraits<bool> {
    static ValueKind Kind() { return {VType::Bool}; }
    static Variant To(bool b) { return b; }
    static bool From(const Variant& v) { return v.AsBool(); }
};

template <class I>
struct VariantTraits<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static ValueKind Kind() { return {VType::Int}; }
    static Variant To(I i) { return static_cast<int64_t>(i); }
    static I From(const Variant& v) { return static_cast<I>(v.AsInt()); }
};

template <class F>
struct VariantTraits<F, std::enable_if_t<std::is_floating_point_v<F>>> {
    static ValueKind Kind() { return {VType::Float}; }
    static Variant To(F f) { return static_cast<double>(f); }
    static F From(const Variant& v) { return static_cast<F>(v.AsFloat()); }
};

template <class E>
struct VariantTraits<E, std::enable_if_t<std::is_enum_v<E>>> {
    static ValueKind Kind() { return {VType::Enum, VType::Nil, &TypeSlot<E>::info}; }
    static Variant To(E e) { return static_cast<int64_t>(e); }
    static E From(const Variant& v) { return static_cast<E>(v.AsInt()); }
};

template <>
struct VariantTraits<std::string> {
    static ValueKind Kind() { return {VType::String}; }
    static Variant To(const std::string& s) { return s; }
    static std::string From(const Variant& v) { return v.AsString(); }
};

template <>
struct VariantTraits<const char*> {
    static ValueKind Kind() { return {VType::String}; }
    static Variant To(const char* s) { return s ? Variant(s) : Variant(); }
};

#define MV_VALUE_TRAITS(T)                                              \
    template <>                                                         \
    struct VariantTraits<T> {                                           \
        static ValueKind Kind() { return {VType::T}; }                  \
        static Variant To(const T& x) { return x; }                     \
        static T From(const Variant& v) {                               \
            const T* p = v.Get<T>();                                    \
            return p ? *p : T{};                                        \
        }                                                               \
    };
MV_VALUE_TRAITS(Vector2)
MV_VALUE_TRAITS(Vector3)
MV_VALUE_TRAITS(Color)
MV_VALUE_TRAITS(Quaternion)
MV_VALUE_TRAITS(Vector4)
#undef MV_VALUE_TRAITS

// Engine objects travel as handles.
template <class T>
struct VariantTraits<T*, std::enable_if_t<std::is_base_of_v<Object, T>>> {
    static ValueKind Kind() { return {VType::Object, VType::Nil, &TypeSlot<Bare<T>>::info}; }
    static Variant To(T* p) { return Variant(Handle<Object>(const_cast<Bare<T>*>(p))); }
    static T* From(const Variant& v) {
        Object* o = v.AsObject();
        if (!o) return nullptr;
        T* t = dynamic_cast<T*>(o);
        if (!t) throw BindError("expected " + TypeName() + ", got " + v.ToString());
        return t;
    }
    static std::string TypeName() {
        auto* ti = TypeSlot<Bare<T>>::info;
        return ti ? ti->name : "object";
    }
};

template <class T>
struct VariantTraits<Handle<T>> {
    static ValueKind Kind() { return VariantTraits<T*>::Kind(); }
    static Variant To(const Handle<T>& h) { return Variant(Handle<Object>(h.Get())); }
    static Handle<T> From(const Variant& v) { return Handle<T>(VariantTraits<T*>::From(v)); }
};

// Registered classes that are not engine objects travel as shared references.
template <class T>
struct VariantTraits<std::shared_ptr<T>, std::enable_if_t<!std::is_base_of_v<Object, T>>> {
    static ValueKind Kind() { return {VType::Native, VType::Nil, &TypeSlot<Bare<T>>::info}; }
    static Variant To(const std::shared_ptr<T>& p) {
        if (!p) return {};
        return NativeRef{std::const_pointer_cast<void>(std::static_pointer_cast<const void>(p)),
                         TypeSlot<Bare<T>>::info};
    }
    static std::shared_ptr<T> From(const Variant& v) {
        const NativeRef* n = v.AsNative();
        if (!n) {
            if (v.IsNil()) return nullptr;
            throw BindError("expected " + Name() + ", got " + v.ToString());
        }
        const TypeInfo* want = TypeSlot<Bare<T>>::info;
        if (want && n->type && !n->type->IsA(want))
            throw BindError("expected " + Name() + ", got " + n->type->name);
        return std::static_pointer_cast<T>(n->ptr);
    }
    static std::string Name() {
        auto* ti = TypeSlot<Bare<T>>::info;
        return ti ? ti->name : "native object";
    }
};

// A small registered struct that travels by value (a rectangle, padding, a colour
// set): scripts get a copy as a native with the declared fields, setting it copies
// back; data files write it as a JSON object of those fields. A struct opts in
// with `static constexpr bool kValueRecord = true;` beside its class identity.
template <class T>
inline constexpr bool kIsValueRecord = requires { requires T::kValueRecord; };

template <class T>
struct VariantTraits<T, std::enable_if_t<kIsValueRecord<T>>> {
    static ValueKind Kind() { return {VType::Native, VType::Nil, &TypeSlot<T>::info}; }
    static Variant To(const T& x) { return NativeRef{std::make_shared<T>(x), TypeSlot<T>::info}; }
    static T From(const Variant& v) {
        const NativeRef* n = v.AsNative();
        if (!n) {
            if (v.IsNil()) return T{};
            throw BindError("expected " + Name() + ", got " + v.ToString());
        }
        const TypeInfo* want = TypeSlot<T>::info;
        if (!n->ptr || (want && n->type && !n->type->IsA(want)))
            throw BindError("expected " + Name() + ", got " + (n->type ? n->type->name : std::string("native")));
        return *static_cast<const T*>(n->ptr.get());
    }
    static std::string Name() { return std::string(T::kClassName); }
};

// A raw pointer to a native: not owned (singletons, members of live objects).
template <class T>
struct VariantTraits<T*, std::enable_if_t<!std::is_base_of_v<Object, T> && std::is_class_v<T>>> {
    static ValueKind Kind() { return {VType::Native, VType::Nil, &TypeSlot<Bare<T>>::info}; }
    static Variant To(T* p) {
        if (!p) return {};
        return NativeRef{std::shared_ptr<void>(std::shared_ptr<void>(), const_cast<Bare<T>*>(p)),
                         TypeSlot<Bare<T>>::info};
    }
    static T* From(const Variant& v) { return VariantTraits<std::shared_ptr<T>>::From(v).get(); }
};

template <>
struct VariantTraits<std::shared_ptr<ScriptRef>> {
    static ValueKind Kind() { return {VType::Script}; }
    static Variant To(const std::shared_ptr<ScriptRef>& s) { return s ? Variant(s) : Variant(); }
    static std::shared_ptr<ScriptRef> From(const Variant& v) { return v.AsScript(); }
};

template <>
struct VariantTraits<std::shared_ptr<ScriptFunction>> {
    static ValueKind Kind() { return {VType::Callback}; }
    static Variant To(const std::shared_ptr<ScriptFunction>& s) {
        return s ? Variant(std::static_pointer_cast<ScriptRef>(s)) : Variant();
    }
    static std::shared_ptr<ScriptFunction> From(const Variant& v) {
        auto s = v.AsScript();
        auto f = std::dynamic_pointer_cast<ScriptFunction>(s);
        if (s && !f) throw BindError("expected a function, got " + v.ToString());
        return f;
    }
};

template <class... Args>
struct VariantTraits<Delegate<Args...>> {
    static ValueKind Kind() { return {VType::Callback}; }
    static Variant To(const Delegate<Args...>& d) {
        return VariantTraits<std::shared_ptr<ScriptFunction>>::To(d.Script());
    }
    static Delegate<Args...> From(const Variant& v) {
        return Delegate<Args...>(VariantTraits<std::shared_ptr<ScriptFunction>>::From(v));
    }
};

template <class U>
struct VariantTraits<std::vector<U>> {
    static ValueKind Kind() {
        ValueKind k = VariantTraits<U>::Kind();
        return {VType::Array, k.type, k.objType};
    }
    static Variant To(const std::vector<U>& xs) {
        Variant::Array a;
        a.reserve(xs.size());
        for (const auto& x : xs) a.push_back(VariantTraits<U>::To(x));
        return Variant(std::move(a));
    }
    static std::vector<U> From(const Variant& v) {
        std::vector<U> out;
        if (const auto* a = v.AsArray()) {
            out.reserve(a->size());
            for (const auto& x : *a) out.push_back(VariantTraits<U>::From(x));
        }
        return out;
    }
};

template <class T>
Variant ToVariant(const T& value) {
    return VariantTraits<Bare<T>>::To(value);
}

template <class T>
Bare<T> FromVariant(const Variant& v) {
    return VariantTraits<Bare<T>>::From(v);
}

// ---------------------------------------------------------------------------
// Building the declaration.

namespace detail {

template <class T>
T* SelfAs(void* self) {
    if constexpr (std::is_base_of_v<Object, T>)
        return static_cast<T*>(static_cast<Object*>(self));
    else
        return static_cast<T*>(self);
}

template <class... A, size_t... I>
std::tuple<Bare<A>...> ConvertArgs(std::span<const Variant> args, std::index_sequence<I...>) {
    static const Variant nil;
    return std::tuple<Bare<A>...>(FromVariant<A>(I < args.size() ? args[I] : nil)...);
}

template <class... A>
std::vector<ValueKind> ParamKinds() {
    return {VariantTraits<Bare<A>>::Kind()...};
}

template <class R>
ValueKind RetKind() {
    if constexpr (std::is_void_v<R>) return {VType::Nil};
    else return VariantTraits<Bare<R>>::Kind();
}

template <class R, class F, class Tuple>
Variant CallAndWrap(F&& f, Tuple&& t) {
    if constexpr (std::is_void_v<R>) {
        std::apply(std::forward<F>(f), std::forward<Tuple>(t));
        return {};
    } else {
        return ToVariant<Bare<R>>(std::apply(std::forward<F>(f), std::forward<Tuple>(t)));
    }
}

// Invokers for the callable shapes a declaration may name.
template <class T, class R, class C, class... A>
Overload MakeMember(R (C::*fn)(A...)) {
    return {static_cast<int>(sizeof...(A)), ParamKinds<A...>(),
            [fn](void* self, std::span<const Variant> args) -> Variant {
                T* obj = SelfAs<T>(self);
                auto tup = ConvertArgs<A...>(args, std::index_sequence_for<A...>{});
                return CallAndWrap<R>([&](auto&&... xs) -> R { return (obj->*fn)(std::forward<decltype(xs)>(xs)...); },
                                      std::move(tup));
            }, RetKind<R>()};
}

template <class T, class R, class C, class... A>
Overload MakeMember(R (C::*fn)(A...) const) {
    return {static_cast<int>(sizeof...(A)), ParamKinds<A...>(),
            [fn](void* self, std::span<const Variant> args) -> Variant {
                T* obj = SelfAs<T>(self);
                auto tup = ConvertArgs<A...>(args, std::index_sequence_for<A...>{});
                return CallAndWrap<R>([&](auto&&... xs) -> R { return (obj->*fn)(std::forward<decltype(xs)>(xs)...); },
                                      std::move(tup));
            }, RetKind<R>()};
}

template <class R, class... A>
Overload MakeStatic(R (*fn)(A...)) {
    return {static_cast<int>(sizeof...(A)), ParamKinds<A...>(),
            [fn](void*, std::span<const Variant> args) -> Variant {
                auto tup = ConvertArgs<A...>(args, std::index_sequence_for<A...>{});
                return CallAndWrap<R>(fn, std::move(tup));
            }, RetKind<R>()};
}

// Lambdas: instance methods take T& first; static ones take anything else.
template <class F>
struct LambdaSig : LambdaSig<decltype(&F::operator())> {};
template <class L, class R, class... A>
struct LambdaSig<R (L::*)(A...) const> {
    using Ret = R;
    using Args = std::tuple<A...>;
};
template <class L, class R, class... A>
struct LambdaSig<R (L::*)(A...)> {
    using Ret = R;
    using Args = std::tuple<A...>;
};

template <class F, class R, class... A>
Overload MakeStaticLambda(F f, std::tuple<A...>*) {
    return {static_cast<int>(sizeof...(A)), ParamKinds<A...>(),
            [f](void*, std::span<const Variant> args) -> Variant {
                auto tup = ConvertArgs<A...>(args, std::index_sequence_for<A...>{});
                return CallAndWrap<R>(f, std::move(tup));
            }, RetKind<R>()};
}

template <class T, class F, class R, class Self, class... A>
Overload MakeMemberLambda(F f, std::tuple<Self, A...>*) {
    return {static_cast<int>(sizeof...(A)), ParamKinds<A...>(),
            [f](void* self, std::span<const Variant> args) -> Variant {
                T* obj = SelfAs<T>(self);
                auto tup = std::tuple_cat(std::tuple<T&>(*obj),
                                          ConvertArgs<A...>(args, std::index_sequence_for<A...>{}));
                return CallAndWrap<R>(f, std::move(tup));
            }, RetKind<R>()};
}

}  // namespace detail

template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : info_(info) {}

    TypeInfo& Info() { return info_; }

    TypeBuilder& Module(std::string m) {
        info_.module = std::move(m);
        return *this;
    }

    TypeBuilder& Abstract() {
        info_.isAbstract = true;
        info_.addComponent = nullptr;
        info_.construct = nullptr;
        return *this;
    }

    // A constructor scripts may call (`Mistvale.EventData()`), for classes that are
    // not engine objects.
    template <class... A>
    TypeBuilder& Constructor() {
        info_.construct = [](std::span<const Variant> args) -> Variant {
            auto tup = detail::ConvertArgs<A...>(args, std::index_sequence_for<A...>{});
            auto p = std::apply([](auto&&... xs) { return std::make_shared<T>(std::forward<decltype(xs)>(xs)...); },
                                std::move(tup));
            return ToVariant(p);
        };
        return *this;
    }

    // An authored instance field, set by data files and visible to scripts. The
    // member may belong to a plain base of T (a group of fields two classes share).
    template <class U, class C>
    TypeBuilder& Field(std::string name, U C::*member) {
        static_assert(std::is_base_of_v<C, T> || std::is_same_v<C, T>);
        FieldInfo f;
        f.name = std::move(name);
        f.kind = VariantTraits<U>::Kind();
        f.get = [member](void* self) { return ToVariant<U>(detail::SelfAs<T>(self)->*member); };
        f.set = [member](void* self, const Variant& v) { detail::SelfAs<T>(self)->*member = FromVariant<U>(v); };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // A field read-only to scripts.
    template <class U, class C>
    TypeBuilder& ReadOnlyField(std::string name, U C::*member) {
        Field(std::move(name), member);
        info_.fields.back().readOnly = true;
        info_.fields.back().set = nullptr;
        return *this;
    }

    // A rule the last declared field's values from data files must keep.
    TypeBuilder& Check(std::string expects, std::function<bool(const Variant&)> accepts) {
        info_.fields.back().expects = std::move(expects);
        info_.fields.back().accepts = std::move(accepts);
        return *this;
    }

    // Declared for the engine's own readers (settings, data files), not for scripts.
    TypeBuilder& Internal() {
        info_.scripted = false;
        return *this;
    }

    template <class U>
    TypeBuilder& StaticField(std::string name, U* var, bool readOnly = false) {
        FieldInfo f;
        f.name = std::move(name);
        f.kind = VariantTraits<Bare<U>>::Kind();
        f.isStatic = true;
        f.readOnly = readOnly || std::is_const_v<U>;
        f.get = [var](void*) { return ToVariant<Bare<U>>(*var); };
        if constexpr (!std::is_const_v<U>)
            if (!readOnly) f.set = [var](void*, const Variant& v) { *var = FromVariant<U>(v); };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // A constant value (a stored key's name, a protocol number).
    TypeBuilder& Constant(std::string name, Variant value) {
        FieldInfo f;
        f.name = std::move(name);
        f.kind = {value.type()};
        f.isStatic = true;
        f.readOnly = true;
        f.isConstant = true;
        f.defaultValue = value;
        f.get = [value](void*) { return value; };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // A computed member: getter and setter are member functions, lambdas taking T&,
    // or null.
    template <class G, class S = std::nullptr_t>
    TypeBuilder& Property(std::string name, G getter, S setter = nullptr) {
        return AddProperty(std::move(name), false, Accessor<false>(getter), Accessor<false>(setter));
    }

    // A static property: getter and setter are free functions or captureless lambdas.
    template <class G, class S = std::nullptr_t>
    TypeBuilder& StaticProperty(std::string name, G getter, S setter = nullptr) {
        return AddProperty(std::move(name), true, Accessor<true>(getter), Accessor<true>(setter));
    }

    // An instance method: a member function, or a lambda taking T& first. Declaring
    // the same name again adds an overload (told apart by argument count).
    template <class F>
    TypeBuilder& Method(const std::string& name, F fn) {
        AddOverload(name, false, MakeOverload(fn));
        return *this;
    }

    // A static method: a free function or a lambda.
    template <class F>
    TypeBuilder& Static(const std::string& name, F fn) {
        AddOverload(name, true, MakeStaticOverload(fn));
        return *this;
    }

    // A method taking the raw argument list (for variadic calls).
    TypeBuilder& RawMethod(const std::string& name, Invoker call, bool isStatic = false) {
        AddOverload(name, isStatic, Overload{-1, {}, std::move(call)});
        return *this;
    }
    // The same, as a member function of T taking the argument list.
    template <class R>
    TypeBuilder& RawMethod(const std::string& name, R (T::*fn)(std::span<const Variant>)) {
        return RawMethod(name, [fn](void* self, std::span<const Variant> args) -> Variant {
            return detail::CallAndWrap<R>([&] { return (detail::SelfAs<T>(self)->*fn)(args); }, std::tuple<>());
        });
    }

    template <class E>
    TypeBuilder& Enum(std::string name, std::vector<std::pair<std::string, E>> values) {
        static_assert(std::is_enum_v<E>);
        EnumInfo e;
        e.name = std::move(name);
        for (auto& [n, v] : values) e.values.emplace_back(n, static_cast<int64_t>(v));
        e.slot = &TypeSlot<E>::info;
        info_.enums.push_back(std::move(e));
        return *this;
    }

    TypeBuilder& CallbackType(std::string name, std::vector<std::string> params) {
        info_.callbacks.push_back({std::move(name), std::move(params)});
        return *this;
    }

private:
    template <class F>
    static Overload MakeOverload(F fn) {
        if constexpr (std::is_member_function_pointer_v<F>) {
            return detail::MakeMember<T>(fn);
        } else {
            using Sig = detail::LambdaSig<F>;
            return detail::MakeMemberLambda<T, F, typename Sig::Ret>(fn, static_cast<typename Sig::Args*>(nullptr));
        }
    }

    template <class F>
    static Overload MakeStaticOverload(F fn) {
        if constexpr (std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>) {
            return detail::MakeStatic(fn);
        } else {
            using Sig = detail::LambdaSig<F>;
            return detail::MakeStaticLambda<F, typename Sig::Ret>(fn, static_cast<typename Sig::Args*>(nullptr));
        }
    }

    template <bool Static, class F>
    static std::optional<Overload> Accessor(F fn) {
        if constexpr (std::is_null_pointer_v<F>) return std::nullopt;
        else if constexpr (Static) return MakeStaticOverload(fn);
        else return MakeOverload(fn);
    }

    TypeBuilder& AddProperty(std::string name, bool isStatic, std::optional<Overload> get, std::optional<Overload> set) {
        PropertyInfo p;
        p.name = std::move(name);
        p.isStatic = isStatic;
        if (get) {
            p.kind = get->ret;
            p.get = [call = std::move(get->call)](void* self) { return call(self, {}); };
        }
        if (set) {
            if (!set->params.empty()) p.kind = set->params[0];
            p.set = [call = std::move(set->call)](void* self, const Variant& v) { call(self, std::span<const Variant>(&v, 1)); };
        }
        info_.properties.push_back(std::move(p));
        return *this;
    }

    void AddOverload(const std::string& name, bool isStatic, Overload o) {
        for (auto& m : info_.methods) {
            if (m.name == name && m.isStatic == isStatic) {
                m.overloads.push_back(std::move(o));
                return;
            }
        }
        MethodInfo m;
        m.name = name;
        m.isStatic = isStatic;
        m.overloads.push_back(std::move(o));
        info_.methods.push_back(std::move(m));
    }

    TypeInfo& info_;
};

namespace detail {
template <class T>
Component* AddComponentOf(GameObject& go);  // defined in GameObject.h
}  // namespace detail

template <class T>
const TypeInfo* TypeRegistry::Register() {
    static_assert(std::is_same_v<Bare<decltype(T::kClassName)>, std::string_view>,
                  "a registered class states MV_CLASS(T, Base)");
    if (TypeSlot<T>::info) return TypeSlot<T>::info;
    auto info = std::make_unique<TypeInfo>();
    info->name = std::string(T::kClassName);
    using B = typename T::Super;
    if constexpr (!std::is_void_v<B>) {
        static_assert(std::is_base_of_v<B, T>);
        info->baseSlot = &TypeSlot<B>::info;
    }
    info->isObject = std::is_base_of_v<Object, T>;
    info->isComponent = std::is_base_of_v<Component, T>;
    if constexpr (std::is_base_of_v<Component, T> && !std::is_abstract_v<T> &&
                  std::is_default_constructible_v<T>) {
        info->addComponent = [](GameObject& go) { return detail::AddComponentOf<T>(go); };
    }
    if constexpr (kIsValueRecord<T>) {
        info->isRecord = true;
        info->makeRecord = [] { return Variant(NativeRef{std::make_shared<T>(), TypeSlot<T>::info}); };
        info->sameValue = [](const void* a, const void* b) {
            return *static_cast<const T*>(a) == *static_cast<const T*>(b);
        };
        // Scripts make one with `Engine.Rect(...)`: a default, then the declaration's
        // constructor if it has one.
        info->construct = [](std::span<const Variant>) -> Variant {
            return NativeRef{std::make_shared<T>(), TypeSlot<T>::info};
        };
    }
    TypeBuilder<T> builder(*info);
    T::Declare(builder);
    // The defaults are what a fresh instance holds, so data files, copies and
    // AddComponent start alike. Constructors set fields only; this one is dropped.
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
        bool any = false;
        for (const FieldInfo& f : info->fields) any |= !f.isStatic && f.get;
        if (any) {
            auto probe = std::make_unique<T>();
            void* self;
            if constexpr (std::is_base_of_v<Object, T>)
                self = static_cast<void*>(static_cast<Object*>(probe.get()));
            else
                self = static_cast<void*>(probe.get());
            for (FieldInfo& f : info->fields)
                if (!f.isStatic && f.get) f.defaultValue = f.get(self);
        }
    }
    TypeInfo* stored = Add(std::move(info));
    TypeSlot<T>::info = stored;
    return stored;
}

}  // namespace mv
