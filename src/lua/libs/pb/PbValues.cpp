/*
 * Converts integers and byte strings between Lua values and C++. Integers travel as uint64_t bit
 * patterns with their signedness supplied separately, and bytes travel as views that ToBytes takes
 * without copying. Such a view refers to memory behind the Lua string, buffer or slice, so it
 * lasts only while that value stays alive and unchanged.
 */
#include "lua/libs/pb/PbValues.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <string>

#include "lua/libs/pb/PbBuffer.h"
#include "lua/libs/pbwire/Wire.h"

namespace mv::pb {


bool ToInteger(lua_State* L, int idx, uint64_t& out) {
    int t = lua_type(L, idx);
    if (t == LUA_TNUMBER) {
        out = pbwire::DoubleToInteger(lua_tonumber(L, idx));
        return true;
    }
    if (t != LUA_TSTRING) return false;
    size_t n;
    const char* s = lua_tolstring(L, idx, &n);
    // The # form skips the double: "#9007199254740993" keeps its last digit, while the same text
    // without # rounds to 9007199254740992.
    if (n > 0 && s[0] == '#') return pbwire::ParseInteger(std::string_view(s + 1, n - 1), out);
    // A plain numeric string is read as Lua reads numbers (through a double).
    if (lua_isnumber(L, idx)) {
        out = pbwire::DoubleToInteger(lua_tonumber(L, idx));
        return true;
    }
    return pbwire::ParseInteger(std::string_view(s, n), out);
}

void PushInteger(lua_State* L, uint64_t v, bool isUnsigned, Int64Mode mode) {
    auto sv = static_cast<int64_t>(v);
    // Number mode reads every 64-bit value as signed, as LuaJIT scripts expect.
    if (mode == Int64Mode::Number) {
        lua_pushnumber(L, static_cast<lua_Number>(sv));
        return;
    }
    // Signed values share the unsigned upper limit: 4294967295 is still a number, 4294967296
    // becomes a string.
    if (isUnsigned ? v <= 0xFFFFFFFFu : (sv >= INT32_MIN && sv <= static_cast<int64_t>(0xFFFFFFFFu))) {
        lua_pushnumber(L, isUnsigned ? static_cast<lua_Number>(v) : static_cast<lua_Number>(sv));
        return;
    }
    char buf[32];
    bool neg = !isUnsigned && sv < 0;
    // Negating in unsigned arithmetic also works for -2^63, whose magnitude doesn't fit int64_t.
    uint64_t mag = neg ? 0 - v : v;
    if (mode == Int64Mode::HexString)
        std::snprintf(buf, sizeof buf, "#%s0x%llX", neg ? "-" : "", static_cast<unsigned long long>(mag));
    else
        std::snprintf(buf, sizeof buf, "#%s%llu", neg ? "-" : "", static_cast<unsigned long long>(mag));
    lua_pushstring(L, buf);
}

bool ToBytes(lua_State* L, int idx, std::string_view& out) {
    int t = lua_type(L, idx);
    if (t == LUA_TSTRING) {
        size_t n;
        const char* s = lua_tolstring(L, idx, &n);
        out = std::string_view(s, n);
        return true;
    }
    if (t != LUA_TUSERDATA) return false;
    if (Buffer* b = TestBuffer(L, idx)) {
        out = b->w.View();
        return true;
    }
    if (Slice* s = TestSlice(L, idx)) {
        // A slice without levels counts as empty bytes, not as a wrong type.
        out = s->levels.empty() ? std::string_view() : s->Left();
        return true;
    }
    return false;
}

std::string_view CheckBytes(lua_State* L, int idx) {
    std::string_view v;
    if (!ToBytes(L, idx, v)) luaL_typerror(L, idx, "string/pb.Buffer/pb.Slice");
    return v;
}

int PushHex(lua_State* L, std::string_view s) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    for (size_t i = 0; i < s.size(); ++i) {
        if (i) out.push_back(' ');
        // A plain char may be negative, and the shift would then index outside the digit table.
        auto c = static_cast<unsigned char>(s[i]);
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

void AppendFromHex(std::string_view hex, std::string& out) {
    int hi = -1;
    for (char c : hex) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        // Digits pair up across skipped characters: "8 96 1" gives the bytes 89 61, and a last
        // unpaired digit is dropped.
        if (d < 0) continue;
        if (hi < 0) {
            hi = d;
        } else {
            out.push_back(static_cast<char>(hi << 4 | d));
            hi = -1;
        }
    }
}

std::string_view ArgRange(lua_State* L, std::string_view s, int iIdx) {
    auto len = static_cast<lua_Integer>(s.size());
    lua_Integer i = luaL_optinteger(L, iIdx, 1);
    lua_Integer j = luaL_optinteger(L, iIdx + 1, -1);
    if (i < 0) i = len + i + 1;
    if (j < 0) j = len + j + 1;
    if (i < 1) i = 1;
    if (j > len) j = len;
    // Also catches a start past the end, for which substr could throw, since j is at most len
    // here. With len 5, the arguments -3 and -1 become 3 and 5, which gives substr(2, 3).
    if (i > j) return std::string_view();
    return s.substr(static_cast<size_t>(i - 1), static_cast<size_t>(j - i + 1));
}

}  // namespace mv::pb
