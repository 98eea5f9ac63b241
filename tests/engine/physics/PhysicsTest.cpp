// 2D collider queries: points, rays, circles and camera rays on box, circle and
// polygon colliders with offsets, sizes, scale and rotation; triggers; layers.
#include <gtest/gtest.h>

#include "engine/EngineTypes.h"
#include "engine/core/Transform.h"
#include "engine/physics/Collider2D.h"
#include "../EngineFixture.h"

namespace mv::test {
namespace {

// Records the trigger messages its object receives, in order, so a test can compare the whole
// sequence at once.
class TriggerLog : public Component {
public:
    MV_CLASS(TriggerLog, Component)
    std::vector<std::string> seen;
};
// The handlers are registered by name on the type, not overridden as virtual methods. Each notes
// the name of the other collider.
void TriggerLog::Declare(TypeBuilder<TriggerLog>& t) {
    t.Module("Test")
        .Method("OnTriggerEnter2D", [](TriggerLog& l, Collider2D* o) { l.seen.push_back("enter " + o->gameObject()->name()); })
        .Method("OnTriggerExit2D", [](TriggerLog& l, Collider2D* o) { l.seen.push_back("exit " + o->gameObject()->name()); });
}

class PhysicsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        RegisterEngineTypes();
        // The test's own component is registered alongside the engine's types, before any object
        // is made.
        TypeRegistry::Register<TriggerLog>();
        Frame();
    }
    // The object is placed before the collider is added, so the shape never exists at the origin
    // first.
    template <class C>
    C* Make(const char* name, Vector3 at) {
        auto* go = GameObject::Create(name);
        go->transform()->set_position(at);
        return go->AddComponent<C>();
    }
};

TEST_F(PhysicsTest, PointQueriesOnEachShape) {
    auto* box = Make<BoxCollider2D>("box", {0, 0, 0});
    box->size = {2, 1};
    box->offset = {1, 0};  // covers x 0..2, y -0.5..0.5
    auto* circle = Make<CircleCollider2D>("circle", {5, 0, 0});
    circle->radius = 1;
    auto* poly = Make<PolygonCollider2D>("L", {0, 5, 0});
    poly->points = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};  // an L: not convex
    // Brings the colliders up to date without running a frame; the later changes in this test go
    // through Frame instead.
    Physics2D::SyncTransforms();

    struct Case {
        Vector2 p;
        const char* hit;
    };
    // Some misses lie inside a shape's bounding box: (5.8, 0.8) is about 1.13 from the circle's
    // centre, beyond its radius of 1, and (1.5, 6.5) falls in the notch of the L.
    const Case cases[] = {
        {{1.5f, 0.2f}, "box"}, {{-0.2f, 0}, nullptr}, {{2.1f, 0}, nullptr},   {{5.9f, 0}, "circle"},
        {{5.8f, 0.8f}, nullptr}, {{0.5f, 6.5f}, "L"}, {{1.5f, 6.5f}, nullptr}, {{1.5f, 5.5f}, "L"},
    };
    for (const Case& c : cases) {
        Collider2D* got = Physics2D::OverlapPoint(c.p);
        // A miss becomes "-" on both sides, so a null result compares as text and prints readably.
        EXPECT_EQ(got ? got->gameObject()->name() : std::string("-"), c.hit ? c.hit : "-") << c.p.x << "," << c.p.y;
    }
    EXPECT_TRUE(box->OverlapPoint({0.1f, 0.4f}));
    Bounds b = box->bounds();
    EXPECT_NEAR(b.center.x, 1, 1e-4);
    EXPECT_NEAR(b.extents.x, 1, 1e-4);
    EXPECT_NEAR(b.extents.y, 0.5f, 1e-4);

    // Resizing (as a rect-following adjuster does) and moving show at the next query frame.
    box->size = {4, 1};
    box->transform()->set_position({0, 0, 0});
    Frame();
    // Size 4 around offset 1 covers x -1 to 3; the old box ended at 2.
    EXPECT_EQ(Physics2D::OverlapPoint({2.9f, 0}), box);
    // Scale and rotation of the object apply.
    circle->transform()->set_localScale({2, 2, 1});
    Frame();
    // Scale 2 makes the radius 2, so the circle now reaches from x 3 to 7.
    EXPECT_EQ(Physics2D::OverlapPoint({6.8f, 0}), circle);
    poly->transform()->set_localEulerAngles({0, 0, 90});
    Frame();
    // A quarter turn takes local (x, y) to (-y, x), so this point is local (0.5, 0.5), inside the
    // L. The next one is local (1.5, -0.5), outside, though it was a hit before the turn.
    EXPECT_EQ(Physics2D::OverlapPoint({-0.5f, 5.5f}), poly);  // the L turned a quarter
    EXPECT_EQ(Physics2D::OverlapPoint({0.5f, 6.5f}), nullptr);
}

TEST_F(PhysicsTest, RaysLayersTriggersAndTheNearest) {
    auto* near = Make<BoxCollider2D>("near", {3, 0, 0});
    auto* far = Make<BoxCollider2D>("far", {6, 0, 0});
    auto* sensor = Make<CircleCollider2D>("sensor", {9, 0, 0});
    sensor->isTrigger = true;
    far->gameObject()->set_layer(5);
    Frame();
    auto hit = Physics2D::Raycast({0, 0}, {1, 0});
    ASSERT_EQ(hit->collider, near);
    // The default box is one unit wide, so its near face is at 3 - 0.5. The normal points back
    // towards the ray's start.
    EXPECT_NEAR(hit->point.x, 2.5f, 1e-3);
    EXPECT_NEAR(hit->distance, 2.5f, 1e-3);
    EXPECT_NEAR(hit->normal.x, -1, 1e-4);
    auto all = Physics2D::RaycastAll({0, 0}, {1, 0});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1]->collider, far);
    EXPECT_EQ(all[2]->collider, sensor);
    // The far box begins at 5.5, just out of reach of a ray of length 5.
    EXPECT_EQ(Physics2D::RaycastAll({0, 0}, {1, 0}, 5).size(), 1u);  // bounded by the distance
    // The mask has one bit per layer. Only bit 5 is set, so the ray passes through the near box to
    // the one on layer 5.
    EXPECT_EQ(Physics2D::Raycast({0, 0}, {1, 0}, 100, 1 << 5)->collider, far);
    // A miss still gives a result to read through, with a null collider.
    EXPECT_EQ(Physics2D::Raycast({0, 0}, {0, 1})->collider, nullptr);
    Physics2D::queriesHitTriggers = false;
    EXPECT_EQ(Physics2D::RaycastAll({0, 0}, {1, 0}).size(), 2u);
    // The flag is static and shared by all queries, so it is put back for those that follow.
    Physics2D::queriesHitTriggers = true;
    // The circle spans x 3.3 to 5.7 and overlaps the near box, which ends at 3.5, and the far one,
    // which starts at 5.5.
    EXPECT_EQ(Physics2D::OverlapCircleAll({4.5f, 0}, 1.2f).size(), 2u);

    // Two colliders under a touch: the one with the lower z is the answer; a camera
    // ray meets each collider in its own plane.
    auto* front = Make<BoxCollider2D>("front", {3, 0, -1});
    Frame();
    EXPECT_EQ(Physics2D::OverlapPoint({3, 0}), front);
    auto ray = Physics2D::GetRayIntersection({3, 0, -10}, {0, 0, 1});
    EXPECT_EQ(ray->collider, front);
    // From z -10 to the front box's plane at -1; the box behind it, at z 0, would be 10 away.
    EXPECT_NEAR(ray->distance, 9, 1e-4);
    EXPECT_EQ(Physics2D::GetRayIntersection({30, 0, -10}, {0, 0, 1})->collider, nullptr);
    // Deactivating and destroying both take a collider out of the queries. The frame comes first
    // because Destroy, unlike DestroyImmediate, is deferred.
    near->gameObject()->SetActive(false);
    Object::Destroy(front->gameObject());
    Frame();
    EXPECT_EQ(Physics2D::OverlapPoint({3, 0}), nullptr);
}

// Only the zone is a trigger, yet both sides are told: the zone through its component's methods,
// the mover through its delegates. Each is given the other collider.
TEST_F(PhysicsTest, TriggersReportEnterAndExit) {
    auto* zone = Make<BoxCollider2D>("zone", {0, 0, 0});
    zone->isTrigger = true;
    zone->size = {2, 2};
    auto* zlog = zone->gameObject()->AddComponent<TriggerLog>();
    auto* mover = Make<CircleCollider2D>("mover", {5, 0, 0});
    std::vector<std::string> delegateSeen;
    mover->onTriggerEnter = [&](Collider2D* o) { delegateSeen.push_back("enter " + o->gameObject()->name()); };
    mover->onTriggerExit = [&](Collider2D* o) { delegateSeen.push_back("exit " + o->gameObject()->name()); };
    Frame(0.05);
    EXPECT_TRUE(zlog->seen.empty());
    mover->transform()->set_position({1, 0, 0});
    Frame(0.05);
    // A second frame inside the zone must add nothing, since enter is reported once per overlap
    // and not once per frame.
    Frame(0.05);
    mover->transform()->set_position({5, 0, 0});
    Frame(0.05);
    EXPECT_EQ(zlog->seen, (std::vector<std::string>{"enter mover", "exit mover"}));
    EXPECT_EQ(delegateSeen, (std::vector<std::string>{"enter zone", "exit zone"}));
}

}  // namespace
}  // namespace mv::test
