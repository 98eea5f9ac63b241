#pragma once
// The native Lua libraries the scripts expect, opened by their openers in a
// fixed order: pb, sproto.core (only when a build option links it), protobuf.c,
// lpeg, bit, socket.core, then cjson and cjson.safe.
#include <string>
#include <vector>

struct lua_State;

namespace mv {

class NativeLibs {
public:
    struct Lib {
        const char* module;   // the name scripts require
        const char* opener;   // the C opener's name
        const char* option;   // the CMake option that links it, or null
        bool builtIn;
    };
    static const std::vector<Lib>& All();

    // Opens every built-in library into package.loaded; a missing one is logged
    // once and its `require` fails with an error saying it is not built in.
    static void Open(lua_State* L);
};

}  // namespace mv
