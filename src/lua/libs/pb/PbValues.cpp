#include "lua/libs/pb/PbValues.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>

#include "lua/libs/pb/PbBuffer.h"
#include "lua/libs/pbwire/Wire.h"

namespace mv::pb {

uint64_t NumberToBits(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return d >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(d);
    if (d <= -9223372036854775808.0) return static_cast<uint64_t>(INT64_MIN);
    return static_cast<uint64_t>(static_cast<int64_t>(d));
}

bool ToInteger(lua_State* L, int idx, uint64_t& out) {
    int t = lua_type(L, idx);
    if (t == LUA_TNUMBER) {
        out = NumberToBits(lua_tonumber(L, idx));
        return true;
    }
    if (t != LUA_TSTRING) return false;
    size_t n;
    const char* s = lua_tolstring(L, idx, &n);
    if (n > 0 && s[0] == '#') return pbwire::ParseInteger(std::string_view(s + 1, n - 1), out);
    // A plain numeric string is read as Lua reads numbers (through a double).
    if (lua_isnumber(L, idx)) {
        out = NumberToBits(lua_tonumber(L, idx));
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
    if (isUnsigned ? v <= 0xFFFFFFFFu : (sv >= INT32_MIN && sv <= static_cast<int64_t>(0xFFFFFFFFu))) {
        lua_pushnumber(L, isUnsigned ? static_cast<lua_Number>(v) : static_cast<lua_Number>(sv));
        return;
    }
    char buf[32];
    bool neg = !isUnsigned && sv < 0;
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
        out = s->levels.empty() ? std::string_view() : s->Left();
        return true;
    }
    return false;
}

std::string_view ArgRange(lua_State* L, std::string_view s, int iIdx) {
    auto len = static_cast<lua_Integer>(s.size());
    lua_Integer i = luaL_optinteger(L, iIdx, 1);
    lua_Integer j = luaL_optinteger(L, iIdx + 1, -1);
    if (i < 0) i = len + i + 1;
    if (j < 0) j = len + j + 1;
    if (i < 1) i = 1;
    if (j > len) j = len;
    if (i > j) return std::string_view();
    return s.substr(static_cast<size_t>(i - 1), static_cast<size_t>(j - i + 1));
}

}  // namespace mv::pb
