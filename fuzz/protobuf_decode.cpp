// Arbitrary bytes through "protobuf.c"'s readers, callback decoder and pattern
// unpack for a message type covering every field kind, packed and unpacked arrays,
// an extension and self nesting; what a pattern unpacks is packed again.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "lua/libs/pb/Pb.h"
#include "lua/libs/pbwire/DescriptorSet.h"
#include "lua/libs/protobuf/ProtobufC.h"

namespace {

// The fields of fz.M, as FieldDescriptorProto tables.
const char kFields[] = R"(
    fields = {}
    for t = 1, 18 do
        if t ~= 10 then
            local f = {name = 'f' .. t, number = t, label = 1, type = t}
            local rp = {name = 'r' .. t, number = 20 + t, label = 3, type = t}
            local pk = {name = 'p' .. t, number = 40 + t, label = 3, type = t, options = {packed = true}}
            if t == 11 then f.type_name = '.fz.M'; rp.type_name = '.fz.M'; pk = nil end
            if t == 14 then f.type_name = '.fz.E'; rp.type_name = '.fz.E'; pk.type_name = '.fz.E' end
            if t == 9 or t == 12 then pk = nil end
            fields[#fields + 1] = f
            fields[#fields + 1] = rp
            if pk then fields[#fields + 1] = pk end
        end
    end
    fields[#fields + 1] = {name = 'req', number = 60, label = 2, type = 5, default_value = '7'}
    fields[#fields + 1] = {name = 'en', number = 61, label = 1, type = 14, type_name = '.fz.E', default_value = 'A'}
)";

// The schema as a FileDescriptorSet, written with "pb" from descriptor.proto.
const char kSchema[] = R"(
    local pb, descriptor = ...
    assert(pb.load(descriptor))
    return pb.encode('.google.protobuf.FileDescriptorSet', {file = {{
        name = 'fz.proto', package = 'fz',
        enum_type = {{name = 'E', value = {{name = 'Z', number = 0}, {name = 'A', number = 1}, {name = 'N', number = -1}}}},
        message_type = {{name = 'M', field = fields, extension_range = {{start = 100, ['end'] = 200}}}},
        extension = {{name = 'ext', number = 100, label = 1, type = 17, extendee = '.fz.M'}},
    }}})
)";

// Takes the module, the encoded schema and the input as arguments, and reads the global fields
// that kFields sets. Type codes from 128 up mark repeated fields: 129 becomes 1 in letters, so its
// entry is '%a' in the C format and 'I' in the Lua one, while a plain 1 gives '%d' and 'i'. The
// depth counter is never lowered, so it counts callbacks in total: from the 61st on, the bytes
// come back undecoded, which bounds the work on nested input. Passing #fields to unpack keeps one
// argument per field even where a value is nil.
const char kRun[] = R"(
    local c, set, data = ...
    local env = c._env_new()
    c._env_register(env, set)
    local letters = {[1] = {'%d', 'i'}, [2] = {'%F', 'r'}, [3] = {'%d', 'b'}, [4] = {'%d', 'i'}, [5] = {'%s', 's'},
        [6] = {'%s', 'm'}, [7] = {'%D', 'x'}, [8] = {'%d', 'p'}, [9] = {'%s', 's'}, [10] = {'%D', 'd'}, [11] = {'%D', 'u'}}
    local cfmt, lfmt = {}, {}
    for _, f in ipairs(fields) do
        local code = c._env_type(env, 'fz.M', f.name)
        local rep = code >= 128
        local l = letters[rep and code - 128 or code]
        cfmt[#cfmt + 1] = f.name .. ' ' .. (rep and '%a' or l[1])
        lfmt[#lfmt + 1] = rep and l[2]:upper() or l[2]
    end
    local pattern = c._pattern_new(env, 'fz.M', '@' .. table.concat(cfmt, ' '))
    lfmt = table.concat(lfmt)

    local depth = 0
    local function cb(t, bytes)
        depth = depth + 1
        if depth > 60 then return bytes end
        local sub = {}
        c._decode(env, cb, sub, t, bytes)
        return sub
    end
    c._decode(env, cb, {}, 'fz.M', data)
    local rd = c._rmessage_new(env, 'fz.M', data)
    if rd then
        for _, f in ipairs(fields) do
            local n = c._rmessage_size(rd, f.name)
            if f.type == 11 then c._rmessage_message(rd, f.name, 0)
            elseif f.type == 9 or f.type == 12 or f.type == 14 then c._rmessage_string(rd, f.name, n)
            else c._rmessage_real(rd, f.name, 0); c._rmessage_int64(rd, f.name, 0) end
        end
        c._rmessage_delete(rd)
    end
    local values = {c._pattern_unpack(pattern, lfmt, 0, data)}
    if #values > 0 then c._pattern_pack(pattern, lfmt, 0, unpack(values, 1, #fields)) end
)";

// Call this straight after the Lua call it checks, while the error message is still on top of the
// stack.
void Check(lua_State* L, int rc) {
    if (rc != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        __builtin_trap();
    }
}

// The schema is the same for every input, so it is encoded once in a Lua state of its own and kept
// as a C++ string that outlives that state.
const std::string& SchemaSet() {
    static const std::string set = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        // kSchema reads the global fields, so this chunk has to run in the same state first.
        Check(s, luaL_dostring(s, kFields));
        // This only compiles the chunk and leaves the function on the stack. The module table and
        // the descriptor pushed next become its two arguments, in the order its first line unpacks
        // them.
        Check(s, luaL_loadstring(s, kSchema));
        luaopen_pb(s);
        std::string_view d = mv::pbwire::DescriptorProtoSet();
        lua_pushlstring(s, d.data(), d.size());
        Check(s, lua_pcall(s, 2, 1, 0));
        size_t n;
        const char* p = lua_tolstring(s, -1, &n);
        // The pointer belongs to a string inside the Lua state, so the bytes are copied before
        // lua_close frees it. The explicit length keeps any zero bytes in the encoded set.
        std::string out(p, n);
        lua_close(s);
        return out;
    }();
    return set;
}

}  // namespace

// A fresh machine per input, closed after it: LuaJIT's own allocator is not scanned
// by LeakSanitizer, so objects reachable only from a kept machine would read as leaks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& set = SchemaSet();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // The state that built the schema had its own globals and is closed, so fields must be made
    // again here for kRun to walk.
    Check(L, luaL_dostring(L, kFields));
    // The compiled function must lie below its arguments: the module, the schema and the input
    // follow in that order, matching the three names kRun takes.
    Check(L, luaL_loadstring(L, kRun));
    luaopen_protobuf_c(L);
    lua_pushlstring(L, set.data(), set.size());
    // Lua copies the bytes into a string of its own, so the script does not hold on to the
    // fuzzer's buffer, and zero bytes in the input are kept.
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    Check(L, lua_pcall(L, 3, 0, 0));  // bad bytes give false or nothing, never an error
    lua_close(L);
    return 0;
}
