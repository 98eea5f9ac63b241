/*
 * Pins a Lua value in a registry slot, counts it in the anchor's liveRefs, and compares held
 * values for identity. Two references to one table have different slots, so equality has to push
 * both values and compare them in Lua.
 */
#include "lua/LuaRef.h"

#include "lua/LuaCallback.h"

#include <lua.hpp>

namespace mv {

LuaRef::LuaRef(std::shared_ptr<LuaAnchor> anchor, lua_State* L, int idx) : anchor_(std::move(anchor)) {
    lua_pushvalue(L, idx);
    ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
    ++anchor_->liveRefs;
}

LuaRef::~LuaRef() {
    // Once the machine has closed, its registry is gone and there is no slot to give back.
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

namespace mv {

namespace {
// Both values pushed and compared raw; false when either machine is gone.
template <class A, class B>
bool RawSame(const A& a, const B& b) {
    lua_State* L = a.anchor() ? a.anchor()->L : nullptr;
    // A shared anchor means the same machine, so both pushes below succeed and leave exactly the
    // two values that are popped.
    if (!L || a.anchor() != b.anchor()) return false;
    a.Push(L);
    b.Push(L);
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}
}  // namespace

bool LuaRef::SameValue(const ScriptRef& other) const {
    if (this == &other) return true;
    if (auto* r = dynamic_cast<const LuaRef*>(&other)) return RawSame(*this, *r);
    return false;
}

bool LuaCallback::SameValue(const ScriptRef& other) const {
    if (this == &other) return true;
    if (auto* c = dynamic_cast<const LuaCallback*>(&other)) return RawSame(*this, *c);
    return false;
}

}  // namespace mv
