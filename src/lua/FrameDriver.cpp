/*
 * Turns each frame step into a call of a global Lua event table's Call function, passing the
 * step's times as numbers; without a live machine or such a table, the step does nothing.
 */
#include "lua/FrameDriver.h"

#include <lua.hpp>

#include "engine/core/Time.h"
#include "lua/LuaVm.h"

namespace mv {

void FrameDriver::SetVm(LuaVm* vm) { anchor_ = vm ? vm->Anchor() : nullptr; }

// Checked afresh on each beat, so a cleared L in the anchor stops the calls.
LuaVm* FrameDriver::Vm() const { return anchor_ && anchor_->L ? anchor_->vm : nullptr; }

void FrameDriver::Beat(const char* eventName, int nargs, const double* args) {
    LuaVm* vm = Vm();
    if (!vm) return;
    lua_State* L = vm->L();
    int top = lua_gettop(L);
    lua_getglobal(L, eventName);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    lua_getfield(L, -1, "Call");
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return;
    }
    // The table becomes Call's self, hence nargs + 1: UpdateBeat passes three arguments, self and
    // two times.
    lua_insert(L, -2);  // Call, event
    for (int i = 0; i < nargs; ++i) lua_pushnumber(L, args[i]);
    vm->PCall(nargs + 1, 0);
    lua_settop(L, top);
}

void FrameDriver::Update() {
    const double args[2] = {Time::deltaTime(), Time::unscaledDeltaTime()};
    Beat("UpdateBeat", 2, args);
}

void FrameDriver::LateUpdate() { Beat("LateUpdateBeat", 0, nullptr); }

void FrameDriver::FixedUpdate() {
    const double args[1] = {Time::fixedDeltaTime()};
    Beat("FixedUpdateBeat", 1, args);
}

}  // namespace mv
