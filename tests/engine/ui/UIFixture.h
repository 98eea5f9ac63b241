/*
 * Gives each UI test an 800x600 screen and puts the earlier size back afterwards. Its helpers
 * build trees from the top down, each parenting the new object under one that exists already, with
 * a canvas at the root. Tests push pointer events and then run a frame before checking what the
 * widgets did. Hit tests also need an event system, which has to be made separately.
 */
#pragma once
// A clean engine with an 800x600 screen and helpers to build UI trees.
#include <string>
#include <vector>

#include "../EngineFixture.h"
#include "engine/EngineTypes.h"
#include "engine/core/Screen.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIModule.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/events/ExecuteEvents.h"

namespace mv::test {

// A plain rectangle that takes hits.
class BoxGraphic : public Graphic {};

class UITest : public EngineTest {
protected:
    // Fixtures that override this must call it first, so that the engine, its types and the screen
    // size are ready before they create objects.
    void SetUp() override {
        EngineTest::SetUp();
        RegisterEngineTypes();
        savedW = Screen::width;
        savedH = Screen::height;
        Screen::width = 800;
        Screen::height = 600;
    }
    // The screen size is static and outlives the test, so without this a changed size would leak
    // into the next one.
    void TearDown() override {
        EngineTest::TearDown();
        Screen::width = savedW;
        Screen::height = savedH;
    }

    // An overlay canvas with a raycaster.
    Canvas* MakeCanvas(const std::string& name = "Canvas", int order = 0) {
        GameObject* go = GameObject::Create(name);
        auto* c = go->AddComponent<Canvas>();
        c->sortingOrder = order;
        go->AddComponent<GraphicRaycaster>();
        return c;
    }
    static RectTransform* Rect(GameObject* parent, const std::string& name, Vector2 amin, Vector2 amax, Vector2 pivot,
                               Vector2 pos, Vector2 size) {
        GameObject* go = GameObject::Create(name);
        go->transform()->SetParent(parent->transform(), false);
        auto* r = go->AddComponent<RectTransform>();
        r->anchorMin = amin;
        r->anchorMax = amax;
        r->pivot = pivot;
        r->anchoredPosition = pos;
        r->sizeDelta = size;
        // The layout inputs are plain fields, so Sync comes after the last of them to bring the
        // transform in line with the whole set.
        r->Sync();
        return r;
    }
    // A centred box of `size` at `pos` from the parent's centre, taking hits.
    static BoxGraphic* Box(GameObject* parent, const std::string& name, Vector2 pos, Vector2 size) {
        RectTransform* r = Rect(parent, name, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, pos, size);
        return r->gameObject()->AddComponent<BoxGraphic>();
    }
    static EventSystem* MakeEventSystem() { return GameObject::Create("EventSystem")->AddComponent<EventSystem>(); }

    static void Push(InputEventType t, float x, float y, int id = kMousePointer, int button = 0) {
        InputEvent e;
        e.type = t;
        e.pointerId = id;
        e.button = button;
        e.position = {x, y};
        Input::Push(e);
    }
    // The topmost object under a screen point.
    static GameObject* HitAt(float x, float y) {
        PointerEventData d;
        d.position = {x, y};
        auto* es = EventSystem::current();
        // Null means either that there is no event system or that nothing was hit; a test cannot
        // tell the two apart.
        if (!es) return nullptr;
        auto hits = es->RaycastAll(d);
        return hits.empty() ? nullptr : hits.front().gameObject.Get();
    }

    int savedW = 0, savedH = 0;
};

}  // namespace mv::test
