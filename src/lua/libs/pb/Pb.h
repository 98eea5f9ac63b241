#pragma once
// The "pb" Lua module: protocol buffers for the scripts, from FileDescriptorSets
// (loaded leniently, as protoc.lua writes them) to Lua tables and back.
// luaopen_pb puts the sub-module openers into package.preload, so
// require "pb.slice" / "pb.buffer" / "pb.conv" / "pb.io" / "pb.unsafe" work too.
struct lua_State;

extern "C" {
int luaopen_pb(lua_State* L);
int luaopen_pb_buffer(lua_State* L);
int luaopen_pb_slice(lua_State* L);
int luaopen_pb_conv(lua_State* L);
int luaopen_pb_io(lua_State* L);
int luaopen_pb_unsafe(lua_State* L);
}
