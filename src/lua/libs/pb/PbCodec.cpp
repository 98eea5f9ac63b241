/*
 * Turns Lua tables into protobuf wire bytes and back, guided by the schema's types. Encoding walks
 * a table and recurses through EncodeValue; a scalar is first converted by ToScalar and then
 * written by WriteScalar. Decoding loops over field keys in DecodeMessage, stores values through
 * DecodeField and ReadScalar, then fills defaults and runs the hook. Values under construction
 * live on the Lua stack, so each helper must leave it exactly as its caller expects. Options come
 * from the state, while hooks and metatables come from the environment table at env_. Bad input
 * raises a Lua error.
 */
#include "lua/libs/pb/PbCodec.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lua/libs/pbwire/DescriptorSet.h"

namespace mv::pb {

using pbwire::Reader;
using pbwire::Writer;

namespace {

// The formatted message stays on the Lua stack, so it is still valid when luaL_argerror uses it.
[[noreturn]] void ArgError(lua_State* L, int arg, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const char* msg = lua_pushvfstring(L, fmt, ap);
    va_end(ap);
    luaL_argerror(L, arg, msg);
    std::abort();  // luaL_argerror does not return
}


// Numbers are compared by bit pattern, so -0.0 does not count as zero and is written.
bool IsZero(FType k, uint64_t u, std::string_view s) {
    return k == FType::String || k == FType::Bytes ? s.empty() : u == 0;
}

// Makes a negative index absolute, so that it still names the same slot after more pushes.
int Abs(lua_State* L, int idx) { return idx < 0 ? lua_gettop(L) + idx + 1 : idx; }

void PushName(lua_State* L, const std::string& s) { lua_pushlstring(L, s.data(), s.size()); }

// A map key of a table, copied out so the keys can be sorted for encode_order.
struct MapKey {
    int type;
    double num = 0;
    bool b = false;
    std::string str;
    // Compares the type first, so mixed keys have a fixed order: booleans, then numbers, then
    // strings, by Lua's type codes. A Lua table cannot hold a NaN key, so comparing numbers with <
    // is a valid sort order.
    bool operator<(const MapKey& o) const {
        if (type != o.type) return type < o.type;
        if (type == LUA_TNUMBER) return num < o.num;
        if (type == LUA_TBOOLEAN) return b < o.b;
        return str < o.str;
    }
};

}  // namespace

Codec::Codec(lua_State* L, State& st, int envIdx, int argIdx)
    : L_(L), st_(st), opt_(st.opt), schema_(st.schema), env_(Abs(L, envIdx)), arg_(argIdx) {
    // Counts the codecs at work on this schema; the destructor takes the count back.
    ++schema_->busy;
}

Codec::~Codec() { --schema_->busy; }

// Calls the hook of type t from env slot `slot` on the value at idx. True with the
// hook's non-nil result pushed; false with nothing pushed.
bool Codec::CallHook(int slot, const Type* t, int idx) {
    // No type means no hook, so callers may pass a null reference.
    if (!t) return false;
    idx = Abs(L_, idx);
    lua_rawgeti(L_, env_, slot);
    // Type indexes start at 0 and the hook table at 1.
    lua_rawgeti(L_, -1, static_cast<int>(t->index) + 1);
    lua_remove(L_, -2);
    if (!lua_isfunction(L_, -1)) {
        lua_pop(L_, 1);
        return false;
    }
    lua_pushvalue(L_, idx);
    // An unprotected call: an error inside the hook passes straight to the script.
    lua_call(L_, 1, 1);
    // A hook that returns nothing or nil keeps the original value.
    if (lua_isnil(L_, -1)) {
        lua_pop(L_, 1);
        return false;
    }
    return true;
}

// ---- encode ----

void Codec::Encode(const Type& t, int idx, Writer& w) { EncodeMessage(t, Abs(L_, idx), w, 0); }

// Writes one value as field f, with its tag but without a message around it.
void Codec::EncodeField(const Field& f, int idx, Writer& w) { EncodeValue(f, Abs(L_, idx), w, 0); }

void Codec::EncodeMessage(const Type& t, int idx, Writer& w, int depth) {
    // The outermost message is depth 0, and depth kMaxDepth itself is still accepted. The limit
    // also stops a table that contains itself.
    if (depth > pbwire::kMaxDepth)
        ArgError(L_, arg_, "message nesting too deep (more than %d levels) at type '%s'", pbwire::kMaxDepth,
                 t.name.c_str());
    luaL_checkstack(L_, 10, "message nesting too deep");
    // The hook's result stays on the stack and is encoded in place of the original until it is
    // popped at the end. The table check comes after it, so a hook may turn some other value into
    // a table.
    bool hooked = opt_.encodeHooks && CallHook(kEnvEncodeHooks, &t, idx);
    if (hooked) idx = lua_gettop(L_);
    if (!lua_istable(L_, idx))
        ArgError(L_, arg_, "table expected for type '%s', got %s", t.name.c_str(), luaL_typename(L_, idx));
    // Ordered encoding goes through the type's field list and looks each name up, so the output
    // does not depend on how the table was built. The other branch follows the table's own order
    // and skips keys the type does not know.
    if (opt_.encodeOrder) {
        for (const auto& f : t.fields) {
            PushName(L_, f->name);
            lua_rawget(L_, idx);
            if (!lua_isnil(L_, -1)) EncodeValue(*f, lua_gettop(L_), w, depth);
            lua_pop(L_, 1);
        }
    } else {
        lua_pushnil(L_);
        while (lua_next(L_, idx)) {
            // Tested before lua_tolstring, which would turn a number key into a string in place
            // and confuse lua_next.
            if (lua_type(L_, -2) == LUA_TSTRING) {
                size_t n;
                const char* k = lua_tolstring(L_, -2, &n);
                if (const Field* f = t.ByName(std::string_view(k, n))) EncodeValue(*f, lua_gettop(L_), w, depth);
            }
            lua_pop(L_, 1);
        }
    }
    if (hooked) lua_pop(L_, 1);
}

void Codec::EncodeValue(const Field& f, int idx, Writer& w, int depth) {
    FType k = f.Kind();
    if (k == FType::None) return;  // a type that was never defined
    if (k == FType::Group) ArgError(L_, arg_, "unknown type group");
    if (f.repeated) {
        if (f.IsMap())
            EncodeMap(f, idx, w, depth);
        else
            EncodeRepeated(f, k, idx, w, depth);
        return;
    }
    if (k == FType::Message) {
        EncodeSubMessage(f, idx, w, depth);
        return;
    }
    // Converted before the tag is written, so a zero that is left out leaves no stray tag behind.
    Scalar v = ToScalar(f, k, idx);
    // Plain proto3 fields leave zeros out, but a oneof member is written even when zero, because
    // its presence tells which member is set. An int32 with number 1 and value 0 gives no bytes
    // outside a oneof and 08 00 inside one.
    if (f.proto3 && f.oneof.empty() && !opt_.encodeDefaults && IsZero(k, v.u, v.s)) return;
    w.Tag(static_cast<uint32_t>(f.number), WireTypeOf(k));
    WriteScalar(k, v, w);
}

void Codec::EncodeSubMessage(const Field& f, int idx, Writer& w, int depth) {
    // With encode hooks on, the check is left to EncodeMessage, which runs the hook first.
    if (!opt_.encodeHooks && !lua_istable(L_, idx))
        ArgError(L_, arg_, "table expected at field '%s', got %s", f.name.c_str(), luaL_typename(L_, idx));
    w.Tag(static_cast<uint32_t>(f.number), pbwire::kBytes);
    // The size is known after the contents are written, so the length is filled in by EndLength.
    size_t mark = w.BeginLength();
    EncodeMessage(*f.ref, idx, w, depth + 1);
    w.EndLength(mark);
}

// Elements are read from 1 up to the first nil, so anything after a hole is not written. Zero
// elements are written, as dropping them would shift the ones behind.
void Codec::EncodeRepeated(const Field& f, FType k, int idx, Writer& w, int depth) {
    if (!lua_istable(L_, idx))
        ArgError(L_, arg_, "table expected at field '%s', got %s", f.name.c_str(), luaL_typename(L_, idx));
    if (f.Packed()) {
        // Looks at the first element to tell whether the list is empty. An empty proto3 list is
        // left out unless defaults are encoded; otherwise the tag with a zero length is written.
        lua_rawgeti(L_, idx, 1);
        bool empty = lua_isnil(L_, -1);
        lua_pop(L_, 1);
        if (empty && f.proto3 && !opt_.encodeDefaults) return;
        w.Tag(static_cast<uint32_t>(f.number), pbwire::kBytes);
        size_t mark = w.BeginLength();
        for (int i = 1;; ++i) {
            lua_rawgeti(L_, idx, i);
            if (lua_isnil(L_, -1)) {
                lua_pop(L_, 1);
                break;
            }
            WriteScalar(k, ToScalar(f, k, -1), w);
            lua_pop(L_, 1);
        }
        w.EndLength(mark);
        return;
    }
    for (int i = 1;; ++i) {
        lua_rawgeti(L_, idx, i);
        if (lua_isnil(L_, -1)) {
            lua_pop(L_, 1);
            break;
        }
        if (k == FType::Message) {
            EncodeSubMessage(f, lua_gettop(L_), w, depth);
        } else {
            // For strings v.s is a view into the value on the stack, so the element is popped
            // after it has been written.
            Scalar v = ToScalar(f, k, -1);
            w.Tag(static_cast<uint32_t>(f.number), WireTypeOf(k));
            WriteScalar(k, v, w);
        }
        lua_pop(L_, 1);
    }
}

// Each pair becomes its own length-delimited record with the key as field 1 and the value as field
// 2. For a string to int32 map with number 3, {a = 1} gives 1a 05 0a 01 61 10 01.
void Codec::EncodeMap(const Field& f, int idx, Writer& w, int depth) {
    if (!lua_istable(L_, idx))
        ArgError(L_, arg_, "table expected at field '%s', got %s", f.name.c_str(), luaL_typename(L_, idx));
    const Field* kf = f.ref->ByNumber(1);
    const Field* vf = f.ref->ByNumber(2);
    auto entry = [&](int kidx, int vidx) {
        w.Tag(static_cast<uint32_t>(f.number), pbwire::kBytes);
        size_t mark = w.BeginLength();
        if (kf) EncodeEntryPart(*kf, kidx, w, depth);
        if (vf) EncodeEntryPart(*vf, vidx, w, depth);
        w.EndLength(mark);
    };
    if (!opt_.encodeOrder) {
        lua_pushnil(L_);
        while (lua_next(L_, idx)) {
            lua_pushvalue(L_, -2);  // converting the key must not touch the one next() reads
            // The key copy is on top with the value below it. Popping both leaves the original key
            // for lua_next.
            int top = lua_gettop(L_);
            entry(top, top - 1);
            lua_pop(L_, 2);
        }
        return;
    }
    // Sorted keys: equal tables give equal bytes, whatever their insertion history.
    std::vector<MapKey> keys;
    lua_pushnil(L_);
    while (lua_next(L_, idx)) {
        // Collects the keys first, because the order of lua_next depends on the table's history.
        MapKey k{lua_type(L_, -2), 0, false, {}};
        if (k.type == LUA_TNUMBER)
            k.num = lua_tonumber(L_, -2);
        else if (k.type == LUA_TBOOLEAN)
            k.b = lua_toboolean(L_, -2);
        else if (k.type == LUA_TSTRING) {
            size_t n;
            const char* s = lua_tolstring(L_, -2, &n);
            k.str.assign(s, n);
        } else {
            lua_pop(L_, 2);
            ArgError(L_, arg_, "number/string/boolean key expected at field '%s', got %s", f.name.c_str(),
                     lua_typename(L_, k.type));
        }
        keys.push_back(std::move(k));
        lua_pop(L_, 1);
    }
    std::sort(keys.begin(), keys.end());
    for (const auto& k : keys) {
        if (k.type == LUA_TNUMBER)
            lua_pushnumber(L_, k.num);
        else if (k.type == LUA_TBOOLEAN)
            lua_pushboolean(L_, k.b);
        else
            PushName(L_, k.str);
        // The key is pushed twice because lua_rawget replaces its key with the value, and the
        // entry needs both.
        lua_pushvalue(L_, -1);
        lua_rawget(L_, idx);
        int top = lua_gettop(L_);
        entry(top - 1, top);
        lua_pop(L_, 2);
    }
}

// Map keys and values leave zeros out (unless encode_default_values); message
// values are always written.
void Codec::EncodeEntryPart(const Field& f, int idx, Writer& w, int depth) {
    FType k = f.Kind();
    if (k == FType::None) return;
    if (k == FType::Group) ArgError(L_, arg_, "unknown type group");
    if (k == FType::Message) {
        EncodeSubMessage(f, idx, w, depth);
        return;
    }
    Scalar v = ToScalar(f, k, idx);
    // A pair of zeros thus becomes an entry of length 0; DecodeMapEntry puts the zeros back when
    // it finds a part absent.
    if (!opt_.encodeDefaults && IsZero(k, v.u, v.s)) return;
    w.Tag(static_cast<uint32_t>(f.number), WireTypeOf(k));
    WriteScalar(k, v, w);
}

// Reduces a Lua value to what WriteScalar needs: bytes in s for strings, a 64-bit pattern in u for
// everything else. It writes nothing, so the caller can still decide to leave the field out.
Codec::Scalar Codec::ToScalar(const Field& f, FType k, int idx) {
    idx = Abs(L_, idx);
    Scalar v;
    switch (k) {
        // Follows Lua's truth rules: the number 0 counts as true.
        case FType::Bool: v.u = lua_toboolean(L_, idx) ? 1 : 0; break;
        case FType::Float:
        case FType::Double: {
            int t = lua_type(L_, idx);
            // Strings that Lua can read as numbers, such as "1.5", are accepted as well.
            if (t != LUA_TNUMBER && !(t == LUA_TSTRING && lua_isnumber(L_, idx)))
                ArgError(L_, arg_, "number expected for field '%s', got %s", f.name.c_str(), luaL_typename(L_, idx));
            double d = lua_tonumber(L_, idx);
            // Narrowed to float first; its 32 bits then sit in the low half of u.
            if (k == FType::Float) {
                auto x = static_cast<float>(d);
                uint32_t bits;
                std::memcpy(&bits, &x, 4);
                v.u = bits;
            } else {
                std::memcpy(&v.u, &d, 8);
            }
            break;
        }
        case FType::String:
        case FType::Bytes:
            if (!ToBytes(L_, idx, v.s))
                ArgError(L_, arg_, "string expected for field '%s', got %s", f.name.c_str(), luaL_typename(L_, idx));
            break;
        case FType::Enum: {
            // The hook's result, if there is one, is on top of the stack and is used instead of
            // the given value.
            bool hooked = opt_.encodeHooks && CallHook(kEnvEncodeHooks, f.ref, idx);
            int vi = hooked ? lua_gettop(L_) : idx;
            int t = lua_type(L_, vi);
            uint64_t u = 0;
            if (t == LUA_TSTRING) {
                size_t n;
                const char* s = lua_tolstring(L_, vi, &n);
                // A string is looked up as a value name first and then tried as an integer; if
                // both fail, an error names it.
                if (const EnumValue* ev = f.ref->ValueByName(std::string_view(s, n)))
                    u = static_cast<uint64_t>(static_cast<int64_t>(ev->number));
                else if (!ToInteger(L_, vi, u))
                    ArgError(L_, arg_, "can not encode unknown enum '%s' at field '%s'", s, f.name.c_str());
            } else if (t == LUA_TNUMBER) {
                // Numbers are not checked against the enum, so values it does not define can be
                // encoded too.
                u = pbwire::DoubleToInteger(lua_tonumber(L_, vi));
            } else {
                ArgError(L_, arg_, "number/string expected at enum field '%s', got %s", f.name.c_str(),
                         luaL_typename(L_, vi));
            }
            if (hooked) lua_pop(L_, 1);
            v.u = pbwire::NarrowToType(static_cast<int32_t>(k), u);
            break;
        }
        default: {
            uint64_t u;
            if (!ToInteger(L_, idx, u))
                ArgError(L_, arg_, "number/'#number' expected for field '%s', got %s", f.name.c_str(),
                         luaL_typename(L_, idx));
            v.u = pbwire::NarrowToType(static_cast<int32_t>(k), u);
        }
    }
    return v;
}

// Writes the payload without a tag, which lets packed lists put many values under one tag.
void Codec::WriteScalar(FType k, const Scalar& v, Writer& w) {
    switch (k) {
        case FType::SInt32: w.Varint(pbwire::ZigZag32(static_cast<int32_t>(v.u))); break;
        case FType::SInt64: w.Varint(pbwire::ZigZag64(static_cast<int64_t>(v.u))); break;
        case FType::Fixed32:
        case FType::SFixed32:
        case FType::Float: w.Fixed32(static_cast<uint32_t>(v.u)); break;
        case FType::Fixed64:
        case FType::SFixed64:
        case FType::Double: w.Fixed64(v.u); break;
        case FType::String:
        case FType::Bytes: w.Bytes(v.s); break;
        // Written as it stands, so ToScalar must already have brought u to the form the kind
        // needs.
        default: w.Varint(v.u);
    }
}

// ---- decode ----

void Codec::Decode(const Type& t, std::string_view data, int into) {
    // Leaves the decoded message on the stack. An into of 0 asks for a new table.
    DecodeMessage(t, Reader(data), 0, into ? Abs(L_, into) : 0);
}

// Pushes exactly one value: the table, or what the decode hook returned for it. The reader is
// passed by value, so the caller's own position does not move.
void Codec::DecodeMessage(const Type& t, Reader r, int depth, int into) {
    if (depth > pbwire::kMaxDepth)
        luaL_error(L_, "message nesting too deep (more than %d levels) at offset %d", pbwire::kMaxDepth,
                   static_cast<int>(r.Offset() + 1));
    luaL_checkstack(L_, 12, "message nesting too deep");
    int tidx;
    // Pushing the given table again gives both branches the same stack layout, with the result in
    // a slot of its own.
    if (into) {
        lua_pushvalue(L_, into);
    } else {
        // Space is reserved for at most 64 fields, so a type with hundreds of them does not cost a
        // big table for each small message.
        lua_createtable(L_, 0, static_cast<int>(std::min<size_t>(t.fields.size(), 64)));
    }
    tidx = lua_gettop(L_);

    // One bit per field records what the input contained, for FillDefaults. Up to 256 fields fit
    // in the local array; 300 fields take (300 + 63) / 64 = 5 words in the vector.
    uint64_t seenSmall[4] = {0, 0, 0, 0};
    std::vector<uint64_t> seenBig;
    uint64_t* seen = seenSmall;
    if (t.fields.size() > 256) {
        seenBig.assign((t.fields.size() + 63) / 64, 0);
        seen = seenBig.data();
    }

    for (;;) {
        uint32_t num = 0, wt = 0;
        // Offset of the key, kept for error messages.
        size_t at = r.Offset();
        pbwire::TagResult tr = r.Tag(num, wt);
        // Input ending inside a key ends the message quietly, as scripts have seen it do.
        if (tr == pbwire::TagResult::End || tr == pbwire::TagResult::Truncated) break;
        if (tr == pbwire::TagResult::Invalid) luaL_error(L_, "invalid field key at offset %d", static_cast<int>(at + 1));
        if (wt == pbwire::kGroupEnd) luaL_error(L_, "unexpected group end at offset %d", static_cast<int>(at + 1));
        const Field* f = t.ByNumber(num);
        FType k = f ? f->Kind() : FType::None;
        // Fields the type does not know, and those of group or undefined type, are skipped by wire
        // type and leave no trace in the table.
        if (k == FType::None || k == FType::Group) {
            size_t vat = r.Offset();
            if (!r.Skip(wt, num)) ValueError(r, wt, vat);
            continue;
        }
        DecodeField(*f, k, wt, r, tidx, depth);
        // Field index 70 sets bit 6 of word 1. This needs each index to be below the number of
        // fields.
        seen[f->index >> 6] |= uint64_t{1} << (f->index & 63);
    }

    FillDefaults(t, tidx, seen, into != 0, depth);
    // In this mode the scalar defaults are reached through the metatable instead of being copied
    // into the table.
    if (opt_.defaults == DefaultMode::Metatable) {
        PushDefaults(L_, env_, st_, t);
        lua_setmetatable(L_, tidx);
    }
    // Runs last, so the hook sees the defaults filled in. Removing the table leaves the hook's
    // result in its place.
    if (opt_.hooks && CallHook(kEnvHooks, &t, tidx)) lua_remove(L_, tidx);
}

// Leaves the field's table on the stack, creating and storing it if the field has no table yet.
// Records of the same field therefore add to one table.
void Codec::PushFieldTable(const Field& f, int tidx, int metaSlot) {
    PushName(L_, f.name);
    // Raw access sees what the message itself holds, not a default offered by its metatable.
    lua_rawget(L_, tidx);
    if (lua_istable(L_, -1)) return;
    lua_pop(L_, 1);
    lua_newtable(L_);
    // New arrays and maps get the metatable kept in this environment slot, if there is one.
    lua_rawgeti(L_, env_, metaSlot);
    if (lua_istable(L_, -1))
        lua_setmetatable(L_, -2);
    else
        lua_pop(L_, 1);
    PushName(L_, f.name);
    lua_pushvalue(L_, -2);
    lua_rawset(L_, tidx);
}

void Codec::DecodeField(const Field& f, FType k, uint32_t wt, Reader& r, int tidx, int depth) {
    // Offset of the value, just after the key, for the messages below.
    size_t at = r.Offset();
    if (f.IsMap()) {
        if (wt != pbwire::kBytes) Mismatch(f, k, wt, at);
        std::string_view v;
        if (!r.Bytes(v)) ValueError(r, wt, at);
        // Each record carries one pair, so the map grows over several calls.
        PushFieldTable(f, tidx, kEnvMapMeta);
        DecodeMapEntry(f, r.Sub(v), lua_gettop(L_), depth);
        lua_pop(L_, 1);
        return;
    }
    if (f.repeated) {
        // Packed and unpacked records are both accepted, whatever the declaration.
        bool packed = wt == pbwire::kBytes && IsPackable(k);
        if (!packed && wt != WireTypeOf(k)) Mismatch(f, k, wt, at);
        PushFieldTable(f, tidx, kEnvArrayMeta);
        int arr = lua_gettop(L_);
        // New elements go after those already there. With two present, a packed record of three
        // fills positions 3 to 5.
        auto n = static_cast<int>(lua_objlen(L_, arr));
        if (packed) {
            std::string_view v;
            if (!r.Bytes(v)) ValueError(r, wt, at);
            // The sub-reader covers the packed block alone, so an element cannot run on into the
            // next field.
            Reader pr = r.Sub(v);
            while (!pr.AtEnd()) {
                ReadScalar(f, k, pr, depth);
                lua_rawseti(L_, arr, ++n);
            }
        } else {
            ReadScalar(f, k, r, depth);
            lua_rawseti(L_, arr, n + 1);
        }
        lua_pop(L_, 1);
        return;
    }
    if (wt != WireTypeOf(k)) Mismatch(f, k, wt, at);
    // The name goes on first because lua_rawset at the end wants the key below the value; both
    // branches leave it that way.
    PushName(L_, f.name);
    if (k == FType::Message) {
        // A message field seen again merges into the table of the first, as the wire rules say.
        lua_pushvalue(L_, -1);
        lua_rawget(L_, tidx);
        std::string_view v;
        if (!r.Bytes(v)) ValueError(r, wt, at);
        if (lua_istable(L_, -1)) {
            // The decoded result lies above the looked-up table, which is then removed so that
            // name and value are next to each other again.
            DecodeMessage(*f.ref, r.Sub(v), depth + 1, lua_gettop(L_));
            lua_remove(L_, -2);
        } else {
            lua_pop(L_, 1);
            DecodeMessage(*f.ref, r.Sub(v), depth + 1, 0);
        }
    } else {
        ReadScalar(f, k, r, depth);
    }
    lua_rawset(L_, tidx);
    // Also stores the name of the member under the oneof's name, and the last one read wins:
    // reading member "a" of oneof "kind" sets t.kind to "a".
    if (!f.oneof.empty()) {
        PushName(L_, f.oneof);
        PushName(L_, f.name);
        lua_rawset(L_, tidx);
    }
}

// Pushes exactly one value or raises an error, which callers rely on when they store the top of
// the stack.
void Codec::ReadScalar(const Field& f, FType k, Reader& r, int depth) {
    size_t at = r.Offset();
    switch (k) {
        case FType::Double:
        case FType::Fixed64:
        case FType::SFixed64: {
            uint64_t x;
            if (!r.Fixed64(x)) ValueError(r, pbwire::kFixed64, at);
            if (k == FType::Double) {
                double d;
                std::memcpy(&d, &x, 8);
                lua_pushnumber(L_, d);
            } else {
                // The third argument marks the value as unsigned.
                PushInteger(L_, x, k == FType::Fixed64, opt_.int64);
            }
            return;
        }
        case FType::Float:
        case FType::Fixed32:
        case FType::SFixed32: {
            uint32_t x;
            if (!r.Fixed32(x)) ValueError(r, pbwire::kFixed32, at);
            if (k == FType::Float) {
                float d;
                std::memcpy(&d, &x, 4);
                lua_pushnumber(L_, d);
            } else {
                lua_pushnumber(L_, k == FType::Fixed32 ? static_cast<lua_Number>(x)
                                                       : static_cast<lua_Number>(static_cast<int32_t>(x)));
            }
            return;
        }
        case FType::String:
        case FType::Bytes:
        // Reached for elements of repeated fields and for map values; each one gets a new table.
        case FType::Message: {
            std::string_view v;
            if (!r.Bytes(v)) ValueError(r, pbwire::kBytes, at);
            if (k == FType::Message)
                DecodeMessage(*f.ref, r.Sub(v), depth + 1, 0);
            else
                lua_pushlstring(L_, v.data(), v.size());
            return;
        }
        default: break;
    }
    uint64_t v;
    if (!r.Varint(v)) ValueError(r, pbwire::kVarint, at);
    switch (k) {
        // Keeps the low 32 bits, so a negative int32 sent as ten bytes comes back as the same
        // negative number.
        case FType::Int32: lua_pushnumber(L_, static_cast<int32_t>(v)); break;
        case FType::UInt32: lua_pushnumber(L_, static_cast<uint32_t>(v)); break;
        case FType::SInt32: lua_pushnumber(L_, pbwire::UnZigZag32(static_cast<uint32_t>(v))); break;
        case FType::Int64: PushInteger(L_, v, false, opt_.int64); break;
        case FType::UInt64: PushInteger(L_, v, true, opt_.int64); break;
        case FType::SInt64: PushInteger(L_, static_cast<uint64_t>(pbwire::UnZigZag64(v)), false, opt_.int64); break;
        case FType::Bool: lua_pushboolean(L_, v != 0); break;
        case FType::Enum: PushEnum(f.ref, static_cast<int32_t>(v)); break;
        default: lua_pushnil(L_);
    }
}

// Gives the value's name if the enum defines one, otherwise the number, so unknown values are not
// lost. With enumAsValue the number is always used.
void Codec::PushEnum(const Type* e, int32_t n) {
    const EnumValue* v = opt_.enumAsValue || !e ? nullptr : e->ValueByNumber(n);
    if (v)
        PushName(L_, v->name);
    else
        lua_pushnumber(L_, n);
    // The hook gets the name or number just pushed, and its result takes that slot.
    if (opt_.hooks && CallHook(kEnvHooks, e, -1)) lua_remove(L_, -2);
}

// Reads one pair into two reserved stack slots and stores it in the map. Key and value may come in
// either order, and the last one counts if either is repeated.
void Codec::DecodeMapEntry(const Field& f, Reader r, int mapIdx, int depth) {
    const Field* kf = f.ref->ByNumber(1);
    const Field* vf = f.ref->ByNumber(2);
    lua_pushnil(L_);
    lua_pushnil(L_);
    // Index of the key slot; the value slot is the one after it.
    int base = lua_gettop(L_) - 1;  // key, value
    bool haveKey = false, haveValue = false;
    for (;;) {
        uint32_t num = 0, wt = 0;
        size_t at = r.Offset();
        pbwire::TagResult tr = r.Tag(num, wt);
        if (tr == pbwire::TagResult::End || tr == pbwire::TagResult::Truncated) break;
        if (tr == pbwire::TagResult::Invalid || wt == pbwire::kGroupEnd)
            luaL_error(L_, "invalid field key at offset %d", static_cast<int>(at + 1));
        const Field* part = num == 1 ? kf : (num == 2 ? vf : nullptr);
        FType k = part ? part->Kind() : FType::None;
        if (k == FType::None || k == FType::Group) {
            size_t vat = r.Offset();
            if (!r.Skip(wt, num)) ValueError(r, wt, vat);
            continue;
        }
        if (wt != WireTypeOf(k)) Mismatch(*part, k, wt, r.Offset());
        ReadScalar(*part, k, r, depth);
        lua_replace(L_, num == 1 ? base : base + 1);
        (num == 1 ? haveKey : haveValue) = true;
    }
    // Encoders may leave zero keys and values out, so an absent part means the zero of its type.
    if (!haveKey && kf) {
        PushZero(*kf, depth);
        lua_replace(L_, base);
    }
    if (!haveValue && vf) {
        PushZero(*vf, depth);
        lua_replace(L_, base + 1);
    }
    // Lua raises an error when a nil or NaN key is stored, so such an entry is dropped. NaN is the
    // one number that differs from itself.
    bool badKey = lua_isnil(L_, base) ||
                  (lua_type(L_, base) == LUA_TNUMBER && lua_tonumber(L_, base) != lua_tonumber(L_, base));
    if (badKey) {
        lua_pop(L_, 2);
        return;
    }
    // Overwrites an earlier entry with the same key.
    lua_rawset(L_, mapIdx);
}

void Codec::PushZero(const Field& f, int depth) {
    switch (FType k = f.Kind()) {
        case FType::None:
        case FType::Group: lua_pushnil(L_); break;
        case FType::Bool: lua_pushboolean(L_, 0); break;
        case FType::String:
        case FType::Bytes: lua_pushliteral(L_, ""); break;
        // Goes through PushEnum, so zero gets its name and its hook like any other value.
        case FType::Enum: PushEnum(f.ref, 0); break;
        // Decoding empty input builds the empty message, with its own defaults and hook applied.
        case FType::Message: DecodeMessage(*f.ref, Reader(), depth + 1, 0); break;
        default:
            (void)k;
            lua_pushnumber(L_, 0);
    }
}

// Adds defaults for fields that the input did not contain. Scalars, arrays and messages each have
// their own switch, worked out below from the mode, the syntax and two options.
void Codec::FillDefaults(const Type& t, int tidx, const uint64_t* seen, bool intoGiven, int depth) {
    DefaultMode m = opt_.defaults;
    // In Auto mode scalar defaults are copied for proto3 types but not for others.
    bool values = m == DefaultMode::Use || (m == DefaultMode::Auto && t.proto3);
    // Proto3 types get empty arrays and maps in every mode but None; decodeDefaultArray adds them
    // for all types.
    bool arrays = (m != DefaultMode::None && t.proto3) || opt_.decodeDefaultArray;
    bool messages = opt_.decodeDefaultMessage;
    if (!values && !arrays && !messages) return;
    int defIdx = 0;
    if (values) {
        PushDefaults(L_, env_, st_, t);
        defIdx = lua_gettop(L_);
    }
    for (const auto& fp : t.fields) {
        const Field& f = *fp;
        // The same bit that DecodeMessage set for this field.
        if (seen[f.index >> 6] & (uint64_t{1} << (f.index & 63))) continue;
        FType k = f.Kind();
        if (k == FType::None || k == FType::Group) continue;
        if (!f.repeated && k != FType::Message && !values) continue;
        if (f.repeated && !arrays) continue;
        // defaulting_ lists the message types now being filled in. Without this test, a type that
        // contains itself would be nested until the depth limit raised an error.
        if (!f.repeated && k == FType::Message &&
            (!messages || std::find(defaulting_.begin(), defaulting_.end(), f.ref) != defaulting_.end()))
            continue;
        // When decoding into a given table, values it already had are kept.
        if (intoGiven) {
            PushName(L_, f.name);
            lua_rawget(L_, tidx);
            bool present = !lua_isnil(L_, -1);
            lua_pop(L_, 1);
            if (present) continue;
        }
        if (f.repeated) {
            PushFieldTable(f, tidx, f.IsMap() ? kEnvMapMeta : kEnvArrayMeta);
            // PushFieldTable has already stored the table, so its copy on the stack is dropped.
            lua_pop(L_, 1);
        } else if (k == FType::Message) {
            PushName(L_, f.name);
            defaulting_.push_back(f.ref);
            DecodeMessage(*f.ref, Reader(), depth + 1, 0);
            defaulting_.pop_back();
            lua_rawset(L_, tidx);
        } else {
            PushName(L_, f.name);
            lua_pushvalue(L_, -1);
            lua_rawget(L_, defIdx);
            // No default for this field: drop the nil and the name.
            if (lua_isnil(L_, -1))
                lua_pop(L_, 2);
            else
                lua_rawset(L_, tidx);
        }
    }
    // Taken out so that the message table is on top again, as the hook step in DecodeMessage
    // expects.
    if (defIdx) lua_remove(L_, defIdx);
}

// Turns a failed read into an error for the wire type. Offsets count from 0 inside and from 1 in
// messages.
void Codec::ValueError(Reader& r, uint32_t wt, size_t at) {
    int off = static_cast<int>(at + 1);
    switch (wt) {
        case pbwire::kVarint: luaL_error(L_, "invalid varint value at offset %d", off); break;
        case pbwire::kFixed32: luaL_error(L_, "invalid fixed32 value at offset %d", off); break;
        case pbwire::kFixed64: luaL_error(L_, "invalid fixed64 value at offset %d", off); break;
        case pbwire::kBytes: {
            // Reads the length again on a copy, to tell a broken length from a body that is cut
            // short.
            Reader rr = r;
            uint64_t len;
            if (!rr.Varint(len)) luaL_error(L_, "invalid bytes length: invalid varint at offset %d", off);
            // Limited to INT32_MAX because %d takes an int.
            luaL_error(L_, "unfinished bytes (len %d at offset %d)", static_cast<int>(std::min<uint64_t>(len, INT32_MAX)),
                       static_cast<int>(rr.Offset() + 1));
            break;
        }
        case pbwire::kGroupStart: luaL_error(L_, "unfinished group at offset %d", off); break;
        default: luaL_error(L_, "invalid wire type %d at offset %d", static_cast<int>(wt), off);
    }
    std::abort();
}

// Reports the wire type expected for a single element, even if the field is declared packed,
// because both forms are accepted for repeated fields.
void Codec::Mismatch(const Field& f, FType k, uint32_t wt, size_t at) {
    const char* label = f.repeated ? (f.Packed() ? "packed repeated " : "repeated ") : "";
    luaL_error(L_, "type mismatch for %sfield '%s' at offset %d, %s expected for type %s, got %s", label,
               f.name.c_str(), static_cast<int>(at + 1), pbwire::WireTypeName(WireTypeOf(k)), FTypeName(k),
               pbwire::WireTypeName(wt));
    std::abort();
}

}  // namespace mv::pb
