// Cost of the Lua binding against hand-written equivalents, measured in the same
// run: a bound method call and a field read from Lua against lua_CFunctions doing
// the same work, and a call into Lua through LuaVm::Call against a raw lua_pcall.
// Prints the ratios of the medians (bound / hand-written) and their targets at
// the end.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/EngineTypes.h"
#include "engine/core/TypeRegistry.h"
#include "lua/Binder.h"
#include "lua/LuaVm.h"
#include "support/LuaCall.h"
#include "support/Ratio.h"

namespace {

using namespace mv;

// Both bindings call this same Add and read this same field, so the measured difference lies in
// the binding and not in the work done.
struct Tally {
    int value = 0;
    int Add(int n) { return value += n; }
    MV_CLASS(Tally, void)
};
// These strings are the names the script uses: Mistvale.Tally() to construct, c.value and c:Add(1)
// on the result.
void Tally::Declare(TypeBuilder<Tally>& t) {
    t.Module("Mistvale").Constructor<>().Field("value", &Tally::value).Method("Add", &Tally::Add);
}

// The hand-written binding: a userdata holding a Tally, checked by metatable.
const char kRawMeta[] = "bench.RawTally";

// The userdata block holds a pointer to the Tally, hence the Tally** and the extra dereference.
// luaL_checkudata raises a Lua error when argument 1 has another metatable, so the result needs no
// null check.
Tally* CheckRaw(lua_State* L) {
    auto* p = static_cast<Tally**>(luaL_checkudata(L, 1, kRawMeta));
    return *p;
}

int RawAdd(lua_State* L) {
    Tally* t = CheckRaw(L);
    int n = static_cast<int>(luaL_checkinteger(L, 2));
    lua_pushinteger(L, t->Add(n));
    return 1;
}

int RawIndex(lua_State* L) {
    Tally* t = CheckRaw(L);
    const char* k = luaL_checkstring(L, 2);
    if (std::strcmp(k, "value") == 0) {
        lua_pushinteger(L, t->value);
        return 1;
    }
    if (std::strcmp(k, "Add") == 0) {
        // Upvalue 1 is the RawAdd function stored when the closure was made, so a method lookup
        // pushes an existing value and creates nothing.
        lua_pushvalue(L, lua_upvalueindex(1));
        return 1;
    }
    return luaL_error(L, "no member %s", k);
}

struct Fixture {
    Fixture() {
        RegisterEngineTypes();
        TypeRegistry::Register<Tally>();
        vm = std::make_unique<LuaVm>();
        Binder::Bind(*vm, {});
        lua_State* L = vm->L();
        luaL_newmetatable(L, kRawMeta);
        lua_pushcfunction(L, RawAdd);
        // The closure takes RawAdd off the stack as its one upvalue, which leaves the metatable
        // just below it at -2 for the setfield. Pushing in another order would break both the
        // upvalue and that index.
        lua_pushcclosure(L, RawIndex, 1);
        lua_setfield(L, -2, "__index");
        lua_pop(L, 1);
        // Lua owns only this pointer-sized block. The metatable has no __gc, so collecting the
        // block leaves the Tally alone; it belongs to the Fixture.
        auto** box = static_cast<Tally**>(lua_newuserdata(L, sizeof(Tally*)));
        *box = &raw;
        luaL_getmetatable(L, kRawMeta);
        lua_setmetatable(L, -2);
        lua_setglobal(L, "raw");
        std::string err;
        // The script runs after raw is set and Tally is bound. Each function copies its global
        // into a local first, so the loops do not pay for a global lookup on every pass.
        if (!vm->DoString(R"(
            bound = Mistvale.Tally()
            function callBound(n) local c = bound; for i = 1, n do c:Add(1) end end
            function callRaw(n) local c = raw; for i = 1, n do c:Add(1) end end
            function readBound(n) local c, s = bound, 0; for i = 1, n do s = s + c.value end; return s end
            function readRaw(n) local c, s = raw, 0; for i = 1, n do s = s + c.value end; return s end
            function four(a, b, c, d) return a + b + c + d end
        )", "=bench", &err))
            std::fprintf(stderr, "bench setup failed: %s\n", err.c_str());
        four = vm->GetFunction("four");
    }
    // Members are destroyed in reverse order, so the Fixture drops its reference to the callback
    // four before the vm it came from. Keep vm declared first.
    std::unique_ptr<LuaVm> vm;
    Tally raw;
    std::shared_ptr<LuaCallback> four;
};

Fixture& F() {
    static Fixture f;
    return f;
}

// Each timed call into Lua loops this many times, which thins out the cost of entering Lua: an
// entry of 200 ns would add only 0.2 ns to each item.
constexpr int kLoop = 1000;

void RunLoop(benchmark::State& state, const char* fn) {
    mv::bench::CallLuaEachIteration(state, F().vm->L(), fn, {kLoop});
    state.SetItemsProcessed(state.iterations() * kLoop);
}

void BM_MethodCall_Bound(benchmark::State& s) { RunLoop(s, "callBound"); }
void BM_MethodCall_HandWritten(benchmark::State& s) { RunLoop(s, "callRaw"); }
void BM_FieldRead_Bound(benchmark::State& s) { RunLoop(s, "readBound"); }
void BM_FieldRead_HandWritten(benchmark::State& s) { RunLoop(s, "readRaw"); }

void BM_CallIntoLua_LuaVmCall(benchmark::State& state) {
    Fixture& f = F();
    // The values match those pushed in the raw version, integers and one float mixed, and four
    // returns 10.5 for both.
    const Variant args[4] = {Variant(1), Variant(2.5), Variant(3), Variant(4)};
    std::vector<Variant> out;
    for (auto _ : state) {
        f.vm->Call(*f.four, args, out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_CallIntoLua_RawPcall(benchmark::State& state) {
    Fixture& f = F();
    lua_State* L = f.vm->L();
    lua_getglobal(L, "four");
    // luaL_ref pops the function and keeps it in the registry, so the loop fetches it by integer
    // key and does not look up a global name.
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushinteger(L, 1);
        lua_pushnumber(L, 2.5);
        lua_pushinteger(L, 3);
        lua_pushinteger(L, 4);
        lua_pcall(L, 4, LUA_MULTRET, 0);
        double r = lua_tonumber(L, -1);
        benchmark::DoNotOptimize(r);
        // Clearing the whole stack drops the result, so it does not grow with the iterations. The
        // function survives because the registry holds it.
        lua_settop(L, 0);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

// Repeated, and compared by their medians: the machine is shared, single runs wander.
BENCHMARK(BM_MethodCall_Bound)->Repetitions(7)->ReportAggregatesOnly(true);
// Of 7 repetitions the median is the fourth in order, so up to three slow runs cannot drag it
// beyond the others.
BENCHMARK(BM_MethodCall_HandWritten)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_FieldRead_Bound)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_FieldRead_HandWritten)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_CallIntoLua_LuaVmCall)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_CallIntoLua_RawPcall)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    using namespace mv::bench;
    return RunWithTargets(argc, argv, {
        {"BM_MethodCall_Bound", "BM_MethodCall_HandWritten", AtMost(2.0), "method call from Lua"},
        {"BM_FieldRead_Bound", "BM_FieldRead_HandWritten", AtMost(2.0), "field read from Lua"},
        {"BM_CallIntoLua_LuaVmCall", "BM_CallIntoLua_RawPcall", NoTarget(), "call into Lua with 4 arguments"},
    });
}
