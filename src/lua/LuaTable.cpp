/*
 * Reads and writes single fields of a table held through a LuaRef. PushTable leaves the table on
 * the stack only when it returns a state, so callers pop it in just that case.
 */
#include "lua/LuaTable.h"

#include <lua.hpp>

#include "lua/LuaMarshal.h"
#include "lua/LuaRef.h"

namespace mv {

namespace {
// The table pushed onto its machine's stack; null when there is none.
lua_State* PushTable(const Variant& v) {
    auto* ref = dynamic_cast<LuaRef*>(v.AsScript().get());
    if (!ref || !ref->Alive()) return nullptr;
    lua_State* L = ref->anchor()->L;
    ref->Push(L);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return nullptr;
    }
    return L;
}
}  // namespace

bool LuaTable::IsTable(const Variant& v) {
    lua_State* L = PushTable(v);
    if (!L) return false;
    lua_pop(L, 1);
    return true;
}

bool LuaTable::Set(const Variant& table, const Variant& key, const Variant& value) {
    lua_State* L = PushTable(table);
    if (!L) return false;
    LuaMarshal::Push(L, key);
    // Lua raises an error for a nil key, and no protected call surrounds this one, so it is
    // refused first.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        return false;
    }
    LuaMarshal::Push(L, value);
    // The write is raw and skips __newindex, whereas Get honours __index.
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return true;
}

Variant LuaTable::Get(const Variant& table, const Variant& key) {
    lua_State* L = PushTable(table);
    if (!L) return {};
    LuaMarshal::Push(L, key);
    lua_gettable(L, -2);
    Variant out = LuaMarshal::To(L, -1);
    lua_pop(L, 2);
    return out;
}

}  // namespace mv
