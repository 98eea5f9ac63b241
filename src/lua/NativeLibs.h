#pragma once
// The native Lua libraries the scripts expect, opened by their openers in a
// fixed order: pb, sproto.core, protobuf.c, lpeg, bit, socket.core, then cjson
// and cjson.safe.
#include <string>
#include <vector>

struct lua_State;

namespace mv {

class NativeLibs {
public:
    struct Lib {
        const char* module;  // the name scripts require
        const char* opener;  // the C opener's name
    };
    static const std::vector<Lib>& All();

    // Opens every library into package.loaded; one whose opener fails is logged and
    // the others open.
    static void Open(lua_State* L);
};

}  // namespace mv
