/*
 * Runs the C openers of the native Lua libraries and stores each result under its module name, so
 * a script's require finds it already loaded. Openers pairs module names with functions and fixes
 * the order; Open walks that list, while All exposes the names without the functions. The Lua
 * stack returns to its starting height after each library, whether it opened or failed.
 */
#include "lua/NativeLibs.h"

#include <lua.hpp>

#include "engine/core/Log.h"
#include "lua/libs/pb/Pb.h"
#include "lua/libs/protobuf/ProtobufC.h"

extern "C" {
int luaopen_sproto_core(lua_State* L);
int luaopen_lpeg(lua_State* L);
int luaopen_bit(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace mv {

namespace {

struct Opener {
    NativeLibs::Lib lib;
    lua_CFunction fn;
};

const std::vector<Opener>& Openers() {
    static const std::vector<Opener> list = {
        {{"pb", "luaopen_pb"}, luaopen_pb},
        {{"sproto.core", "luaopen_sproto_core"}, luaopen_sproto_core},
        {{"protobuf.c", "luaopen_protobuf_c"}, luaopen_protobuf_c},
        {{"lpeg", "luaopen_lpeg"}, luaopen_lpeg},
        {{"bit", "luaopen_bit"}, luaopen_bit},
        {{"socket.core", "luaopen_socket_core"}, luaopen_socket_core},
        {{"cjson", "luaopen_cjson"}, luaopen_cjson},
        {{"cjson.safe", "luaopen_cjson_safe"}, luaopen_cjson_safe},
    };
    return list;
}

// Pushes _LOADED (the registry's table of loaded modules).
void PushLoaded(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // lua_setfield pops the value it stores, so the copy goes into the registry and the table
        // itself stays on the stack for the caller.
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, "_LOADED");
    }
}

}  // namespace

const std::vector<NativeLibs::Lib>& NativeLibs::All() {
    static const std::vector<Lib> libs = [] {
        std::vector<Lib> v;
        for (const auto& o : Openers()) v.push_back(o.lib);
        return v;
    }();
    return libs;
}

void NativeLibs::Open(lua_State* L) {
    int top = lua_gettop(L);
    for (const auto& o : Openers()) {
        const Lib& lib = o.lib;
        // Each opener runs protected: a failing library is logged, the others open.
        lua_pushcfunction(L, o.fn);
        // The module name is the opener's single argument, as require would pass it.
        lua_pushstring(L, lib.module);
        if (lua_pcall(L, 1, 1, 0) != 0) {
            LogError(std::string("Lua library ") + lib.module + " failed to open: " +
                     (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?"));
            lua_settop(L, top);
            continue;
        }
        PushLoaded(L);
        // The opener's result lies just below _LOADED, hence -2; after the copy is pushed, -2 is
        // _LOADED itself.
        lua_pushvalue(L, -2);
        lua_setfield(L, -2, lib.module);
        lua_settop(L, top);
    }
}

}  // namespace mv
