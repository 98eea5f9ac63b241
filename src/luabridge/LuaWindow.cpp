/*
 * Ties an authored object to its Lua side. Awake finds the running host, CollectBinding turns the
 * two parallel lists into Lua tables, and CallLua passes them to the UI framework's functions.
 * Items keep the instance they get back and use it again in OnDestroy, while windows keep nothing.
 * Failures travel as std::runtime_error, so a step that throws also stops the steps after it.
 */
#include "luabridge/LuaWindow.h"

#include <stdexcept>

#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "engine/core/Log.h"
#include "lua/LuaTable.h"
#include "luabridge/LuaManager.h"
#include "luabridge/RedDot.h"

namespace mv {

namespace detail {

LuaManager& Host() {
    LuaManager* host = nullptr;
    // The cast gives null for a manager of another type as well, so one test covers a missing
    // facade, manager or machine. Callers may then use host.lua unchecked.
    if (GameFacade* f = GameFacade::Instance()) host = dynamic_cast<LuaManager*>(f->FindManager(ManagerName::Lua));
    if (!host || !host->lua) throw std::runtime_error("the Lua host is not running");
    return *host;
}

std::vector<Variant> CallLua(LuaManager& host, const std::string& name, std::vector<Variant> args) {
    std::shared_ptr<LuaCallback> fn = host.lua ? host.lua->GetFunction(name) : nullptr;
    if (!fn) throw std::runtime_error("Lua function \"" + name + "\" is not defined");
    std::vector<Variant> results;
    std::string error;
    // TryCall reports a Lua error as text; it is rethrown with the function's name so that the
    // caller's log shows which step broke.
    if (!fn->TryCall(args, results, &error)) throw std::runtime_error("Lua function \"" + name + "\" failed: " + error);
    return results;
}

std::pair<Variant, Variant> CollectBinding(Component& self, const LuaBinding& b, LuaManager& host) {
    GameObject* go = self.gameObject();
    go->set_name(b.ScriptName);
    auto emptyTable = [&] {
        auto r = CallLua(host, "Utility.GetEmptyTable", {});
        if (r.empty() || !LuaTable::IsTable(r[0])) throw std::runtime_error("\"Utility.GetEmptyTable\" gave no table");
        return r[0];
    };
    Variant objects = emptyTable();
    Variant redDots = emptyTable();
    int64_t redKey = 0;
    // The lists are matched by index. With types "RedDot", "GameObject", "RedDot" and no dot on
    // the first object, the first takes key 1 but stores nothing, the second goes into `objects`,
    // and the third is stored at key 2.
    for (size_t i = 0; i < b.ItemList.size(); ++i) {
        if (i >= b.TypeList.size()) {
            LogWarning(b.ScriptName + ": ItemList entry " + std::to_string(i + 1) + " has no TypeList entry; left out");
            continue;
        }
        const std::string& type = b.TypeList[i];
        GameObject* item = b.ItemList[i].Get();
        if (type == "RedDot") {
            // The key advances even when the object has no red dot.
            ++redKey;
            if (RedDot* dot = item ? item->GetComponent<RedDot>() : nullptr) LuaTable::Set(redDots, redKey, Variant(dot));
            continue;
        }
        if (!item) {
            LogWarning(b.ScriptName + ": ItemList entry " + std::to_string(i + 1) + " is empty; left out");
            continue;
        }
        // Entries are keyed by object name, so of two objects with the same name the later one
        // stays. A listed component type that the object lacks is left out without a warning.
        if (type == "GameObject" || type == "Engine.GameObject") {
            LuaTable::Set(objects, item->name(), Variant(item));
        } else if (Component* c = item->GetComponent(type)) {
            LuaTable::Set(objects, item->name(), Variant(c));
        }
    }
    // Set last, so a listed object that happens to be named "This" cannot take the owner's place.
    LuaTable::Set(objects, "This", Variant(go));
    return {objects, redDots};
}

}  // namespace detail

void LuaWindow::Declare(TypeBuilder<LuaWindow>& t) {
    t.Module("Mistvale")
        .Field("ItemList", &LuaWindow::ItemList)
        .Field("TypeList", &LuaWindow::TypeList)
        .Field("ScriptPath", &LuaWindow::ScriptPath)
        .Field("ScriptName", &LuaWindow::ScriptName);
}

void LuaWindow::Awake() {
    LuaManager& host = detail::Host();
    auto [objects, redDots] = detail::CollectBinding(*this, *this, host);
    auto cls = detail::CallLua(host, "UI.Manager.GetWindow", {ScriptName});
    // The class goes first here, then the two tables. A lookup that returns nothing passes nil as
    // the class.
    detail::CallLua(host, "WindowBase.PreAwake", {cls.empty() ? Variant() : cls[0], objects, redDots});
}

void LuaWindow::OnDestroy() {
    // An object that is already off is left alone.
    if (GameObject* go = gameObject(); go && go->activeSelf()) go->SetActive(false);
}

void LuaItems::Declare(TypeBuilder<LuaItems>& t) {
    t.Module("Mistvale")
        .Field("ItemList", &LuaItems::ItemList)
        .Field("TypeList", &LuaItems::TypeList)
        .Field("ScriptPath", &LuaItems::ScriptPath)
        .Field("ScriptName", &LuaItems::ScriptName)
        .Field("LuaTable", &LuaItems::LuaTable);
}

void LuaItems::Awake() {
    LuaManager& host = detail::Host();
    auto [objects, redDots] = detail::CollectBinding(*this, *this, host);
    auto cls = detail::CallLua(host, "UI.Manager.GetItem", {ScriptName});
    // Unlike the window call, the object table comes before the class.
    auto inst = detail::CallLua(host, "ItemBase.PreAwake", {objects, cls.empty() ? Variant() : cls[0], redDots});
    // With no result the instance stays nil, and OnDestroy then returns at once.
    LuaTable = inst.empty() ? Variant() : inst[0];
}

void LuaItems::OnDestroy() {
    if (LuaTable.IsNil()) return;
    // The instance goes whatever its calls do, so a failing script leaks nothing.
    Variant inst = std::exchange(LuaTable, Variant());
    // The Lua machine closed first (the run is ending): nothing is left to call.
    if (!mv::LuaTable::IsTable(inst)) return;
    LuaManager& host = detail::Host();
    // The helper is written with mv:: because inside LuaItems the member LuaTable hides it.
    Variant onDestroy = mv::LuaTable::Get(inst, "OnDestroy");
    ScriptFunction* fn = onDestroy.AsFunction();
    if (!fn) throw std::runtime_error(ScriptName + ": the item's instance has no function \"OnDestroy\"");
    auto* cb = dynamic_cast<LuaCallback*>(fn);
    std::vector<Variant> results;
    std::string error;
    Variant arg[1] = {inst};
    if (cb && !cb->TryCall(arg, results, &error)) throw std::runtime_error(ScriptName + ": \"OnDestroy\" failed: " + error);
    // Reached only when the instance's own "OnDestroy" did not throw, so the base clean-up follows
    // the item's.
    detail::CallLua(host, "ItemBase.OnFinal", {inst});
}

}  // namespace mv
