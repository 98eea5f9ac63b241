#pragma once
// Integer and byte values between Lua and "pb": 64-bit integers as numbers or
// "#<decimal>" / "#0x<HEX>" strings, and byte sources (string, pb.Buffer, pb.Slice).
#include <cstdint>
#include <string_view>

struct lua_State;

namespace mv::pb {

enum class Int64Mode : uint8_t { Number, String, HexString };

// A number (truncated toward zero, clamped to 64 bits; values of 2^63 and more keep
// their unsigned bits) or an integer string. False for anything else.
bool ToInteger(lua_State* L, int idx, uint64_t& out);

// Pushes an integer per the mode: a number, or a string for values outside
// [-2^31, 2^32-1]. `isUnsigned` reads v as unsigned.
void PushInteger(lua_State* L, uint64_t v, bool isUnsigned, Int64Mode mode);

// A string, pb.Buffer or pb.Slice (its bytes left); false for anything else.
bool ToBytes(lua_State* L, int idx, std::string_view& out);

// ToBytes or an argument error.
std::string_view CheckBytes(lua_State* L, int idx);

// Pushes "08 96 01" for the bytes; AppendFromHex reads such text back, skipping
// anything that is no hex digit.
int PushHex(lua_State* L, std::string_view bytes);
void AppendFromHex(std::string_view hex, std::string& out);

// string.sub-style 1-based inclusive range [i, j] of a length, read from the
// arguments at iIdx and iIdx+1 (absent: the whole).
std::string_view ArgRange(lua_State* L, std::string_view s, int iIdx);

}  // namespace mv::pb
