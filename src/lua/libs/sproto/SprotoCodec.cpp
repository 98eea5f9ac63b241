/*
 * Converts Lua values to and from sproto's binary struct format, driven by a schema Type. Encode
 * runs an Encoder that appends to a caller's string: a struct writes its entry table first, then
 * length-prefixed chunks for values too big to sit in an entry, recursing for nested structs and
 * arrays. Decode runs a Decoder that walks the same layout and fills a Lua table already on the
 * stack. Both work through absolute stack indices, since they push values while still using
 * earlier ones, and both report bad data or an oversized result by throwing CodecError.
 * PushDefault needs no data and builds a table describing a type's fields.
 */
#include "lua/libs/sproto/SprotoCodec.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "lua/libs/sproto/SprotoWire.h"

namespace mv::sproto {

namespace {

// 2^63, which a double holds exactly. INT64_MAX itself has no exact double, so the range check
// uses this as an exclusive upper bound.
constexpr double kTwo63 = 9223372036854775808.0;

bool FitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Measures the text with a first snprintf, then prints it for real. The extra byte is room for the
// terminating zero that snprintf writes, and pop_back drops it again.
std::string Format(const char* fmt, const std::string& a, const std::string& b, int n, const char* what) {
    std::string s;
    s.resize(std::snprintf(nullptr, 0, fmt, a.c_str(), b.c_str(), n, what) + 1);
    std::snprintf(s.data(), s.size(), fmt, a.c_str(), b.c_str(), n, what);
    s.pop_back();
    return s;
}

// Keeps positions in the output as offsets, not pointers, because any Grow may reallocate the
// string. One instance serves one message: a throw leaves reserved_ and the output half finished.
class Encoder {
public:
    Encoder(lua_State* L, std::string& out) : L_(L), out_(out) {}

    void Struct(const Type& t, int idx, int depth) {
        WriteStruct(t, depth, [&](const Field& f) { PushField(idx, f); });
    }

    // The final size counts everything in the output string, including bytes it held before the
    // call.
    void Message(const Type& t, int idx) {
        Struct(t, idx, 0);
        if (out_.size() > kMaxObjectSize) throw CodecError("object is too large (>16777216)");
    }

private:
    // Writes a struct; push(field) pushes that field's value (nil when absent).
    template <class Push>
    void WriteStruct(const Type& t, int depth, Push&& push) {
        // Also what stops a table that contains itself from recursing without end.
        if (depth >= kMaxDepth) throw CodecError("The table is too deep");
        luaL_checkstack(L_, 8, "The table is too deep");
        size_t start = out_.size();
        size_t entryAt = start + 2;
        // Grow comes before the addition to reserved_, so reserved_ never exceeds the output size
        // and the subtraction inside Grow cannot wrap.
        Grow(2 + 2 * t.maxEntries);
        reserved_ += 2 * t.maxEntries;
        size_t dataStart = out_.size();
        size_t entries = 0;
        int64_t last = -1;
        auto entry = [&](uint32_t v) {
            WriteU16(Bytes() + entryAt + 2 * entries, static_cast<uint16_t>(v));
            ++entries;
        };
        // Fields must come in ascending tag order, since gaps are computed from the previous tag
        // written.
        for (const Field& f : t.fields) {
            push(f);
            if (lua_isnil(L_, -1)) {
                lua_pop(L_, 1);
                continue;
            }
            // An odd entry skips absent tags. With tag 0 written and tag 2 next, the gap is 1 and
            // the entry is 2 * (1 - 1) + 1 = 1. A gap above kMaxSkip takes several entries.
            for (int64_t gap = f.tag - last - 1; gap > 0;) {
                int64_t skip = gap < kMaxSkip ? gap : kMaxSkip;
                entry(static_cast<uint32_t>(2 * (skip - 1) + 1));
                gap -= skip;
            }
            int64_t inlineValue = Value(t, f, lua_gettop(L_), depth);
            // Entry 0 means the value is in the next data chunk. Inline values are shifted by one
            // to keep 0 free and doubled to stay even, unlike skips: 0 becomes 2 and 5 becomes 12.
            entry(inlineValue < 0 ? 0 : static_cast<uint32_t>((inlineValue + 1) * 2));
            last = f.tag;
            lua_pop(L_, 1);
        }
        reserved_ -= 2 * t.maxEntries;
        // The count field is 16 bits wide, so more entries than this could not be recorded.
        if (entries > 0xffff) throw CodecError("object is too large (>16777216)");
        WriteU16(Bytes() + start, static_cast<uint16_t>(entries));
        // Close the gap left by the entries a sparse table did not need.
        size_t used = entryAt + 2 * entries;
        // With maxEntries 5 and 2 entries used in a struct at offset 0, data starts at 12 but
        // belongs at 6, so it moves down by 6 bytes. Chunks hold only relative lengths, so they
        // survive the move, and an enclosing chunk takes its length afterwards.
        if (used < dataStart) {
            std::memmove(Bytes() + used, Bytes() + dataStart, out_.size() - dataStart);
            out_.resize(out_.size() - (dataStart - used));
        }
    }

    // lua_gettable honours __index, so userdata and proxy tables can supply fields. idx must be
    // absolute because the name is pushed first.
    void PushField(int idx, const Field& f) {
        lua_pushlstring(L_, f.name.data(), f.name.size());
        lua_gettable(L_, idx);
    }

    // Encodes the value at idx; returns its inline value, or -1 when it went to a chunk.
    int64_t Value(const Type& t, const Field& f, int idx, int depth) {
        if (f.array) {
            size_t at = BeginChunk();
            Array(t, f, idx, depth);
            EndChunk(at);
            return -1;
        }
        switch (f.kind) {
            case Kind::Integer: {
                int64_t v = Integer(t, f, idx, 0);
                // Negative numbers never go inline: -1 takes a 4-byte chunk, as does a positive
                // value above kMaxInline that fits in 32 bits.
                if (v >= 0 && v <= kMaxInline) return v;
                size_t at = BeginChunk();
                if (FitsInt32(v)) {
                    WriteU32(Grow(4), static_cast<uint32_t>(v));
                } else {
                    WriteU64(Grow(8), static_cast<uint64_t>(v));
                }
                EndChunk(at);
                return -1;
            }
            case Kind::Boolean: return Boolean(t, f, idx, 0) ? 1 : 0;
            case Kind::String: {
                size_t at = BeginChunk();
                String(t, f, idx, 0);
                EndChunk(at);
                return -1;
            }
            case Kind::Double: {
                size_t at = BeginChunk();
                Double(t, f, idx, 0);
                EndChunk(at);
                return -1;
            }
            case Kind::Struct: {
                CheckContainer(t, f, idx, 0);
                size_t at = BeginChunk();
                Struct(*f.type, idx, depth + 1);
                EndChunk(at);
                return -1;
            }
        }
        return -1;
    }

    // Writes the body of an array chunk; the caller owns the length prefix. Keyed and map arrays
    // are walked as pairs, other arrays from index 1 up to the first nil, so {1, nil, 3} encodes
    // only the 1.
    void Array(const Type& t, const Field& f, int idx, int depth) {
        CheckContainer(t, f, idx, 1);
        if (f.kind == Kind::Struct && (f.key || f.map)) {
            Pairs(t, f, idx, [&](int k, int v) {
                size_t at = BeginChunk();
                if (f.map) {
                    // A map entry has no table of its own, so a struct is made up from the pair.
                    // The comparison is by address: f.key and f.mapValue must point into f.type's
                    // own field list.
                    WriteStruct(*f.type, depth + 1, [&](const Field& ef) {
                        if (&ef == f.key) {
                            // Pushing a copy matters: String may turn a number into text in its
                            // stack slot, and changing the original key would confuse lua_next.
                            lua_pushvalue(L_, k);
                        } else if (&ef == f.mapValue) {
                            lua_pushvalue(L_, v);
                        } else {
                            lua_pushnil(L_);
                        }
                    });
                } else {
                    CheckContainer(t, f, v, 1);
                    // The Lua key k is not written here. The element's own key field goes out as
                    // an ordinary field, and the decoder indexes by that.
                    Struct(*f.type, v, depth + 1);
                }
                EndChunk(at);
            });
            return;
        }
        size_t sizeAt = out_.size();
        bool wide = false;
        int count = 0;
        // Holds the element width, 4 or 8, which is known only once all elements have been seen.
        if (f.kind == Kind::Integer || f.kind == Kind::Double) Grow(1);
        for (int i = 1;; ++i) {
            lua_pushinteger(L_, i);
            lua_gettable(L_, idx);
            int e = lua_gettop(L_);
            if (lua_isnil(L_, e)) {
                lua_pop(L_, 1);
                break;
            }
            ++count;
            switch (f.kind) {
                case Kind::Integer: {
                    int64_t v = Integer(t, f, e, i);
                    // One element outside 32 bits makes the whole array 8 bytes wide.
                    wide = wide || !FitsInt32(v);
                    WriteU64(Grow(8), static_cast<uint64_t>(v));
                    break;
                }
                case Kind::Boolean: *Grow(1) = Boolean(t, f, e, i) ? 1 : 0; break;
                case Kind::Double: Double(t, f, e, i); break;
                case Kind::String: {
                    size_t at = BeginChunk();
                    String(t, f, e, i);
                    EndChunk(at);
                    break;
                }
                case Kind::Struct: {
                    CheckContainer(t, f, e, i);
                    size_t at = BeginChunk();
                    Struct(*f.type, e, depth + 1);
                    EndChunk(at);
                    break;
                }
            }
            lua_pop(L_, 1);
        }
        if (f.kind == Kind::Integer || f.kind == Kind::Double) {
            if (count == 0) {
                out_.resize(sizeAt);  // an empty array is an empty chunk
            } else if (f.kind == Kind::Double || wide) {
                Bytes()[sizeAt] = 8;
            } else {
                // Every element fits in 4 bytes: keep the low halves.
                uint8_t* p = Bytes() + sizeAt;
                p[0] = 4;
                // Going forward is safe for overlapping data because each target lies at or before
                // its source and ahead of the elements still to move. Three integers shrink from 1
                // + 24 to 1 + 12 bytes.
                for (int i = 0; i < count; ++i) std::memmove(p + 1 + 4 * i, p + 1 + 8 * i, 4);
                out_.resize(sizeAt + 1 + 4 * static_cast<size_t>(count));
            }
        }
    }

    // Calls fn(keyIndex, valueIndex) for each pair, through __pairs when there is one.
    template <class Fn>
    void Pairs(const Type& t, const Field& f, int idx, Fn&& fn) {
        if (luaL_getmetafield(L_, idx, "__pairs")) {
            lua_pushvalue(L_, idx);
            lua_call(L_, 1, 3);
            int base = lua_gettop(L_) - 2;  // iterator, state, control
            for (;;) {
                lua_pushvalue(L_, base);
                lua_pushvalue(L_, base + 1);
                lua_pushvalue(L_, base + 2);
                lua_call(L_, 2, 2);
                if (lua_isnil(L_, -2)) break;
                fn(base + 3, base + 4);
                // The key becomes the control value for the next iterator call, as in a generic
                // for loop.
                lua_pushvalue(L_, base + 3);
                lua_replace(L_, base + 2);
                lua_settop(L_, base + 2);
            }
            lua_settop(L_, base - 1);
            return;
        }
        // A userdata can pass CheckContainer yet have no __pairs; lua_next works only on real
        // tables, so it is refused here.
        if (!lua_istable(L_, idx)) throw CodecError(ContainerError(t, f, idx, 1));
        lua_pushnil(L_);
        while (lua_next(L_, idx)) {
            int top = lua_gettop(L_);
            fn(top - 1, top);
            // Drops the value but keeps the key, which lua_next needs to find the next pair.
            lua_settop(L_, top - 1);
        }
    }

    // Accepts numeric strings too, as lua_isnumber does. The value passes through a double, exact
    // up to 2^53. The index is only for the error text: 0 for a plain field, the position for an
    // array element.
    int64_t Integer(const Type& t, const Field& f, int idx, int index) {
        if (!lua_isnumber(L_, idx)) throw CodecError(Mismatch(t, f, idx, index, "an integer"));
        double d = lua_tonumber(L_, idx);
        // Scaled fields are rounded because the product may fall just short: 1.15 * 100 gives
        // 114.99999999999999, which must become 115. Unscaled numbers drop their fraction, so -2.9
        // becomes -2.
        d = f.scale ? std::round(d * static_cast<double>(f.scale)) : std::trunc(d);
        // NaN fails both comparisons.
        if (!(d >= -kTwo63 && d < kTwo63)) {
            throw CodecError(Format("%s.%s[%d] is out of the integer range (%s)", t.name, f.name, index, "Is a number"));
        }
        return static_cast<int64_t>(d);
    }

    // Strict: 0, 1 and strings are refused, not converted by Lua truthiness.
    bool Boolean(const Type& t, const Field& f, int idx, int index) {
        if (!lua_isboolean(L_, idx)) throw CodecError(Mismatch(t, f, idx, index, "a boolean"));
        return lua_toboolean(L_, idx) != 0;
    }

    void Double(const Type& t, const Field& f, int idx, int index) {
        if (!lua_isnumber(L_, idx)) throw CodecError(Mismatch(t, f, idx, index, "a number"));
        double d = lua_tonumber(L_, idx);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        WriteU64(Grow(8), bits);
    }

    // Numbers are taken as their text, as older versions of the library did.
    void String(const Type& t, const Field& f, int idx, int index) {
        int type = lua_type(L_, idx);
        if (type != LUA_TSTRING && type != LUA_TNUMBER) throw CodecError(Mismatch(t, f, idx, index, "a string"));
        size_t n = 0;
        // Converts a number in its stack slot to a string in place, so idx must be a slot the
        // encoder may change. The length is explicit, so embedded zeros are kept.
        const char* s = lua_tolstring(L_, idx, &n);
        std::memcpy(Grow(n), s, n);
    }

    // For userdata any metatable is enough; whether it has the needed metamethods shows only on
    // access.
    void CheckContainer(const Type& t, const Field& f, int idx, int index) {
        if (lua_istable(L_, idx)) return;
        if (lua_isuserdata(L_, idx) && lua_getmetatable(L_, idx)) {
            lua_pop(L_, 1);
            return;
        }
        throw CodecError(ContainerError(t, f, idx, index));
    }

    std::string ContainerError(const Type& t, const Field& f, int idx, int index) {
        return Format("%s.%s(%d) should be a table or an userdata with metamethods (Is a %s)", t.name, f.name, index,
                      luaL_typename(L_, idx));
    }

    std::string Mismatch(const Type& t, const Field& f, int idx, int index, const char* want) {
        // want becomes part of the format string, so it must not contain a percent sign.
        std::string fmt = std::string("%s.%s[%d] is not ") + want + " (Is a %s)";
        return Format(fmt.c_str(), t.name, f.name, index, luaL_typename(L_, idx));
    }

    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(out_.data()); }

    // Makes room for n more bytes and returns where they start. The entries reserved
    // for open structs may go unused, so the exact limit is checked on the result.
    uint8_t* Grow(size_t n) {
        if (n > kMaxObjectSize || out_.size() - reserved_ > kMaxObjectSize - n) {
            throw CodecError("object is too large (>16777216)");
        }
        size_t at = out_.size();
        out_.resize(at + n);
        return Bytes() + at;
    }

    size_t BeginChunk() {
        Grow(4);
        return out_.size() - 4;
    }

    // The length leaves out its own 4 bytes: a 3-byte string begun at offset 10 ends at 17, and 17
    // - 10 - 4 = 3.
    void EndChunk(size_t at) { WriteU32(Bytes() + at, static_cast<uint32_t>(out_.size() - at - 4)); }

    lua_State* L_;
    std::string& out_;
    size_t reserved_ = 0;  // field-part bytes reserved by the structs being written
};

// Reads what Encoder writes. Each value read is left as one new item on top of the Lua stack, for
// the caller to store.
class Decoder {
public:
    explicit Decoder(lua_State* L) : L_(L) {}

    // Decodes a struct into the table at idx; returns the bytes it spans.
    size_t Struct(const Type& t, const uint8_t* p, size_t n, int idx, int depth) {
        if (depth >= kMaxDepth) throw CodecError("The table is too deep");
        luaL_checkstack(L_, 8, "The table is too deep");
        size_t cursor = 0;
        int64_t spans = ReadStruct(p, n, [&](const Entry& e) {
            const Field* f = t.FindTag(e.tag, cursor);
            if (!f) return true;  // a field this schema does not know
            lua_pushlstring(L_, f->name.data(), f->name.size());
            Value(*f, e, depth);
            // Takes the name and the value pushed above it, so Value must push exactly one item.
            lua_settable(L_, idx);
            return true;
        });
        if (spans < 0) Fail();
        return static_cast<size_t>(spans);
    }

private:
    [[noreturn]] static void Fail() { throw CodecError("decode error"); }

    void Nested(const Type& t, const uint8_t* p, size_t n, int depth) {
        lua_newtable(L_);
        // Unlike the top level, a nested struct must fill its chunk exactly.
        if (Struct(t, p, n, lua_gettop(L_), depth) != n) Fail();
    }

    // Undoes the encoder's scaling: 314 with scale 100 gives 3.14. The result is pushed as a
    // floating-point number even when unscaled.
    void PushInteger(const Field& f, int64_t v) {
        double d = static_cast<double>(v);
        lua_pushnumber(L_, f.scale ? d / static_cast<double>(f.scale) : d);
    }

    // Pushes the value of field f held by entry e.
    void Value(const Field& f, const Entry& e, int depth) {
        if (f.array) {
            if (e.isInline) Fail();
            Array(f, e.data, e.size, depth);
            return;
        }
        switch (f.kind) {
            case Kind::Integer: {
                int64_t v = e.value;
                if (!e.isInline && !ChunkInteger(e.data, e.size, v)) Fail();
                PushInteger(f, v);
                return;
            }
            case Kind::Boolean:
                if (!e.isInline) Fail();
                lua_pushboolean(L_, e.value != 0);
                return;
            case Kind::String:
                if (e.isInline) Fail();
                lua_pushlstring(L_, reinterpret_cast<const char*>(e.data), e.size);
                return;
            case Kind::Double: {
                if (e.isInline || e.size != 8) Fail();
                uint64_t bits = ReadU64(e.data);
                double d;
                std::memcpy(&d, &bits, 8);
                lua_pushnumber(L_, d);
                return;
            }
            case Kind::Struct:
                if (e.isInline) Fail();
                Nested(*f.type, e.data, e.size, depth + 1);
                return;
        }
    }

    void Array(const Field& f, const uint8_t* p, size_t n, int depth) {
        lua_newtable(L_);
        int arr = lua_gettop(L_);
        switch (f.kind) {
            case Kind::Integer:
            case Kind::Double: {
                // An empty array has no width byte, so this must come before p[0] is read.
                if (n == 0) return;
                size_t width = p[0];
                // The width is checked before the modulo, so a width of 0 cannot divide. A 13-byte
                // chunk of width 4 holds (13 - 1) / 4 = 3 elements.
                if ((width != 4 && width != 8) || (f.kind == Kind::Double && width != 8) || (n - 1) % width != 0) Fail();
                int count = static_cast<int>((n - 1) / width);
                for (int i = 0; i < count; ++i) {
                    const uint8_t* q = p + 1 + width * static_cast<size_t>(i);
                    if (f.kind == Kind::Double) {
                        uint64_t bits = ReadU64(q);
                        double d;
                        std::memcpy(&d, &bits, 8);
                        lua_pushnumber(L_, d);
                    } else {
                        int64_t v = 0;
                        ChunkInteger(q, static_cast<uint32_t>(width), v);
                        PushInteger(f, v);
                    }
                    lua_rawseti(L_, arr, i + 1);
                }
                return;
            }
            case Kind::Boolean:
                for (size_t i = 0; i < n; ++i) {
                    lua_pushboolean(L_, p[i] != 0);
                    lua_rawseti(L_, arr, static_cast<int>(i) + 1);
                }
                return;
            case Kind::String:
            case Kind::Struct: break;
        }
        int index = 0;
        while (n > 0) {
            if (n < 4) Fail();
            uint32_t len = ReadU32(p);
            // Comparing against n - 4 avoids the overflow that adding 4 to len could cause. A
            // 3-byte element then uses up 7 bytes.
            if (n - 4 < len) Fail();
            const uint8_t* q = p + 4;
            p += 4 + static_cast<size_t>(len);
            n -= 4 + static_cast<size_t>(len);
            if (f.kind == Kind::String) {
                lua_pushlstring(L_, reinterpret_cast<const char*>(q), len);
                lua_rawseti(L_, arr, ++index);
                continue;
            }
            Nested(*f.type, q, len, depth + 1);
            int elem = lua_gettop(L_);
            // Only the key and value are kept; the decoded element table is popped. If a key
            // repeats, the later entry wins.
            if (f.map) {
                PushElementField(elem, *f.key);
                if (lua_isnil(L_, -1)) throw CodecError("Can't find key field in [" + f.name + "]");
                PushElementField(elem, *f.mapValue);
                if (lua_isnil(L_, -1)) throw CodecError("Can't find value field in [" + f.name + "]");
                SetKeyed(arr);
                lua_pop(L_, 1);
            } else if (f.key) {
                // The element is filed under its own key field. The nil check comes first because
                // Lua cannot store under a nil key.
                PushElementField(elem, *f.key);
                if (lua_isnil(L_, -1)) {
                    throw CodecError("Can't find main index (tag=" + std::to_string(f.key->tag) + ") in [" + f.name + "]");
                }
                lua_pushvalue(L_, elem);
                SetKeyed(arr);
                lua_pop(L_, 1);
            } else {
                lua_rawseti(L_, arr, ++index);
            }
        }
    }

    void PushElementField(int elem, const Field& f) {
        lua_pushlstring(L_, f.name.data(), f.name.size());
        lua_rawget(L_, elem);
    }

    // arr[key] = value for the two values on top; a NaN key cannot index a table.
    void SetKeyed(int arr) {
        if (lua_type(L_, -2) == LUA_TNUMBER && std::isnan(lua_tonumber(L_, -2))) Fail();
        lua_rawset(L_, arr);
    }

    lua_State* L_;
};

// Pushes one value that stands for the field's kind. A struct is named by its type: a plain string
// inside an array, otherwise a table with __type.
void PushFieldDefault(lua_State* L, const Field& f) {
    switch (f.kind) {
        case Kind::Integer:
        case Kind::Double: lua_pushnumber(L, 0); break;
        case Kind::Boolean: lua_pushboolean(L, 0); break;
        case Kind::String: lua_pushliteral(L, ""); break;
        case Kind::Struct:
            if (f.array) {
                lua_pushlstring(L, f.type->name.data(), f.type->name.size());
            } else {
                lua_createtable(L, 0, 1);
                lua_pushlstring(L, f.type->name.data(), f.type->name.size());
                lua_setfield(L, -2, "__type");
            }
            break;
    }
}

}  // namespace

// Appends to out and may throw CodecError, leaving partial output and extra stack items behind.
// idx must be absolute, since values are pushed before it is used.
void Encode(lua_State* L, const Type& type, int idx, std::string& out) {
    Encoder(L, out).Message(type, idx);
}

// Fills the table at absolute index idx and returns the bytes consumed, which may be fewer than
// size. Fields decoded before a failure stay in the table.
size_t Decode(lua_State* L, const Type& type, const uint8_t* data, size_t size, int idx) {
    return Decoder(L).Struct(type, data, size, idx, 0);
}

// Pushes one table: an integer field gives name = 0, an integer array name = {__array = 0}, and a
// struct array name = {__array = "TypeName"}. Keyed and map arrays look like any other array.
void PushDefault(lua_State* L, const Type& type) {
    lua_createtable(L, 0, static_cast<int>(type.fields.size()));
    for (const Field& f : type.fields) {
        lua_pushlstring(L, f.name.data(), f.name.size());
        if (f.array) {
            lua_createtable(L, 0, 1);
            PushFieldDefault(L, f);
            lua_setfield(L, -2, "__array");
        } else {
            PushFieldDefault(L, f);
        }
        lua_rawset(L, -3);
    }
}

}  // namespace mv::sproto
