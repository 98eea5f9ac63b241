#pragma once
// Windows and list items authored as templates with one binding component.
// When the component wakes it renames its object to ScriptName, hands Lua an
// object table (each listed object, or the component of the listed type on it,
// by object name, plus "This") and a red-dot table (the listed RedDot
// components at 1, 2, ...), and lets the Lua UI framework build the Lua side:
//   window: "WindowBase.PreAwake"(class of "UI.Manager.GetWindow"(ScriptName), objects, red dots)
//   item:   LuaTable = "ItemBase.PreAwake"(objects, class of "UI.Manager.GetItem"(ScriptName), red dots)
// An item, when it goes, calls its instance's "OnDestroy"(instance) and then
// "ItemBase.OnFinal"(instance) and lets the instance go; a window only switches
// its object off. A missing function or a Lua error stops the step with an
// error. Later changes to the lists have no effect. Main thread only.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

namespace mv {

class LuaManager;

// The authored fields both share.
struct LuaBinding {
    std::vector<Handle<GameObject>> ItemList;
    std::vector<std::string> TypeList;
    std::string ScriptPath;  // an authoring note; nothing reads it
    std::string ScriptName;
};

class LuaWindow : public Component, public LuaBinding {
public:
    MV_CLASS(LuaWindow, Component)
    void Awake() override;
    void OnDestroy() override;
};

class LuaItems : public Component, public LuaBinding {
public:
    MV_CLASS(LuaItems, Component)
    // The item's Lua instance, from "ItemBase.PreAwake"; held until it goes.
    Variant LuaTable;
    void Awake() override;
    void OnDestroy() override;
};

namespace detail {
// Steps 1 to 4 of binding: rename, fill the object and red-dot tables; returns
// them (objects first). Throws std::runtime_error when a step fails.
std::pair<Variant, Variant> CollectBinding(Component& self, const LuaBinding& b, LuaManager& host);
// Calls a global Lua function by dotted name; throws when it is missing or fails.
std::vector<Variant> CallLua(LuaManager& host, const std::string& name, std::vector<Variant> args);
LuaManager& Host();
}  // namespace detail

}  // namespace mv
