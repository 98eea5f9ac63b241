// pb.conv: the integer and float bit transforms of the wire format, on Lua values.
#include <lua.hpp>

#include <cstring>

#include "lua/libs/pb/Pb.h"
#include "lua/libs/pb/PbState.h"
#include "lua/libs/pb/PbValues.h"
#include "lua/libs/pbwire/Wire.h"

namespace mv::pb {

namespace {

// Takes argument 1 as a raw 64-bit pattern that each caller narrows or reinterprets. The type
// error does not return, so v is set whenever this function does.
uint64_t Arg(lua_State* L) {
    uint64_t v;
    if (!ToInteger(L, 1, v)) luaL_typerror(L, 1, "number/'#number'");
    return v;
}

int Push64(lua_State* L, uint64_t v, bool isUnsigned) {
    // The mode is copied out before the pop, so nothing is read through the state once its value
    // has left the stack.
    Int64Mode mode = PushState(L).opt.int64;
    lua_pop(L, 1);
    PushInteger(L, v, isUnsigned, mode);
    return 1;
}

// Keeps the low 32 bits and reads them as signed, so the pattern 0xFFFFFFFF gives -1.
int Int32(lua_State* L) {
    lua_pushnumber(L, static_cast<int32_t>(Arg(L)));
    return 1;
}

int UInt32(lua_State* L) {
    lua_pushnumber(L, static_cast<uint32_t>(Arg(L)));
    return 1;
}

// Drops the high 32 bits before the zigzag step, which maps 0, -1, 1, -2 to 0, 1, 2, 3.
int EncodeSInt32(lua_State* L) {
    lua_pushnumber(L, pbwire::ZigZag32(static_cast<int32_t>(Arg(L))));
    return 1;
}

int DecodeSInt32(lua_State* L) {
    lua_pushnumber(L, pbwire::UnZigZag32(static_cast<uint32_t>(Arg(L))));
    return 1;
}

// Pushed as unsigned because zigzag fills the whole 64-bit range: the smallest int64 becomes
// 2^64-1.
int EncodeSInt64(lua_State* L) { return Push64(L, pbwire::ZigZag64(static_cast<int64_t>(Arg(L))), true); }

int DecodeSInt64(lua_State* L) { return Push64(L, static_cast<uint64_t>(pbwire::UnZigZag64(Arg(L))), false); }

// Rounds to single precision first, then copies the bits: 1.0 gives 0x3F800000, or 1065353216.
int EncodeFloat(lua_State* L) {
    auto x = static_cast<float>(luaL_checknumber(L, 1));
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    lua_pushnumber(L, bits);
    return 1;
}

int DecodeFloat(lua_State* L) {
    auto bits = static_cast<uint32_t>(Arg(L));
    float x;
    std::memcpy(&x, &bits, 4);
    lua_pushnumber(L, x);
    return 1;
}

// Goes through Push64, since a Lua number holds integers exactly only up to 2^53 and these
// patterns are usually larger.
int EncodeDouble(lua_State* L) {
    double x = luaL_checknumber(L, 1);
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    return Push64(L, bits, true);
}

int DecodeDouble(lua_State* L) {
    uint64_t bits = Arg(L);
    double x;
    std::memcpy(&x, &bits, 8);
    lua_pushnumber(L, x);
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"encode_int32", Int32},         {"decode_int32", Int32},         {"encode_uint32", UInt32},
    {"decode_uint32", UInt32},       {"encode_sint32", EncodeSInt32}, {"decode_sint32", DecodeSInt32},
    {"encode_sint64", EncodeSInt64}, {"decode_sint64", DecodeSInt64}, {"encode_float", EncodeFloat},
    {"decode_float", DecodeFloat},   {"encode_double", EncodeDouble}, {"decode_double", DecodeDouble},
    {nullptr, nullptr},
};

}  // namespace

}  // namespace mv::pb

extern "C" int luaopen_pb_conv(lua_State* L) {
    lua_newtable(L);
    luaL_register(L, nullptr, mv::pb::kFunctions);
    return 1;
}
