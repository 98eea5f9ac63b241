#pragma once
// Runs Lua coroutines (coroutine.start) as frame-stepped tasks of a runner
// component: each Lua wait (seconds, frames, fixed step, end of frame) becomes
// the matching engine wait inside one Task per coroutine. A shell binding may
// start one on its own component instead (StartOn), so it ends with that one.
#include <cstddef>
#include <memory>
#include <span>
#include <unordered_map>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/Task.h"
#include "engine/core/Variant.h"

struct lua_State;

namespace mv {

class LuaCallback;
class LuaVm;

class LuaCoroutines {
public:
    explicit LuaCoroutines(LuaVm& vm);
    ~LuaCoroutines();
    LuaCoroutines(const LuaCoroutines&) = delete;
    LuaCoroutines& operator=(const LuaCoroutines&) = delete;

    // Adds the functions the support script uses to the internals table at idx.
    void Install(lua_State* L, int internalsIdx);

    void SetRunner(Component* runner) { runner_ = Handle<Component>(runner); }
    Component* Runner() const { return runner_.Get(); }
    void StopAll();
    size_t Count() const { return running_.size(); }

    // coroutine.start(fn, ...) with `owner` in place of the runner: runs fn at once
    // up to its first wait and hands back the coroutine. Throws with the reason when
    // the machine is closed or the owner cannot run tasks.
    static Variant StartOn(Component* owner, LuaCallback& fn, std::span<const Variant> args);

    struct Entry;

private:
    static int StartFn(lua_State* L);
    static int StopFn(lua_State* L);
    static int StartedFn(lua_State* L);
    // Runs the coroutine at coIdx of L, with its function and nargs arguments
    // already on its stack, as a task of owner.
    void Launch(lua_State* L, int coIdx, Component* owner, int nargs);

    struct Slot {
        TaskHandle task;        // empty while the coroutine's first run is still going
        Entry* entry = nullptr;
    };
    friend struct Entry;
    LuaVm& vm_;
    Handle<Component> runner_;
    std::unordered_map<lua_State*, Slot> running_;
};

}  // namespace mv
