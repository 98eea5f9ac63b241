#pragma once
// Runs Lua coroutines (coroutine.start) as frame-stepped tasks of a runner
// component: each Lua wait (seconds, frames, fixed step, end of frame) becomes
// the matching engine wait inside one Task per coroutine.
#include <cstddef>
#include <memory>
#include <unordered_map>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/Task.h"

struct lua_State;

namespace mv {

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

    struct Entry;

private:
    static int StartFn(lua_State* L);
    static int StopFn(lua_State* L);
    static int StartedFn(lua_State* L);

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
