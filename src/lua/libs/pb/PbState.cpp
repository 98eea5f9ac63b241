/*
 * Manages the userdata that holds a Lua state's pb settings and builds the Lua tables attached to
 * it. PushState looks the userdata up in the registry and creates it on a miss, while SwapState
 * replaces the entry under the same key. Each userdata has its own environment table, which
 * PushDefaults fills lazily, one table per type. Those tables depend on the schema and the
 * options, so ResetEnv has to follow a change to either.
 */
#include "lua/libs/pb/PbState.h"

#include <lua.hpp>

#include <cstdlib>
#include <new>
#include <string>

#include "lua/libs/pbwire/DescriptorSet.h"
#include "lua/libs/pbwire/Wire.h"

namespace mv::pb {

namespace {

const char kCurrentKey = 0;  // its address keys the current state in the registry

int StateGc(lua_State* L) {
    // Lua frees the block itself, so only the destructor runs; the shared_ptr members drop their
    // references, and a schema held elsewhere lives on.
    if (auto* st = static_cast<State*>(luaL_checkudata(L, 1, kStateMeta))) st->~State();
    return 0;
}

int StateToString(lua_State* L) {
    lua_pushfstring(L, "pb.State: %p", lua_touserdata(L, 1));
    return 1;
}

int StateSetDefault(lua_State* L) {
    // Turns nil away, which SwapState itself would take as a request to have no current state.
    luaL_checkudata(L, 1, kStateMeta);
    return SwapState(L, 1);
}

void NewEnv(lua_State* L) {
    lua_createtable(L, 6, 0);
    for (int slot : {kEnvAutoDefaults, kEnvUserDefaults, kEnvHooks, kEnvEncodeHooks}) {
        lua_newtable(L);
        lua_rawseti(L, -2, slot);
    }
}


void PushEnumNumber(lua_State* L, const Options& opt, const Type* e, int32_t n) {
    const EnumValue* v = opt.enumAsValue || !e ? nullptr : e->ValueByNumber(n);
    if (v)
        lua_pushlstring(L, v->name.data(), v->name.size());
    else
        lua_pushnumber(L, n);
}

// Pushes a field's zero value (proto3) or parsed explicit default (proto2); false
// (nothing pushed) when it has none.
bool PushFieldDefault(lua_State* L, const Options& opt, const Field& f) {
    FType k = f.Kind();
    if (f.proto3) {
        // A zero for a oneof member would read as if that member had been chosen.
        if (!f.oneof.empty()) return false;
        switch (k) {
            case FType::Bool: lua_pushboolean(L, 0); return true;
            case FType::String:
            case FType::Bytes: lua_pushliteral(L, ""); return true;
            case FType::Enum: PushEnumNumber(L, opt, f.ref, 0); return true;
            default: lua_pushnumber(L, 0); return true;
        }
    }
    if (!f.hasDefault) return false;
    const std::string& d = f.defaultValue;
    switch (k) {
        case FType::Bool:
            if (d != "true" && d != "false") return false;
            lua_pushboolean(L, d == "true");
            return true;
        case FType::String: lua_pushlstring(L, d.data(), d.size()); return true;
        case FType::Bytes: {
            std::string b = pbwire::UnescapeDefault(d);
            lua_pushlstring(L, b.data(), b.size());
            return true;
        }
        case FType::Float:
        case FType::Double: {
            if (d.empty()) return false;
            char* end = nullptr;
            double v = std::strtod(d.c_str(), &end);
            // strtod stops at the first character it can't use, so "1.5x" leaves `end` on the x
            // and yields no default.
            if (*end) return false;
            lua_pushnumber(L, v);
            return true;
        }
        case FType::Enum: {
            const EnumValue* v = f.ref ? f.ref->ValueByName(d) : nullptr;
            if (!v) return false;
            PushEnumNumber(L, opt, f.ref, v->number);
            return true;
        }
        default: {
            uint64_t v;
            if (!pbwire::ParseInteger(d, v)) return false;
            // Narrowing comes first because PushInteger looks at all 64 bits: 0xFFFFFFFF becomes
            // -1 for an int32 field and stays 4294967295 for uint32.
            PushInteger(L, pbwire::NarrowToType(static_cast<int32_t>(k), v), IsUnsigned(k), opt.int64);
            return true;
        }
    }
}

}  // namespace

State* TestState(lua_State* L, int idx) { return static_cast<State*>(luaL_testudata(L, idx, kStateMeta)); }

State& PushState(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kCurrentKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (State* st = TestState(L, -1)) return *st;
    lua_pop(L, 1);
    // Constructed before the metatable is attached, so __gc can't run on raw memory.
    auto* st = new (lua_newuserdata(L, sizeof(State))) State();
    if (luaL_newmetatable(L, kStateMeta)) {
        lua_pushcfunction(L, StateGc);
        lua_setfield(L, -2, "__gc");
        lua_pushcfunction(L, StateToString);
        lua_setfield(L, -2, "__tostring");
        lua_createtable(L, 0, 1);
        lua_pushcfunction(L, StateSetDefault);
        lua_setfield(L, -2, "setdefault");
        lua_setfield(L, -2, "__index");
    }
    lua_setmetatable(L, -2);
    NewEnv(L);
    lua_setfenv(L, -2);
    lua_pushlightuserdata(L, const_cast<char*>(&kCurrentKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return *st;
}

int SwapState(lua_State* L, int idx) {
    // The pushes below would shift a relative index; with three values on the stack, -1 becomes 3.
    idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
    if (!lua_isnil(L, idx) && !TestState(L, idx)) luaL_typerror(L, idx, kStateMeta);
    lua_pushlightuserdata(L, const_cast<char*>(&kCurrentKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, const_cast<char*>(&kCurrentKey));
    // Storing nil deletes the entry, and the next PushState then makes a fresh state.
    lua_pushvalue(L, idx);
    lua_rawset(L, LUA_REGISTRYINDEX);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    return 1;
}

void PushEnv(lua_State* L, int stateIdx) { lua_getfenv(L, stateIdx); }

void ResetEnv(lua_State* L, int stateIdx, bool all) {
    stateIdx = stateIdx < 0 ? lua_gettop(L) + stateIdx + 1 : stateIdx;
    PushEnv(L, stateIdx);
    lua_newtable(L);
    lua_rawseti(L, -2, kEnvAutoDefaults);
    if (all) {
        lua_pop(L, 1);
        NewEnv(L);
        lua_setfenv(L, stateIdx);
        return;
    }
    lua_pop(L, 1);
}

std::shared_ptr<Schema>& GlobalSchema() {
    static std::shared_ptr<Schema> global;
    return global;
}

void CheckNotBusy(lua_State* L, const Schema& s) {
    // The counter belongs to the schema, so states that share the process-wide one hold back each
    // other's changes too.
    if (s.busy > 0) luaL_error(L, "pb: types cannot change while a message is being encoded or decoded");
}

void PushDefaults(lua_State* L, int envIdx, const State& st, const Type& t) {
    int key = static_cast<int>(t.index) + 1;
    lua_rawgeti(L, envIdx, kEnvUserDefaults);
    lua_rawgeti(L, -1, key);
    // A table set by a script wins whole; schema defaults are not merged into it.
    if (!lua_isnil(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 2);
    lua_rawgeti(L, envIdx, kEnvAutoDefaults);
    lua_rawgeti(L, -1, key);
    if (!lua_isnil(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    lua_newtable(L);
    for (const auto& f : t.fields) {
        if (f->repeated) continue;
        FType k = f->Kind();
        // Sub-messages get no entry, and a field whose type is still undefined has no kind to pick
        // a zero by.
        if (k == FType::None || k == FType::Message || k == FType::Group) continue;
        lua_pushlstring(L, f->name.data(), f->name.size());
        if (!PushFieldDefault(L, st.opt, *f)) {
            lua_pop(L, 1);
            continue;
        }
        lua_rawset(L, -3);
    }
    lua_pushvalue(L, -1);
    // As its own __index, the table can be set directly as a metatable that supplies absent keys.
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, -1);
    // Cached under the type's key, so later calls return this same table until ResetEnv drops it.
    lua_rawseti(L, -3, key);
    lua_remove(L, -2);
}

}  // namespace mv::pb
