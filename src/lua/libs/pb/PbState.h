#pragma once
// The "pb" state of one lua_State: the schema in use, the option flags and, in
// the userdata's environment table, the per-type Lua values (defaults tables,
// hooks) and the metatables of decoded maps and arrays. Kept in the registry and
// made on first use; pb.state swaps it.
#include <memory>

#include "lua/libs/pb/PbSchema.h"
#include "lua/libs/pb/PbValues.h"

struct lua_State;

namespace mv::pb {

inline constexpr char kStateMeta[] = "pb.State";

enum class DefaultMode : uint8_t { Auto, None, Use, Metatable };

struct Options {
    bool enumAsValue = false;
    Int64Mode int64 = Int64Mode::Number;
    DefaultMode defaults = DefaultMode::Auto;
    bool encodeDefaults = false;
    bool decodeDefaultArray = false;
    bool decodeDefaultMessage = false;
    bool encodeOrder = false;
    bool hooks = false;
    bool encodeHooks = false;
};

// Slots of the environment table.
enum EnvSlot : int {
    kEnvAutoDefaults = 1,  // type index + 1 -> defaults table built from the schema
    kEnvUserDefaults = 2,  // type index + 1 -> table set by pb.defaults(type, t)
    kEnvHooks = 3,
    kEnvEncodeHooks = 4,
    kEnvMapMeta = 5,
    kEnvArrayMeta = 6,
};

struct State {
    std::shared_ptr<Schema> local = std::make_shared<Schema>();
    std::shared_ptr<Schema> schema = local;  // local, or the process-wide one (pb.unsafe.use)
    Options opt;
};

// Pushes the current state's userdata (making one when there is none) and returns it.
State& PushState(lua_State* L);
State* TestState(lua_State* L, int idx);
// Makes the state at idx current (nil: none); pushes the previous one or nothing,
// returning the count pushed.
int SwapState(lua_State* L, int idx);
// Pushes the environment table of the state userdata at stateIdx.
void PushEnv(lua_State* L, int stateIdx);
// Forgets the Lua values built from the schema (after a load, clear or option change).
// `all` also drops defaults tables and hooks that scripts set.
void ResetEnv(lua_State* L, int stateIdx, bool all);

// The process-wide schema: the one of the last local state that loaded successfully.
std::shared_ptr<Schema>& GlobalSchema();

// Raises when encode or decode calls of this schema are running (a hook changing
// the types under them).
void CheckNotBusy(lua_State* L, const Schema& s);

// The defaults table of a type (built on first use), pushed.
void PushDefaults(lua_State* L, int envIdx, const State& st, const Type& t);

}  // namespace mv::pb
