// Arbitrary bytes as a FileDescriptorSet for "protobuf.c": _env_register must
// succeed or raise "register fail" and never crash; every message type the bytes
// name is then read, decoded and written with the input as message data.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "lua/libs/protobuf/ProtobufC.h"
#include "lua/libs/pbwire/DescriptorSet.h"

namespace {

const char kRun[] = R"(
    local c = ...
    function exercise(data, names)
        local env = c._env_new()
        local gc = c._gc(env)
        local ok, err = pcall(c._env_register, env, data)
        if not ok then assert(err:find('register fail'), err) end
        c._last_error(env)
        local function cb(t, bytes)
            local sub = {}
            c._decode(env, cb, sub, t, bytes)
            return sub
        end
        for _, name in ipairs(names) do
            if c._env_type(env, name) then
                local r = c._rmessage_new(env, name, data)
                if r then c._rmessage_delete(r) end
                local depth = 0
                local function limited(t, bytes)
                    depth = depth + 1
                    if depth > 50 then return bytes end
                    local sub = {}
                    c._decode(env, limited, sub, t, bytes)
                    return sub
                end
                c._decode(env, limited, {}, name, data)
                local w = c._wmessage_new(env, name)
                c._wmessage_buffer_string(w)
                c._wmessage_delete(w)
            end
        end
    end
)";

// A fresh machine per input, closed after it: LuaJIT's own allocator is not scanned
// by LeakSanitizer, so objects reachable only from a kept machine would read as leaks.
lua_State* NewState() {
    lua_State* s = luaL_newstate();
    luaL_openlibs(s);
    if (luaL_loadstring(s, kRun)) __builtin_trap();
    luaopen_protobuf_c(s);
    if (lua_pcall(s, 1, 0, 0)) __builtin_trap();
    return s;
}

void Names(const std::string& scope, const mv::pbwire::MessageDesc& m, lua_State* L, int& n) {
    std::string name = scope.empty() ? m.name : scope + "." + m.name;
    lua_pushlstring(L, name.data(), name.size());
    lua_rawseti(L, -2, ++n);
    for (const auto& sub : m.nested) Names(name, sub, L, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lua_State* L = NewState();
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    lua_getglobal(L, "exercise");
    lua_pushlstring(L, bytes.data(), bytes.size());
    lua_newtable(L);
    mv::pbwire::DescriptorSet set;
    mv::pbwire::DescriptorError err;
    int n = 0;
    if (mv::pbwire::ParseDescriptorSet(bytes, set, err)) {
        for (const auto& f : set.files)
            for (const auto& m : f.messages) Names(f.package, m, L, n);
    }
    if (lua_pcall(L, 2, 0, 0) != 0) __builtin_trap();  // nothing in there may raise
    lua_close(L);
    return 0;
}
