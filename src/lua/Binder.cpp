/*
 * Shows registered C++ types to Lua: class tables for statics, enums and constructors, and
 * userdata boxes for objects, natives and delegates. Init sets up the registry tables and has to
 * run before anything is pushed; Bind then publishes the class tables, while instance metatables
 * are built at the first push of a type. Member access on an instance runs through __index to a
 * method closure or an accessor, which checks self, converts values with LuaMarshal and calls the
 * registered function. Helpers that own C++ objects return -1 with a message on the stack, and a
 * thin outer function raises the Lua error.
 */
#include "lua/Binder.h"

#include <lua.hpp>

#include <algorithm>
#include <new>
#include <set>

#include "engine/core/Log.h"
#include "lua/LuaMarshal.h"
#include "lua/LuaVm.h"

namespace mv {

namespace {

// The first word of every userdata the binder makes holds one of these addresses.
const char kObjectTag = 0;
// A tag is told by its address, so it does not matter that the values are equal.
const char kNativeTag = 0;
const char kDelegateTag = 0;
// Registry keys.
const char kClassTablesKey = 0;
// A light userdata made from such an address cannot clash with the string or integer keys other
// code puts in the registry.
const char kMethodClosuresKey = 0;

// Every box starts with its tag, so telling our userdata from others needs no
// metatable lookup: the size must match and the first word must be our address.
struct ObjectBox {
    const void* tag;
    Handle<Object> h;
    // The type at the time of the push; it still names the object in messages after the object is
    // destroyed.
    const TypeInfo* type;
};
struct NativeBox {
    const void* tag;
    NativeRef ref;
};
struct DelegateBox {
    const void* tag;
    std::shared_ptr<ScriptFunction> fn;
    const CallbackTypeInfo* type;
};

// Returns null for anything that is not one of our boxes, so callers may pass an unchecked value.
// The size is tested before the first word is read, since a foreign userdata may be shorter than a
// pointer. Light userdata has its own Lua type and is turned away at once.
const void* TagOf(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TUSERDATA) return nullptr;
    size_t len = lua_objlen(L, idx);
    if (len != sizeof(ObjectBox) && len != sizeof(NativeBox) && len != sizeof(DelegateBox)) return nullptr;
    const void* tag = *static_cast<const void* const*>(lua_touserdata(L, idx));
    if (tag == &kObjectTag && len == sizeof(ObjectBox)) return tag;
    if (tag == &kNativeTag && len == sizeof(NativeBox)) return tag;
    if (tag == &kDelegateTag && len == sizeof(DelegateBox)) return tag;
    return nullptr;
}

BinderState& State(lua_State* L) { return LuaVm::From(L)->Binding(); }

// Destructors run in __gc; the fields are left empty (not dangling) because a weak
// cache entry may still show the userdata until the next cycle.
int ObjectGc(lua_State* L) {
    auto* b = static_cast<ObjectBox*>(lua_touserdata(L, 1));
    // The memory belongs to Lua, so the handle is destroyed by hand. The empty one built in its
    // place makes the cache check in PushObject fail, so a collected box is not handed out again.
    b->h.~Handle();
    new (&b->h) Handle<Object>();
    return 0;
}
int NativeGc(lua_State* L) {
    auto* b = static_cast<NativeBox*>(lua_touserdata(L, 1));
    b->ref.~NativeRef();
    new (&b->ref) NativeRef();
    return 0;
}
int DelegateGc(lua_State* L) {
    auto* b = static_cast<DelegateBox*>(lua_touserdata(L, 1));
    b->fn.~shared_ptr();
    new (&b->fn) std::shared_ptr<ScriptFunction>();
    return 0;
}

int ObjectToString(lua_State* L) {
    auto* b = static_cast<ObjectBox*>(lua_touserdata(L, 1));
    std::string type = b->type ? b->type->FullName() : std::string("Object");
    if (Object* o = b->h.Get())
        lua_pushfstring(L, "%s: %s", type.c_str(), o->name().c_str());
    else
        lua_pushfstring(L, "%s: destroyed", type.c_str());
    return 1;
}
int NativeToString(lua_State* L) {
    auto* b = static_cast<NativeBox*>(lua_touserdata(L, 1));
    std::string type = b->ref.type ? b->ref.type->FullName() : std::string("native");
    lua_pushfstring(L, "%s: %p", type.c_str(), b->ref.ptr.get());
    return 1;
}

// The pointer the invokers take as self (an Object* for engine objects), or
// null with an error message pushed.
void* SelfOf(lua_State* L, int idx, const TypeInfo* owner, const std::string& display) {
    const void* tag = TagOf(L, idx);
    if (tag == &kObjectTag) {
        auto* b = static_cast<ObjectBox*>(lua_touserdata(L, idx));
        Object* o = b->h.Get();
        if (!o) {
            lua_pushfstring(L, "%s: the %s has been destroyed", display.c_str(),
                            b->type ? b->type->name.c_str() : "object");
            return nullptr;
        }
        // A stored type equal to the owner settles the matter. Otherwise the live object is asked
        // for its type, so a method declared in a base class accepts a derived object.
        if (owner && b->type != owner) {
            const TypeInfo* t = o->Type();
            if (!t || !t->IsA(owner)) {
                lua_pushfstring(L, "%s: expected a %s as self, got %s", display.c_str(), owner->name.c_str(),
                                t ? t->name.c_str() : "an object");
                return nullptr;
            }
        }
        // The void* is made from an Object*, so an invoker has to cast back to Object* before
        // going to a derived class, whose address may differ.
        return static_cast<void*>(o);
    }
    if (tag == &kNativeTag) {
        auto* b = static_cast<NativeBox*>(lua_touserdata(L, idx));
        if (!b->ref.ptr) {
            lua_pushfstring(L, "%s: the object has been released", display.c_str());
            return nullptr;
        }
        if (owner && b->ref.type && !b->ref.type->IsA(owner)) {
            lua_pushfstring(L, "%s: expected a %s as self, got %s", display.c_str(), owner->name.c_str(),
                            b->ref.type->name.c_str());
            return nullptr;
        }
        return b->ref.ptr.get();
    }
    // Reached when self is not an object or native box, as in obj.Method(5), where 5 lands in the
    // self slot.
    std::string got = LuaMarshal::Describe(L, idx);
    lua_pushfstring(L, "%s: call it with ':' on a %s (self is %s)", display.c_str(),
                    owner ? owner->name.c_str() : "object", got.c_str());
    return nullptr;
}

// Runs an invoker; C++ objects live only inside this frame so the caller may
// raise the Lua error (pushed here) after it returns -1.
int Invoke(lua_State* L, const BoundMethod* bm) {
    const MethodInfo* m = bm->method;
    int top = lua_gettop(L);
    int first = 1;
    void* self = nullptr;
    if (!m->isStatic) {
        self = SelfOf(L, 1, bm->owner, bm->display);
        if (!self) return -1;
        first = 2;
    }
    // obj:Move(1, 2) has top 3 and first 2, so argc is 2; a static call with the same arguments
    // has top 2 and first 1.
    int argc = top - first + 1;
    const Overload* o = m->Pick(argc);
    if (!o) {
        lua_pushfstring(L, "%s: no overload takes %d arguments", bm->display.c_str(), argc);
        return -1;
    }
    // A negative arity takes everything that was passed. Otherwise n is capped: if Pick accepts
    // three arguments for an arity of 2, n is 2 and the third is ignored.
    int n = o->arity < 0 ? argc : std::min(argc, o->arity);
    // Arguments live in raw storage so only the n used are built and torn down.
    alignas(Variant) unsigned char small[sizeof(Variant) * 4];
    // Calls with up to four arguments do without this heap storage; longer ones use it, and the
    // vector destroys its own elements.
    std::vector<Variant> big;
    Variant* args;
    if (n <= 4) {
        args = reinterpret_cast<Variant*>(small);
        for (int i = 0; i < n; ++i) new (&args[i]) Variant();
    } else {
        big.resize(static_cast<size_t>(n));
        args = big.data();
    }
    // Set up right after the arguments are built so that the returns below, with or without an
    // error, destroy those in the raw storage.
    struct Cleanup {
        Variant* a;
        int n;
        bool inPlace;
        ~Cleanup() {
            if (inPlace)
                for (int i = 0; i < n; ++i) a[i].~Variant();
        }
    } cleanup{args, n, n <= 4};
    // Used where no parameter kind is declared, as in a variadic call.
    static const ValueKind any{};
    for (int i = 0; i < n; ++i) {
        const ValueKind& k = (o->arity >= 0 && static_cast<size_t>(i) < o->params.size()) ? o->params[i] : any;
        // Numbers are by far the most common argument: no detour through the general path.
        if (lua_type(L, first + i) == LUA_TNUMBER && (k.type == VType::Int || k.type == VType::Enum)) {
            // The cast cuts toward zero: 2.9 arrives as 2 and -2.9 as -2.
            args[i] = Variant(static_cast<int64_t>(lua_tonumber(L, first + i)));
            continue;
        }
        if (lua_type(L, first + i) == LUA_TNUMBER && k.type == VType::Float) {
            args[i] = Variant(lua_tonumber(L, first + i));
            continue;
        }
        std::string err;
        if (!LuaMarshal::To(L, first + i, k, args[i], err)) {
            // Self is not counted, so the first value after obj:Method( is argument 1.
            lua_pushfstring(L, "%s: argument %d: %s", bm->display.c_str(), i + 1, err.c_str());
            return -1;
        }
    }
    std::string failure;
    bool failed = false;
    Variant result = [&]() -> Variant {
        // A C++ exception must not travel through Lua's C frames, so it ends here. Its text is
        // copied, because the exception object is gone by the time the message is pushed.
        try {
            return o->call(self, std::span<const Variant>(args, static_cast<size_t>(n)));
        } catch (const std::exception& e) {
            failure = e.what();
            failed = true;
            return {};
        }
    }();
    if (failed) {
        lua_pushfstring(L, "%s: %s", bm->display.c_str(), failure.c_str());
        return -1;
    }
    LuaMarshal::Push(L, result);
    return 1;
}

int CallMethod(lua_State* L) {
    auto* bm = static_cast<const BoundMethod*>(lua_touserdata(L, lua_upvalueindex(1)));
    int r = Invoke(L, bm);
    // lua_error does not return and may skip destructors. By now the strings and Variants of
    // Invoke are gone, and this frame holds only plain pointers and numbers.
    if (r < 0) return lua_error(L);
    return r;
}

int Get(lua_State* L, const BoundAccessor* a, int selfIdx) {
    // Both levels can be empty: the pointer is null for a property without a getter, and the
    // function it points to may itself be unset.
    if (!a->get || !*a->get) {
        lua_pushfstring(L, "%s is write-only", a->display.c_str());
        return -1;
    }
    void* self = nullptr;
    // selfIdx matters for instance members only; StaticIndex passes 0, which is not a valid stack
    // index.
    if (!a->isStatic) {
        self = SelfOf(L, selfIdx, a->owner, a->display);
        if (!self) return -1;
    }
    std::string err;
    bool failed = false;
    Variant v = [&]() -> Variant {
        try {
            return (*a->get)(self);
        } catch (const std::exception& e) {
            err = e.what();
            failed = true;
            return {};
        }
    }();
    if (failed) {
        lua_pushfstring(L, "%s: %s", a->display.c_str(), err.c_str());
        return -1;
    }
    LuaMarshal::Push(L, v);
    return 1;
}

int Set(lua_State* L, const BoundAccessor* a, int selfIdx, int valueIdx) {
    if (!a->set || !*a->set) {
        lua_pushfstring(L, "%s is read-only", a->display.c_str());
        return -1;
    }
    void* self = nullptr;
    if (!a->isStatic) {
        self = SelfOf(L, selfIdx, a->owner, a->display);
        if (!self) return -1;
    }
    Variant v;
    std::string err;
    // The value is converted before the setter runs, so a wrong type leaves the member untouched.
    // Success returns 0 because __newindex has no result.
    if (!LuaMarshal::To(L, valueIdx, a->kind, v, err)) {
        lua_pushfstring(L, "%s: %s", a->display.c_str(), err.c_str());
        return -1;
    }
    bool failed = false;
    try {
        (*a->set)(self, v);
    } catch (const std::exception& e) {
        err = e.what();
        failed = true;
    }
    if (failed) {
        lua_pushfstring(L, "%s: %s", a->display.c_str(), err.c_str());
        return -1;
    }
    return 0;
}

// Serves error messages only. It reads the type stored in the box, so it can also name an object
// that has been destroyed.
std::string TypeNameOfSelf(lua_State* L, int idx) {
    const void* tag = TagOf(L, idx);
    if (tag == &kObjectTag) {
        auto* b = static_cast<ObjectBox*>(lua_touserdata(L, idx));
        return b->type ? b->type->FullName() : "Object";
    }
    if (tag == &kNativeTag) {
        auto* b = static_cast<NativeBox*>(lua_touserdata(L, idx));
        return b->ref.type ? b->ref.type->FullName() : "native";
    }
    return LuaMarshal::Describe(L, idx);
}

// Instance __index: upvalue 1 maps names to method closures or accessors.
int InstanceIndex(lua_State* L) {
    // One raw lookup is enough, because FillMembers has already merged the members of all base
    // classes into this table.
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    int t = lua_type(L, -1);
    // For obj:Method(...) Lua then calls this closure with obj as its first argument.
    if (t == LUA_TFUNCTION) return 1;
    if (t == LUA_TLIGHTUSERDATA) {
        int r = Get(L, static_cast<const BoundAccessor*>(lua_touserdata(L, -1)), 1);
        if (r < 0) return lua_error(L);
        return r;
    }
    {
        // The string has its own block so that it is destroyed before lua_error jumps away. A key
        // that is not a string is shown by its type name, as lua_tostring would convert a number
        // in place.
        std::string type = TypeNameOfSelf(L, 1);
        const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : luaL_typename(L, 2);
        lua_pushfstring(L, "%s has no member '%s'", type.c_str(), key);
    }
    return lua_error(L);
}

int InstanceNewIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    int t = lua_type(L, -1);
    // Only accessors can be assigned. A method or an unknown name raises an error, so a misspelt
    // member does not pass unnoticed.
    if (t == LUA_TLIGHTUSERDATA) {
        int r = Set(L, static_cast<const BoundAccessor*>(lua_touserdata(L, -1)), 1, 3);
        if (r < 0) return lua_error(L);
        return 0;
    }
    {
        std::string type = TypeNameOfSelf(L, 1);
        const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : luaL_typename(L, 2);
        if (t == LUA_TFUNCTION)
            lua_pushfstring(L, "%s.%s is a method and cannot be assigned", type.c_str(), key);
        else
            lua_pushfstring(L, "%s has no member '%s'", type.c_str(), key);
    }
    return lua_error(L);
}

// Class table __index / __newindex for static fields and properties (upvalue 1).
int StaticIndex(lua_State* L) {
    // Lua comes here only for names the class table itself lacks. Methods, enums, callback types
    // and New sit in that table and are found without this call.
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
        int r = Get(L, static_cast<const BoundAccessor*>(lua_touserdata(L, -1)), 0);
        if (r < 0) return lua_error(L);
        return r;
    }
    // Unlike an instance, a class answers an unknown name with nil, so scripts and Bind can test
    // whether a member exists.
    lua_pushnil(L);
    return 1;
}

int StaticNewIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
        int r = Set(L, static_cast<const BoundAccessor*>(lua_touserdata(L, -1)), 0, 3);
        if (r < 0) return lua_error(L);
        return 0;
    }
    // Scripts may extend a class table with their own members.
    lua_settop(L, 3);
    // The set is raw because a normal assignment would call this function again without end. The
    // name then sits in the class table, and later writes to it no longer come here.
    lua_rawset(L, 1);
    return 0;
}

// Constructor: upvalue 1 the TypeInfo, upvalue 2 the index of the first argument.
int Construct(lua_State* L, const TypeInfo* type, int first) {
    // Cls(a, b) puts the class table in slot 1, so first is 2; Cls.New(a, b) has first 1. Both
    // give argc 2.
    int argc = lua_gettop(L) - first + 1;
    if (argc < 0) argc = 0;
    std::vector<Variant> args(static_cast<size_t>(argc));
    std::string err;
    // No expected kinds are passed, so the conversion goes by the Lua values alone and judging
    // them is left to `construct`.
    for (int i = 0; i < argc; ++i) args[static_cast<size_t>(i)] = LuaMarshal::To(L, first + i);
    Variant v;
    bool failed = false;
    try {
        v = type->construct(args);
    } catch (const std::exception& e) {
        err = e.what();
        failed = true;
    }
    if (failed) {
        lua_pushfstring(L, "%s: %s", type->FullName().c_str(), err.c_str());
        return -1;
    }
    LuaMarshal::Push(L, v);
    return 1;
}

int ConstructCall(lua_State* L) {
    auto* type = static_cast<const TypeInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    int first = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
    int r = Construct(L, type, first);
    if (r < 0) return lua_error(L);
    return r;
}

int ClassToString(lua_State* L) {
    auto* type = static_cast<const TypeInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    std::string n = type->FullName();
    lua_pushfstring(L, "class %s", n.c_str());
    return 1;
}

int NoConstructor(lua_State* L) {
    auto* type = static_cast<const TypeInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    {
        std::string n = type->FullName();
        if (type->isComponent)
            lua_pushfstring(L, "%s is a component: add it with AddComponent", n.c_str());
        else
            lua_pushfstring(L, "%s has no constructor", n.c_str());
    }
    return lua_error(L);
}

// Callback type: Cls.EventHandler(fn) wraps a Lua function as a delegate.
int MakeDelegate(lua_State* L) {
    auto* cb = static_cast<const CallbackTypeInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    // A delegate passed in comes back as the same userdata, with the callback type it was made
    // with and no second wrapper.
    if (Binder::ToDelegate(L, 1)) {
        lua_settop(L, 1);
        return 1;
    }
    if (lua_type(L, 1) != LUA_TFUNCTION)
        return luaL_error(L, "%s expects a function, got %s", cb->name.c_str(), luaL_typename(L, 1));
    Variant v;
    {
        std::string err;
        LuaMarshal::To(L, 1, ValueKind{VType::Callback}, v, err);
    }
    // If the converted value holds no ScriptFunction, the cast gives null and PushDelegate pushes
    // nil.
    Binder::PushDelegate(L, std::dynamic_pointer_cast<ScriptFunction>(v.AsScript()), cb);
    return 1;
}

int DelegateCall(lua_State* L) {
    auto* b = static_cast<DelegateBox*>(lua_touserdata(L, 1));
    auto* lf = dynamic_cast<LuaCallback*>(b->fn.get());
    if (lf && lf->Push(L)) {
        // The function takes the delegate's slot: for d(10, 20) the stack goes from d, 10, 20 to
        // f, 10, 20. lua_call then leaves just the results, so the new top is their count.
        lua_replace(L, 1);
        lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
        return lua_gettop(L);
    }
    // A box emptied by DelegateGc has nothing to call and returns no values.
    if (!b->fn) return 0;
    // A native script function: go through Variants.
    std::vector<Variant> args;
    // Starts at 2 because slot 1 holds the delegate itself.
    for (int i = 2; i <= lua_gettop(L); ++i) args.push_back(LuaMarshal::To(L, i));
    std::vector<Variant> res = b->fn->Call(args);
    for (auto& r : res) LuaMarshal::Push(L, r);
    return static_cast<int>(res.size());
}

int DelegateToString(lua_State* L) {
    auto* b = static_cast<DelegateBox*>(lua_touserdata(L, 1));
    lua_pushfstring(L, "%s: %p", b->type ? b->type->name.c_str() : "delegate", static_cast<void*>(b->fn.get()));
    return 1;
}

int IsNullFallback(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        lua_pushboolean(L, 1);
        return 1;
    }
    // Numbers, strings, tables and native boxes give false; only nil, a missing argument and a
    // dead object handle count as null.
    const Handle<Object>* h = Binder::ToHandle(L, 1);
    lua_pushboolean(L, h && h->Get() == nullptr);
    return 1;
}

// The closure of a method, shared by every table that shows it.
void PushMethod(lua_State* L, BinderState& st, const MethodInfo* m, const TypeInfo* owner) {
    // Closures are cached by the address of the MethodInfo, so a base method shown by several
    // derived classes has a single one. Registered types therefore have to stay where they are in
    // memory once bound.
    lua_pushlightuserdata(L, const_cast<char*>(&kMethodClosuresKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, const_cast<MethodInfo*>(m));
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    // The closure keeps a pointer to this element, so st.methods has to be a container that does
    // not move its elements as it grows. `owner` is the class that declares the method, and SelfOf
    // checks self against it.
    st.methods.push_back({m, owner, owner->FullName() + "." + m->name});
    lua_pushlightuserdata(L, &st.methods.back());
    lua_pushcclosure(L, CallMethod, 1);
    lua_pushlightuserdata(L, const_cast<MethodInfo*>(m));
    lua_pushvalue(L, -2);
    // The stack holds the cache table, the closure, the key and the closure again. The set takes
    // the top two, and the remove that follows leaves only the closure.
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

BoundAccessor* MakeAccessor(BinderState& st, const TypeInfo* owner, const std::string& name, const ValueKind& kind,
                            const Getter* get, const Setter* set, bool isStatic) {
    // Each call makes a new accessor, even for a member another table already shows. Its address
    // is handed to Lua and has to stay valid like those in st.methods, and so do `get` and `set`,
    // which point into the TypeInfo.
    st.accessors.push_back({owner, owner->FullName() + "." + name, kind, get, set, isStatic});
    return &st.accessors.back();
}

std::vector<const TypeInfo*> ChainBaseFirst(const TypeInfo* type) {
    std::vector<const TypeInfo*> chain;
    for (const TypeInfo* t = type; t; t = t->Base()) chain.push_back(t);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Fills the table on top with the members of `type` (bases first, so the most
// derived declaration wins). `statics` picks the static or the instance side.
void FillMembers(lua_State* L, BinderState& st, const TypeInfo* type, bool statics, bool withMethods) {
    for (const TypeInfo* t : ChainBaseFirst(type)) {
        // A later set overwrites an equal name, so within one class a property beats a field, and
        // a method beats both.
        for (const auto& f : t->fields) {
            if (f.isStatic != statics) continue;
            // A null setter is what makes Set report the member as read-only.
            const Setter* set = (f.readOnly || !f.set) ? nullptr : &f.set;
            lua_pushstring(L, f.name.c_str());
            lua_pushlightuserdata(L, MakeAccessor(st, t, f.name, f.kind, &f.get, set, f.isStatic));
            lua_rawset(L, -3);
        }
        for (const auto& p : t->properties) {
            if (p.isStatic != statics) continue;
            lua_pushstring(L, p.name.c_str());
            lua_pushlightuserdata(L, MakeAccessor(st, t, p.name, p.kind, p.get ? &p.get : nullptr,
                                                  p.set ? &p.set : nullptr, p.isStatic));
            lua_rawset(L, -3);
        }
        // The static side leaves methods out, as BuildClass has already put them in the class
        // table itself.
        if (!withMethods) continue;
        for (const auto& m : t->methods) {
            if (m.isStatic != statics) continue;
            lua_pushstring(L, m.name.c_str());
            PushMethod(L, st, &m, t);
            lua_rawset(L, -3);
        }
    }
}

// Pushes the instance metatable of a type (null: plain objects).
void PushInstanceMeta(lua_State* L, const TypeInfo* type, bool isObject) {
    BinderState& st = State(L);
    if (!type) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, st.plainObjectMeta);
        return;
    }
    // The metatable is built once per type and kept under a registry reference. isObject counts
    // only at that first build, where it picks the finalizer, so a type has to be pushed either as
    // object or as native throughout.
    auto it = st.instanceMeta.find(type);
    if (it != st.instanceMeta.end()) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, it->second);
        return;
    }
    lua_createtable(L, 0, 6);
    lua_pushcfunction(L, isObject ? ObjectGc : NativeGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, isObject ? ObjectToString : NativeToString);
    lua_setfield(L, -2, "__tostring");
    lua_newtable(L);  // members
    FillMembers(L, st, type, false, true);
    // Both handlers share one member table: this copy becomes the upvalue of __index, and the
    // original that of __newindex.
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, InstanceIndex, 1);
    lua_setfield(L, -3, "__index");
    lua_pushcclosure(L, InstanceNewIndex, 1);
    lua_setfield(L, -2, "__newindex");
    std::string name = type->FullName();
    lua_pushstring(L, name.c_str());
    lua_setfield(L, -2, "__name");
    // luaL_ref pops what it stores, so a copy is made and the metatable itself stays on the stack
    // for the caller.
    lua_pushvalue(L, -1);
    st.instanceMeta[type] = luaL_ref(L, LUA_REGISTRYINDEX);
}

void BuildClass(lua_State* L, const TypeInfo* type) {
    BinderState& st = State(L);
    lua_newtable(L);  // the class table
    // Instance and static methods: Cls.Method(obj, ...) works as obj:Method(...).
    for (const TypeInfo* t : ChainBaseFirst(type))
        for (const auto& m : t->methods) {
            lua_pushstring(L, m.name.c_str());
            PushMethod(L, st, &m, t);
            lua_rawset(L, -3);
        }
    for (const TypeInfo* t : ChainBaseFirst(type)) {
        for (const auto& e : t->enums) {
            // An enum becomes a plain table of numbers. Bases come first, so an enum of a derived
            // class replaces a base enum of the same name.
            lua_createtable(L, 0, static_cast<int>(e.values.size()));
            for (const auto& [n, v] : e.values) {
                lua_pushnumber(L, static_cast<lua_Number>(v));
                lua_setfield(L, -2, n.c_str());
            }
            lua_setfield(L, -2, e.name.c_str());
        }
        for (const auto& cb : t->callbacks) {
            lua_pushlightuserdata(L, const_cast<CallbackTypeInfo*>(&cb));
            lua_pushcclosure(L, MakeDelegate, 1);
            lua_setfield(L, -2, cb.name.c_str());
        }
    }
    if (type->construct) {
        lua_pushlightuserdata(L, const_cast<TypeInfo*>(type));
        lua_pushinteger(L, 1);
        lua_pushcclosure(L, ConstructCall, 2);
        lua_setfield(L, -2, "New");
    }
    // The class table's metatable: statics, the constructor call, a name.
    lua_createtable(L, 0, 4);
    // The stack is now class table, metatable, statics. The statics table ends up as the upvalue
    // of both static handlers and is not visible to scripts as a table.
    lua_newtable(L);
    FillMembers(L, st, type, true, false);
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, StaticIndex, 1);
    lua_setfield(L, -3, "__index");
    lua_pushcclosure(L, StaticNewIndex, 1);
    lua_setfield(L, -2, "__newindex");
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(type));
    if (type->construct) {
        lua_pushinteger(L, 2);
        lua_pushcclosure(L, ConstructCall, 2);
    } else {
        lua_pushcclosure(L, NoConstructor, 1);
    }
    lua_setfield(L, -2, "__call");
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(type));
    lua_pushcclosure(L, ClassToString, 1);
    lua_setfield(L, -2, "__tostring");
    lua_setmetatable(L, -2);
}

// module table (global, created on demand) on top; root: the globals table.
void PushModule(lua_State* L, const std::string& module) {
    if (module.empty()) {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        return;
    }
    lua_getglobal(L, module.c_str());
    // An existing table is reused, so members that scripts or an earlier Bind put there remain. A
    // global of another type is replaced.
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, module.c_str());
}

bool IsValueTypeName(const TypeInfo* t) {
    // Bind passes over these five types, so it neither builds a class table for them nor sets
    // their names.
    return t->module == "Engine" &&
           (t->name == "Vector2" || t->name == "Vector3" || t->name == "Color" || t->name == "Quaternion" ||
            t->name == "Vector4");
}

}  // namespace

void Binder::Init(lua_State* L, BinderState& st) {
    lua_pushlightuserdata(L, const_cast<char*>(&kClassTablesKey));
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, const_cast<char*>(&kMethodClosuresKey));
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);

    for (int* slot : {&st.objectCache, &st.nativeCache}) {
        // Each cache maps an address to its userdata. The values are weak, so being cached does
        // not keep a box alive once no script holds it.
        lua_newtable(L);
        lua_createtable(L, 0, 1);
        lua_pushstring(L, "v");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        *slot = luaL_ref(L, LUA_REGISTRYINDEX);
    }

    // Objects of unregistered classes: handles with no members.
    lua_createtable(L, 0, 4);
    lua_pushcfunction(L, ObjectGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, ObjectToString);
    lua_setfield(L, -2, "__tostring");
    // This member table stays empty, so reading or writing a member of such an object raises "has
    // no member".
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, InstanceIndex, 1);
    lua_setfield(L, -3, "__index");
    lua_pushcclosure(L, InstanceNewIndex, 1);
    lua_setfield(L, -2, "__newindex");
    st.plainObjectMeta = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_createtable(L, 0, 4);
    lua_pushcfunction(L, DelegateGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, DelegateCall);
    lua_setfield(L, -2, "__call");
    lua_pushcfunction(L, DelegateToString);
    lua_setfield(L, -2, "__tostring");
    st.delegateMeta = luaL_ref(L, LUA_REGISTRYINDEX);
}

void Binder::PushClass(lua_State* L, const TypeInfo* type) {
    // Class tables are cached by type, so callers share one table, including the members scripts
    // have added to it.
    lua_pushlightuserdata(L, const_cast<char*>(&kClassTablesKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(type));
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    BuildClass(L, type);
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(type));
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
    // Reached only when the table has just been built, so a type is not listed again on later
    // pushes.
    State(L).bound.push_back(type);
}

void Binder::Bind(LuaVm& vm, std::span<const std::string> order) {
    lua_State* L = vm.L();
    if (!L) return;
    const auto& all = TypeRegistry::All();
    std::vector<const TypeInfo*> seq;
    std::set<const TypeInfo*> seen;
    // `seen` keeps a type at its first place in the sequence, and types not marked scripted are
    // left out. The order is Engine, the listed names, the rest of Mistvale, then whatever
    // remains.
    auto add = [&](const TypeInfo* t) {
        if (t && t->scripted && seen.insert(t).second) seq.push_back(t);
    };
    for (const TypeInfo* t : all)
        if (t->module == "Engine") add(t);
    std::vector<std::string> missing;
    for (const auto& name : order) {
        const TypeInfo* t = nullptr;
        // There is no break, so with several matches the last one in the registry is taken. Engine
        // types are passed over, being queued already, and Find is asked only when nothing
        // matched.
        for (const TypeInfo* c : all)
            if (c->name == name && c->module != "Engine") t = c;
        if (!t) t = TypeRegistry::Find(name);
        if (t) add(t);
        else missing.push_back(name);
    }
    for (const TypeInfo* t : all)
        if (t->module == "Mistvale") add(t);
    for (const TypeInfo* t : all) add(t);
    if (!missing.empty()) {
        std::string list;
        for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
        LogInfo("Lua binder: listed classes not registered: " + list);
    }

    int top = lua_gettop(L);
    for (const TypeInfo* t : seq) {
        if (IsValueTypeName(t)) continue;
        // These three have always lived at the root, whatever module they declare.
        bool root = t->name == "RingPiece" || t->name == "MovieControl" || t->name == "ContentSizeExpand";
        PushModule(L, root ? std::string() : t->module);
        PushClass(L, t);
        // If two types end up with the same table and name, the later one in `seq` takes the name.
        lua_setfield(L, -2, t->name.c_str());
        lua_settop(L, top);
    }
    // Engine.Object.IsNull answers for destroyed handles even when Object itself
    // is not registered.
    PushModule(L, "Engine");
    lua_getfield(L, -1, "Object");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, "Object");
    }
    // When Object is a registered class this lookup may run StaticIndex, which gives nil for an
    // unknown name and raises no error. An IsNull that is already there is kept.
    lua_getfield(L, -1, "IsNull");
    bool has = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!has) {
        lua_pushcfunction(L, IsNullFallback);
        lua_setfield(L, -2, "IsNull");
    }
    lua_settop(L, top);
}

void Binder::PushObject(lua_State* L, const Handle<Object>& h) {
    Object* o = h.Get();
    // A dead handle is pushed as nil, whereas userdata a script already holds stays a userdata and
    // reports itself as destroyed.
    if (!o) {
        lua_pushnil(L);
        return;
    }
    BinderState& st = State(L);
    ObjectCtl* ctl = h.Ctl().get();
    // The cache gives an object the same userdata for as long as that userdata lives, so == and
    // table keys work as scripts expect.
    lua_rawgeti(L, LUA_REGISTRYINDEX, st.objectCache);
    lua_pushlightuserdata(L, ctl);
    lua_rawget(L, -2);
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        auto* b = static_cast<ObjectBox*>(lua_touserdata(L, -1));
        // The entry may be a box that ObjectGc has emptied; its handle then no longer matches, and
        // a new box takes its place.
        if (b->h.Ctl().get() == ctl) {
            lua_remove(L, -2);
            return;
        }
    }
    lua_pop(L, 1);
    const TypeInfo* type = o->Type();
    auto* b = static_cast<ObjectBox*>(lua_newuserdata(L, sizeof(ObjectBox)));
    new (b) ObjectBox{&kObjectTag, h, type};
    PushInstanceMeta(L, type, true);
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, ctl);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

void Binder::PushNative(lua_State* L, const NativeRef& n) {
    if (!n.ptr) {
        lua_pushnil(L);
        return;
    }
    BinderState& st = State(L);
    void* key = n.ptr.get();
    lua_rawgeti(L, LUA_REGISTRYINDEX, st.nativeCache);
    lua_pushlightuserdata(L, key);
    lua_rawget(L, -2);
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        auto* b = static_cast<NativeBox*>(lua_touserdata(L, -1));
        // The type is compared too, since one address can stand for two things, such as a struct
        // and its first member. On a mismatch a new userdata is made and takes over the cache
        // entry.
        if (b->ref.ptr.get() == key && b->ref.type == n.type) {
            lua_remove(L, -2);
            return;
        }
    }
    lua_pop(L, 1);
    auto* b = static_cast<NativeBox*>(lua_newuserdata(L, sizeof(NativeBox)));
    new (b) NativeBox{&kNativeTag, n};
    PushInstanceMeta(L, n.type, false);
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, key);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

void Binder::PushDelegate(lua_State* L, const std::shared_ptr<ScriptFunction>& fn, const CallbackTypeInfo* type) {
    if (!fn) {
        lua_pushnil(L);
        return;
    }
    // Delegates are not cached. Each push makes a new userdata, and since the metatable has no
    // __eq, two delegates of one function are not equal in Lua.
    auto* b = static_cast<DelegateBox*>(lua_newuserdata(L, sizeof(DelegateBox)));
    new (b) DelegateBox{&kDelegateTag, fn, type};
    lua_rawgeti(L, LUA_REGISTRYINDEX, State(L).delegateMeta);
    lua_setmetatable(L, -2);
}

const Handle<Object>* Binder::ToHandle(lua_State* L, int idx, const TypeInfo** type) {
    // The result points into the userdata, so it is good only while Lua keeps that alive. The
    // handle may be dead, so callers have to check Get(), and `type` is written only on success.
    if (TagOf(L, idx) != &kObjectTag) return nullptr;
    auto* b = static_cast<ObjectBox*>(lua_touserdata(L, idx));
    if (type) *type = b->type;
    return &b->h;
}

const NativeRef* Binder::ToNative(lua_State* L, int idx) {
    if (TagOf(L, idx) != &kNativeTag) return nullptr;
    return &static_cast<NativeBox*>(lua_touserdata(L, idx))->ref;
}

const std::shared_ptr<ScriptFunction>* Binder::ToDelegate(lua_State* L, int idx) {
    if (TagOf(L, idx) != &kDelegateTag) return nullptr;
    return &static_cast<DelegateBox*>(lua_touserdata(L, idx))->fn;
}

}  // namespace mv
