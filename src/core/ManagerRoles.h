#pragma once
// What core needs from managers that live in other subsystems. The managers
// implement these; core reaches them through the facade without including them.
#include <memory>
#include <string_view>

#include "engine/core/Task.h"
#include "engine/core/Variant.h"

namespace mv {

// The Lua host.
class IScriptHost {
public:
    virtual ~IScriptHost() = default;
    // A global function by dotted name, or null (the miss is logged).
    virtual std::shared_ptr<ScriptFunction> GetFunction(std::string_view dottedName) = 0;
    // Sets the search path, runs "GameStart.lua" and its "GameStart", then calls the
    // scripts every frame. False (the error logged) when a step fails.
    virtual bool InitStart() = 0;
    // One full garbage-collection cycle of the scripts' machine.
    virtual void LuaGC() = 0;
};

// The launch manager: runs the launch pipeline or starts the scripts at once.
class ILauncher {
public:
    virtual ~ILauncher() = default;
    virtual void Launch() = 0;
    // The channel SDK's initialisation succeeded (the pipeline waits for it).
    virtual void SDKInited() = 0;
    // The privacy consent, as the privacy window or the SDK's permission answer gives it.
    virtual void CheckPrivacyAgree(bool result) = 0;
};

// The bundle manager, as the launch pipeline needs it.
class IBundleManager {
public:
    virtual ~IBundleManager() = default;
    // Frame-stepped: reads the route table (the persistent copy, else the built-in one).
    virtual Task LoadSearcher() = 0;
    // Loads the bundle manifest.
    virtual void Init() = 0;
};

}  // namespace mv
