/*
 * Implements the pb module for Lua: loading protobuf schemas, converting between Lua tables and
 * wire bytes, and querying or changing types, defaults, hooks and options. Functions that need the
 * schema get the current State from PushState, which also leaves it on the Lua stack; PushEnv uses
 * that index to reach the Lua tables holding defaults, hooks and metatables. LoadBytes fills the
 * schema, so it has to run before a message type can be named in encode or decode, and Codec then
 * does the conversion. luaopen_pb publishes the function table and makes the sub-modules available
 * to require.
 */
#include "lua/libs/pb/Pb.h"

#include <lua.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "lua/libs/pb/PbBuffer.h"
#include "lua/libs/pb/PbCodec.h"
#include "lua/libs/pb/PbModule.h"

namespace mv::pb {

namespace {

// Format characters of pb.buffer / pb.slice and the types they stand for.
struct FormatChar {
    char c;
    FType type;
};
// Each character and each type occurs once, so TypeFmt can search the table in both directions.
// For the integer kinds the upper-case letter is the 64-bit form of the lower-case one: 'i' is
// Int32 and 'I' is Int64.
constexpr FormatChar kFormatChars[] = {
    {'b', FType::Bool},    {'f', FType::Float},    {'F', FType::Double},   {'i', FType::Int32},
    {'j', FType::SInt32},  {'u', FType::UInt32},   {'x', FType::Fixed32},  {'y', FType::SFixed32},
    {'I', FType::Int64},   {'J', FType::SInt64},   {'U', FType::UInt64},   {'X', FType::Fixed64},
    {'Y', FType::SFixed64}, {'s', FType::Bytes},   {'t', FType::String},
};

// The defined type named by argument `arg`, or null.
Type* TypeArg(lua_State* L, int arg, const State& st) {
    size_t n;
    const char* name = luaL_checklstring(L, arg, &n);
    return st.schema->FindDefined(std::string_view(name, n));
}

const Type& CheckType(lua_State* L, int arg, const State& st) {
    const Type* t = TypeArg(L, arg, st);
    // luaL_argerror does not return, so the dereference below is reached only with a type found.
    if (!t) luaL_argerror(L, arg, "type not found");
    return *t;
}

// A field of t by the name or number at argument `arg`, or null.
const Field* FieldArg(lua_State* L, const Type& t, int arg) {
    // Tests the actual Lua type, not convertibility: the number 5 is looked up as a field number,
    // the string "5" as a field name.
    if (lua_type(L, arg) == LUA_TNUMBER) return t.ByNumber(static_cast<uint32_t>(lua_tointeger(L, arg)));
    size_t n;
    const char* name = luaL_checklstring(L, arg, &n);
    return t.ByName(std::string_view(name, n));
}

// Appends the whole file to `out` in chunks of up to 64 KiB. On failure `err` holds the errno
// value, and `out` may already contain the part that was read.
bool ReadFile(const char* path, std::string& out, int& err) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        err = errno;
        return false;
    }
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart. errno
    // is saved before fclose, which may overwrite it.
    bool ok = !std::ferror(f);
    err = ok ? 0 : errno;
    std::fclose(f);
    return ok;
}

int Load(lua_State* L) { return LoadBytes(L, CheckBytes(L, 1)); }

// A file that can't be read gives nil, "path: reason" and the errno number, the same shape as
// io.open, instead of raising an error. A readable one gives LoadBytes' results.
int LoadFile(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    std::string data;
    int err = 0;
    if (!ReadFile(path, data, err)) {
        lua_pushnil(L);
        lua_pushfstring(L, "%s: %s", path, std::strerror(err));
        lua_pushinteger(L, err);
        return 3;
    }
    return LoadBytes(L, data);
}

int Encode(lua_State* L) {
    // Fixing the height at 3 pads missing arguments with nil and keeps the state from landing in
    // slot 3, where the optional buffer is looked for.
    lua_settop(L, 3);
    State& st = PushState(L);
    int stIdx = lua_gettop(L);
    const Type& t = CheckMessageType(L, 1, st);
    luaL_checktype(L, 2, LUA_TTABLE);
    Buffer* buf = TestBuffer(L, 3);
    PushEnv(L, stIdx);
    pbwire::Writer local;
    // With a buffer the bytes go straight into its own writer and the buffer is returned; without
    // one they collect in `local` and come back as a Lua string.
    pbwire::Writer& w = buf ? buf->w : local;
    {
        Codec c(L, st, -1, 2);
        c.Encode(t, 2, w);
    }
    if (buf) {
        lua_pushvalue(L, 3);
    } else {
        lua_pushlstring(L, w.Data(), w.Size());
    }
    return 1;
}

// Missing or nil data decodes as an empty message. An optional table in argument 3 is passed on by
// its stack index; 0 means none was given.
int Decode(lua_State* L) {
    std::string_view data;
    std::string copy;
    if (!lua_isnoneornil(L, 2)) {
        data = CheckBytes(L, 2);
        // Bytes of a buffer or slice are copied: a hook could change them mid-decode.
        if (lua_type(L, 2) != LUA_TSTRING) {
            copy.assign(data);
            data = copy;
        }
    }
    int into = 0;
    if (!lua_isnoneornil(L, 3)) {
        luaL_checktype(L, 3, LUA_TTABLE);
        into = 3;
    }
    return DecodeBytes(L, 1, data, into);
}

int Pack(lua_State* L) {
    State& st = PushState(L);
    int stIdx = lua_gettop(L);
    const Type& t = CheckMessageType(L, 1, st);
    // PushState put the state above the arguments, so the last argument is one below it. Without
    // this bound the loop could read the state as a field value.
    int top = stIdx - 1;
    int first = 2;
    Buffer* buf = TestBuffer(L, 2);
    if (buf) first = 3;
    PushEnv(L, stIdx);
    pbwire::Writer local;
    pbwire::Writer& w = buf ? buf->w : local;
    {
        Codec c(L, st, -1, first);
        for (size_t i = 0; i < t.fields.size(); ++i) {
            // Values are matched to t.fields by position. Without a buffer field 0 is argument 2,
            // with one it is argument 3. Missing trailing arguments end the loop, and a nil skips
            // its field: pack("T", nil, 7) writes only the second field.
            int arg = first + static_cast<int>(i);
            if (arg > top) break;
            if (lua_isnil(L, arg)) continue;
            c.SetArg(arg);
            c.EncodeField(*t.fields[i], arg, w);
        }
    }
    // With a buffer the buffer comes back (the form that returned the first value was a slip).
    if (buf)
        lua_pushvalue(L, 2);
    else
        lua_pushlstring(L, w.Data(), w.Size());
    return 1;
}

int Unpack(lua_State* L) {
    lua_settop(L, 2);
    State& st = PushState(L);
    const Type& t = CheckMessageType(L, 1, st);
    std::string_view data = lua_isnoneornil(L, 2) ? std::string_view() : CheckBytes(L, 2);
    std::string copy;
    if (lua_type(L, 2) == LUA_TUSERDATA) {
        copy.assign(data);
        data = copy;
    }
    DecodeBytes(L, 1, data, 0);
    int tbl = lua_gettop(L);
    if (!lua_istable(L, tbl)) return 1;  // a hook made it something else
    // One stack slot is needed per field, and a large message can exceed the 20 slots Lua
    // guarantees a C function.
    luaL_checkstack(L, static_cast<int>(t.fields.size()) + 4, "too many fields to unpack");
    for (const auto& f : t.fields) {
        lua_pushlstring(L, f->name.data(), f->name.size());
        // The raw read bypasses any metatable on the decoded table, so a field it lacks gives nil.
        // That nil is still returned, which keeps the results in the order pack takes them.
        lua_rawget(L, tbl);
    }
    return static_cast<int>(t.fields.size());
}

void DropTypeValues(lua_State* L, int stIdx, const Type& t) {
    PushEnv(L, stIdx);
    for (int slot : {kEnvAutoDefaults, kEnvUserDefaults, kEnvHooks, kEnvEncodeHooks}) {
        lua_rawgeti(L, -1, slot);
        lua_pushnil(L);
        // Type indexes start at 0 and these Lua tables at 1, so the type with index 0 is stored
        // under key 1. Defaults and SetHook use the same shift.
        lua_rawseti(L, -2, static_cast<int>(t.index) + 1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// Clears as much as the arguments name: no type means the whole schema, a type alone means that
// type, and a type with a field means that field. An unknown type or field changes nothing.
int Clear(lua_State* L) {
    lua_settop(L, 2);
    State& st = PushState(L);
    int stIdx = lua_gettop(L);
    // Has to come before the first change, because every branch below may alter types or fields
    // that a running conversion refers to.
    CheckNotBusy(L, *st.schema);
    if (lua_isnil(L, 1)) {
        st.schema->Clear();
        ResetEnv(L, stIdx, true);
        return 0;
    }
    Type* t = TypeArg(L, 1, st);
    if (!t) return 0;
    if (lua_isnoneornil(L, 2)) {
        t->Reset();
        DropTypeValues(L, stIdx, *t);
        return 0;
    }
    if (const Field* f = FieldArg(L, *t, 2)) {
        t->RemoveField(f);
        ResetEnv(L, stIdx, false);
    }
    return 0;
}

int PushTypeInfo(lua_State* L, const Type& t) {
    lua_pushlstring(L, t.name.data(), t.name.size());
    lua_pushlstring(L, t.basename.data(), t.basename.size());
    lua_pushstring(L, t.KindName());
    return 3;
}

int TypeInfo(lua_State* L) {
    // The state stays on the stack below the results; Lua takes only the top values that the
    // return count covers.
    const Type* t = TypeArg(L, 1, PushState(L));
    return t ? PushTypeInfo(L, *t) : 0;
}

int TypesNext(lua_State* L) {
    State& st = PushState(L);
    // The upvalue holds the next position to try. If position 0 is undefined and 1 is defined, the
    // first call returns type 1 and stores 2. Returning no values ends the for loop.
    auto i = static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(1)));
    const auto& all = st.schema->All();
    while (i < all.size() && !all[i]->Defined()) ++i;
    if (i >= all.size()) return 0;
    lua_pushinteger(L, static_cast<lua_Integer>(i + 1));
    lua_replace(L, lua_upvalueindex(1));
    return PushTypeInfo(L, *all[i]);
}

int Types(lua_State* L) {
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, TypesNext, 1);
    return 1;
}

// Returns name, number, type name, default or nil, and label; a oneof member adds the oneof's name
// and index, making 7 values instead of 5. For a field with `ref` the type name is that of the
// referenced type.
int PushFieldInfo(lua_State* L, const Field& f) {
    lua_pushlstring(L, f.name.data(), f.name.size());
    lua_pushinteger(L, f.number);
    if (f.ref)
        lua_pushlstring(L, f.ref->name.data(), f.ref->name.size());
    else
        lua_pushstring(L, FTypeName(f.Kind()));
    if (f.hasDefault)
        lua_pushlstring(L, f.defaultValue.data(), f.defaultValue.size());
    else
        lua_pushnil(L);
    lua_pushstring(L, f.LabelName());
    if (f.oneof.empty()) return 5;
    lua_pushlstring(L, f.oneof.data(), f.oneof.size());
    lua_pushinteger(L, f.oneofIndex);
    return 7;
}

int FieldInfo(lua_State* L) {
    lua_settop(L, 2);
    const Type* t = TypeArg(L, 1, PushState(L));
    const Field* f = t ? FieldArg(L, *t, 2) : nullptr;
    return f ? PushFieldInfo(L, *f) : 0;
}

int FieldsNext(lua_State* L) {
    State& st = PushState(L);
    size_t n;
    const char* name = lua_tolstring(L, lua_upvalueindex(1), &n);
    auto i = static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(2)));
    // The closure keeps the type's name rather than a pointer and looks it up at each step, so a
    // type cleared during the loop just ends it.
    const Type* t = st.schema->FindDefined(std::string_view(name, n));
    if (!t) return 0;
    lua_pushinteger(L, static_cast<lua_Integer>(i + 1));
    lua_replace(L, lua_upvalueindex(2));
    if (t->kind == Type::Kind::Enum) {
        if (i >= t->values.size()) return 0;
        lua_pushlstring(L, t->values[i].name.data(), t->values[i].name.size());
        lua_pushinteger(L, t->values[i].number);
        return 2;
    }
    if (i >= t->fields.size()) return 0;
    return PushFieldInfo(L, *t->fields[i]);
}

// The type is not checked here: an unknown name gives an iterator that ends at once instead of an
// error.
int Fields(lua_State* L) {
    luaL_checkstring(L, 1);
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, FieldsNext, 2);
    return 1;
}

// Translates both ways: a number gives the value's name, a name gives its number. An unknown type,
// a type that isn't an enum or an unknown value returns nothing.
int Enum(lua_State* L) {
    lua_settop(L, 2);
    State& st = PushState(L);
    const Type* t = TypeArg(L, 1, st);
    if (!t || t->kind != Type::Kind::Enum) return 0;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        const EnumValue* v = t->ValueByNumber(static_cast<int32_t>(pbwire::DoubleToInteger(lua_tonumber(L, 2))));
        if (!v) return 0;
        lua_pushlstring(L, v->name.data(), v->name.size());
        return 1;
    }
    size_t vn;
    const char* vname = luaL_checklstring(L, 2, &vn);
    const EnumValue* v = t->ValueByName(std::string_view(vname, vn));
    if (!v) return 0;
    // Widening through int64_t keeps the sign: -1 becomes 0xFFFFFFFFFFFFFFFF, not
    // 0x00000000FFFFFFFF. The number then follows the int64 option like other integers.
    PushInteger(L, static_cast<uint64_t>(static_cast<int64_t>(v->number)), false, st.opt.int64);
    return 1;
}

// "*map..." and "*array..." name the metatables of decoded maps and arrays.
int SpecialSlot(std::string_view name) {
    // Only the character after '*' decides, so "*m" equals "*map". Any other name gives 0, and
    // Defaults treats it as a type name.
    if (name.size() >= 2 && name[0] == '*') {
        if (name[1] == 'm') return kEnvMapMeta;
        if (name[1] == 'a') return kEnvArrayMeta;
    }
    return 0;
}

int Defaults(lua_State* L) {
    // Counted before PushState adds to the stack. An explicit nil therefore counts as setting, and
    // removes the stored value, while a missing argument only reads it.
    bool set = lua_gettop(L) >= 2;
    State& st = PushState(L);
    int stIdx = lua_gettop(L);
    size_t n;
    const char* name = luaL_checklstring(L, 1, &n);
    if (set && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
    PushEnv(L, stIdx);
    int env = lua_gettop(L);
    if (int slot = SpecialSlot(std::string_view(name, n))) {
        // The old value is pushed first; lua_rawseti pops only the new one, which leaves the old
        // one on top as the result.
        lua_rawgeti(L, env, slot);
        if (set) {
            lua_pushvalue(L, 2);
            lua_rawseti(L, env, slot);
        }
        return 1;
    }
    const Type& t = CheckType(L, 1, st);
    if (!set) {
        PushDefaults(L, env, st, t);
        return 1;
    }
    PushDefaults(L, env, st, t);  // the previous one
    lua_rawgeti(L, env, kEnvUserDefaults);
    lua_pushvalue(L, 2);
    lua_rawseti(L, -2, static_cast<int>(t.index) + 1);
    lua_pop(L, 1);
    return 1;
}

// Reads or replaces a type's hook in the table `slot` selects, and returns the previous hook or
// nil. As in Defaults, an explicit nil removes it.
int SetHook(lua_State* L, int slot) {
    bool set = lua_gettop(L) >= 2;
    State& st = PushState(L);
    int stIdx = lua_gettop(L);
    const Type& t = CheckType(L, 1, st);
    if (set && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    PushEnv(L, stIdx);
    lua_rawgeti(L, -1, slot);
    lua_rawgeti(L, -1, static_cast<int>(t.index) + 1);
    if (set) {
        lua_pushvalue(L, 2);
        // The stack is now hook table, old hook, new hook, so the table is at -3; storing pops the
        // new hook and leaves the old one to return.
        lua_rawseti(L, -3, static_cast<int>(t.index) + 1);
    }
    return 1;
}

int Hook(lua_State* L) { return SetHook(L, kEnvHooks); }
int EncodeHook(lua_State* L) { return SetHook(L, kEnvEncodeHooks); }

int Option(lua_State* L) {
    State& st = PushState(L);
    int stIdx = lua_gettop(L);
    std::string_view o = luaL_checkstring(L, 1);
    Options& opt = st.opt;
    bool valuesChange = false;
    if (o == "enum_as_name") opt.enumAsValue = false, valuesChange = true;
    else if (o == "enum_as_value") opt.enumAsValue = true, valuesChange = true;
    else if (o == "int64_as_number") opt.int64 = Int64Mode::Number, valuesChange = true;
    else if (o == "int64_as_string") opt.int64 = Int64Mode::String, valuesChange = true;
    else if (o == "int64_as_hexstring") opt.int64 = Int64Mode::HexString, valuesChange = true;
    else if (o == "auto_default_values") opt.defaults = DefaultMode::Auto;
    else if (o == "no_default_values" || o == "no_default_metatable") opt.defaults = DefaultMode::None;
    else if (o == "use_default_values") opt.defaults = DefaultMode::Use;
    else if (o == "use_default_metatable") opt.defaults = DefaultMode::Metatable;
    else if (o == "encode_default_values") opt.encodeDefaults = true;
    else if (o == "no_encode_default_values") opt.encodeDefaults = false;
    else if (o == "decode_default_array") opt.decodeDefaultArray = true;
    else if (o == "no_decode_default_array") opt.decodeDefaultArray = false;
    else if (o == "decode_default_message") opt.decodeDefaultMessage = true;
    else if (o == "no_decode_default_message") opt.decodeDefaultMessage = false;
    else if (o == "encode_order") opt.encodeOrder = true;
    else if (o == "no_encode_order") opt.encodeOrder = false;
    else if (o == "enable_hooks") opt.hooks = true;
    else if (o == "disable_hooks") opt.hooks = false;
    else if (o == "enable_enchooks") opt.encodeHooks = true;
    else if (o == "disable_enchooks") opt.encodeHooks = false;
    else return luaL_error(L, "invalid option '%s'", lua_tostring(L, 1));
    // The enum and int64 options change how values look in Lua, so the Lua-side tables are reset
    // as they are after a load. The other options leave them alone.
    if (valuesChange) ResetEnv(L, stIdx, false);
    return 0;
}

// Without arguments returns the current state; otherwise argument 1, even if nil, goes to
// SwapState.
int StateFn(lua_State* L) {
    if (lua_gettop(L) == 0) {
        PushState(L);
        return 1;
    }
    lua_settop(L, 1);
    return SwapState(L, 1);
}

// Tries a format character first, then a built-in type name, then a schema type. A character gives
// its type name and the other way round, each with the wire type: "i" gives int32's name and
// "int32" gives "i". If nothing matches, the single result is "!".
int TypeFmt(lua_State* L) {
    size_t n;
    const char* s = luaL_checklstring(L, 1, &n);
    std::string_view name(s, n);
    if (n == 1) {
        for (const auto& fc : kFormatChars) {
            if (fc.c == s[0]) {
                lua_pushstring(L, FTypeName(fc.type));
                lua_pushinteger(L, WireTypeOf(fc.type));
                return 2;
            }
        }
    }
    FType t = FTypeFromName(name);
    for (const auto& fc : kFormatChars) {
        if (fc.type == t) {
            lua_pushlstring(L, &fc.c, 1);
            lua_pushinteger(L, WireTypeOf(t));
            return 2;
        }
    }
    State& st = PushState(L);
    if (const Type* type = st.schema->FindDefined(name)) {
        bool isEnum = type->kind == Type::Kind::Enum;
        lua_pushstring(L, isEnum ? "enum" : "message");
        lua_pushinteger(L, isEnum ? pbwire::kVarint : pbwire::kBytes);
        return 2;
    }
    lua_pushliteral(L, "!");
    return 1;
}

int ToHex(lua_State* L) { return PushHex(L, ArgRange(L, CheckBytes(L, 1), 2)); }

int FromHex(lua_State* L) {
    std::string out;
    AppendFromHex(ArgRange(L, CheckBytes(L, 1), 2), out);
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

int Result(lua_State* L) {
    std::string_view s = ArgRange(L, CheckBytes(L, 1), 2);
    lua_pushlstring(L, s.data(), s.size());
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"load", Load},         {"loadfile", LoadFile}, {"encode", Encode},       {"decode", Decode},
    {"pack", Pack},         {"unpack", Unpack},     {"clear", Clear},         {"type", TypeInfo},
    {"types", Types},       {"field", FieldInfo},   {"fields", Fields},       {"enum", Enum},
    {"defaults", Defaults}, {"hook", Hook},         {"encode_hook", EncodeHook}, {"option", Option},
    {"state", StateFn},     {"typefmt", TypeFmt},   {"tohex", ToHex},         {"fromhex", FromHex},
    {"result", Result},     {nullptr, nullptr},
};

}  // namespace

int LoadBytes(lua_State* L, std::string_view data) {
    State& st = PushState(L);
    int stIdx = lua_gettop(L);
    CheckNotBusy(L, *st.schema);
    size_t offset = 0;
    if (!st.schema->Load(data, offset)) {
        lua_pushboolean(L, 0);
        // Positions are 1-based, as Lua counts: a failure at offset 0 reports 1, and success on 10
        // bytes reports 11, one past the end.
        lua_pushinteger(L, static_cast<lua_Integer>(offset + 1));
        return 2;
    }
    ResetEnv(L, stIdx, false);
    // Only a state working on its own schema publishes it as the global one; a state pointed at
    // another schema leaves the global one as it is.
    if (st.schema == st.local) GlobalSchema() = st.local;
    lua_pushboolean(L, 1);
    lua_pushinteger(L, static_cast<lua_Integer>(data.size() + 1));
    return 2;
}

const Type& CheckMessageType(lua_State* L, int arg, const State& st) {
    size_t n;
    const char* name = luaL_checklstring(L, arg, &n);
    const Type* t = st.schema->FindDefined(std::string_view(name, n));
    if (!t || t->kind != Type::Kind::Message) {
        // The message is built on the Lua stack so that its text stays alive while luaL_argerror
        // formats the error. Enums are refused with the same text as unknown names.
        lua_pushfstring(L, "type '%s' does not exists", name);
        luaL_argerror(L, arg, lua_tostring(L, -1));
    }
    return *t;
}

// Shared by Decode and Unpack. `data` is only borrowed, so the caller must keep its bytes alive
// and unchanged until the return. The decoded value is left on top of the stack, where Unpack
// picks it up.
int DecodeBytes(lua_State* L, int typeArg, std::string_view data, int into) {
    State& st = PushState(L);
    int stIdx = lua_gettop(L);
    const Type& t = CheckMessageType(L, typeArg, st);
    PushEnv(L, stIdx);
    Codec c(L, st, -1, 2);
    c.Decode(t, data, into);
    return 1;
}

}  // namespace mv::pb

extern "C" int luaopen_pb(lua_State* L) {
    using namespace mv::pb;
    lua_createtable(L, 0, static_cast<int>(std::size(kFunctions)));
    // A null name makes luaL_register fill the table on top of the stack without creating a
    // global.
    luaL_register(L, nullptr, kFunctions);
    // Sub-modules come through require, from package.preload.
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "preload");
        if (lua_istable(L, -1)) {
            const luaL_Reg subs[] = {{"pb.buffer", luaopen_pb_buffer}, {"pb.slice", luaopen_pb_slice},
                                     {"pb.conv", luaopen_pb_conv},     {"pb.io", luaopen_pb_io},
                                     {"pb.unsafe", luaopen_pb_unsafe}};
            for (const auto& s : subs) {
                lua_getfield(L, -1, s.name);
                bool present = !lua_isnil(L, -1);
                lua_pop(L, 1);
                // An entry already in package.preload wins, so a loader installed earlier is not
                // replaced.
                if (present) continue;
                lua_pushcfunction(L, s.func);
                lua_setfield(L, -2, s.name);
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return 1;
}
