#pragma once
// The one Lua machine of the process (LuaJIT 2.1) and the calls the shell makes
// into it. Main thread only. Every call into Lua is protected: an error is
// logged with its traceback (LogError) and the caller goes on; the calls that
// must know (start-up) also hand back the error text.
//
//   LuaVm vm;                       // standard libraries open
//   vm.OpenLibs();                  // native libraries (lpeg, bit, socket, cjson...)
//   Binder::Bind(vm, order);        // registered classes under Engine / Mistvale
//   vm.AddSearchPath(root + "lua", false);
//   vm.Start(&err);                 // the runtime's start script
//   vm.DoFile("GameStart.lua", &err);
//   auto fn = vm.GetFunction("GameStart");
//   vm.Call(*fn, {});
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Variant.h"
#include "lua/LuaAnchor.h"
#include "lua/LuaCallback.h"
#include "lua/LuaRef.h"

namespace mv {

class Component;
class LuaCoroutines;
struct BinderState;

class LuaVm {
public:
    LuaVm();
    ~LuaVm();
    LuaVm(const LuaVm&) = delete;
    LuaVm& operator=(const LuaVm&) = delete;

    // The machine of a state (also of a coroutine's); null when none.
    static LuaVm* From(lua_State* L);

    lua_State* L() const { return L_; }
    bool IsOpen() const { return L_ != nullptr; }
    // Stops the coroutines, drops every reference and closes the machine.
    void Close();

    // Opens the native libraries in their fixed order; those not built in are
    // logged once and fail `require` with an error saying so.
    void OpenLibs();

    // Runs the runtime's start script (beat events, waits). False with the error
    // text when it fails.
    bool Start(std::string* error = nullptr);
    bool Started() const { return started_; }

    // Search folders (absolute) for DoFile and require; a module "a.b" is the file
    // "<folder>/a/b.lua". A relative folder is refused (false, logged).
    bool AddSearchPath(const std::string& folder, bool atFront);
    void ClearSearchPaths();
    const std::vector<std::string>& SearchPaths() const { return paths_; }
    // The first "<folder>/<fileName>" that exists; empty when none.
    std::string FindFile(std::string_view fileName) const;

    // Runs a file found through the search paths.
    bool DoFile(const std::string& fileName, std::string* error = nullptr);
    bool DoString(std::string_view code, const std::string& chunkName = "=(string)", std::string* error = nullptr);
    // require(module): pushes nothing, keeps the module in package.loaded.
    bool Require(const std::string& module, std::string* error = nullptr);

    // The function at a dotted global name ("UI.Manager.GetWindow"); null (and a
    // logged miss) when it is absent or not a function. The caller owns it.
    std::shared_ptr<LuaCallback> GetFunction(std::string_view dottedName);
    // Any value at a dotted name, as a Variant (nil when absent).
    Variant GetValue(std::string_view dottedName);
    bool SetGlobal(std::string_view name, const Variant& value);

    // Calls a function with Variant arguments; its results come back as Variants.
    // On error: logged, `error` filled, no results.
    std::vector<Variant> Call(const LuaCallback& fn, std::span<const Variant> args, std::string* error = nullptr);
    bool Call(const LuaCallback& fn, std::span<const Variant> args, std::vector<Variant>& results,
              std::string* error = nullptr);
    // GetFunction + Call; empty results when the function is missing.
    std::vector<Variant> CallFunction(std::string_view dottedName, std::span<const Variant> args);
    // fn(name, sender, args...), results dropped; errors are logged.
    void CallEvent(const LuaCallback& fn, std::string_view name, const Variant& sender, std::span<const Variant> args);

    void FullGC();
    int Top() const;
    void SetTop(int top);

    // Lua-side waits run as frame-stepped tasks of this component.
    void SetTaskRunner(Component* runner);
    Component* TaskRunner() const;
    // Lua coroutines started by coroutine.start that have not ended.
    size_t RunningCoroutines() const;
    LuaCoroutines& Coroutines() { return *coroutines_; }

    // Protected call of the function below `nargs` arguments on the stack, with a
    // traceback. On error: logs, sets `error`, leaves nothing; else `nresults`.
    bool PCall(int nargs, int nresults, std::string* error = nullptr);

    const std::shared_ptr<LuaAnchor>& Anchor() const { return anchor_; }
    BinderState& Binding() { return *binder_; }
    // LuaRef and LuaCallback objects currently holding a registry slot.
    size_t LiveRefs() const { return anchor_->liveRefs; }

private:
    void OpenStandard();
    void InstallSupportLoaders();
    void UpdatePackagePath();

    lua_State* L_ = nullptr;
    std::shared_ptr<LuaAnchor> anchor_;
    std::unique_ptr<BinderState> binder_;
    std::unique_ptr<LuaCoroutines> coroutines_;
    std::vector<std::string> paths_;
    int tracebackRef_ = -2;
    bool started_ = false;
    bool nativesOpened_ = false;
};

}  // namespace mv
