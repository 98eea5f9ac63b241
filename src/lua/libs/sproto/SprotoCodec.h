#pragma once
// Lua tables to sproto messages and back, by a loaded schema's types. Integers
// reach Lua as numbers (LuaJIT has no integer subtype: exact up to 2^53).
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "lua/libs/sproto/SprotoSchema.h"

struct lua_State;

namespace mv::sproto {

// The largest message encode builds.
constexpr size_t kMaxObjectSize = 16777216;
// Structs nest at most this deep (a cycle of tables ends here too).
constexpr int kMaxDepth = 64;

// What a codec call raises in Lua; thrown inside, raised by the caller once the
// codec's own frames are gone.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Appends the encoding of the table (or userdata with metamethods) at idx.
void Encode(lua_State* L, const Type& type, int idx, std::string& out);
// Fills the table at idx from the message at data; returns the bytes the message
// spans (trailing bytes are not read).
size_t Decode(lua_State* L, const Type& type, const uint8_t* data, size_t size, int idx);
// Pushes a table with every field of type at its default.
void PushDefault(lua_State* L, const Type& type);

}  // namespace mv::sproto
