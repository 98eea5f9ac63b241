// The event bus against a raw lua_pcall of the same Lua function with the same
// arguments (name, nil and four values), measured in the same run; the ratio
// and its target are printed at the end.
#include <benchmark/benchmark.h>

#include <string>

#include <lua.hpp>

#include "core/EventManager.h"
#include "lua/LuaVm.h"
#include "support/Ratio.h"

namespace {

const char* kDispatcher = R"(
LuaEventManager = {}
local count = 0
function LuaEventManager.SendEvent(name, sender, a, b, c, d) count = count + 1 end
)";

mv::LuaVm& Vm() {
    static mv::LuaVm* vm = [] {
        auto* v = new mv::LuaVm();
        v->DoString(kDispatcher, "=bench");
        return v;
    }();
    return *vm;
}

void BM_RawPcall(benchmark::State& state) {
    lua_State* L = Vm().L();
    lua_getglobal(L, "LuaEventManager");
    lua_getfield(L, -1, "SendEvent");
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushstring(L, "CLIENT_NET_RECEIVED");
        lua_pushnil(L);
        lua_pushinteger(L, 1001);
        lua_pushnumber(L, 2.5);
        lua_pushstring(L, "{\"ok\":true}");
        lua_pushboolean(L, 1);
        if (lua_pcall(L, 6, 0, 0) != 0) state.SkipWithError("pcall failed");
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
BENCHMARK(BM_RawPcall);

void BM_SendEvent(benchmark::State& state) {
    auto* bus = mv::EventManager::instance();
    bus->lua_event_bridge = Vm().GetFunction("LuaEventManager.SendEvent");
    const std::string name = "CLIENT_NET_RECEIVED";
    // The caller's values exist before the send, as the raw side's literals do.
    const mv::Variant args[4] = {1001, 2.5, std::string("{\"ok\":true}"), true};
    const mv::Variant sender;
    for (auto _ : state) bus->SendEvent(name, sender, std::span<const mv::Variant>(args, 4));
    bus->lua_event_bridge.reset();
}
BENCHMARK(BM_SendEvent);

}  // namespace

int main(int argc, char** argv) {
    using namespace mv::bench;
    return RunWithTargets(argc, argv, {{"BM_SendEvent", "BM_RawPcall", AtMost(1.5), "SendEvent with four arguments"}});
}
