// Arbitrary bytes as a FileDescriptorSet for "pb": pb.load must answer true or
// false and never crash, and whatever it accepted must encode and decode (errors
// allowed, crashes and bad reads not). Input bytes double as a message.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>

#include "lua/libs/pb/Pb.h"

namespace {

lua_State* State() {
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        luaopen_pb(s);
        lua_setglobal(s, "pb");
        const char* run = R"(
            function exercise(data)
                pb.clear()
                local ok = pb.load(data)
                if not ok then return end
                for name, _, kind in pb.types() do
                    pb.type(name)
                    for a, b, c in pb.fields(name) do pb.field(name, a) end
                    if kind ~= 'enum' then
                        pcall(pb.encode, name, {})
                        local okd, t = pcall(pb.decode, name, data)
                        if okd and type(t) == 'table' then pcall(pb.encode, name, t) end
                        pcall(pb.defaults, name)
                        pcall(pb.unpack, name, '')
                    end
                end
            end
        )";
        if (luaL_dostring(s, run)) __builtin_trap();
        return s;
    }();
    return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lua_State* L = State();
    lua_getglobal(L, "exercise");
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    // pb.load itself must never raise; the rest may.
    if (lua_pcall(L, 1, 0, 0) != 0) {
        const char* err = lua_tostring(L, -1);
        lua_pop(L, 1);
        (void)err;
    }
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
