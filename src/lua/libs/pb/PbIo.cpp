// pb.io: whole-file reads and writes in binary mode, for command-line tools.
#include <lua.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "lua/libs/pb/Pb.h"
#include "lua/libs/pb/PbValues.h"

namespace mv::pb {

namespace {

// Returns nil and a message. errno is saved first because the Lua calls below may allocate and
// change it.
int Fail(lua_State* L, const char* what) {
    int err = errno;
    lua_pushnil(L);
    lua_pushfstring(L, "%s: %s", what, std::strerror(err));
    return 2;
}

// Checked before any file is opened, so a bad argument leaves nothing open.
void CheckArgs(lua_State* L, int from) {
    for (int i = from; i <= lua_gettop(L); ++i) {
        std::string_view v;
        if (!ToBytes(L, i, v) && lua_type(L, i) != LUA_TNUMBER) luaL_typerror(L, i, "string/pb.Buffer/pb.Slice");
    }
}

// Relies on CheckArgs having passed: what ToBytes rejects must be a number, which lua_tolstring
// turns into a string in its stack slot. Stops at the first short write, so earlier arguments may
// already be out.
bool WriteArgs(lua_State* L, FILE* f, int from) {
    for (int i = from; i <= lua_gettop(L); ++i) {
        std::string_view v;
        if (!ToBytes(L, i, v)) {
            size_t n;
            const char* s = lua_tolstring(L, i, &n);
            v = std::string_view(s, n);
        }
        if (!v.empty() && std::fwrite(v.data(), 1, v.size(), f) != v.size()) return false;
    }
    return true;
}

int Read(lua_State* L) {
    const char* path = luaL_optstring(L, 1, nullptr);
    FILE* f = path ? std::fopen(path, "rb") : stdin;
    if (!f) return Fail(L, path);
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    // The error flag has to be read while the stream is still open. Only a file opened here is
    // closed; stdin stays open.
    bool bad = std::ferror(f);
    if (path) std::fclose(f);
    if (bad) return Fail(L, path ? path : "stdin");
    lua_pushlstring(L, data.data(), data.size());
    return 1;
}

int Write(lua_State* L) {
    CheckArgs(L, 1);
    // Flushing here reports a failure that buffering would otherwise hide until later.
    if (!WriteArgs(L, stdout, 1) || std::fflush(stdout) != 0) return Fail(L, "stdout");
    lua_pushboolean(L, 1);
    return 1;
}

int Dump(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    CheckArgs(L, 2);
    // Opening truncates an existing file, and with no data arguments the result is an empty file.
    FILE* f = std::fopen(path, "wb");
    if (!f) return Fail(L, path);
    bool ok = WriteArgs(L, f, 2);
    // fclose stands first so that it runs even after a failed write. Its result counts too,
    // because buffered bytes may only reach the disk at this point.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) return Fail(L, path);
    lua_pushboolean(L, 1);
    return 1;
}

const luaL_Reg kFunctions[] = {{"read", Read}, {"write", Write}, {"dump", Dump}, {nullptr, nullptr}};

}  // namespace

}  // namespace mv::pb

extern "C" int luaopen_pb_io(lua_State* L) {
    lua_newtable(L);
    luaL_register(L, nullptr, mv::pb::kFunctions);
    return 1;
}
