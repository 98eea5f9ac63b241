/*
 * Gives scripts a growable buffer for writing wire data and a cursor for reading it, both driven
 * by format strings in which letters stand for values. Each object is a C++ struct built inside a
 * userdata and destroyed by its __gc. A slice owns no bytes: it points into a Lua string held in
 * slot 1 of the userdata's environment table, so pointer and table must be set together, as
 * Retarget and PushSlice do. Level positions are offsets into that whole string, and a nested
 * level stays within its parent. OpenModule makes one table serve as both module and method table.
 */
#include "lua/libs/pb/PbBuffer.h"

#include <lua.hpp>

#include <cstring>
#include <new>
#include <string>

#include "lua/libs/pb/PbState.h"
#include "lua/libs/pb/PbValues.h"

namespace mv::pb {

namespace {

// Returns the raw 64-bit pattern and leaves signedness and width to the caller, which casts it as
// its format letter needs. A value that ToInteger refuses raises a Lua type error, so v is set
// whenever this returns.
uint64_t CheckInteger(lua_State* L, int arg) {
    uint64_t v;
    if (!ToInteger(L, arg, v)) luaL_typerror(L, arg, "number/'#number'");
    return v;
}

// PushState leaves a value on the stack, so the mode is copied out first and the stack is level
// again on return.
Int64Mode CurrentInt64Mode(lua_State* L) {
    Int64Mode m = PushState(L).opt.int64;
    lua_pop(L, 1);
    return m;
}

// ---- pb.buffer ----

Buffer* CheckBuffer(lua_State* L, int idx) { return static_cast<Buffer*>(luaL_checkudata(L, idx, kBufferMeta)); }

// Takes arguments from..to inclusive and appends them in order with no length prefixes. An empty
// range, such as from 2 to 1, appends nothing.
void AppendArgs(lua_State* L, Buffer& b, int from, int to) {
    for (int i = from; i <= to; ++i) {
        std::string_view v;
        if (ToBytes(L, i, v)) {
            std::string copy(v);  // a buffer may be appended to itself
            b.w.Raw(copy);
        } else if (lua_type(L, i) == LUA_TNUMBER) {
            size_t n;
            // lua_tolstring turns a number into a string in place, so a copy is converted and the
            // argument slot keeps its number.
            lua_pushvalue(L, i);
            const char* s = lua_tolstring(L, -1, &n);
            b.w.Raw(s, n);
            lua_pop(L, 1);
        } else {
            luaL_typerror(L, i, "string/pb.Buffer/pb.Slice");
        }
    }
}

// Appends values by format characters; returns the index of the next unused argument.
int PackFormat(lua_State* L, pbwire::Writer& w, std::string_view fmt, int arg) {
    // Marks of the '(' groups still open, innermost last. In the first switch, continue means the
    // letter is finished; the default case falls out to the integer letters below, which share one
    // argument check.
    std::vector<size_t> marks;
    for (char c : fmt) {
        switch (c) {
            case ' ': case '\t': case '\n': case '\r': continue;
            // The length of a group is known when its ')' comes, so BeginLength gives a mark that
            // EndLength later uses to fill the length in. Groups may nest.
            case '(': marks.push_back(w.BeginLength()); continue;
            case ')':
                if (marks.empty()) luaL_error(L, "unmatched ')' in format");
                w.EndLength(marks.back());
                marks.pop_back();
                continue;
            case '#': {
                // Puts a length in front of bytes already written, from a 1-based offset to the
                // end. With 5 bytes in the writer and offset 3, at is 2 and the varint 3 goes in
                // before the third byte. Offset Size() + 1 is allowed and inserts a zero length.
                uint64_t off = CheckInteger(L, arg++);
                // arg has already moved on, hence arg - 1 to name the offset argument.
                if (off < 1 || off > w.Size() + 1) luaL_argerror(L, arg - 1, "offset out of range");
                auto at = static_cast<size_t>(off - 1);
                w.InsertVarint(at, w.Size() - at);
                continue;
            }
            // An explicit nil packs as 0, but a missing argument is an error.
            case 'b': luaL_checkany(L, arg); w.Varint(lua_toboolean(L, arg++) ? 1 : 0); continue;
            case 'f': {
                auto x = static_cast<float>(luaL_checknumber(L, arg++));
                uint32_t bits;
                // Copies the bit pattern instead of converting the value: 1.0f gives 0x3F800000.
                std::memcpy(&bits, &x, 4);
                w.Fixed32(bits);
                continue;
            }
            case 'F': {
                double d = luaL_checknumber(L, arg++);
                uint64_t bits;
                std::memcpy(&bits, &d, 8);
                w.Fixed64(bits);
                continue;
            }
            // These write a length before the bytes, while 'c' below writes the bytes alone.
            case 's': case 't': w.Bytes(CheckBytes(L, arg++)); continue;
            case 'c': w.Raw(CheckBytes(L, arg++)); continue;
            default: break;
        }
        // An unknown letter gets here too, so a bad argument is reported before the bad letter.
        // arg moves on after the write, at the end of the loop body.
        uint64_t v = CheckInteger(L, arg);
        switch (c) {
            case 'v': case 'I': case 'U': w.Varint(v); break;
            // Cuts to 32 bits, then sign-extends to 64, as the wire format wants for int32: -1
            // becomes ten varint bytes, whereas 'u' keeps the low 32 bits and needs at most five.
            case 'i': w.Varint(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)))); break;
            case 'u': w.Varint(static_cast<uint32_t>(v)); break;
            // ZigZag maps small negative numbers to small varints: -1 becomes 1 and 1 becomes 2.
            case 'j': w.Varint(pbwire::ZigZag32(static_cast<int32_t>(v))); break;
            case 'J': w.Varint(pbwire::ZigZag64(static_cast<int64_t>(v))); break;
            case 'd': case 'x': case 'y': w.Fixed32(static_cast<uint32_t>(v)); break;
            case 'q': case 'X': case 'Y': w.Fixed64(v); break;
            default: luaL_error(L, "invalid formater: '%c'", c);
        }
        ++arg;
    }
    if (!marks.empty()) luaL_error(L, "unmatched '(' in format");
    return arg;
}

int BufferNew(lua_State* L) {
    // buffer(...) through the module's __call passes the module first.
    int from = lua_istable(L, 1) ? 2 : 1;
    // Taken before PushBuffer, otherwise the new buffer would count as one of its own arguments.
    int last = lua_gettop(L);
    Buffer* b = PushBuffer(L);
    AppendArgs(L, *b, from, last);
    return 1;
}

int BufferGc(lua_State* L) {
    // Lua frees the userdata block itself, so just the destructor is run here.
    CheckBuffer(L, 1)->~Buffer();
    return 0;
}

int BufferToString(lua_State* L) {
    lua_pushfstring(L, "pb.Buffer: %p", lua_touserdata(L, 1));
    return 1;
}

int BufferLen(lua_State* L) {
    lua_pushinteger(L, static_cast<lua_Integer>(CheckBuffer(L, 1)->w.Size()));
    return 1;
}

int BufferPack(lua_State* L) {
    // Two forms: with a buffer first, the values are appended to it and the buffer is returned for
    // chaining; with a format first, a temporary writer collects them and a string is returned.
    // The values start at argument 3 or 2 accordingly.
    if (Buffer* b = TestBuffer(L, 1)) {
        size_t n;
        const char* fmt = luaL_checklstring(L, 2, &n);
        PackFormat(L, b->w, std::string_view(fmt, n), 3);
        lua_settop(L, 1);
        return 1;
    }
    size_t n;
    const char* fmt = luaL_checklstring(L, 1, &n);
    pbwire::Writer w;
    PackFormat(L, w, std::string_view(fmt, n), 2);
    lua_pushlstring(L, w.Data(), w.Size());
    return 1;
}

int BufferReset(lua_State* L) {
    Buffer* b = CheckBuffer(L, 1);
    // Cleared before the arguments are read, so b:reset(b) leaves an empty buffer.
    b->w.Clear();
    AppendArgs(L, *b, 2, lua_gettop(L));
    lua_settop(L, 1);
    return 1;
}

int BufferDelete(lua_State* L) {
    CheckBuffer(L, 1)->w.Release();
    return 0;
}

int BufferResult(lua_State* L) {
    std::string_view s = ArgRange(L, CheckBuffer(L, 1)->w.View(), 2);
    lua_pushlstring(L, s.data(), s.size());
    return 1;
}

int BufferToHex(lua_State* L) { return PushHex(L, ArgRange(L, CheckBuffer(L, 1)->w.View(), 2)); }

int BufferFromHex(lua_State* L) {
    Buffer* b = CheckBuffer(L, 1);
    size_t n;
    const char* s = luaL_checklstring(L, 2, &n);
    // Decoded into a local string first and then appended, so what the buffer already holds stays
    // in front.
    std::string bytes;
    AppendFromHex(std::string_view(s, n), bytes);
    b->w.Raw(bytes);
    lua_settop(L, 1);
    return 1;
}

// ---- pb.slice ----

Slice* CheckSlice(lua_State* L, int idx) { return static_cast<Slice*>(luaL_checkudata(L, idx, kSliceMeta)); }

// Pushes the string a slice source stands for and the byte range [from, to) of it.
void PushSource(lua_State* L, int idx, size_t& from, size_t& to) {
    // Made absolute because the pushes below would shift a negative index. Each path that returns
    // leaves exactly one string on top, which Retarget relies on.
    idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
    if (lua_type(L, idx) == LUA_TSTRING) {
        lua_pushvalue(L, idx);
        from = 0;
        to = lua_objlen(L, idx);
        return;
    }
    if (Buffer* b = TestBuffer(L, idx)) {
        // A copy: the buffer may grow (and move) while the slice reads.
        lua_pushlstring(L, b->w.Data(), b->w.Size());
        from = 0;
        to = b->w.Size();
        return;
    }
    if (Slice* s = TestSlice(L, idx)) {
        // A slice source shares its string instead of copying it. The range is what its current
        // level has left, still counted from the start of that string.
        lua_getfenv(L, idx);
        lua_rawgeti(L, -1, 1);
        lua_remove(L, -2);
        // A slice emptied by delete has no string in its environment, so it stands for an empty
        // one.
        if (!lua_isstring(L, -1) || s->levels.empty()) {
            lua_pop(L, 1);
            lua_pushliteral(L, "");
            from = to = 0;
            return;
        }
        from = s->levels.back().pos;
        to = s->levels.back().end;
        return;
    }
    luaL_typerror(L, idx, "string/pb.Buffer/pb.Slice");
}

// Narrows [from, to) by string.sub-style i, j.
void SubRange(lua_Integer i, lua_Integer j, size_t& from, size_t& to) {
    // For a 10-byte range, i = -3 and j = -1 become 8 and 10, which selects the last three bytes.
    // Values outside the range are clamped, and i > j gives an empty range at from.
    auto len = static_cast<lua_Integer>(to - from);
    if (i < 0) i = len + i + 1;
    if (j < 0) j = len + j + 1;
    if (i < 1) i = 1;
    if (j > len) j = len;
    if (i > j) {
        to = from;
        return;
    }
    // to is computed first because it needs the old from. Starting at from = 5 with i = 2 and j =
    // 4, to becomes 9 and from becomes 6.
    to = from + static_cast<size_t>(j);
    from += static_cast<size_t>(i - 1);
}

// Points the slice at the data argument dataIdx (none: nothing), narrowed by the
// i, j arguments after it.
void Retarget(lua_State* L, Slice& s, int sliceIdx, int dataIdx) {
    if (dataIdx == 0 || lua_isnoneornil(L, dataIdx)) {
        // A fresh empty environment lets go of the old string, and one zero level keeps levels
        // non-empty, which Cur and Left depend on.
        lua_createtable(L, 1, 0);
        lua_setfenv(L, sliceIdx);
        s.data = nullptr;
        s.size = 0;
        s.levels.assign(1, Slice::Level{0, 0, 0});
        return;
    }
    // Read before PushSource pushes anything: with i and j left out, the pushed string would
    // otherwise sit at dataIdx + 1 and be taken for i.
    lua_Integer i = luaL_optinteger(L, dataIdx + 1, 1);
    lua_Integer j = luaL_optinteger(L, dataIdx + 2, -1);
    size_t from = 0, to = 0;
    PushSource(L, dataIdx, from, to);
    SubRange(i, j, from, to);
    size_t n;
    // Points straight into the Lua string. It is on the stack here and in the new environment
    // table below, so it stays reachable throughout.
    s.data = lua_tolstring(L, -1, &n);
    s.size = n;
    s.levels.assign(1, Slice::Level{from, from, to});
    lua_createtable(L, 1, 0);
    lua_insert(L, -2);
    lua_rawseti(L, -2, 1);
    lua_setfenv(L, sliceIdx);
}

int SliceNew(lua_State* L) {
    int from = lua_istable(L, 1) ? 2 : 1;  // slice(...) through __call
    // Fixes the slots for data, i and j, filling missing ones with nil, so the userdata pushed
    // next cannot land in one of them.
    lua_settop(L, from + 2);
    // Constructed before the metatable is attached. If Retarget then raises an error, __gc still
    // finds an object it can destroy.
    auto* s = new (lua_newuserdata(L, sizeof(Slice))) Slice();
    luaL_getmetatable(L, kSliceMeta);
    lua_setmetatable(L, -2);
    int idx = lua_gettop(L);
    Retarget(L, *s, idx, from);
    lua_settop(L, idx);
    return 1;
}

int SliceGc(lua_State* L) {
    CheckSlice(L, 1)->~Slice();
    return 0;
}

int SliceToString(lua_State* L) {
    lua_pushfstring(L, "pb.Slice: %p", lua_touserdata(L, 1));
    return 1;
}

int SliceLen(lua_State* L) {
    Slice* s = CheckSlice(L, 1);
    // Counts the bytes left at the current level, so the length shrinks as values are read.
    lua_pushinteger(L, static_cast<lua_Integer>(s->Left().size()));
    return 1;
}

// Reads values from the current level by format letters and returns how many it pushed. Letters
// for 32-bit kinds give plain numbers; those for 64-bit kinds go through PushInteger with the
// current int64 mode, as a double cannot hold them all exactly.
int UnpackFormat(lua_State* L, Slice& s, std::string_view fmt, int arg) {
    Int64Mode mode = CurrentInt64Mode(L);
    int pushed = 0;
    Slice::Level& lv = s.Cur();
    // The reader starts at the beginning of the data, not of the level, so its offsets are
    // comparable with lv.start and lv.end; the level's end still bounds it.
    pbwire::Reader r(s.data, lv.end);
    r.Seek(reinterpret_cast<const uint8_t*>(s.data) + lv.pos);
    // Stores the reader's place in the level. A bad argument raises an error without passing here,
    // so the slice then stays where it was.
    auto done = [&]() {
        lv.pos = static_cast<size_t>(r.Pos() - reinterpret_cast<const uint8_t*>(s.data));
    };
    for (char c : fmt) {
        // The format sets the number of results, so the Lua stack is grown inside the loop.
        luaL_checkstack(L, 2, "too many values to unpack");
        bool ok = true;
        switch (c) {
            case ' ': case '\t': case '\n': case '\r': continue;
            case '@': lua_pushinteger(L, static_cast<lua_Integer>(r.Offset() + 1)); ++pushed; continue;
            case '*':
            case '+': {
                // '*' jumps to a 1-based position as '@' gives it, '+' moves relative to the
                // current one, and both are clamped to the level. In a level covering 4 to 10, '*'
                // with 1 lands on 4.
                auto n = static_cast<int64_t>(CheckInteger(L, arg++));
                auto cur = static_cast<int64_t>(r.Offset());
                int64_t target = c == '*' ? n - 1 : cur + n;
                if (target < static_cast<int64_t>(lv.start)) target = static_cast<int64_t>(lv.start);
                if (target > static_cast<int64_t>(lv.end)) target = static_cast<int64_t>(lv.end);
                r.Seek(reinterpret_cast<const uint8_t*>(s.data) + target);
                continue;
            }
            case 'v': case 'i': case 'u': case 'j': case 'J': case 'I': case 'U': case 'b': {
                uint64_t v;
                // On failure this break leaves the outer switch with ok false, which leads to the
                // nil result below.
                if (!(ok = r.Varint(v))) break;
                switch (c) {
                    case 'i': lua_pushnumber(L, static_cast<int32_t>(v)); break;
                    case 'u': lua_pushnumber(L, static_cast<uint32_t>(v)); break;
                    case 'j': lua_pushnumber(L, pbwire::UnZigZag32(static_cast<uint32_t>(v))); break;
                    case 'J': PushInteger(L, static_cast<uint64_t>(pbwire::UnZigZag64(v)), false, mode); break;
                    case 'U': PushInteger(L, v, true, mode); break;
                    case 'b': lua_pushboolean(L, v != 0); break;
                    default: PushInteger(L, v, false, mode);
                }
                break;
            }
            case 'd': case 'x': case 'y': case 'f': {
                uint32_t v;
                if (!(ok = r.Fixed32(v))) break;
                if (c == 'f') {
                    float x;
                    std::memcpy(&x, &v, 4);
                    lua_pushnumber(L, x);
                } else {
                    // 'y' is read as signed, 'd' and 'x' as unsigned.
                    lua_pushnumber(L, c == 'y' ? static_cast<lua_Number>(static_cast<int32_t>(v)) : v);
                }
                break;
            }
            case 'q': case 'X': case 'Y': case 'F': {
                uint64_t v;
                if (!(ok = r.Fixed64(v))) break;
                if (c == 'F') {
                    double x;
                    std::memcpy(&x, &v, 8);
                    lua_pushnumber(L, x);
                } else {
                    PushInteger(L, v, c == 'X', mode);
                }
                break;
            }
            case 's': case 't': {
                std::string_view v;
                if (!(ok = r.Bytes(v))) break;
                lua_pushlstring(L, v.data(), v.size());
                break;
            }
            case 'c': {
                // A byte count comes from the arguments, as no length is stored in the data.
                auto n = static_cast<size_t>(CheckInteger(L, arg++));
                std::string_view v;
                if (!(ok = r.Raw(n, v))) break;
                lua_pushlstring(L, v.data(), v.size());
                break;
            }
            default: done(); return luaL_error(L, "invalid formater: '%c'", c);
        }
        if (!ok) {
            // At the end of the data: what was read, then nil.
            done();
            lua_pushnil(L);
            return pushed + 1;
        }
        ++pushed;
    }
    done();
    return pushed;
}

int SliceUnpack(lua_State* L) {
    Slice* s = TestSlice(L, 1);
    if (!s) {
        // slice.unpack(data, fmt, ...) reads through a temporary slice.
        lua_pushcfunction(L, SliceNew);
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        // Takes the place of argument 1, so the format keeps its index and the temporary slice
        // keeps its string alive while it is read.
        lua_replace(L, 1);
        s = CheckSlice(L, 1);
    }
    size_t n;
    const char* fmt = luaL_checklstring(L, 2, &n);
    return UnpackFormat(L, *s, std::string_view(fmt, n), 3);
}

int SliceEnter(lua_State* L) {
    Slice* s = CheckSlice(L, 1);
    // A copy, since push_back below may move the levels in memory.
    Slice::Level lv = s->Cur();
    if (lua_isnoneornil(L, 2)) {
        pbwire::Reader r(s->data, lv.end);
        r.Seek(reinterpret_cast<const uint8_t*>(s->data) + lv.pos);
        std::string_view v;
        // With no complete length-delimited value ahead, nothing is returned and the slice is
        // unchanged.
        if (!r.Bytes(v)) return 0;
        auto start = static_cast<size_t>(v.data() - s->data);
        // The parent moves past the block before the new level is pushed, so reading goes on after
        // it once leave is called. With a length byte of 3 at offset 0, the parent goes to 4 and
        // the new level covers 1 to 4.
        s->Cur().pos = start + v.size();
        s->levels.push_back({start, start, start + v.size()});
    } else {
        // Positions as '@' gives them: 1-based into the whole data, inclusive.
        lua_Integer i = luaL_checkinteger(L, 2);
        // An exclusive 0-based end equals an inclusive 1-based one, so j needs no shift: i = 3 and
        // j = 5 give 2 to 5. This form leaves the parent's position alone.
        lua_Integer j = luaL_optinteger(L, 3, static_cast<lua_Integer>(lv.end));
        auto from = static_cast<size_t>(i < 1 ? 0 : i - 1);
        auto to = static_cast<size_t>(j < 0 ? 0 : j);
        if (from < lv.start) from = lv.start;
        if (to > lv.end) to = lv.end;
        if (from > to) from = to;
        s->levels.push_back({from, from, to});
    }
    lua_settop(L, 1);
    return 1;
}

int SliceLeave(lua_State* L) {
    Slice* s = CheckSlice(L, 1);
    // The outermost level is kept, however large n is. Returns the slice and the number of levels
    // left.
    lua_Integer n = luaL_optinteger(L, 2, 1);
    while (n-- > 0 && s->levels.size() > 1) s->levels.pop_back();
    lua_settop(L, 1);
    lua_pushinteger(L, static_cast<lua_Integer>(s->levels.size()));
    return 2;
}

int SliceLevel(lua_State* L) {
    Slice* s = CheckSlice(L, 1);
    auto count = static_cast<lua_Integer>(s->levels.size());
    if (lua_isnoneornil(L, 2)) {
        lua_pushinteger(L, count);
        return 1;
    }
    lua_Integer n = luaL_checkinteger(L, 2);
    // Negative numbers count from the innermost level: with three levels, -1 is level 3. Zero or a
    // number out of range returns nothing.
    if (n < 0) n = count + n + 1;
    if (n < 1 || n > count) return 0;
    const Slice::Level& lv = s->levels[static_cast<size_t>(n - 1)];
    lua_pushinteger(L, static_cast<lua_Integer>(lv.pos + 1));
    lua_pushinteger(L, static_cast<lua_Integer>(lv.start + 1));
    lua_pushinteger(L, static_cast<lua_Integer>(lv.end));
    return 3;
}

int SliceReset(lua_State* L) {
    Slice* s = CheckSlice(L, 1);
    Retarget(L, *s, 1, 2);
    lua_settop(L, 1);
    return 1;
}

int SliceDelete(lua_State* L) {
    Slice* s = CheckSlice(L, 1);
    // Index 0 means no data, which drops the string; the slice remains usable as an empty one.
    Retarget(L, *s, 1, 0);
    return 0;
}

int SliceResult(lua_State* L) {
    std::string_view v = ArgRange(L, CheckSlice(L, 1)->Left(), 2);
    lua_pushlstring(L, v.data(), v.size());
    return 1;
}

int SliceToHex(lua_State* L) { return PushHex(L, ArgRange(L, CheckSlice(L, 1)->Left(), 2)); }

// A module table that is also the methods table of its userdata, callable as `new`.
void OpenModule(lua_State* L, const char* meta, const luaL_Reg* methods, lua_CFunction gc, lua_CFunction tostr,
                lua_CFunction len, lua_CFunction ctor) {
    lua_newtable(L);
    luaL_register(L, nullptr, methods);
    int mod = lua_gettop(L);
    // If the metatable is already registered, luaL_newmetatable pushes the existing one, so
    // opening again points existing objects at the new method table.
    luaL_newmetatable(L, meta);
    lua_pushvalue(L, mod);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, tostr);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, len);
    lua_setfield(L, -2, "__len");
    lua_pop(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, ctor);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, mod);
}

void EnsureBufferMeta(lua_State* L);

}  // namespace

Buffer* TestBuffer(lua_State* L, int idx) { return static_cast<Buffer*>(luaL_testudata(L, idx, kBufferMeta)); }
Slice* TestSlice(lua_State* L, int idx) { return static_cast<Slice*>(luaL_testudata(L, idx, kSliceMeta)); }

Buffer* PushBuffer(lua_State* L) {
    auto* b = new (lua_newuserdata(L, sizeof(Buffer))) Buffer();
    luaL_getmetatable(L, kBufferMeta);
    // C++ code may push a buffer before any script has loaded the module, so the metatable is made
    // on demand.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        EnsureBufferMeta(L);
        luaL_getmetatable(L, kBufferMeta);
    }
    lua_setmetatable(L, -2);
    return b;
}

Slice* PushSlice(lua_State* L, int strIdx, size_t i, size_t j) {
    strIdx = strIdx < 0 ? lua_gettop(L) + strIdx + 1 : strIdx;
    luaL_getmetatable(L, kSliceMeta);
    bool haveMeta = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!haveMeta) {
        luaopen_pb_slice(L);
        lua_pop(L, 1);
    }
    auto* s = new (lua_newuserdata(L, sizeof(Slice))) Slice();
    luaL_getmetatable(L, kSliceMeta);
    lua_setmetatable(L, -2);
    size_t n;
    s->data = lua_tolstring(L, strIdx, &n);
    s->size = n;
    // The end is clamped to the string first, then the start to the end: for 8 bytes, i = 9 and j
    // = 12 give an empty range at 8.
    if (j > n) j = n;
    if (i > j) i = j;
    s->levels.assign(1, Slice::Level{i, i, j});
    // The environment table holds the string, so data stays valid after the caller pops its own
    // copy.
    lua_createtable(L, 1, 0);
    lua_pushvalue(L, strIdx);
    lua_rawseti(L, -2, 1);
    lua_setfenv(L, -2);
    return s;
}

namespace {

const luaL_Reg kBufferMethods[] = {
    {"new", BufferNew},       {"pack", BufferPack},   {"reset", BufferReset},     {"delete", BufferDelete},
    {"result", BufferResult}, {"tohex", BufferToHex}, {"fromhex", BufferFromHex}, {"len", BufferLen},
    {nullptr, nullptr},
};

const luaL_Reg kSliceMethods[] = {
    {"new", SliceNew},       {"unpack", SliceUnpack}, {"enter", SliceEnter},   {"leave", SliceLeave},
    {"level", SliceLevel},   {"reset", SliceReset},   {"delete", SliceDelete}, {"result", SliceResult},
    {"tohex", SliceToHex},   {"len", SliceLen},       {nullptr, nullptr},
};

// Opens the module for the metatable it registers and drops the table itself, which lives on as
// __index.
void EnsureBufferMeta(lua_State* L) {
    OpenModule(L, kBufferMeta, kBufferMethods, BufferGc, BufferToString, BufferLen, BufferNew);
    lua_pop(L, 1);
}

}  // namespace

}  // namespace mv::pb

extern "C" int luaopen_pb_buffer(lua_State* L) {
    using namespace mv::pb;
    OpenModule(L, kBufferMeta, kBufferMethods, BufferGc, BufferToString, BufferLen, BufferNew);
    return 1;
}

extern "C" int luaopen_pb_slice(lua_State* L) {
    using namespace mv::pb;
    OpenModule(L, kSliceMeta, kSliceMethods, SliceGc, SliceToString, SliceLen, SliceNew);
    return 1;
}
