// Arbitrary bytes through the sproto schema loader. A schema that loads must hold
// together: its protocols are found by name and tag, and every type's default
// table goes through encode and decode without touching memory it does not own.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lua/libs/sproto/SprotoCodec.h"
#include "lua/libs/sproto/SprotoSchema.h"

namespace {

using namespace mv::sproto;

// Encodes the default table of the type at upvalue-less argument 1, then decodes it.
int RoundTrip(lua_State* L) {
    const auto* t = static_cast<const Type*>(lua_touserdata(L, 1));
    PushDefault(L, *t);
    std::string bin;
    try {
        Encode(L, *t, lua_gettop(L), bin);
        lua_newtable(L);
        if (Decode(L, *t, reinterpret_cast<const uint8_t*>(bin.data()), bin.size(), lua_gettop(L)) != bin.size()) {
            std::abort();
        }
    } catch (const CodecError&) {
        // A default holding {__array = ...} may not fit the field; that is an error, not a fault.
    }
    return 0;
}

lua_State* State() {
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        return s;
    }();
    return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto schema = Schema::Load(data, size);
    if (!schema) return 0;
    for (const Protocol& p : schema->Protocols()) {
        const Protocol* byTag = schema->FindProtocol(p.tag);
        const Protocol* byName = schema->FindProtocol(p.name);
        if (!byTag || byTag->tag != p.tag || !byName || byName->name != p.name) std::abort();
    }
    lua_State* L = State();
    size_t n = 0;
    for (const Type& t : schema->Types()) {
        if (schema->FindType(t.name) == nullptr) std::abort();
        if (++n > 64) break;
        lua_pushcfunction(L, RoundTrip);
        lua_pushlightuserdata(L, const_cast<Type*>(&t));
        lua_pcall(L, 1, 0, 0);
        lua_settop(L, 0);
    }
    return 0;
}
