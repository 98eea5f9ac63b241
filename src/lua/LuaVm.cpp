/*
 * Owns one Lua state and runs the engine's code in it. The constructor registers the machine,
 * opens the libraries, the binder, the coroutine functions and the support loaders, and only then
 * loads the value types, which needs all of these. Running a file, string, module or callback
 * notes the stack top, calls under a traceback handler, logs a failure and restores the top. Close
 * stops the coroutines and clears the anchor before it closes the state, and L_ is null from then
 * on, which the script-running methods test first.
 */
#include "lua/LuaVm.h"

#include <lua.hpp>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine/core/Log.h"
#include "lua/Binder.h"
#include "lua/LuaCoroutines.h"
#include "lua/LuaMarshal.h"
#include "lua/NativeLibs.h"
#include "lua/SupportScripts.h"

namespace mv {

namespace {

// The addresses of these two serve as registry keys, not their values, so they cannot clash with
// string keys or with the integer slots of luaL_ref.
const char kVmKey = 0;
const char kInternalsKey = 0;

// Message handler of every protected call: the error text plus a traceback.
int Traceback(lua_State* L) {
    const char* msg = lua_tostring(L, 1);
    if (!msg) {
        // An error object that is no string is asked for its __tostring. Without one the text
        // names its type, so error({}) reads "(error object is a table value)".
        if (luaL_callmeta(L, 1, "__tostring") && lua_isstring(L, -1))
            msg = lua_tostring(L, -1);
        else
            msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    // Level 1 leaves this handler itself out of the traceback.
    luaL_traceback(L, L, msg, 1);
    return 1;
}

// print goes to the engine log.
int Print(lua_State* L) {
    int n = lua_gettop(L);
    // The stack holds the arguments at 1..n, tostring at n + 1 and the growing line at n + 2. Each
    // argument is converted and joined to the line, so print(1, "a") logs both with a tab between
    // them.
    lua_getglobal(L, "tostring");
    lua_pushliteral(L, "");
    for (int i = 1; i <= n; ++i) {
        if (i > 1) {
            lua_pushliteral(L, "\t");
            lua_concat(L, 2);
        }
        lua_pushvalue(L, n + 1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (!lua_isstring(L, -1)) return luaL_error(L, "'tostring' must return a string to 'print'");
        lua_concat(L, 2);
    }
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    LogInfo(std::string_view(s, len));
    return 0;
}

int LogErrorFn(lua_State* L) {
    size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    LogError(std::string("Lua error: ") + std::string(s, len));
    return 0;
}

// Support scripts load as package.preload["mistvale.<name>"]: upvalue 1 the
// chunk, which receives (module name, runtime internals).
int SupportLoader(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushlightuserdata(L, const_cast<char*>(&kInternalsKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_call(L, 2, 1);
    return 1;
}

// Looks up a dotted name from the globals: arg 1 the name; returns the value.
int LookupDotted(lua_State* L) {
    size_t len = 0;
    const char* name = lua_tolstring(L, 1, &len);
    // The value reached so far is kept on top, and each step replaces it with its field. For
    // "game.init" the first pass takes "game" and sets start to 5, the second takes "init" and
    // sets it to 10, which is past the length of 9 and ends the loop. Field reads can run
    // metamethods that raise errors, so callers use lua_pcall.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    size_t start = 0;
    while (start <= len) {
        size_t dot = start;
        while (dot < len && name[dot] != '.') ++dot;
        int t = lua_type(L, -1);
        // A missing or plain value in the middle of the name gives nil instead of an indexing
        // error.
        if (t != LUA_TTABLE && t != LUA_TUSERDATA) {
            lua_pushnil(L);
            return 1;
        }
        lua_pushlstring(L, name + start, dot - start);
        lua_gettable(L, -2);
        lua_remove(L, -2);
        start = dot + 1;
    }
    return 1;
}

}  // namespace

LuaVm::LuaVm() {
    L_ = luaL_newstate();
    if (!L_) throw std::runtime_error("cannot create the Lua machine (out of memory)");
    anchor_ = std::make_shared<LuaAnchor>();
    anchor_->L = L_;
    anchor_->vm = this;
    // The coroutines of a machine share its registry, so this address lets LuaAnchor::Owns
    // recognise them as well as the main state.
    anchor_->registry = lua_topointer(L_, LUA_REGISTRYINDEX);

    // Stored before the libraries and the binder are set up, so From can find the machine from any
    // code that runs after this.
    lua_pushlightuserdata(L_, const_cast<char*>(&kVmKey));
    lua_pushlightuserdata(L_, this);
    lua_rawset(L_, LUA_REGISTRYINDEX);

    lua_pushcfunction(L_, Traceback);
    // PCall fetches the handler from this slot, so it must be in place before the require further
    // down.
    tracebackRef_ = luaL_ref(L_, LUA_REGISTRYINDEX);

    OpenStandard();
    binder_ = std::make_unique<BinderState>();
    Binder::Init(L_, *binder_);

    lua_pushlightuserdata(L_, const_cast<char*>(&kInternalsKey));
    lua_newtable(L_);
    lua_pushcfunction(L_, LogErrorFn);
    lua_setfield(L_, -2, "logerror");
    lua_rawset(L_, LUA_REGISTRYINDEX);

    coroutines_ = std::make_unique<LuaCoroutines>(*this);
    // The support chunks are handed this internals table when they load, so the coroutine
    // functions are added before the first require.
    lua_pushlightuserdata(L_, const_cast<char*>(&kInternalsKey));
    lua_rawget(L_, LUA_REGISTRYINDEX);
    coroutines_->Install(L_, lua_gettop(L_));
    lua_pop(L_, 1);

    InstallSupportLoaders();

    // The value types must exist before the first conversion.
    std::string err;
    lua_getglobal(L_, "require");
    lua_pushstring(L_, "mistvale.values");
    if (!PCall(1, 1, &err)) throw std::runtime_error("Lua value types failed to load: " + err);
    // The order must match ValueSlot in LuaMarshal.cpp: slot 3 is Quaternion and slot 4 is
    // Vector4. luaL_ref pops each metatable, which leaves the module's table on top for the next
    // name.
    const char* names[5] = {"Vector2", "Vector3", "Color", "Quaternion", "Vector4"};
    for (int i = 0; i < 5; ++i) {
        lua_getfield(L_, -1, names[i]);
        binder_->valueMeta[i] = luaL_ref(L_, LUA_REGISTRYINDEX);
    }
    lua_settop(L_, 0);
}

LuaVm::~LuaVm() { Close(); }

LuaVm* LuaVm::From(lua_State* L) {
    if (!L) return nullptr;
    // Works from a coroutine too, since it shares the registry. The stack is left as it was.
    lua_pushlightuserdata(L, const_cast<char*>(&kVmKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* vm = static_cast<LuaVm*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return vm;
}

void LuaVm::Close() {
    // A second call does nothing, so the destructor can follow an explicit Close.
    if (!L_) return;
    // Done while the anchor still has its state, so that the entries of stopped tasks can release
    // their registry slots.
    if (coroutines_) coroutines_->StopAll();
    lua_State* L = L_;
    // References outliving the machine must not touch it, also not from the
    // finalizers that run while it closes.
    anchor_->L = nullptr;
    lua_close(L);
    L_ = nullptr;
    started_ = false;
}

void LuaVm::OpenStandard() {
    luaL_openlibs(L_);
    lua_pushcfunction(L_, Print);
    lua_setglobal(L_, "print");
    // Modules come only from the search folders: no current-folder defaults, and
    // no native modules loaded from disk.
    lua_getglobal(L_, "package");
    lua_pushstring(L_, "");
    lua_setfield(L_, -2, "path");
    lua_pushstring(L_, "");
    lua_setfield(L_, -2, "cpath");
    lua_pop(L_, 1);
}

void LuaVm::InstallSupportLoaders() {
    lua_getglobal(L_, "package");
    lua_getfield(L_, -1, "preload");
    for (size_t i = 0; i < kSupportScriptCount; ++i) {
        const SupportScript& s = kSupportScripts[i];
        // The leading @ makes Lua show the rest as a file name in messages and tracebacks.
        std::string chunk = std::string("@mistvale/") + s.name + ".lua";
        if (luaL_loadbuffer(L_, s.data, s.size, chunk.c_str()) != 0) {
            LogError(std::string("Lua support script ") + s.name + " does not compile: " + lua_tostring(L_, -1));
            lua_pop(L_, 1);
            // A script that does not compile is logged and left out, and the remaining ones are
            // still installed.
            continue;
        }
        // This takes the compiled chunk off the stack and makes it the loader's upvalue, so it
        // does not run until a script requires it.
        lua_pushcclosure(L_, SupportLoader, 1);
        lua_setfield(L_, -2, (std::string("mistvale.") + s.name).c_str());
    }
    lua_pop(L_, 2);
}

void LuaVm::OpenLibs() {
    if (!L_) return;
    NativeLibs::Open(L_);
    nativesOpened_ = true;
}

bool LuaVm::Start(std::string* error) {
    if (!L_) {
        if (error) *error = "the Lua machine is closed";
        return false;
    }
    const SupportScript* s = FindSupportScript("start");
    if (!s) {
        if (error) *error = "the runtime's start script is missing";
        LogError("Lua: the runtime's start script is missing");
        return false;
    }
    int top = lua_gettop(L_);
    if (luaL_loadbuffer(L_, s->data, s->size, "@mistvale/start.lua") != 0) {
        std::string msg = lua_tostring(L_, -1);
        lua_settop(L_, top);
        LogError("Lua error: " + msg);
        if (error) *error = msg;
        return false;
    }
    bool ok = PCall(0, 0, error);
    lua_settop(L_, top);
    // Once a start has succeeded the flag stays set, even if a later call fails.
    started_ = started_ || ok;
    return ok;
}

bool LuaVm::PCall(int nargs, int nresults, std::string* error) {
    // The function sits below its arguments, and the handler is put under it. With 3 values on the
    // stack and 1 argument the function is at 2, so the handler goes to 2 and the function moves
    // to 3. Removing the handler afterwards moves the results down to where the function was. On
    // failure neither the function nor the error text is left.
    int base = lua_gettop(L_) - nargs;
    lua_rawgeti(L_, LUA_REGISTRYINDEX, tracebackRef_);
    lua_insert(L_, base);
    int rc = lua_pcall(L_, nargs, nresults, base);
    lua_remove(L_, base);
    if (rc == 0) return true;
    const char* m = lua_tostring(L_, -1);
    std::string msg = m ? m : "(error object is not a string)";
    lua_pop(L_, 1);
    LogError("Lua error: " + msg);
    if (error) *error = msg;
    return false;
}

bool LuaVm::AddSearchPath(const std::string& folder, bool atFront) {
    std::filesystem::path p(folder);
    if (folder.empty() || !p.is_absolute()) {
        LogError("Lua search path must be absolute: \"" + folder + "\"");
        return false;
    }
    std::string f = folder;
    while (f.size() > 1 && (f.back() == '/' || f.back() == '\\')) f.pop_back();
    // Trailing separators are gone by now, so "/game/lua/" and "/game/lua" count as the same
    // folder. Adding a known folder again moves it to the new position instead of listing it
    // twice.
    std::erase(paths_, f);
    if (atFront)
        paths_.insert(paths_.begin(), f);
    else
        paths_.push_back(f);
    UpdatePackagePath();
    return true;
}

void LuaVm::ClearSearchPaths() {
    paths_.clear();
    UpdatePackagePath();
}

void LuaVm::UpdatePackagePath() {
    // The list itself is kept even without a machine, and FindFile still uses it.
    if (!L_) return;
    std::string path;
    for (const auto& p : paths_) {
        if (!path.empty()) path += ';';
        // With the folder /game/lua, require("ui.main") looks for /game/lua/ui/main.lua. Folders
        // are tried in list order.
        path += p + "/?.lua";
    }
    lua_getglobal(L_, "package");
    // A script may have replaced the global, in which case the path is not written.
    if (lua_istable(L_, -1)) {
        lua_pushlstring(L_, path.data(), path.size());
        lua_setfield(L_, -2, "path");
    }
    lua_pop(L_, 1);
}

std::string LuaVm::FindFile(std::string_view fileName) const {
    for (const auto& p : paths_) {
        std::string full = p + "/" + std::string(fileName);
        std::error_code ec;
        // The first folder with a match wins. With the error code form a folder that cannot be
        // read counts as not found and does not throw.
        if (std::filesystem::is_regular_file(full, ec)) return full;
    }
    return {};
}

bool LuaVm::DoFile(const std::string& fileName, std::string* error) {
    if (!L_) {
        if (error) *error = "the Lua machine is closed";
        return false;
    }
    std::string full = FindFile(fileName);
    if (full.empty()) {
        std::string msg = "cannot find " + fileName + " in the Lua search paths";
        LogError("Lua error: " + msg);
        if (error) *error = msg;
        return false;
    }
    int top = lua_gettop(L_);
    // Loading only compiles the file. It runs in the PCall below, which logs its own errors.
    if (luaL_loadfile(L_, full.c_str()) != 0) {
        std::string msg = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "cannot load " + full;
        lua_settop(L_, top);
        LogError("Lua error: " + msg);
        if (error) *error = msg;
        return false;
    }
    bool ok = PCall(0, 0, error);
    lua_settop(L_, top);
    return ok;
}

bool LuaVm::DoString(std::string_view code, const std::string& chunkName, std::string* error) {
    if (!L_) {
        if (error) *error = "the Lua machine is closed";
        return false;
    }
    int top = lua_gettop(L_);
    if (luaL_loadbuffer(L_, code.data(), code.size(), chunkName.c_str()) != 0) {
        std::string msg = lua_tostring(L_, -1);
        lua_settop(L_, top);
        LogError("Lua error: " + msg);
        if (error) *error = msg;
        return false;
    }
    // Any values the chunk returns are dropped, since no results are asked for.
    bool ok = PCall(0, 0, error);
    lua_settop(L_, top);
    return ok;
}

bool LuaVm::Require(const std::string& module, std::string* error) {
    if (!L_) {
        if (error) *error = "the Lua machine is closed";
        return false;
    }
    int top = lua_gettop(L_);
    lua_getglobal(L_, "require");
    lua_pushlstring(L_, module.data(), module.size());
    // The module's return value is not kept here. Lua remembers loaded modules in package.loaded,
    // so requiring one again does not run it again.
    bool ok = PCall(1, 0, error);
    lua_settop(L_, top);
    return ok;
}

std::shared_ptr<LuaCallback> LuaVm::GetFunction(std::string_view dottedName) {
    if (!L_) return nullptr;
    int top = lua_gettop(L_);
    lua_pushcfunction(L_, LookupDotted);
    lua_pushlstring(L_, dottedName.data(), dottedName.size());
    std::shared_ptr<LuaCallback> fn;
    // An error during the lookup is treated like a missing name: a warning is logged and the
    // result is null.
    if (lua_pcall(L_, 1, 1, 0) == 0 && lua_isfunction(L_, -1))
        fn = std::make_shared<LuaCallback>(anchor_, L_, -1);
    lua_settop(L_, top);
    if (!fn) LogWarning("Lua function not found: " + std::string(dottedName));
    return fn;
}

Variant LuaVm::GetValue(std::string_view dottedName) {
    if (!L_) return {};
    int top = lua_gettop(L_);
    lua_pushcfunction(L_, LookupDotted);
    lua_pushlstring(L_, dottedName.data(), dottedName.size());
    Variant v;
    // A failed lookup and a value that is nil both give an empty Variant, so callers cannot tell
    // them apart.
    if (lua_pcall(L_, 1, 1, 0) == 0) v = LuaMarshal::To(L_, -1);
    lua_settop(L_, top);
    return v;
}

bool LuaVm::SetGlobal(std::string_view name, const Variant& value) {
    if (!L_) return false;
    LuaMarshal::Push(L_, value);
    // The name is used whole, unlike in GetValue: "a.b" creates one global with a dot in its name.
    // The copy supplies the terminating zero that the Lua call needs.
    lua_setglobal(L_, std::string(name).c_str());
    return true;
}

std::vector<Variant> LuaVm::Call(const LuaCallback& fn, std::span<const Variant> args, std::string* error) {
    std::vector<Variant> out;
    // An empty result may mean failure or a function that returned nothing; only the error text
    // tells which.
    Call(fn, args, out, error);
    return out;
}

bool LuaVm::Call(const LuaCallback& fn, std::span<const Variant> args, std::vector<Variant>& results,
                 std::string* error) {
    results.clear();
    if (!L_) {
        if (error) *error = "the Lua machine is closed";
        return false;
    }
    int top = lua_gettop(L_);
    // Room for the handler, the function and the arguments, with one slot to spare.
    if (!lua_checkstack(L_, static_cast<int>(args.size()) + 3)) {
        if (error) *error = "too many arguments";
        LogError("Lua error: too many arguments for a call");
        return false;
    }
    // The traceback handler goes below the function from the start, so nothing
    // needs shifting on the stack.
    lua_rawgeti(L_, LUA_REGISTRYINDEX, tracebackRef_);
    // A refused Push leaves a nil on the stack, which the settop clears together with the handler.
    if (!fn.Push(L_)) {
        lua_settop(L_, top);
        if (error) *error = "the function belongs to another Lua machine";
        LogError("Lua error: the function belongs to another Lua machine");
        return false;
    }
    for (const auto& a : args) LuaMarshal::Push(L_, a);
    if (lua_pcall(L_, static_cast<int>(args.size()), LUA_MULTRET, top + 1) != 0) {
        const char* m = lua_tostring(L_, -1);
        std::string msg = m ? m : "(error object is not a string)";
        lua_settop(L_, top);
        LogError("Lua error: " + msg);
        if (error) *error = msg;
        return false;
    }
    // The handler stays at top + 1 and the results start at top + 2. From an empty stack, two
    // results leave 3 values, so n is 2 and the loop reads positions 2 and 3.
    int n = lua_gettop(L_) - top - 1;
    if (n > 0) {
        results.reserve(static_cast<size_t>(n));
        for (int i = 2; i <= n + 1; ++i) results.push_back(LuaMarshal::To(L_, top + i));
    }
    // The results have been converted by now, and tables and functions among them hold their own
    // registry slots, so they survive the stack being cut back.
    lua_settop(L_, top);
    return true;
}

void LuaVm::CallEvent(const LuaCallback& fn, std::string_view name, const Variant& sender,
                      std::span<const Variant> args) {
    if (!L_) return;
    int top = lua_gettop(L_);
    // As in Call, plus one slot each for the event name and the sender.
    if (!lua_checkstack(L_, static_cast<int>(args.size()) + 5)) {
        LogError("Lua error: too many arguments for a call");
        return;
    }
    // The traceback handler goes below the function, so no stack shuffling is needed.
    lua_rawgeti(L_, LUA_REGISTRYINDEX, tracebackRef_);
    if (!fn.Push(L_)) {
        lua_settop(L_, top);
        LogError("Lua error: the function belongs to another Lua machine");
        return;
    }
    lua_pushlstring(L_, name.data(), name.size());
    LuaMarshal::Push(L_, sender);
    for (const auto& a : args) LuaMarshal::Push(L_, a);
    // The listener gets (name, sender, args...), hence the 2 extra arguments. Its return values
    // are discarded, and an error is logged without reaching the caller.
    if (lua_pcall(L_, static_cast<int>(args.size()) + 2, 0, top + 1) != 0) {
        const char* m = lua_tostring(L_, -1);
        LogError(std::string("Lua error: ") + (m ? m : "(error object is not a string)"));
    }
    lua_settop(L_, top);
}

std::vector<Variant> LuaVm::CallFunction(std::string_view dottedName, std::span<const Variant> args) {
    // The name is looked up anew on each call, so a function reassigned by a script takes effect
    // at once. A caller that needs speed can keep the result of GetFunction.
    auto fn = GetFunction(dottedName);
    if (!fn) return {};
    return Call(*fn, args);
}

void LuaVm::FullGC() {
    if (L_) lua_gc(L_, LUA_GCCOLLECT, 0);
}

int LuaVm::Top() const { return L_ ? lua_gettop(L_) : 0; }

void LuaVm::SetTop(int top) {
    if (L_) lua_settop(L_, top);
}

// coroutines_ is created in the constructor and Close does not reset it, so this and the two
// methods below need no null test.
void LuaVm::SetTaskRunner(Component* runner) { coroutines_->SetRunner(runner); }

Component* LuaVm::TaskRunner() const { return coroutines_->Runner(); }

size_t LuaVm::RunningCoroutines() const { return coroutines_->Count(); }

// Returns a pointer into the built-in table, which the caller does not own, or null when no script
// has that name.
const SupportScript* FindSupportScript(std::string_view name) {
    for (size_t i = 0; i < kSupportScriptCount; ++i)
        if (name == kSupportScripts[i].name) return &kSupportScripts[i];
    return nullptr;
}

}  // namespace mv
