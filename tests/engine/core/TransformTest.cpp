/*
 * Checks rotations, world-space values and edits of the hierarchy against numbers worked out by
 * hand, with a small tolerance for floats. Rotations are compared as turns, not as angles, since
 * different angles can describe the same turn. The hierarchy tests build a few parented
 * transforms, change one and read back positions, order or lookups. The last test plays a series
 * of changes over four transforms and compares each world matrix with one multiplied afresh along
 * the parents, which shows up a kept matrix that a change did not renew.
 */
#include <gtest/gtest.h>

#include "../EngineFixture.h"
#include "engine/math/Math.h"
#include "engine/core/Transform.h"

namespace mv::test {
namespace {

void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Same rotation, either sign.
void ExpectSameRotation(Quaternion a, Quaternion b) {
    // For unit quaternions the dot product is 1 or -1 when they stand for the same turn, as q and
    // -q do. It is the cosine of half the angle between them, so the tolerance lets through about
    // 1.6 degrees.
    float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4f);
}

struct EulerCase {
    Vector3 euler;
    Vector3 rotatesXTo;  // where (1,0,0) goes
};

class EulerTest : public ::testing::TestWithParam<EulerCase> {};

TEST_P(EulerTest, RoundTripsAndRotatesLikeZThenXThenY) {
    auto p = GetParam();
    Quaternion q = Quaternion::Euler(p.euler.x, p.euler.y, p.euler.z);
    ExpectNear(q.Rotate({1, 0, 0}), p.rotatesXTo);
    Vector3 back = q.EulerAngles();
    // The angles may differ from those put in and still be right, so the turns are compared. The
    // loop then checks that each angle lies from 0 up to, but not including, 360.
    ExpectSameRotation(Quaternion::Euler(back.x, back.y, back.z), q);
    for (float a : {back.x, back.y, back.z}) {
        EXPECT_GE(a, 0.0f);
        EXPECT_LT(a, 360.0f);
    }
}

// The case {90, 0, 90} settles the order of the turns: with x first, the x-axis would stay put and
// then end at (0, 1, 0). The last two take their expected vector from the same functions, so they
// test the way back to angles. An x angle of -90 is the awkward one, where the y and z turns share
// an axis.
INSTANTIATE_TEST_SUITE_P(Angles, EulerTest,
                         ::testing::Values(EulerCase{{0, 0, 0}, {1, 0, 0}},
                                           EulerCase{{0, 90, 0}, {0, 0, -1}},
                                           EulerCase{{0, 0, 90}, {0, 1, 0}},
                                           EulerCase{{90, 0, 0}, {1, 0, 0}},
                                           // z first, then x: x-axis -> y -> z
                                           EulerCase{{90, 0, 90}, {0, 0, 1}},
                                           EulerCase{{30, -45, 200}, Quaternion::Euler(30, -45, 200).Rotate({1, 0, 0})},
                                           EulerCase{{-90, 10, 0}, Quaternion::Euler(-90, 10, 0).Rotate({1, 0, 0})}));

TEST(EulerAnglesTest, NegativeAnglesComeBackInRange) {
    Vector3 e = Quaternion::Euler(0, -90, 0).EulerAngles();
    EXPECT_NEAR(e.y, 270.0f, 1e-3f);
}

using TransformTest = EngineTest;

TEST_F(TransformTest, WorldValuesComposeThroughParents) {
    auto* p = GameObject::Create("p")->transform();
    auto* c = GameObject::Create("c")->transform();
    p->set_localPosition({10, 0, 0});
    p->set_localRotation(Quaternion::Euler(0, 0, 90));
    p->set_localScale({2, 2, 2});
    c->SetParent(p, false);
    c->set_localPosition({1, 0, 0});
    // The child's (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0) and then moved by the
    // parent's (10, 0, 0).
    ExpectNear(c->position(), {10, 2, 0});
    ExpectNear(c->lossyScale(), {2, 2, 2});
    ExpectSameRotation(c->rotation(), Quaternion::Euler(0, 0, 90));
    c->set_position({10, 4, 0});
    // The same steps backwards: (10, 4, 0) less the parent's place is (0, 4, 0), turned back (4,
    // 0, 0), and halved by the scale (2, 0, 0).
    ExpectNear(c->localPosition(), {2, 0, 0});
    ExpectNear(p->InverseTransformPoint(p->TransformPoint({3, -1, 5})), {3, -1, 5});
}

TEST_F(TransformTest, SetParentKeepsWorldPoseOnlyWhenAsked) {
    auto* p = GameObject::Create("p")->transform();
    p->set_localPosition({5, 5, 0});
    p->set_localScale({2, 1, 1});
    auto* a = GameObject::Create("a")->transform();
    a->set_localPosition({1, 1, 1});
    a->SetParent(p, true);
    // Keeping the world pose means new local values: the place becomes (-2, -4, 1) and the x scale
    // 0.5, to cancel the parent's offset and scale.
    ExpectNear(a->position(), {1, 1, 1});
    ExpectNear(a->lossyScale(), {1, 1, 1});
    auto* b = GameObject::Create("b")->transform();
    b->set_localPosition({1, 1, 1});
    b->SetParent(p, false);
    ExpectNear(b->localPosition(), {1, 1, 1});
    // Local values are kept here, so the parent now acts on them: x is 1 * 2 + 5 and y is 1 + 5.
    ExpectNear(b->position(), {7, 6, 1});
    b->SetParent(nullptr, true);
    ExpectNear(b->position(), {7, 6, 1});
    EXPECT_EQ(b->parent(), nullptr);
}

TEST_F(TransformTest, ParentingIntoOwnSubtreeIsRefused) {
    auto* a = GameObject::Create("a")->transform();
    auto* b = GameObject::Create("b")->transform();
    b->SetParent(a);
    // Would close a loop between the two, and walks up the parents would not end. The request is
    // refused and logged, and the existing link stays as it was; the same goes for an object made
    // its own parent.
    a->SetParent(b);
    a->SetParent(a);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(b->parent(), a);
    EXPECT_EQ(log->Count("cannot make a a child of itself"), 2u);
}

TEST_F(TransformTest, SiblingOrder) {
    auto* p = GameObject::Create("p")->transform();
    std::vector<Transform*> kids;
    for (const char* n : {"k0", "k1", "k2", "k3"}) {
        kids.push_back(GameObject::Create(n)->transform());
        kids.back()->SetParent(p);
    }
    auto names = [&] {
        std::string s;
        for (int i = 0; i < p->childCount(); ++i) s += p->GetChild(i)->gameObject()->name() + " ";
        return s;
    };
    kids[3]->SetAsFirstSibling();
    EXPECT_EQ(names(), "k3 k0 k1 k2 ");
    kids[3]->SetAsLastSibling();
    EXPECT_EQ(names(), "k0 k1 k2 k3 ");
    // The index is the place in the finished list: k0 is taken out first and then lands at 2,
    // behind k1 and k2.
    kids[0]->SetSiblingIndex(2);
    EXPECT_EQ(names(), "k1 k2 k0 k3 ");
    kids[0]->SetSiblingIndex(99);  // clamped
    EXPECT_EQ(names(), "k1 k2 k3 k0 ");
    EXPECT_EQ(kids[0]->GetSiblingIndex(), 3);
    // An index outside the list, on either side, gives null.
    EXPECT_EQ(p->GetChild(-1), nullptr);
    EXPECT_EQ(p->GetChild(4), nullptr);
    // A destroyed child leaves the list at the end of the frame.
    Object::Destroy(kids[1]->gameObject());
    Frame();
    EXPECT_EQ(names(), "k2 k3 k0 ");
}

TEST_F(TransformTest, FindByPath) {
    auto* root = GameObject::Create("root")->transform();
    auto* a = GameObject::Create("a")->transform();
    auto* b = GameObject::Create("b")->transform();
    a->SetParent(root);
    b->SetParent(a);
    EXPECT_EQ(root->Find("a"), a);
    EXPECT_EQ(root->Find("a/b"), b);
    EXPECT_EQ(root->Find("b"), nullptr);  // direct children only, like a path
    EXPECT_EQ(root->Find("a/x"), nullptr);
    // An empty path finds nothing; it does not stand for the transform itself.
    EXPECT_EQ(root->Find(""), nullptr);
    EXPECT_EQ(b->root(), root);
    EXPECT_TRUE(b->IsChildOf(root));
    EXPECT_FALSE(root->IsChildOf(b));
}

// The world matrix is kept between reads: after every kind of change, to the
// transform or to one above it, it must equal the matrix composed afresh.
TEST_F(TransformTest, KeptWorldMatrixFollowsEveryChangeAboveAndHere) {
    auto* root = GameObject::Create("root")->transform();
    auto* mid = GameObject::Create("mid")->transform();
    auto* leaf = GameObject::Create("leaf")->transform();
    auto* other = GameObject::Create("other")->transform();
    mid->SetParent(root, false);
    leaf->SetParent(mid, false);
    other->set_localPosition({-3, 0, 2});
    // Goes from the transform up to the top and multiplies each parent's matrix on from the left,
    // giving root * mid * leaf. It reads local values alone, so it does not depend on any kept
    // world matrix.
    auto composed = [](const Transform* t) {
        Matrix4x4 m = Matrix4x4::Identity();
        for (; t; t = t->parent()) m = Matrix4x4::TRS(t->localPosition(), t->localRotation(), t->localScale()) * m;
        return m;
    };
    struct Step {
        // Goes into the failure message, to tell which change left a matrix behind.
        const char* what;
        void (*change)(Transform* root, Transform* mid, Transform* leaf, Transform* other);
    };
    // The order matters, as each step works on what the ones before left. "other moves" reaches
    // mid and leaf because the step before put mid under it, and the last step checks that root no
    // longer moves them once mid has left.
    const Step steps[] = {
        {"root moves", [](Transform* r, Transform*, Transform*, Transform*) { r->set_localPosition({4, 0, 0}); }},
        {"mid turns", [](Transform*, Transform* m, Transform*, Transform*) { m->set_localRotation(Quaternion::Euler(0, 0, 30)); }},
        {"root grows", [](Transform* r, Transform*, Transform*, Transform*) { r->set_localScale({2, 3, 1}); }},
        {"leaf euler", [](Transform*, Transform*, Transform* l, Transform*) { l->set_localEulerAngles({10, 20, 30}); }},
        {"leaf world place", [](Transform*, Transform*, Transform* l, Transform*) { l->set_position({1, 2, 3}); }},
        {"mid world turn", [](Transform*, Transform* m, Transform*, Transform*) { m->set_rotation(Quaternion::Euler(0, 45, 0)); }},
        {"mid moves under other, pose kept", [](Transform*, Transform* m, Transform*, Transform* o) { m->SetParent(o, true); }},
        {"other moves", [](Transform*, Transform*, Transform*, Transform* o) { o->set_localPosition({0, 7, 0}); }},
        {"mid back to the top, pose dropped", [](Transform*, Transform* m, Transform*, Transform*) { m->SetParent(nullptr, false); }},
        {"root moves, no longer above", [](Transform* r, Transform*, Transform*, Transform*) { r->set_localPosition({9, 9, 9}); }},
    };
    for (const Step& st : steps) {
        // Without this read there might be no kept matrix yet, and the read after the change would
        // compute a fresh one and prove nothing.
        for (Transform* t : {root, mid, leaf, other}) (void)t->localToWorldMatrix();  // kept before the change
        st.change(root, mid, leaf, other);
        // All four are compared, so a change that wrongly reaches a transform outside its subtree
        // shows up as well as one that misses a child.
        for (Transform* t : {root, mid, leaf, other}) {
            Matrix4x4 want = composed(t), got = t->localToWorldMatrix();
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r) EXPECT_NEAR(got.m[c][r], want.m[c][r], 1e-4f) << st.what << ", " << t->gameObject()->name();
            // The position read on its own must agree with the one held in the matrix.
            ExpectNear(got.GetPosition(), t->position());
        }
    }
}

}  // namespace
}  // namespace mv::test
