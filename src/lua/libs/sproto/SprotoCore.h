#pragma once
// "sproto.core": the native half of sproto that sproto.lua calls. Schema objects
// (newproto) and the types inside them (querytype, protocol) reach Lua as light
// userdata handles; every call checks a handle against the live schemas before
// using it, so a stale or foreign pointer raises instead of being followed.
//
//   newproto(bin) -> sp | nothing        deleteproto(sp)       dumpproto(sp)
//   querytype(sp, name) -> st | nothing  protocol(sp, name|tag) -> tag|name, req, resp
//   encode(st, tbl) -> string            decode(st, data [, sz] [, tbl]) -> tbl, consumed
//   pack(data [, sz]) -> string          unpack(data [, sz]) -> string
//   default(st) -> table                 saveproto(sp [, slot]) / loadproto([slot]) -> sp
//
// "data" is a string, or a (light) userdata followed by its size in bytes.
struct lua_State;

extern "C" int luaopen_sproto_core(lua_State* L);
