#include "lua/LuaRef.h"

#include <lua.hpp>

namespace mv {

LuaRef::LuaRef(std::shared_ptr<LuaAnchor> anchor, lua_State* L, int idx) : anchor_(std::move(anchor)) {
    lua_pushvalue(L, idx);
    ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
    ++anchor_->liveRefs;
}

LuaRef::~LuaRef() {
    if (anchor_->L) {
        luaL_unref(anchor_->L, LUA_REGISTRYINDEX, ref_);
        --anchor_->liveRefs;
    }
}

bool LuaRef::Push(lua_State* L) const {
    if (!anchor_->Owns(L)) {
        lua_pushnil(L);
        return false;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    return true;
}

}  // namespace mv
