// Pointer hits on world objects with 2D colliders, through a camera, and their
// order against each other and against overlay UI.
#include <gtest/gtest.h>

#include "UIFixture.h"
#include "engine/physics/Collider2D.h"
#include "engine/render/Camera.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/events/Physics2DRaycaster.h"

namespace mv::test {
namespace {

class WorldRaycastTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        MakeEventSystem();
        GameObject* cg = GameObject::Create("Camera");
        cg->transform()->set_position({0, 0, -10});
        cam = cg->AddComponent<Camera>();
        cam->orthographic = true;
        cam->orthographicSize = 5;  // 60 pixels per unit on a 600-pixel-high screen
        cg->AddComponent<Physics2DRaycaster>();
    }
    GameObject* Thing(const std::string& name, Vector3 at) {
        GameObject* go = GameObject::Create(name);
        go->transform()->set_position(at);
        return go;
    }
    Camera* cam = nullptr;
};

TEST_F(WorldRaycastTest, BoxesAndCirclesAreHitWhereTheCameraSeesThem) {
    Thing("box", {0, 0, 0})->AddComponent<BoxCollider2D>()->size = {2, 2};
    auto* circle = Thing("circle", {3, 0, 0})->AddComponent<CircleCollider2D>();
    circle->radius = 1;
    EXPECT_EQ(HitAt(400, 300)->name(), "box");
    EXPECT_EQ(HitAt(580, 300)->name(), "circle");
    EXPECT_EQ(HitAt(580 + 50, 300 + 50), nullptr);  // inside the circle's square, outside the circle
    circle->offset = {0, 2};
    Physics2D::SyncTransforms();  // queries see the frame's first state otherwise
    EXPECT_EQ(HitAt(580, 300), nullptr);
    EXPECT_EQ(HitAt(580, 420)->name(), "circle");
    // Scaled and rotated with its object.
    GameObject* box = GameObject::Find("box");
    box->transform()->set_localScale({3, 1, 1});
    Physics2D::SyncTransforms();
    EXPECT_EQ(HitAt(400 + 150, 300)->name(), "box");
}

TEST_F(WorldRaycastTest, RenderersOrderOverlapsAndOverlayUiComesFirst) {
    GameObject* back = Thing("back", {0, 0, 0});
    back->AddComponent<BoxCollider2D>();
    back->AddComponent<SpriteRenderer>()->set_sortingOrder(1);
    GameObject* front = Thing("front", {0, 0, 5});  // further away, but drawn on top
    front->AddComponent<BoxCollider2D>();
    front->AddComponent<SpriteRenderer>()->set_sortingOrder(2);
    EXPECT_EQ(HitAt(400, 300)->name(), "front");
    front->GetComponent<SpriteRenderer>()->set_sortingOrder(0);
    EXPECT_EQ(HitAt(400, 300)->name(), "back");

    Canvas* canvas = MakeCanvas();
    Box(canvas->gameObject(), "ui", {0, 0}, {50, 50});
    UIModule::RunLayout();
    EXPECT_EQ(HitAt(400, 300)->name(), "ui");

    cam->cullingMask = 0;  // the camera sees nothing: nothing of the world is hit
    Object::DestroyImmediate(canvas->gameObject());
    EXPECT_EQ(HitAt(400, 300), nullptr);
}

}  // namespace
}  // namespace mv::test
