#pragma once
// What Lua references keep of their machine: the state while it is open. The
// machine clears `L` as it closes, so a reference outliving it releases nothing.
#include <cstddef>

#include <lua.hpp>

namespace mv {

class LuaVm;

struct LuaAnchor {
    lua_State* L = nullptr;
    LuaVm* vm = nullptr;
    const void* registry = nullptr;  // tells this machine's states from another's
    size_t liveRefs = 0;  // LuaRef and LuaCallback objects holding a registry slot

    // True when L (a machine or one of its coroutines) belongs to this open machine.
    bool Owns(lua_State* other) const {
        return L && other && lua_topointer(other, LUA_REGISTRYINDEX) == registry;
    }
};

}  // namespace mv
