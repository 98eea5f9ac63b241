#pragma once
// The Lua host: owns the one Lua machine, binds the shell's classes into it,
// runs "GameStart.lua", calls the scripts' per-frame "Update" and forwards focus
// and quit to the scripts as events. Main thread only.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ManagerRoles.h"
#include "engine/core/Component.h"
#include "lua/FrameDriver.h"
#include "lua/LuaCallback.h"
#include "lua/LuaVm.h"

namespace mv {

class LuaManager : public Component, public IScriptHost {
public:
    MV_CLASS(LuaManager, Component)

    // The machine (its search-path loader reads scripts as plain files); null after Close.
    std::unique_ptr<LuaVm> lua;
    // The per-frame driver, attached by InitStart; null before and after Close.
    Handle<FrameDriver> loop;
    // The scripts' global "Update", taken by InitStart; may be null.
    std::shared_ptr<LuaCallback> lua_update_entry;

    void Awake() override;

    void OpenLibs();
    // InitLuaPath, start the machine, StartMain, StartLooper. False (the error logged
    // on one line) when a step fails; the steps after it do not run.
    bool InitStart() override;
    void InitLuaPath();
    bool StartMain(std::string* error = nullptr);
    void StartLooper();

    std::shared_ptr<ScriptFunction> GetFunction(std::string_view dottedName) override;
    // Null when the function is missing (the miss is logged).
    std::optional<std::vector<Variant>> CallFunction(std::string_view dottedName, std::span<const Variant> args);
    bool DoFile(const std::string& fileName);
    // "a/b.lua" requires the module "a/b". Names shorter than four characters are refused.
    bool RequireFile(const std::string& fileName);
    void LuaGC() override;
    void Close();

    void Update() override;
    void OnApplicationFocus(bool focused) override;
    void OnApplicationQuit() override;
    void OnDestroy() override;
};

}  // namespace mv
