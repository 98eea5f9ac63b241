// "protobuf.c" from Lua, driven the way pbc's protobuf.lua drives it: through a small
// stand-in of our own for that wrapper (the game ships the real one). The known
// byte vectors, the type model, patterns, errors and handle checks, and the wire
// against libprotobuf and against "pb".
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <lua.hpp>

#include <cstdint>

#include "lua/libs/ProtoSupport.h"

namespace mv::test {
namespace {

// Calls the C module as protobuf.lua does (3.1 of the protocol notes): one env,
// per-type field caches, writers per type code, lazy nested tables, default readers.
const char kStandIn[] = R"LUA(
local c = require "protobuf.c"
local P = c._env_new()
local GC = c._gc(P)
local M = {env = P}

local typecache = {}
local function field(t, k)
    local cache = typecache[t]
    if not cache then cache = {}; typecache[t] = cache end
    local info = cache[k]
    if not info then
        local code, sub = c._env_type(P, t, k)
        assert(code ~= 0, k)
        info = {code, sub}
        cache[k] = info
    end
    return info[1], info[2]
end

local writers = {
    [1] = c._wmessage_integer, [2] = c._wmessage_real,
    [3] = function(w, k, v) c._wmessage_integer(w, k, v and 1 or 0) end,
    [4] = c._wmessage_string, [5] = c._wmessage_string, [7] = c._wmessage_int64,
    [8] = c._wmessage_int32, [9] = c._wmessage_string, [10] = c._wmessage_int52, [11] = c._wmessage_uint52,
}

local write_message
local function write_value(w, code, sub, k, v)
    if code == 6 then write_message(c._wmessage_message(w, k), sub, v) else writers[code](w, k, v) end
end
write_message = function(w, t, tbl)
    for k, v in pairs(tbl) do
        local code, sub = field(t, k)
        if code >= 128 then
            for _, e in ipairs(v) do write_value(w, code - 128, sub, k, e) end
        else
            write_value(w, code, sub, k, v)
        end
    end
end

function M.encode(t, tbl, func, ...)
    local w = c._wmessage_new(P, t)
    assert(w, t)
    write_message(w, t, tbl)
    if func then
        local r = func(c._wmessage_buffer(w), ...)
        c._wmessage_delete(w)
        return r
    end
    local s = c._wmessage_buffer_string(w)
    c._wmessage_delete(w)
    return s
end

local readers = {
    [1] = c._rmessage_integer, [2] = c._rmessage_real,
    [3] = function(r, k, i) return c._rmessage_integer(r, k, i) ~= 0 end,
    [4] = c._rmessage_string, [5] = c._rmessage_string, [7] = c._rmessage_int64,
    [8] = c._rmessage_int32, [9] = c._rmessage_string, [10] = c._rmessage_int52, [11] = c._rmessage_uint52,
}
local decode
local default_mt = {}
local function defaults(t)
    local mt = default_mt[t]
    if mt then return mt end
    local r = c._rmessage_new(P, t, "")
    c._add_rmessage(GC, r)
    mt = {__index = function(tbl, k)
        local code, sub = field(t, k)
        if code >= 128 then return {} end
        if code == 6 then return decode(sub, "") end
        return readers[code](r, k, 0)
    end}
    default_mt[t] = mt
    return mt
end

local lazy_mt = {}
local function expand(tbl)
    local sub, bytes = rawget(tbl, 1), rawget(tbl, 2)
    rawset(tbl, 1, nil)
    rawset(tbl, 2, nil)
    local full = assert(decode(sub, bytes))
    for k, v in pairs(full) do rawset(tbl, k, v) end
    setmetatable(tbl, getmetatable(full))
end
lazy_mt.__index = function(tbl, k) expand(tbl); return tbl[k] end
local function lazy(sub, bytes) return setmetatable({sub, bytes}, lazy_mt) end

decode = function(t, data, len)
    local ret = {}
    local ok = c._decode(P, lazy, ret, t, data, len)
    if not ok then return false, c._last_error(P) end
    return setmetatable(ret, defaults(t))
end
M.decode = decode

function M.extract(tbl)
    if getmetatable(tbl) == lazy_mt then expand(tbl) end
    for _, v in pairs(tbl) do if type(v) == 'table' then M.extract(v) end end
    return tbl
end
function M.register(bytes) c._env_register(P, bytes) end
function M.enum_id(e, name) return c._env_enum_id(P, e, name) end
function M.check(t, f) if f then return c._env_type(P, t, f) end return c._env_type(P, t) end
function M.lasterror() return c._last_error(P) end

local ptypes = {[1] = {'%d', 'i'}, [2] = {'%F', 'r'}, [3] = {'%d', 'b'}, [4] = {'%d', 'i'}, [5] = {'%s', 's'},
    [6] = {'%s', 'm'}, [7] = {'%D', 'x'}, [8] = {'%d', 'p'}, [9] = {'%s', 's'}, [10] = {'%D', 'd'}, [11] = {'%D', 'u'}}
local patterns = {}
local function pattern(p)
    local pat = patterns[p]
    if pat then return pat end
    local iter = p:gmatch('[^ ]+')
    local t = iter()
    local cfmt, lfmt = {}, {}
    for f in iter do
        local code = field(t, f)
        local rep = code >= 128
        local pt = ptypes[rep and code - 128 or code]
        cfmt[#cfmt + 1] = f .. ' ' .. (rep and '%a' or pt[1])
        lfmt[#lfmt + 1] = rep and pt[2]:upper() or pt[2]
    end
    local cobj = c._pattern_new(P, t, '@' .. table.concat(cfmt, ' '))
    c._add_pattern(GC, cobj)
    lfmt = table.concat(lfmt)
    pat = {cobj, lfmt, c._pattern_size(lfmt)}
    patterns[p] = pat
    return pat
end
function M.pack(p, ...) local pat = pattern(p); return c._pattern_pack(pat[1], pat[2], pat[3], ...) end
function M.unpack(p, data, len) local pat = pattern(p); return c._pattern_unpack(pat[1], pat[2], pat[3], data, len) end
return M
)LUA";

// The fields differ in how they treat defaults and layout: id is required and so written even when
// 0, lvl has a default other than zero, tags and pk hold the same type unpacked and packed, and
// child refers back to V so that messages can nest to any depth.
const char kSchemaV[] = R"(
syntax = "proto2";
package t;
enum Kind { NONE = 0; FIRE = 1; }
message V {
  required int32 id = 1; optional string name = 2; optional Kind kind = 3; repeated int32 tags = 4;
  optional int64 big = 5; optional uint32 u = 6; optional V child = 7; repeated int32 pk = 8 [packed = true];
  optional int32 lvl = 9 [default = 3]; optional bool ok = 10; optional double d = 11;
}
)";

// A serialised descriptor set in hex, which FromHex turns into bytes before registration.
// MinimalSetAndPatterns then encodes {n = 150} of type T and expects 08 96 01: the tag of field 1,
// then 0x16 + 1 * 128.
const char kMinimalSet[] = "0A 19 0A 07 74 2E 70 72 6F 74 6F 22 0E 0A 01 54 12 09 0A 01 6E 18 01 20 01 28 05";

// Light userdata from numbers and back, which Lua cannot make itself (fixed32 values).
int Lud(lua_State* L) {
    // luaL_checknumber raises a Lua error for anything that is not a number. The value must be
    // non-negative and fit uintptr_t; 4294967295 fits even 32-bit pointers and is exact in a
    // double. lud(0) gives the null pointer, which HandlesAreChecked compares a missing
    // sub-message with.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(luaL_checknumber(L, 1))));
    return 1;
}
int LudValue(lua_State* L) {
    // lua_touserdata returns the pointer itself for light userdata and null for a value that is no
    // userdata, so a wrong argument reads as 0 here instead of raising an error. Tests that care
    // check type() first.
    lua_pushnumber(L, static_cast<double>(reinterpret_cast<uintptr_t>(lua_touserdata(L, 1))));
    return 1;
}

class PbcTest : public LuaLibTest {
protected:
    void SetUp() override {
        LuaLibTest::SetUp();
        lua_register(L, "lud", Lud);
        lua_register(L, "ludvalue", LudValue);
        SetString("standin", kStandIn);
        Run(R"(
            c_global = protobuf and protobuf.c
            package.preload.protobuf = function() return assert(loadstring(standin, '=protobuf'))() end
            protobuf = require 'protobuf'
            c = require 'protobuf.c'
            hex = require('pb').tohex
            fromhex = require('pb').fromhex
            -- 8-byte little-endian strings for fixed64 values
            function le64(lo, hi)
                local s = ''
                for i = 0, 3 do s = s .. string.char(math.floor(lo / 2 ^ (8 * i)) % 256) end
                for i = 0, 3 do s = s .. string.char(math.floor((hi or 0) / 2 ^ (8 * i)) % 256) end
                return s
            end
        )");
    }
    void Register(const std::string& set) {
        // The global set stays in place after registration, and TypeModelAndQueries reads it again
        // to decode the descriptor set as an ordinary message.
        SetString("set", set);
        Run("protobuf.register(set)");
    }
    void RegisterV() { Register(CompiledProto("tv.proto", kSchemaV).Set()); }
    std::string Encode(const std::string& type, const std::string& value) {
        // Both arguments are pasted into Lua source, so type must not contain a single quote and
        // value must be a Lua expression. The vectors have to be written as tohex prints them, in
        // upper case with a space between bytes.
        return Str("hex(protobuf.encode('" + type + "', " + value + "))");
    }
};

struct Vector {
    const char* value;
    const char* hex;
};

TEST_F(PbcTest, EncodeVectors) {
    RegisterV();
    // An empty result means the value equals the field's default and was left out, as for lvl=3;
    // id=0 still gives 08 00 because id is required. Most rows have no id at all, and the encoder
    // does not complain. A negative int32 is sign-extended to 64 bits, hence ten varint bytes for
    // -2. 2^40 takes five empty groups of seven bits and then 2^5, so 80 five times and 20. 300 is
    // AC 02, that is 44 + 2 * 128.
    const Vector cases[] = {
        {"{id=0}", "08 00"},
        {"{id=-2}", "08 FE FF FF FF FF FF FF FF FF 01"},
        {"{name='hi'}", "12 02 68 69"},
        {"{name=''}", ""},
        {"{kind='FIRE'}", "18 01"},
        {"{kind='NONE'}", ""},
        {"{tags={1,2}}", "20 01 20 02"},
        {"{big=-1}", "28 FF FF FF FF FF FF FF FF FF 01"},
        {"{big=2^40}", "28 80 80 80 80 80 20"},
        {"{u=4294967295}", "30 FF FF FF FF 0F"},
        {"{child={}}", "3A 00"},
        {"{child={id=2}}", "3A 02 08 02"},
        {"{pk={1,300}}", "42 03 01 AC 02"},
        {"{pk={}}", ""},
        {"{lvl=3}", ""},
        {"{lvl=4}", "48 04"},
        {"{ok=true}", "50 01"},
        {"{ok=false}", ""},
        {"{d=0.25}", "59 00 00 00 00 00 00 D0 3F"},
        {"{d=0}", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Encode("t.V", c.value), c.hex) << c.value;
    // Sub-messages come after the scalars, packed fields before them.
    EXPECT_EQ(Encode("t.V", "{id=1, child={id=2}}"), "08 01 3A 02 08 02");
    EXPECT_EQ(Encode("t.V", "{child={id=2}, pk={5}, tags={7}}"), "20 07 42 01 05 3A 02 08 02");

    // Enum fields have type code 4 and go through _wmessage_string, so the number 1 is looked up
    // as a name and refused, just as the unknown name WATER is below.
    std::string err = Fails("protobuf.encode('t.V', {kind=1})");
    EXPECT_NE(err.find("Write string error : 1"), std::string::npos) << err;
    err = Fails("protobuf.encode('t.V', {zzz=1})");
    EXPECT_EQ(err.substr(err.size() - 3), "zzz") << err;
    // uint32 has type code 11 and is written by _wmessage_uint52, which is where the negative
    // number is refused.
    err = Fails("protobuf.encode('t.V', {u=-1})");
    EXPECT_NE(err.find("negative number"), std::string::npos) << err;
    err = Fails("protobuf.encode('t.V', {kind='WATER'})");
    EXPECT_NE(err.find("Write string error : WATER"), std::string::npos) << err;
}

TEST_F(PbcTest, DecodeVectors) {
    RegisterV();
    // Absent fields are not stored in the table: next(e) is nil, and e.lvl comes from the __index
    // function, which asks a reader made from empty data. An unknown name fails there in field().
    // The bad inputs are a tag without its value, a group start (0B is field 1 with wire type 3),
    // and a string that claims 9 bytes but has 2. The last lasterror is empty because decode has
    // already fetched the message and fetching clears it.
    Run(R"(
        local t = protobuf.decode('t.V', fromhex('08 05 12 02 68 69 18 01 20 07 20 08 3A 02 08 09'))
        assert(t.id == 5 and t.name == 'hi' and t.kind == 'FIRE' and t.tags[1] == 7 and t.tags[2] == 8)
        assert(t.child.id == 9)
        assert(t.lvl == 3 and t.ok == false and t.big == 0 and t.u == 0)

        local e = protobuf.decode('t.V', '')
        assert(next(e) == nil)
        assert(e.id == 0 and e.name == '' and e.kind == 'NONE' and e.lvl == 3 and e.child.id == 0)
        assert(type(e.tags) == 'table' and #e.tags == 0)
        assert(not pcall(function() return e.nofield end))

        for _, bad in ipairs({'08', '0B 00', '12 09 61 62'}) do
            local ok, err = protobuf.decode('t.V', fromhex(bad))
            assert(ok == false and err == 'decode context error', bad)
        end
        local ok, err = protobuf.decode('t.Nope', '')
        assert(ok == false and err == 'Proto not found')
        assert(protobuf.lasterror() == '')
    )");
}

TEST_F(PbcTest, LazyNestedTablesAndExtract) {
    RegisterV();
    // The decoder calls lazy for a sub-message, which stores the type name at index 1 and the
    // bytes at index 2. Reading t.child leaves that pair alone; indexing into it runs expand,
    // which fills the same table in place, so raw sees the change too. extract does this at all
    // levels, after which rawget finds the fields without any metatable.
    Run(R"(
        local t = protobuf.decode('t.V', protobuf.encode('t.V', {id = 1, child = {id = 2, child = {name = 'x'}}}))
        local raw = rawget(t, 'child')
        assert(rawget(raw, 1) == 't.V' and type(rawget(raw, 2)) == 'string')
        assert(t.child.child.name == 'x' and rawget(raw, 1) == nil)
        local u = protobuf.extract(protobuf.decode('t.V', protobuf.encode('t.V', {child = {child = {id = 3}}})))
        assert(rawget(rawget(rawget(u, 'child'), 'child'), 'id') == 3)
    )");
}

TEST_F(PbcTest, MinimalSetAndPatterns) {
    SetString("minimal", FromHex(kMinimalSet));
    RegisterV();
    // Patterns treat an enum as a plain integer, so kind = 2 is packed and read back although Kind
    // has no such value, while encode wants a name. An absent sub-message unpacks with length 0,
    // and data that ends after a tag ('\8') gives nil. _pattern_size adds up per letter: 4 for b,
    // i and p, 8 for r, x, u and d, the size of s for s and m, and 64 for the array letter A.
    Run(R"(
        protobuf.register(minimal)
        assert(hex(protobuf.encode('T', {n = 150})) == '08 96 01')
        local bytes = protobuf.pack('t.V id name kind', 5, 'n', 2)
        assert(hex(bytes) == '08 05 12 01 6E 18 02', hex(bytes))
        local a, b, k = protobuf.unpack('t.V id name kind', bytes)
        assert(a == 5 and b == 'n' and k == 2)
        -- absent fields give defaults; arrays come back as tables
        local id, lvl, tags, child = protobuf.unpack('t.V id lvl tags child', fromhex('20 01 20 02'))
        assert(id == 0 and lvl == 3 and tags[1] == 1 and tags[2] == 2 and child[2] == 0)
        -- a sub-message as {pointer, length}, and packed back
        local msg = protobuf.encode('t.V', {child = {id = 7}})
        local sub = select(1, protobuf.unpack('t.V child', msg))
        assert(sub[2] == 2 and type(sub[1]) == 'userdata')
        assert(hex(protobuf.pack('t.V child', sub)) == '3A 02 08 07')
        assert(hex(protobuf.pack('t.V tags pk', {1, 2}, {3, 4})) == '20 01 20 02 42 02 03 04')
        assert(protobuf.unpack('t.V id', '\8') == nil)
        local ok, err = pcall(c._pattern_new, protobuf.env, 't.V', '@nope %d')
        assert(not ok and err:find('create patten t.V %(@nope %%d%) failed'), err)
        assert(c._pattern_size('bipsrxumdA') == 4 * 3 + 8 * 4 + 2 * (c._pattern_size('s')) + 64)
    )");
}

TEST_F(PbcTest, TypeModelAndQueries) {
    const char* text = R"(
syntax = "proto2";
package ex;
enum E { A = 5; B = 6; }
message All {
  optional int32 i32 = 1; optional sint32 s32 = 2; optional float f = 3; optional double d = 4; optional bool b = 5;
  optional E e = 6; optional string s = 7; optional All m = 8; optional fixed64 f64 = 9; optional sfixed64 sf64 = 10;
  optional fixed32 f32 = 11; optional sfixed32 sf32 = 12; optional bytes by = 13; optional int64 i64 = 14;
  optional sint64 s64 = 15; optional uint32 u32 = 16; optional uint64 u64 = 17; repeated int32 r = 18;
  repeated All rm = 19; optional E e2 = 20 [default = B];
  extensions 100 to 200;
}
extend All { optional int32 more = 100; }
)";
    CompiledProto proto("ex.proto", text);
    Register(proto.Set());
    Run(R"(
        local codes = {i32 = 1, s32 = 1, f = 2, d = 2, b = 3, e = 4, s = 5, m = 6, f64 = 7, sf64 = 7, f32 = 8,
            sf32 = 8, by = 9, i64 = 10, s64 = 10, u32 = 11, u64 = 11, r = 129, rm = 134, ['ex.more'] = 1}
        for name, code in pairs(codes) do
            assert(protobuf.check('ex.All', name) == code, name .. ' ' .. tostring(protobuf.check('ex.All', name)))
        end
        assert(select(2, protobuf.check('ex.All', 'e')) == 'ex.E')
        assert(select(2, protobuf.check('ex.All', 'm')) == 'ex.All')
        assert(protobuf.check('ex.All', 'nope') == 0 and protobuf.check('ex.Nope', 'i32') == 0)
        assert(protobuf.check('ex.All') == true and protobuf.check('ex.E') == false)
        assert(protobuf.enum_id('ex.E', 'B') == 6 and protobuf.enum_id('ex.E', 'Z') == nil)
        -- an enum without an explicit default takes its first declared value
        local d = protobuf.decode('ex.All', '')
        assert(d.e == 'A' and d.e2 == 'B')
        assert(hex(protobuf.encode('ex.All', {['ex.more'] = 3, e = 'A', e2 = 'A'})) ~= '')
        local t = protobuf.decode('ex.All', protobuf.encode('ex.All', {['ex.more'] = 3}))
        assert(t['ex.more'] == 3)
        -- descriptor.proto's types are there from the start
        assert(protobuf.check('google.protobuf.FileDescriptorSet') == true)
        local fds = protobuf.decode('google.protobuf.FileDescriptorSet', set)
        assert(fds.file[1].name == 'ex.proto' and fds.file[1].message_type[1].name == 'All')
        assert(fds.file[1].message_type[1].field[1].label == 'LABEL_OPTIONAL')
    )");
}

TEST_F(PbcTest, RegistrationRules) {
    using FDP = google::protobuf::FieldDescriptorProto;
    // Builds a file in package r holding one message with a single int32 field x. The descriptors
    // are put together by hand because libprotobuf's compiler would reject the unresolved ones
    // needed here. deps are mere names; nothing checks that such files exist.
    auto file = [](const char* name, const char* msg, std::initializer_list<const char*> deps = {}) {
        google::protobuf::FileDescriptorProto f;
        f.set_name(name);
        f.set_package("r");
        for (const char* d : deps) f.add_dependency(d);
        auto* m = f.add_message_type();
        m->set_name(msg);
        auto* fd = m->add_field();
        fd->set_name("x");
        fd->set_number(1);
        fd->set_label(FDP::LABEL_OPTIONAL);
        fd->set_type(FDP::TYPE_INT32);
        return f;
    };
    auto b = file("b.proto", "B", {"a.proto"});
    auto* ref = b.mutable_message_type(0)->add_field();
    ref->set_name("a");
    ref->set_number(2);
    ref->set_label(FDP::LABEL_OPTIONAL);
    ref->set_type(FDP::TYPE_MESSAGE);
    // The leading dot marks the name as fully qualified. It points into a.proto, so b.proto can be
    // linked only once that file's types are known.
    ref->set_type_name(".r.A");
    SetString("ba", SetOf({b, file("a.proto", "A")}));           // dependency listed after its user
    SetString("again", SetOf({file("a.proto", "Other")}));      // a known file name: skipped
    SetString("missing", SetOf({file("c.proto", "C", {"nowhere.proto"})}));
    // message D is sound apart from the field ghost, and its file has no dependency to complain
    // about. So the failure comes from linking the type name, and the check for r.D shows whether
    // a half-registered message stays behind.
    auto undefined = file("d.proto", "D");
    auto* bad = undefined.mutable_message_type(0)->add_field();
    bad->set_name("ghost");
    bad->set_number(2);
    bad->set_label(FDP::LABEL_OPTIONAL);
    bad->set_type(FDP::TYPE_MESSAGE);
    bad->set_type_name(".r.Undefined");
    SetString("undefined", SetOf({undefined}));
    SetString("empty", "");
    // The record announces 5 bytes but a single one follows, so the set cannot be opened as a
    // FileDescriptorSet.
    SetString("garbage", FromHex("0A 05 01"));
    // A failed register raises an error that says just 'register fail'; the reason has to be
    // fetched with lasterror, which also clears it, so fails() reads it once and then expects an
    // empty string. The find call uses plain matching because the reasons contain dots, which are
    // pattern characters in Lua. A file name that is already known is skipped quietly: r.Other
    // never appears, yet no error is left.
    Run(R"(
        protobuf.register(ba)
        assert(protobuf.check('r.A') and protobuf.check('r.B') and protobuf.check('r.B', 'a') == 6)
        protobuf.register(again)
        assert(protobuf.check('r.Other') == false and protobuf.lasterror() == '')
        local function fails(set, why)
            local ok, err = pcall(protobuf.register, set)
            assert(not ok and err:find('register fail'), tostring(err))
            local last = protobuf.lasterror()
            assert(last:find(why, 1, true), last)
            assert(protobuf.lasterror() == '')
        end
        fails(missing, 'register dependency error')
        fails(empty, 'register empty')
        fails(garbage, 'register open google.protobuf.FileDescriptorSet fail')
        -- an undefined type is an error, and nothing of the set is kept
        fails(undefined, "register type 'r.Undefined' not found")
        assert(protobuf.check('r.D') == false)
    )");
}

TEST_F(PbcTest, FixedWidthValuesAsLightUserdataAndStrings) {
    const char* text = R"(
syntax = "proto2";
package fx;
message F { optional fixed32 a = 1; optional sfixed32 b = 2; optional fixed64 c = 3; optional sfixed64 d = 4;
            optional uint64 u = 5; optional int64 i = 6; }
)";
    CompiledProto proto("fx.proto", text);
    Register(proto.Set());
    // fixed32 values travel as light userdata and fixed64 values as 8-byte strings, so a plain
    // number or a string of another length is refused. The last lines send the same ten varint
    // bytes to both 64-bit fields: int64 reads -1, uint64 reads 2^64 - 1. Lua numbers are doubles
    // here, so the literal 18446744073709551615 is rounded to 2^64 and the check cannot see a
    // difference in the lowest bits.
    Run(R"(
        local bytes = protobuf.encode('fx.F', {a = lud(4294967295), b = lud(1), c = le64(1, 2), d = le64(0, 2^31)})
        local t = protobuf.decode('fx.F', bytes)
        assert(type(t.a) == 'userdata' and ludvalue(t.a) == 4294967295 and ludvalue(t.b) == 1)
        assert(t.c == le64(1, 2) and t.d == le64(0, 2^31) and #t.c == 8)
        assert(not pcall(protobuf.encode, 'fx.F', {a = 1}))
        assert(not pcall(protobuf.encode, 'fx.F', {c = 'short'}))
        local u = protobuf.decode('fx.F', fromhex('28 FF FF FF FF FF FF FF FF FF 01'))
        assert(u.u == 18446744073709551615)
        assert(protobuf.decode('fx.F', fromhex('30 FF FF FF FF FF FF FF FF FF 01')).i == -1)
    )");
}

// The original's two faults, mended: packed 32-bit arrays of two or more elements
// and packed records for a field not declared packed.
TEST_F(PbcTest, PackedArraysEncodeAndDecodeSoundly) {
    const char* text = R"(
syntax = "proto2";
package pk;
message P { repeated float fl = 2 [packed = true]; repeated fixed32 fx = 3 [packed = true];
            repeated sfixed32 sf = 4 [packed = true]; repeated int32 plain = 5; repeated double db = 6 [packed = true]; }
)";
    CompiledProto proto("pk.proto", text);
    Register(proto.Set());
    // 2A is field 5 with wire type 2 (5 << 3 | 2), followed by two bytes holding the varints 1 and
    // 2. The schema declares plain without packed, so the decoder has to go by the wire type and
    // not by the declaration.
    SetString("plainPacked", FromHex("2A 02 01 02"));
    // The length after the tag counts bytes, not elements: two floats give 08, three fixed32
    // values give 0C and two doubles give 10. The reverse case uses tag 15, field 2 with wire type
    // 5, once for each element of fl.
    Run(R"(
        assert(hex(protobuf.encode('pk.P', {fl = {1.0, 2.0}})) == '12 08 00 00 80 3F 00 00 00 40')
        assert(hex(protobuf.encode('pk.P', {fx = {lud(1), lud(2), lud(3)}})) == '1A 0C 01 00 00 00 02 00 00 00 03 00 00 00')
        assert(hex(protobuf.encode('pk.P', {db = {1, 2}})) ==
            '32 10 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40')
        local t = protobuf.decode('pk.P', plainPacked)
        assert(#t.plain == 2 and t.plain[1] == 1 and t.plain[2] == 2)
        -- unpacked records of a packed field
        t = protobuf.decode('pk.P', fromhex('15 00 00 80 3F 15 00 00 00 40'))
        assert(#t.fl == 2 and t.fl[2] == 2)
    )");
    auto m = proto.New("pk.P");
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString("fl: [1, 2, 0.5] sf: [-1, 7] fx: [9] plain: [3, 4]", m.get()));
    SetString("bytes", m->SerializeAsString());
    // sf[1] was -1 but comes back as light userdata with the bare 32 bits, hence 4294967295. The
    // script hands these values back to the encoder untouched, so the round trip depends on
    // neither side reading a sign into them.
    Run(R"(
        local t = protobuf.decode('pk.P', bytes)
        assert(#t.fl == 3 and t.fl[3] == 0.5 and ludvalue(t.sf[1]) == 4294967295 and ludvalue(t.fx[1]) == 9)
        again = protobuf.encode('pk.P', {fl = t.fl, sf = t.sf, fx = t.fx, plain = t.plain})
    )");
    auto back = proto.New("pk.P");
    ASSERT_TRUE(back->ParseFromString(Str("again")));
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*m, *back)) << back->DebugString();
}

TEST_F(PbcTest, AgreesWithLibprotobufAndPb) {
    const char* text = R"(
syntax = "proto2";
package w;
enum E { ZERO = 0; ONE = 1; NEG = -1; }
message Sub { optional int32 v = 1; }
message M {
  optional int32 i32 = 1; optional sint32 s32 = 2; optional int64 i64 = 3; optional sint64 s64 = 4;
  optional uint32 u32 = 5; optional uint64 u64 = 6; optional bool b = 7; optional E e = 8; optional string s = 9;
  optional bytes by = 10; optional float f = 11; optional double d = 12; optional Sub sub = 13;
  repeated Sub subs = 14; repeated string names = 15; repeated sint32 zs = 16 [packed = true];
  repeated E es = 17; required int32 req = 18;
}
)";
    CompiledProto proto("w.proto", text);
    Register(proto.Set());
    SetString("schema", proto.Set());
    auto m = proto.New("w.M");
    // The 64-bit values stop at 2^53 in either direction (9007199254740992), since the Lua side
    // holds them as doubles and larger ones might be rounded. The element ZERO in es and the empty
    // string in names test that defaults inside repeated fields are kept, as dropping one would
    // shift the others.
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
        R"(i32: -5 s32: -6 i64: -9007199254740992 s64: 123456789012 u32: 4294967295 u64: 9007199254740992 b: true
           e: NEG s: "str" by: "\000\377" f: 0.5 d: -1e100 sub { v: 3 } subs { v: 1 } subs { } names: ["x", ""]
           zs: [-1, 0, 1] es: [ONE, ZERO] req: 0)",
        m.get()));
    SetString("bytes", m->SerializeAsString());
    Run(R"(
        local t = protobuf.extract(protobuf.decode('w.M', bytes))
        assert(t.i32 == -5 and t.s32 == -6 and t.i64 == -9007199254740992 and t.s64 == 123456789012)
        assert(t.u32 == 4294967295 and t.u64 == 9007199254740992 and t.b == true and t.e == 'NEG')
        assert(t.s == 'str' and t.by == '\0\255' and t.f == 0.5 and t.d == -1e100 and t.sub.v == 3)
        assert(#t.subs == 2 and t.subs[1].v == 1 and t.subs[2].v == 0 and t.names[2] == '')
        assert(t.zs[1] == -1 and t.zs[3] == 1 and t.es[1] == 'ONE' and t.req == 0)
        ours = protobuf.encode('w.M', t)

        -- pb reads what protobuf.c writes, and the other way round
        local pb = require 'pb'
        assert(pb.load(schema))
        local p = pb.decode('w.M', ours)
        assert(p.i64 == -9007199254740992 and p.e == 'NEG' and p.subs[2].v == nil and p.zs[1] == -1 and p.req == 0)
        local back = protobuf.extract(protobuf.decode('w.M', pb.encode('w.M', p)))
        assert(back.s64 == 123456789012 and back.d == -1e100 and back.names[1] == 'x' and back.es[2] == 'ZERO')
    )");
    auto back = proto.New("w.M");
    ASSERT_TRUE(back->ParseFromString(Str("ours")));
    // protobuf.c leaves optional fields equal to their default out: compare values, not presence.
    google::protobuf::util::MessageDifferencer diff;
    diff.set_message_field_comparison(google::protobuf::util::MessageDifferencer::EQUIVALENT);
    EXPECT_TRUE(diff.Compare(*m, *back)) << m->DebugString() << "\nvs\n" << back->DebugString();
}

TEST_F(PbcTest, UnknownFieldsAreDroppedAndWireTypesChecked) {
    RegisterV();
    // Tag 98 06 is 99 << 3 = 792 as a varint, 24 + 6 * 128; the low three bits then select the
    // wire type, giving 99, 9A and 9D for 64-bit, length-delimited and 32-bit data. Each must be
    // skipped by its own length for the final 08 04 to be found. 0D is field 1 with wire type 5,
    // so its four bytes are stepped over and id keeps its default.
    Run(R"(
        -- field 99 in every wire type but groups, an unknown enum number, then id
        local t = protobuf.decode('t.V', fromhex('98 06 05 99 06 01 02 03 04 05 06 07 08 9A 06 01 61 9D 06 01 02 03 04'
            .. ' 18 09 08 04'))
        assert(t.id == 4 and rawget(t, 'kind') == nil and t.kind == 'NONE')
        -- a value of the wrong wire type for a known field is skipped, not misread
        t = protobuf.decode('t.V', fromhex('0D 01 02 03 04 12 01 41'))
        assert(rawget(t, 'id') == nil and t.name == 'A')
        -- a group anywhere fails the decode
        assert(protobuf.decode('t.V', fromhex('9B 06 9C 06')) == false)
    )");
}

TEST_F(PbcTest, HandlesAreChecked) {
    RegisterV();
    // A writer for an unknown type is still a userdata, so its failure shows at the first use and
    // not at creation. A child writer belongs to its root: it cannot be deleted alone and dies
    // with it. Fetching the buffer closes the writer, so the bytes can be read again but nothing
    // more written. Readers follow the same ownership, but answer a missing field with a null
    // pointer and an index out of range with a reader full of defaults. Dropping gc lets the
    // collector end the environment, and with it the writer and the pattern.
    Run(R"(
        local P = protobuf.env
        local w = c._wmessage_new(P, 't.Nope')
        assert(type(w) == 'userdata')
        local ok, err = pcall(c._wmessage_integer, w, 'id', 1)
        assert(not ok and err:find('not a live message writer'), err)
        w = c._wmessage_new(P, 't.V')
        local child = c._wmessage_message(w, 'child')
        c._wmessage_integer(child, 'id', 2)
        assert(not pcall(c._wmessage_delete, child))
        assert(not pcall(c._wmessage_message, w, 'id'))
        assert(not pcall(c._wmessage_string, w, 'child', 'x'))
        assert(not pcall(c._wmessage_integer, w, 'nofield', 1))
        assert(hex(c._wmessage_buffer_string(w)) == '3A 02 08 02')
        assert(hex(c._wmessage_buffer_string(w)) == '3A 02 08 02')
        assert(not pcall(c._wmessage_integer, w, 'id', 1))
        c._wmessage_delete(w)
        ok, err = pcall(c._wmessage_buffer_string, w)
        assert(not ok and err:find('not a live'), err)
        assert(not pcall(c._wmessage_integer, child, 'id', 1))
        assert(not pcall(c._wmessage_new, lud(12345), 't.V'))
        assert(not pcall(c._decode, {}, print, {}, 't.V', ''))

        local r = c._rmessage_new(P, 't.V', protobuf.encode('t.V', {child = {id = 7}, tags = {1, 2}}))
        assert(c._rmessage_size(r, 'tags') == 2 and c._rmessage_size(r, 'child') == 1 and c._rmessage_size(r, 'id') == 0)
        local rc = c._rmessage_message(r, 'child', 0)
        assert(c._rmessage_integer(rc, 'id', 0) == 7 and c._rmessage_integer(r, 'lvl', 0) == 3)
        assert(c._rmessage_message(r, 'nofield', 0) == lud(0))
        assert(c._rmessage_integer(c._rmessage_message(r, 'child', 5), 'id', 0) == 0)
        assert(c._rmessage_new(P, 't.V', '\8') == nil)
        assert(c._rmessage_new(P, 't.Nope', '') == nil)
        c._rmessage_delete(r)
        assert(not pcall(c._rmessage_integer, rc, 'id', 0))

        -- an environment takes everything made from it along
        local env = c._env_new()
        local w2 = c._wmessage_new(env, 'google.protobuf.FileDescriptorSet')
        local gc = c._gc(env)
        local pat = c._pattern_new(env, 'google.protobuf.FileDescriptorProto', '@name %s')
        c._add_pattern(gc, pat)
        gc = nil
        collectgarbage()
        collectgarbage()
        assert(not pcall(c._wmessage_buffer_string, w2))
        assert(not pcall(c._pattern_pack, pat, 's', 0, 'x'))
        assert(not pcall(c._env_type, env, 'google.protobuf.FileDescriptorSet'))
    )");
}

TEST_F(PbcTest, DeepNestingIsRefusedByReaders) {
    RegisterV();
    // Each pass wraps the data in one more child record: 3A, a length, then the earlier bytes.
    // _rmessage_new follows all 150 levels at once and refuses them, whereas _decode hands nested
    // bytes to lazy unparsed. A writer takes 100 children below the root and refuses the next. The
    // same limit ends the encoding of the cyclic table, which would otherwise recurse without end.
    Run(R"(
        local data = ''
        for i = 1, 150 do data = require('pb.buffer').pack('vs', 0x3A, data) end
        assert(c._rmessage_new(protobuf.env, 't.V', data) == nil)
        -- the callback decoder goes one level at a time, through Lua
        local t = protobuf.decode('t.V', data)
        assert(t and t.child.child.child ~= nil)
        -- writers stop at the same depth
        local w = c._wmessage_new(protobuf.env, 't.V')
        local x = w
        for i = 1, 100 do x = c._wmessage_message(x, 'child') end
        local ok, err = pcall(c._wmessage_message, x, 'child')
        assert(not ok and err:find('nested too deep'), err)
        assert(#c._wmessage_buffer_string(w) > 100)
        c._wmessage_delete(w)
        local cyclic = {}
        cyclic.child = cyclic
        assert(not pcall(protobuf.encode, 't.V', cyclic))
    )");
}

TEST_F(PbcTest, ModuleShapeUnderLua51) {
    // 2^32 + 5 loses its upper bits and is stored as 5. The buffer is 4 bytes long, a one-byte tag
    // and a one-byte value for each of number and label. The reader takes the writer's pointer and
    // length directly, so the writer is deleted last, after the reader is done with that memory.
    Run(R"(
        -- luaL_register made the global table protobuf with field c, as under Lua 5.1
        assert(c_global == c and package.loaded['protobuf.c'] == c)
        assert(type(c._wmessage_int) == 'function' and type(c._rmessage_int) == 'function')
        assert(type(c._gc()) == 'userdata')
        local w = c._wmessage_new(protobuf.env, 'google.protobuf.FieldDescriptorProto')
        c._wmessage_int(w, 'number', 2^32 + 5)  -- an int32 field keeps the low 32 bits
        c._wmessage_string(w, 'label', 'LABEL_REPEATED')
        local ptr, len = c._wmessage_buffer(w)
        assert(type(ptr) == 'userdata' and len == 4)
        local r = c._rmessage_new(protobuf.env, 'google.protobuf.FieldDescriptorProto', ptr, len)
        assert(c._rmessage_int(r, 'number', 0) == 5)
        assert(c._rmessage_string(r, 'label', 0) == 'LABEL_REPEATED')
        c._rmessage_delete(r)
        c._wmessage_delete(w)
    )");
}

}  // namespace
}  // namespace mv::test
