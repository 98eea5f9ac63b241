// pb.unsafe: loads and decodes from raw memory handed over as a light userdata
// pointer and a length (the caller vouches for both), and the switch to the
// process-wide schema shared by every lua_State (one thread at a time).
#include <lua.hpp>

#include <string>

#include "lua/libs/pb/Pb.h"
#include "lua/libs/pb/PbBuffer.h"
#include "lua/libs/pb/PbModule.h"
#include "lua/libs/pb/PbState.h"

namespace mv::pb {

namespace {

std::string_view CheckMemory(lua_State* L, int ptrArg) {
    if (lua_type(L, ptrArg) != LUA_TLIGHTUSERDATA) luaL_typerror(L, ptrArg, "lightuserdata");
    const void* p = lua_touserdata(L, ptrArg);
    lua_Integer n = luaL_checkinteger(L, ptrArg + 1);
    if (n < 0 || (!p && n > 0)) luaL_argerror(L, ptrArg + 1, "invalid length");
    return std::string_view(static_cast<const char*>(p), static_cast<size_t>(n));
}

int Load(lua_State* L) { return LoadBytes(L, CheckMemory(L, 1)); }

int Decode(lua_State* L) {
    // Copied: nothing says the memory outlives a hook run during the decode.
    std::string data(CheckMemory(L, 2));
    int into = 0;
    if (!lua_isnoneornil(L, 4)) {
        luaL_checktype(L, 4, LUA_TTABLE);
        into = 4;
    }
    return DecodeBytes(L, 1, data, into);
}

int MakeSlice(lua_State* L) {
    std::string_view m = CheckMemory(L, 1);
    lua_pushlstring(L, m.data(), m.size());
    PushSlice(L, -1, 0, m.size());
    return 1;
}

int ToUserdata(lua_State* L) {
    std::string_view v;
    if (!ToBytes(L, 1, v)) luaL_typerror(L, 1, "string/pb.Buffer/pb.Slice");
    lua_pushlightuserdata(L, const_cast<char*>(v.data()));
    lua_pushinteger(L, static_cast<lua_Integer>(v.size()));
    return 2;
}

int Use(lua_State* L) {
    std::string_view mode = luaL_checkstring(L, 1);
    State& st = PushState(L);
    int stIdx = lua_gettop(L);
    std::shared_ptr<Schema> next;
    if (mode == "global") {
        if (!GlobalSchema()) GlobalSchema() = st.local;
        next = GlobalSchema();
    } else if (mode == "local") {
        next = st.local;
    } else {
        return luaL_argerror(L, 1, "'global' or 'local' expected");
    }
    if (next != st.schema) {
        CheckNotBusy(L, *st.schema);
        st.schema = next;
        ResetEnv(L, stIdx, true);
    }
    lua_pushboolean(L, 1);
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"load", Load},     {"decode", Decode},         {"slice", MakeSlice},
    {"use", Use},       {"touserdata", ToUserdata}, {nullptr, nullptr},
};

}  // namespace

}  // namespace mv::pb

extern "C" int luaopen_pb_unsafe(lua_State* L) {
    lua_newtable(L);
    luaL_register(L, nullptr, mv::pb::kFunctions);
    return 1;
}
