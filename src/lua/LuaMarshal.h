#pragma once
// Values between Variants and the Lua stack.
//
//   nil, booleans, numbers (integral ones become Int), strings: as themselves;
//   Vector2/Vector3/Vector4/Color/Quaternion: Lua tables with the Engine.<Type> metatable;
//   arrays: sequences 1..n (a table becomes an array where an array is wanted);
//   engine objects: userdata holding a Handle (same object, same userdata);
//   natives: userdata holding the NativeRef;
//   functions: LuaCallback (ScriptFunction) holding a registry reference;
//   other tables and values: LuaRef (ScriptRef), pushed back as the same value.
#include <string>

#include "engine/core/TypeRegistry.h"
#include "engine/core/Variant.h"

struct lua_State;

namespace mv {

class LuaMarshal {
public:
    static void Push(lua_State* L, const Variant& v);
    // Converts by the wanted kind; false with a reason ("expected number, got
    // string") when the value cannot stand for it.
    static bool To(lua_State* L, int idx, const ValueKind& want, Variant& out, std::string& error);
    // Whatever the value is.
    static Variant To(lua_State* L, int idx);
    // "number", "Mistvale.EventData", "destroyed GameObject"...: for error texts.
    static std::string Describe(lua_State* L, int idx);
};

}  // namespace mv
