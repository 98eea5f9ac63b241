#pragma once
// Builds Lua bindings from the type registry: each registered class becomes a
// class table (`Engine.GameObject`, `Mistvale.EventManager`, root `RingPiece`)
// and an instance metatable, both read from the class's one declaration.
//
//   instance methods   obj:Method(...)        static methods   Cls.Method(...)
//   fields/properties  obj.Name, obj.Name = v  static ones      Cls.Name, Cls.Name = v
//   enums              Cls.FileState.Add       callback types  Cls.EventHandler(fn)
//   constructors       Cls(...) or Cls.New(...)
//
// Members of base classes are found through the base chain (flattened once per
// type, so a lookup is one table read). Overloads are told apart by argument
// count. Metatables and member tables are cached per type and machine.
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/TypeRegistry.h"

struct lua_State;

namespace mv {

class LuaVm;

// A method as one Lua closure sees it.
struct BoundMethod {
    const MethodInfo* method = nullptr;
    const TypeInfo* owner = nullptr;  // the declaring class
    std::string display;              // "Mistvale.EventManager.SendEvent"
};

// A field or property as one Lua lookup sees it.
struct BoundAccessor {
    const TypeInfo* owner = nullptr;
    std::string display;
    ValueKind kind;
    const Getter* get = nullptr;
    const Setter* set = nullptr;
    bool isStatic = false;
};

// Per-machine caches of the binder.
struct BinderState {
    std::deque<BoundMethod> methods;
    std::deque<BoundAccessor> accessors;
    std::deque<CallbackTypeInfo> callbackTypes;
    std::unordered_map<const TypeInfo*, int> instanceMeta;  // registry refs
    int objectCache = -2;   // weak table: ObjectCtl* -> userdata
    int nativeCache = -2;   // weak table: native pointer -> userdata
    int plainObjectMeta = -2;
    int delegateMeta = -2;
    int valueMeta[5] = {-2, -2, -2, -2, -2};  // Vector2, Vector3, Color, Quaternion, Vector4
    std::vector<const TypeInfo*> bound;   // class tables made, in order
};

class Binder {
public:
    // Binds every registered class: Engine ones in registration order, then the
    // shell's in `order` (classes registered but not listed follow), then the rest.
    // Classes of module "" go to the root. Safe to run again (adds what is new).
    static void Bind(LuaVm& vm, std::span<const std::string> order = {});

    // The class table of a registered type (building it on first use).
    static void PushClass(lua_State* L, const TypeInfo* type);
    static void PushObject(lua_State* L, const Handle<Object>& h);
    static void PushNative(lua_State* L, const NativeRef& n);
    static void PushDelegate(lua_State* L, const std::shared_ptr<ScriptFunction>& fn, const CallbackTypeInfo* type);

    // Userdata made by the binder; null when the value is something else.
    static const Handle<Object>* ToHandle(lua_State* L, int idx, const TypeInfo** type = nullptr);
    static const NativeRef* ToNative(lua_State* L, int idx);
    static const std::shared_ptr<ScriptFunction>* ToDelegate(lua_State* L, int idx);

    // Sets up the caches and the generic metatables (LuaVm does this once).
    static void Init(lua_State* L, BinderState& st);
};

}  // namespace mv
