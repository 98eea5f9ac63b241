// The listeners as scripts use them: Get and PGet from Lua, Lua callbacks with
// the pointer data, Lua tables released when the listener goes, and the shell's
// other script references left intact.
#include <gtest/gtest.h>

#include "core/EventManager.h"
#include "engine/core/GameObject.h"
#include "engine/core/Screen.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/events/EventSystem.h"
#include "luabridge/LuaManager.h"
#include "support/ShellFixture.h"
#include "ui/UIEventListener.h"

namespace mv::test {
namespace {

// Boots the shell with a minimal start script and puts a 200 by 200 image on an 800 by 600 screen.
// The tests press at (400, 300), the middle of the screen, to hit it.
class ListenerLuaTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        Screen::width = 800;
        Screen::height = 600;
        Script("GameStart.lua", R"(
got = {}
LuaEventManager = { SendEvent = function(name) got[#got + 1] = name end }
function GameStart() end
)");
        Boot();
        Frames(1);
        GameObject::Create("EventSystem")->AddComponent<EventSystem>();
        GameObject* c = GameObject::Create("UICanvas");
        c->AddComponent<Canvas>();
        c->AddComponent<GraphicRaycaster>();
        GameObject* b = GameObject::Create("Target");
        b->transform()->SetParent(c->transform(), false);
        b->AddComponent<RectTransform>()->sizeDelta = {200, 200};
        b->AddComponent<Image>();
        Frames(1);
    }
    // Only queues the event. Callbacks run during the next Frames call, so several pushes can
    // share one frame.
    void Push(InputEventType t, float x, float y) {
        InputEvent e;
        e.type = t;
        e.pointerId = 0;
        e.position = {x, y};
        Input::Push(e);
    }
};

TEST_F(ListenerLuaTest, LuaCallbacksGetThePointerDataAndOtherReferencesSurvive) {
    // The owner table passed to PGet comes back as the first argument of the callbacks ending in
    // _P, while the plain ones start with the game object. That is why "window" shows up in
    // `clicked` and `ended` but not in `began`.
    Run(R"(
local go = Engine.GameObject.Find("Target")
local owner = { name = "window" }
local l = Mistvale.UIEventListener.PGet(go, owner)
l.onClick_P = function(w, g) clicked = w.name .. ":" .. g.name end
l.onDragBegin = function(g, e) began = e.position.x end
l.onDragEnd_P = function(w, g, e) ended = w.name .. ":" .. e.position.x end
)");
    Push(InputEventType::PointerDown, 400, 300);
    Push(InputEventType::PointerUp, 400, 300);
    Frames(1);
    EXPECT_EQ(Global("clicked"), Variant("window:Target"));
    // The drag begins with the move and not with the press, so both callbacks see x = 450 rather
    // than 400.
    Push(InputEventType::PointerDown, 400, 300);
    Push(InputEventType::PointerMove, 450, 300);
    Push(InputEventType::PointerUp, 450, 300);
    Frames(1);
    EXPECT_EQ(Global("began").AsInt(), 450);
    EXPECT_EQ(Global("ended"), Variant("window:450"));
    // A full collection frees whatever is no longer referenced. The checks after it show that the
    // event bus's reference to the script is still valid.
    Lua()->lua->FullGC();
    // The event bus still reaches the scripts.
    EventManager::instance()->SendEvent("AFTER_DRAG", Variant(), {});
    Run("assert(got[#got] == 'AFTER_DRAG', tostring(got[#got]))");
    // Going away releases the table and says nothing.
    size_t refs = Lua()->lua->LiveRefs();
    // Destroys the listener at once, so the count can be compared without running a frame in
    // between.
    Object::DestroyImmediate(GameObject::Find("Target")->GetComponent<UIEventListener>());
    EXPECT_LT(Lua()->lua->LiveRefs(), refs);
    // The listener logs this text when a held value is not a table. Here the owner is one, so the
    // log must stay free of it.
    EXPECT_FALSE(log->Contains("怎么可能还是别的呢"));
}

TEST_F(ListenerLuaTest, ScriptsInjectInputForTests) {
    Run(R"(
local l = Mistvale.UIEventListener.Get(Engine.GameObject.Find("Target"))
l.onClick = function(go) taps = (taps or 0) + 1 end
Engine.Input.SimulateClick(400, 300)
Engine.Input.SimulateKeyDown(Engine.KeyCode.Escape)
)");
    // Simulated input is seen in the next frame. The key query has to follow directly, because
    // GetKeyDown holds only for the frame of the press.
    Frames(1);
    Run("escape = Engine.Input.GetKeyDown(Engine.KeyCode.Escape); escapeByName = Engine.Input.GetKeyDown('Escape')");
    EXPECT_EQ(Global("taps").AsInt(), 1);
    EXPECT_EQ(Global("escape"), Variant(true));
    EXPECT_EQ(Global("escapeByName"), Variant(true));
    // The finger id 3 differs from the touch index 0 on purpose, so that mixing up the two would
    // show.
    Run("Engine.Input.SimulateDown(10, 20, 3)");
    Frames(1);
    Run("n = Engine.Input.touchCount; t = Engine.Input.GetTouch(0); id = t.fingerId; began = t.phase == Engine.Touch.TouchPhase.Began");
    EXPECT_EQ(Global("n").AsInt(), 1);
    EXPECT_EQ(Global("id").AsInt(), 3);
    EXPECT_EQ(Global("began"), Variant(true));
}

}  // namespace
}  // namespace mv::test
