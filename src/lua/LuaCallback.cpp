/*
 * Keeps a Lua function in a registry slot and sends calls to the machine named by the shared
 * anchor. Direct calls test the anchor's L before they use its machine pointer, so a callback that
 * outlives the machine gives a failure or no results instead of reaching a dead one.
 */
#include "lua/LuaCallback.h"

#include <lua.hpp>

#include "engine/core/Log.h"
#include "lua/LuaCoroutines.h"
#include "lua/LuaVm.h"

namespace mv {

LuaCallback::LuaCallback(std::shared_ptr<LuaAnchor> anchor, lua_State* L, int idx) : anchor_(std::move(anchor)) {
    lua_pushvalue(L, idx);
    ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
    ++anchor_->liveRefs;
}

LuaCallback::~LuaCallback() {
    // The slot goes with the state when the machine closes, so it is given back only while L is
    // set.
    if (anchor_->L) {
        luaL_unref(anchor_->L, LUA_REGISTRYINDEX, ref_);
        --anchor_->liveRefs;
    }
}

bool LuaCallback::Push(lua_State* L) const {
    if (!L) return false;
    // The machine's own main state needs no registry comparison.
    if (L != anchor_->L && !anchor_->Owns(L)) {
        // A nil still goes on the stack, so callers have one value to pop for any non-null L.
        lua_pushnil(L);
        return false;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    return true;
}

std::vector<Variant> LuaCallback::Call(std::span<const Variant> args) {
    std::vector<Variant> out;
    TryCall(args, out);
    return out;
}

void LuaCallback::CallEvent(std::string_view name, const Variant& sender, std::span<const Variant> args) {
    if (anchor_->L) anchor_->vm->CallEvent(*this, name, sender, args);
}

Variant LuaCallback::StartTask(Component* owner, std::span<const Variant> args) {
    return LuaCoroutines::StartOn(owner, *this, args);
}

bool LuaCallback::TryCall(std::span<const Variant> args, std::vector<Variant>& results, std::string* error) {
    results.clear();
    if (!anchor_->L) {
        if (error) *error = "the Lua machine is closed";
        return false;
    }
    return anchor_->vm->Call(*this, args, results, error);
}

}  // namespace mv
