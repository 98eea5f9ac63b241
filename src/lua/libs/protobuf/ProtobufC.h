#pragma once
// The "protobuf.c" Lua module: the C side of pbc's protobuf.lua (environments of
// types registered from FileDescriptorSets, message writers and readers, the
// callback decoder, patterns), on our own registry and wire layer. Both the lua
// and the lua53 binding's function names are there.
struct lua_State;

extern "C" int luaopen_protobuf_c(lua_State* L);
