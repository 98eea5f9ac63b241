/*
 * Turns Lua coroutines into engine tasks. Launch pins the thread in the registry, records it in
 * running_ and gives an Entry to RunCoroutine, whose loop resumes the thread and then awaits the
 * engine wait that matches what it yielded. The Entry lives in the task's frame, and its
 * destructor takes the record out of the map and frees the registry slot. Stopping therefore only
 * sets a flag and stops the task handle.
 */
#include "lua/LuaCoroutines.h"

#include <lua.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "lua/LuaMarshal.h"
#include "lua/LuaVm.h"

namespace mv {

namespace {
// First value of every wait's yield, so other yields read as "one frame".
const char kWaitToken = 0;
// These numbers are read straight from the yielded values, so the script that yields them must use
// the same ones.
enum WaitKind { kDone = 0, kSeconds = 1, kFrames = 2, kFixed = 3, kEndOfFrame = 4 };
struct Wait {
    int kind = kDone;
    double value = 0;
};
}  // namespace

// One running coroutine; lives in its task's frame and releases the Lua thread
// when the task ends, is stopped, or its runner goes.
struct LuaCoroutines::Entry {
    LuaCoroutines* owner;
    std::shared_ptr<LuaAnchor> anchor;
    lua_State* co;
    int ref;
    int nargs;
    bool stopped = false;

    ~Entry() {
        // This test also guards owner: a task frame can outlive the machine and the LuaCoroutines
        // it owns.
        if (!anchor->L) return;  // the machine is closed: nothing left to release
        owner->running_.erase(co);
        luaL_unref(anchor->L, LUA_REGISTRYINDEX, ref);
    }

    Wait Resume(int n) {
        if (!anchor->L || stopped) return {};
        // On the first run the stack holds the function and n arguments. Later runs pass 0, and
        // the stack was emptied after the yield, so a wait returns nothing to the script.
        int rc = lua_resume(co, n);
        if (rc == 0) {
            lua_settop(co, 0);
            return {};
        }
        if (rc == LUA_YIELD) {
            // A yield of (token, 1, 2.5) becomes kSeconds with 2.5. A yield without the token,
            // such as a bare coroutine.yield(), keeps the default of one frame.
            Wait w{kFrames, 1};
            int top = lua_gettop(co);
            if (top >= 3 && lua_touserdata(co, top - 2) == &kWaitToken) {
                w.kind = static_cast<int>(lua_tointeger(co, top - 1));
                w.value = lua_tonumber(co, top);
            }
            lua_settop(co, 0);
            // The coroutine may have stopped itself during this run, so its wait is dropped and
            // the task ends.
            if (stopped) return {};
            return w;
        }
        lua_State* L = anchor->L;
        const char* msg = lua_tostring(co, -1);
        // A failed coroutine keeps its call stack, so the traceback is read from co at level 0 and
        // built on the main state.
        luaL_traceback(L, co, msg ? msg : "(error object is not a string)", 0);
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        LogError("Lua error: " + text);
        return {};
    }
};

namespace {

Task RunCoroutine(std::unique_ptr<LuaCoroutines::Entry> e) {
    int nargs = e->nargs;
    for (;;) {
        Wait w = e->Resume(nargs);
        nargs = 0;
        switch (w.kind) {
            case kSeconds: co_await WaitForSeconds(static_cast<float>(w.value)); break;
            case kFrames: {
                // At least one frame is awaited, so a yield of 0 cannot make the loop spin within
                // one frame. A value of 2.7 waits 2 frames.
                int n = w.value < 1 ? 1 : static_cast<int>(w.value);
                for (int i = 0; i < n; ++i) co_await NextFrame();
                break;
            }
            case kFixed: co_await WaitForFixedUpdate(); break;
            case kEndOfFrame: co_await WaitForEndOfFrame(); break;
            default: co_return;
        }
    }
}

LuaCoroutines* Self(lua_State* L) { return static_cast<LuaCoroutines*>(lua_touserdata(L, lua_upvalueindex(1))); }

}  // namespace

LuaCoroutines::LuaCoroutines(LuaVm& vm) : vm_(vm) {}

LuaCoroutines::~LuaCoroutines() { StopAll(); }

// The index must be absolute, because each value is pushed before the setfield that uses idx.
void LuaCoroutines::Install(lua_State* L, int idx) {
    lua_pushlightuserdata(L, const_cast<char*>(&kWaitToken));
    lua_setfield(L, idx, "token");
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, StartFn, 1);
    lua_setfield(L, idx, "start");
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, StopFn, 1);
    lua_setfield(L, idx, "stop");
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, StartedFn, 1);
    lua_setfield(L, idx, "started");
}

int LuaCoroutines::StartFn(lua_State* L) {
    LuaCoroutines* self = Self(L);
    lua_State* co = lua_tothread(L, 1);
    if (!co) return luaL_error(L, "coroutine.start: expected a coroutine");
    Component* runner = self->runner_.Get();
    if (!runner) return luaL_error(L, "coroutine.start: no task runner is registered");
    if (!runner->isActiveAndEnabled())
        return luaL_error(L, "coroutine.start: the task runner is inactive or disabled");
    // A fresh thread has status 0 and just its function on the stack. A finished one also has
    // status 0, but Resume emptied its stack, and a waiting one has status LUA_YIELD.
    if (lua_status(co) != 0 || lua_gettop(co) != 1)
        return luaL_error(L, "coroutine.start: the coroutine has already run");
    int nargs = lua_gettop(L) - 1;
    lua_xmove(L, co, nargs);
    self->Launch(L, 1, runner, nargs);
    return 0;
}

void LuaCoroutines::Launch(lua_State* L, int coIdx, Component* owner, int nargs) {
    lua_State* co = lua_tothread(L, coIdx);
    lua_pushvalue(L, coIdx);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    // Made in place: a temporary Entry would release the thread's registry slot as
    // it dies, and the slot would be released a second time when the task ends.
    std::unique_ptr<Entry> e(new Entry{this, vm_.Anchor(), co, ref, nargs});
    // Recorded before StartTask, because the first run happens inside that call and may ask for
    // this coroutine through stop or started.
    running_[co] = Slot{TaskHandle(), e.get()};
    TaskHandle h = owner->StartTask(RunCoroutine(std::move(e)));
    // It may have ended already (ran to its end before any wait).
    auto it = running_.find(co);
    if (it != running_.end()) it->second.task = h;
}

Variant LuaCoroutines::StartOn(Component* owner, LuaCallback& fn, std::span<const Variant> args) {
    LuaVm* vm = fn.Alive() ? fn.anchor()->vm : nullptr;
    if (!vm) throw std::runtime_error("the Lua machine is closed");
    if (!owner || !owner->isActiveAndEnabled()) throw std::runtime_error("the component is inactive or disabled");
    lua_State* L = vm->L();
    int top = lua_gettop(L);
    int nargs = static_cast<int>(args.size());
    // One slot for the thread and one for the copy that LuaRef and Launch each push to take a
    // registry reference.
    if (!lua_checkstack(L, 2)) throw std::runtime_error("the Lua stack is full");
    lua_State* co = lua_newthread(L);
    if (!lua_checkstack(co, nargs + 1)) {
        lua_settop(L, top);
        throw std::runtime_error("too many arguments");
    }
    // The new thread shares the machine's registry, so the function and arguments can be pushed
    // onto it directly.
    fn.Push(co);
    for (const Variant& a : args) LuaMarshal::Push(co, a);
    Variant handle(std::static_pointer_cast<ScriptRef>(std::make_shared<LuaRef>(vm->Anchor(), L, -1)));
    vm->Coroutines().Launch(L, top + 1, owner, nargs);
    lua_settop(L, top);
    return handle;
}

int LuaCoroutines::StopFn(lua_State* L) {
    LuaCoroutines* self = Self(L);
    lua_State* co = lua_tothread(L, 1);
    auto it = co ? self->running_.find(co) : self->running_.end();
    if (it == self->running_.end()) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // The flag covers a coroutine stopped during its first run (no task handle yet)
    // or while it is running: it ends at its next wait.
    it->second.entry->stopped = true;
    // The handle is copied out first, since stopping can destroy the Entry, which erases the map
    // record that `it` points to.
    TaskHandle h = it->second.task;
    h.Stop();
    lua_pushboolean(L, 1);
    return 1;
}

int LuaCoroutines::StartedFn(lua_State* L) {
    LuaCoroutines* self = Self(L);
    lua_State* co = lua_tothread(L, 1);
    lua_pushboolean(L, co && self->running_.count(co) > 0);
    return 1;
}

void LuaCoroutines::StopAll() {
    // Handles are collected before any is stopped, because each Stop can erase from running_ and
    // would upset the loop over it.
    std::vector<TaskHandle> handles;
    for (auto& [co, slot] : running_) {
        slot.entry->stopped = true;
        handles.push_back(slot.task);
    }
    for (auto& h : handles) h.Stop();
}

}  // namespace mv
