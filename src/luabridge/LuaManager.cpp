/*
 * Runs the Lua machine from birth to teardown. Awake creates it and binds the classes, InitStart
 * sets the search path, runs the start script and attaches the frame driver, and Close undoes it
 * all. InitLuaPath, StartMain and StartLooper rely on InitStart having checked that the machine
 * exists, while the lookup and file calls test for it themselves. Focus and quit reach the scripts
 * as events, not as direct Lua calls.
 */
#include "luabridge/LuaManager.h"

#include "core/EventManager.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "core/ConstManager.h"
#include "core/GameFacade.h"
#include "engine/core/Log.h"
#include "core/Util.h"
#include "lua/Binder.h"
#include "luabridge/BindingOrder.h"

namespace mv {

namespace {

// The first line of a Lua error (the traceback follows in the log).
std::string FirstLine(const std::string& text) {
    auto nl = text.find('\n');
    return nl == std::string::npos ? text : text.substr(0, nl);
}

// The event carries one argument, the number 1. The span points at the local `one`, so it is valid
// only during this call.
void SendHostEvent(const char* name) {
    Variant one(1);
    EventManager::instance()->SendEvent(name, Variant(), std::span<const Variant>(&one, 1));
}

}  // namespace

void LuaManager::Awake() {
    lua = std::make_unique<LuaVm>();
    OpenLibs();
    lua->SetTop(0);
    std::vector<std::string> order;
    for (auto name : kMistvaleBindingOrder) order.emplace_back(name);
    for (auto name : kRootBindings) order.emplace_back(name);
    // Binding also makes Lua functions usable wherever a callback is expected.
    Binder::Bind(*lua, order);
    lua->SetTaskRunner(this);
}

void LuaManager::OpenLibs() {
    if (lua) lua->OpenLibs();
}

bool LuaManager::InitStart() {
    if (!lua) {
        LogError("LuaManager: InitStart after Close");
        return false;
    }
    InitLuaPath();
    std::string error;
    if (!lua->Start(&error)) {
        LogError("LuaManager: InitStart failed: " + FirstLine(error));
        return false;
    }
    if (!StartMain(&error)) {
        LogError("LuaManager: InitStart failed: " + FirstLine(error));
        return false;
    }
    StartLooper();
    return true;
}

// A missing facade or const manager counts as not loading from bundles. With the data path "x/", a
// 64-bit phone searches "x/lua64" and a desktop without bundles searches "x/lua".
void LuaManager::InitLuaPath() {
    std::string root = Util::DataPath();
    LogInfo("InitLuaPath: " + root + "lua");
    bool phone = Application::isMobilePlatform();
    bool fromBundle = false;
    if (auto* facade = GameFacade::Instance())
        if (auto* c = facade->GetConstManager()) fromBundle = c->LoadFromBundle;
    if (phone || fromBundle)
        lua->AddSearchPath(root + (Application::Is64Bit() ? "lua64" : "lua"), true);
    else
        lua->AddSearchPath(root + "lua", false);
}

bool LuaManager::StartMain(std::string* error) {
    if (!lua->DoFile("GameStart.lua", error)) return false;
    auto start = lua->GetFunction("GameStart");
    // Looked up before "GameStart" is called, so "Update" must exist once the file has run. Unlike
    // "GameStart" it is optional: without it the per-frame call is skipped.
    lua_update_entry = lua->GetFunction("Update");
    if (!start) {
        if (error) *error = "GameStart.lua defines no global function \"GameStart\"";
        return false;
    }
    std::vector<Variant> results;
    return lua->Call(*start, {}, results, error);
}

void LuaManager::StartLooper() {
    // A repeated call keeps the driver already attached and only points it at the current machine.
    if (!loop) loop = gameObject()->AddComponent<FrameDriver>();
    loop->SetVm(lua.get());
}

std::shared_ptr<ScriptFunction> LuaManager::GetFunction(std::string_view dottedName) {
    return lua ? lua->GetFunction(dottedName) : nullptr;
}

std::optional<std::vector<Variant>> LuaManager::CallFunction(std::string_view dottedName, std::span<const Variant> args) {
    auto fn = GetFunction(dottedName);
    if (!fn) return std::nullopt;
    return fn->Call(args);
}

bool LuaManager::DoFile(const std::string& fileName) { return lua && lua->DoFile(fileName); }

bool LuaManager::RequireFile(const std::string& fileName) {
    if (fileName.size() < 4) {
        LogError("LuaManager: RequireFile needs a name ending \".lua\", got \"" + fileName + "\"");
        return false;
    }
    // The last four characters are cut whatever they are: "a/b.lua" has seven, so three remain,
    // "a/b".
    return lua && lua->Require(fileName.substr(0, fileName.size() - 4));
}

void LuaManager::LuaGC() {
    if (lua) lua->FullGC();
}

void LuaManager::Close() {
    // The bus must not keep a dispatcher of a machine that is gone.
    EventManager::instance()->lua_event_bridge.reset();
    // The driver was given a raw pointer to the machine and the entry refers to a function inside
    // it, so both are let go before the machine itself. A second Close finds these members null.
    if (loop) Object::Destroy(loop.Get());
    loop = nullptr;
    lua_update_entry.reset();
    lua.reset();
}

void LuaManager::Update() {
    if (lua_update_entry && lua) lua_update_entry->Call({});
}

void LuaManager::OnApplicationFocus(bool focused) {
    if (focused) {
        SendHostEvent("SERVER_GAME_FOCUS_GAME");
        SendHostEvent("GAME_FOCUS_GAME");
    } else {
        SendHostEvent("SERVER_GAME_PAUSE_GAME");
        SendHostEvent("GAME_PAUSE_GAME");
    }
}

void LuaManager::OnApplicationQuit() {
    SendHostEvent("SERVER_GAME_CLOSE_GAME");
    SendHostEvent("GAME_CLOSE_GAME");
}

void LuaManager::OnDestroy() { Close(); }

}  // namespace mv
