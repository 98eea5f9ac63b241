// Lua-bound windows and items: what the component hands to the Lua UI
// framework, in which order, and what happens when it goes.
#include <gtest/gtest.h>

#include "core/GameFacade.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "luabridge/LuaWindow.h"
#include "luabridge/RedDot.h"
#include "support/ShellFixture.h"

namespace mv::test {
namespace {

// A tiny Lua UI framework that records what it is given.
const char* kFramework = R"(
calls = {}
local function note(s) calls[#calls + 1] = s end
Utility = { GetEmptyTable = function() return {} end }
UI = { Manager = {
  GetWindow = function(name) note("GetWindow " .. name); return { name = name } end,
  GetItem = function(name) note("GetItem " .. name); return { name = name } end } }
WindowBase = { PreAwake = function(cls, objs, dots)
  lastObjs, lastDots = objs, dots
  note("WindowBase.PreAwake " .. cls.name)
end }
ItemBase = {
  PreAwake = function(objs, cls, dots)
    lastObjs, lastDots = objs, dots
    note("ItemBase.PreAwake " .. cls.name)
    local inst = { cls = cls }
    inst.OnDestroy = function(self) note("OnDestroy " .. tostring(self == inst)) end
    return inst
  end,
  OnFinal = function(inst) note("OnFinal " .. inst.cls.name) end }
function GameStart() end
)";

class LuaWindowTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        Script("GameStart.lua", kFramework);
        Boot();
        Frames(1);
    }
    // An inactive window root with children named a, b, c.
    GameObject* Tree(std::vector<GameObject*>& kids) {
        GameObject* root = GameObject::Create("WindowRoot");
        root->SetActive(false);
        for (const char* n : {"a", "b", "c"}) {
            GameObject* k = GameObject::Create(n);
            k->transform()->SetParent(root->transform(), false);
            kids.push_back(k);
        }
        return root;
    }
    std::string Calls() {
        Run("callsText = table.concat(calls, '|')");
        return Global("callsText").AsString();
    }
};

TEST_F(LuaWindowTest, AWindowHandsItsObjectsComponentsAndRedDots) {
    std::vector<GameObject*> k;
    GameObject* root = Tree(k);
    k[0]->AddComponent<Text>();
    k[0]->AddComponent<RedDot>();
    k[2]->AddComponent<RedDot>();
    auto* w = root->AddComponent<LuaWindow>();
    w->ScriptName = "BagWindow";
    // a as its Text, b as itself, c's Image (it has none), then red dots of a, b (none) and c.
    w->ItemList = {k[0], k[1], k[2], k[0], k[1], k[2]};
    w->TypeList = {"Text", "GameObject", "Image", "RedDot", "RedDot", "RedDot"};
    root->SetActive(true);

    EXPECT_EQ(root->name(), "BagWindow");
    EXPECT_EQ(Calls(), "GetWindow BagWindow|WindowBase.PreAwake BagWindow");
    Run("aIsText = lastObjs.a.fontSize == 14");  // the Text component, not the object
    EXPECT_EQ(Global("aIsText"), Variant(true));
    Run("hasA = lastObjs.a ~= nil; hasB = lastObjs.b ~= nil; hasC = lastObjs.c ~= nil; hasThis = lastObjs.This ~= nil");
    EXPECT_EQ(Global("hasA"), Variant(true));
    EXPECT_EQ(Global("hasB"), Variant(true));
    EXPECT_EQ(Global("hasC"), Variant(false));  // no Image on c: no key at all
    EXPECT_EQ(Global("hasThis"), Variant(true));
    Run("thisIsRoot = lastObjs.This == Engine.GameObject.Find('BagWindow'); bIsObject = lastObjs.b.name == 'b'");
    EXPECT_EQ(Global("thisIsRoot"), Variant(true));
    EXPECT_EQ(Global("bIsObject"), Variant(true));
    Run("dot1 = lastDots[1] ~= nil; dot2 = lastDots[2] ~= nil; dot3 = lastDots[3] ~= nil");
    EXPECT_EQ(Global("dot1"), Variant(true));
    EXPECT_EQ(Global("dot2"), Variant(false));  // the key advanced past the object without one
    EXPECT_EQ(Global("dot3"), Variant(true));

    Object::Destroy(root);
    Frames(1);
    EXPECT_EQ(Calls(), "GetWindow BagWindow|WindowBase.PreAwake BagWindow");  // no Lua call when it goes
}

TEST_F(LuaWindowTest, AnItemKeepsItsInstanceAndFinishesItWhenItGoes) {
    std::vector<GameObject*> k;
    GameObject* root = Tree(k);
    auto* item = root->AddComponent<LuaItems>();
    item->ScriptName = "CardItem";
    item->ItemList = {k[1]};
    item->TypeList = {"GameObject"};
    root->SetActive(true);
    EXPECT_EQ(Calls(), "GetItem CardItem|ItemBase.PreAwake CardItem");
    EXPECT_FALSE(item->LuaTable.IsNil());
    Object::Destroy(root);
    Frames(1);
    EXPECT_EQ(Calls(), "GetItem CardItem|ItemBase.PreAwake CardItem|OnDestroy true|OnFinal CardItem");
}

TEST_F(LuaWindowTest, AMissingFunctionStopsTheStepWithAnError) {
    Run("UI.Manager.GetWindow = nil");
    std::vector<GameObject*> k;
    GameObject* root = Tree(k);
    auto* w = root->AddComponent<LuaWindow>();
    w->ScriptName = "Broken";
    root->SetActive(true);
    EXPECT_TRUE(log->Contains("\"UI.Manager.GetWindow\" is not defined"));
    EXPECT_EQ(Calls(), "");  // PreAwake never ran
    EXPECT_EQ(root->name(), "Broken");
}

TEST_F(LuaWindowTest, RedDotsShowAndHideAndTheStateQueryNeedsAStateMachine) {
    GameObject* dotGo = GameObject::Create("Dot");
    auto* img = dotGo->AddComponent<Image>();
    auto* dot = dotGo->AddComponent<RedDot>();
    EXPECT_EQ(dot->red_dot_img.Get(), img);
    dot->SetVisible(false);
    EXPECT_FALSE(dotGo->activeSelf());
    dot->SetVisible(true);
    EXPECT_TRUE(dotGo->activeSelf());
    auto* state = GameObject::Create("Win")->AddComponent<LuaUIState>();
    EXPECT_FALSE(state->IsNormal());
}

}  // namespace
}  // namespace mv::test
