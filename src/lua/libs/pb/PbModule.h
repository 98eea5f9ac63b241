#pragma once
// Pieces of the pb table's functions that the sub-modules share.
#include <string_view>

#include "lua/libs/pb/PbState.h"

struct lua_State;

namespace mv::pb {

// pb.load on bytes: pushes `true, length+1` or `false, offset` and returns 2.
int LoadBytes(lua_State* L, std::string_view data);
// The message type named by argument `arg`; raises "type 'X' does not exists".
const Type& CheckMessageType(lua_State* L, int arg, const State& st);
// pb.decode of bytes into a new table, or into the table at `into` (0: none);
// pushes the result and returns 1.
int DecodeBytes(lua_State* L, int typeArg, std::string_view data, int into);

}  // namespace mv::pb
