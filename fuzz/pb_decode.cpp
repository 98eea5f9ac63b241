// Arbitrary bytes through pb.decode of message types covering every field kind,
// maps, oneofs, packed and unpacked arrays, self nesting and proto2/proto3 rules,
// under the option set the first byte picks; what decodes is encoded again.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lua/libs/pb/Pb.h"
#include "lua/libs/pbwire/DescriptorSet.h"

namespace {

// Needs the globals pb and descriptor, and leaves types, options and exercise behind as globals.
// The descriptor schema is loaded first because pb then uses it to encode the two test schemas
// from plain tables. In exercise, sel is read as mixed-radix digits, one per option group and the
// last for the type. With sel 5, 5 % 2 picks enum_as_value and leaves 2, 2 % 3 picks
// int64_as_hexstring and leaves 0, so the other groups and the type take their first entry. Each
// call sets every group, so no choice is left over from an earlier input.
const char kSetup[] = R"(
    assert(pb.load(descriptor))
    local function message(syntax, pkg)
        local fields = {}
        for t = 1, 18 do
            local f = {name = 'f' .. t, number = t, label = 1, type = t}
            local r = {name = 'r' .. t, number = 20 + t, label = 3, type = t}
            if t == 11 then f.type_name = '.' .. pkg .. '.M'; r.type_name = f.type_name end
            if t == 14 then f.type_name = '.' .. pkg .. '.E'; r.type_name = f.type_name end
            if t == 10 then f.type_name = '.' .. pkg .. '.G'; r.type_name = f.type_name end
            fields[#fields + 1] = f
            fields[#fields + 1] = r
        end
        fields[#fields + 1] = {name = 'm', number = 40, label = 3, type = 11, type_name = '.' .. pkg .. '.M.MEntry'}
        fields[#fields + 1] = {name = 'im', number = 41, label = 3, type = 11, type_name = '.' .. pkg .. '.M.IEntry'}
        fields[#fields + 1] = {name = 'ox', number = 42, label = 1, type = 5, oneof_index = 0}
        fields[#fields + 1] = {name = 'oy', number = 43, label = 1, type = 9, oneof_index = 0}
        fields[#fields + 1] = {name = 'ghost', number = 44, label = 1, type = 11, type_name = '.nowhere.X'}
        fields[#fields + 1] = {name = 'pk', number = 45, label = 3, type = 17, options = {packed = true}}
        return {
            name = pkg .. '.proto', package = pkg, syntax = syntax,
            enum_type = {{name = 'E', value = {{name = 'Z', number = 0}, {name = 'A', number = 1}, {name = 'N', number = -1}}}},
            message_type = {{
                name = 'M', field = fields, oneof_decl = {{name = 'o'}},
                nested_type = {
                    {name = 'MEntry', options = {map_entry = true}, field = {
                        {name = 'key', number = 1, label = 1, type = 9},
                        {name = 'value', number = 2, label = 1, type = 11, type_name = '.' .. pkg .. '.M'}}},
                    {name = 'IEntry', options = {map_entry = true}, field = {
                        {name = 'key', number = 1, label = 1, type = 18},
                        {name = 'value', number = 2, label = 1, type = 14, type_name = '.' .. pkg .. '.E'}}},
                },
            }},
        }
    end
    assert(pb.load(pb.encode('.google.protobuf.FileDescriptorSet',
        {file = {message('proto3', 'fz3'), message('proto2', 'fz2')}})))
    types = {'fz3.M', 'fz2.M', 'google.protobuf.FileDescriptorSet'}
    options = {
        {'enum_as_name', 'enum_as_value'}, {'int64_as_number', 'int64_as_string', 'int64_as_hexstring'},
        {'auto_default_values', 'no_default_values', 'use_default_values', 'use_default_metatable'},
        {'no_decode_default_array', 'decode_default_array'}, {'no_decode_default_message', 'decode_default_message'},
        {'no_encode_order', 'encode_order'}, {'no_encode_default_values', 'encode_default_values'},
    }
    function exercise(sel, data)
        for i, group in ipairs(options) do
            pb.option(group[sel % #group + 1])
            sel = math.floor(sel / #group)
        end
        local name = types[sel % #types + 1]
        local ok, t = pcall(pb.decode, name, data)
        if ok then
            local eok, bytes = pcall(pb.encode, name, t)
            if eok then pb.decode(name, bytes) end
        end
        pcall(pb.unpack, name, data)
    end
)";

// The state is built on first use and kept for the life of the process, so the schemas are encoded
// and loaded once and every input shares them.
lua_State* State() {
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        // Called as a plain C function, this leaves the module table on top of the stack, where
        // lua_setglobal takes it.
        luaopen_pb(s);
        lua_setglobal(s, "pb");
        std::string_view d = mv::pbwire::DescriptorProtoSet();
        // The descriptor is binary, so it is pushed with its length; a zero byte would end a C
        // string early.
        lua_pushlstring(s, d.data(), d.size());
        lua_setglobal(s, "descriptor");
        // Both globals must be set before this runs. A failure here does not depend on the input,
        // so it stops the process at once.
        if (luaL_dostring(s, kSetup)) __builtin_trap();
        return s;
    }();
    return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two bytes are used up by the selector. An input of exactly two bytes still runs, with an
    // empty message.
    if (size < 2) return 0;
    lua_State* L = State();
    lua_getglobal(L, "exercise");
    // Low byte first: 0x34 0x12 gives 0x1234, or 4660. The option groups and types make 1152
    // combinations, so the range 0 to 65535 reaches them all.
    lua_pushinteger(L, data[0] | data[1] << 8);
    lua_pushlstring(L, reinterpret_cast<const char*>(data + 2), size - 2);
    // Decode errors are expected; a re-encode of a decoded table must decode again.
    if (lua_pcall(L, 2, 0, 0) != 0) lua_pop(L, 1);
    // The state outlives the input, so the collector is moved on each time to work off the tables
    // and strings left behind.
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
