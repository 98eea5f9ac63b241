#pragma once
// Benchmarks that time Lua code: one call of a global Lua function per
// iteration. A Lua error ends the benchmark with its message.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <initializer_list>

namespace mv::bench {

// `fn(args...)` each iteration; false when it raised.
inline bool CallLuaEachIteration(benchmark::State& state, lua_State* L, const char* fn,
                                 std::initializer_list<lua_Integer> args = {}) {
    for (auto _ : state) {
        lua_getglobal(L, fn);
        for (lua_Integer a : args) lua_pushinteger(L, a);
        if (lua_pcall(L, static_cast<int>(args.size()), 1, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            lua_pop(L, 1);
            return false;
        }
        lua_pop(L, 1);
    }
    return true;
}

}  // namespace mv::bench
