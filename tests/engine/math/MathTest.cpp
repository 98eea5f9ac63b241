/*
 * Checks the math types against results worked out by hand: scalar helpers, matrices, quaternions
 * and rectangles. Float results are compared within a tolerance, vectors through Near, because
 * rotations and inverses are not exact.
 */
#include <gtest/gtest.h>

#include "engine/math/Math.h"

namespace mv {
namespace {

// The tolerance applies to each component by itself. A NaN makes its comparison false, so it never
// counts as near.
bool Near(Vector3 a, Vector3 b, float eps = 1e-4f) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

TEST(MathTest, ScalarHelpers) {
    struct Case { float got, want; };
    // Repeat wraps -1 up to 2, PingPong turns back at 3 so that 4 gives 2, and DeltaAngle goes the
    // short way round. InverseLerp gives 0 for an empty range; MoveTowards and Lerp stop at the
    // target.
    for (const Case& c : {Case{Mathf::Repeat(7.5f, 3), 1.5f}, Case{Mathf::Repeat(-1, 3), 2},
                          Case{Mathf::PingPong(4, 3), 2}, Case{Mathf::PingPong(1, 3), 1},
                          Case{Mathf::DeltaAngle(350, 10), 20}, Case{Mathf::DeltaAngle(10, 350), -20},
                          Case{Mathf::InverseLerp(2, 4, 3), 0.5f}, Case{Mathf::InverseLerp(2, 2, 3), 0},
                          Case{Mathf::MoveTowards(0, 10, 3), 3}, Case{Mathf::MoveTowards(9, 10, 3), 10},
                          Case{Mathf::Lerp(0, 10, 1.5f), 10}})
        EXPECT_NEAR(c.got, c.want, 1e-5f);
}

TEST(MathTest, MatricesComposeInvertAndProject) {
    Quaternion q = Quaternion::Euler(10, 70, -30);
    // Each axis has its own scale, so a wrong order of scaling and rotation changes the result.
    Matrix4x4 m = Matrix4x4::TRS({1, 2, 3}, q, {2, 3, 4});
    Vector3 p{0.5f, -1, 2};
    // T * R * S applied to a point, and back through the inverse.
    EXPECT_TRUE(Near(m.MultiplyPoint3x4(p), Vector3{1, 2, 3} + q * (p * Vector3{2, 3, 4})));
    EXPECT_TRUE(Near(m.Inverse().MultiplyPoint(m.MultiplyPoint(p)), p));
    Matrix4x4 id = m * m.Inverse();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(id.at(r, c), r == c ? 1 : 0, 1e-4f);
    // An orthographic camera 10 units tall on a 16:9 screen puts its corners at +-1.
    Matrix4x4 o = Matrix4x4::Ortho(-8.8889f, 8.8889f, -5, 5, 0.3f, 1000);
    EXPECT_TRUE(Near(o.MultiplyPoint({8.8889f, 5, -0.3f}), {1, 1, -1}));
    // With 90 degrees the half height at distance 1 is tan 45 = 1, so (1, 1, -1) is a corner of
    // the near plane.
    Matrix4x4 persp = Matrix4x4::Perspective(90, 1, 1, 100);
    EXPECT_TRUE(Near(persp.MultiplyPoint({1, 1, -1}), {1, 1, -1}));
    EXPECT_TRUE(Near(persp.MultiplyPoint({0, 0, -100}), {0, 0, 1}, 1e-3f));
}

TEST(MathTest, RotationsAndRects) {
    Quaternion a = Quaternion::AngleAxis(90, {0, 0, 1});
    EXPECT_TRUE(Near(a * Vector3{1, 0, 0}, {0, 1, 0}));
    Quaternion half = Quaternion::Slerp(Quaternion::Identity(), a, 0.5f);
    // Halfway is 45 degrees, whose sine and cosine are both 0.70711.
    EXPECT_TRUE(Near(half * Vector3{1, 0, 0}, {0.70711f, 0.70711f, 0}));

    Rect r{0, 0, 10, 5};
    EXPECT_TRUE(r.Contains({0, 0}));
    EXPECT_FALSE(r.Contains({10, 2}));  // max edges belong to the neighbour
    EXPECT_TRUE(r.Overlaps({9, 4, 5, 5}));
    EXPECT_FALSE(r.Overlaps({10, 0, 5, 5}));
    // x runs from 5 to 10 and y from 1 to 5, which leaves 5 by 4.
    EXPECT_EQ(Rect::Intersect(r, {5, 1, 10, 10}), (Rect{5, 1, 5, 4}));
}

}  // namespace
}  // namespace mv
