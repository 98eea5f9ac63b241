/*
 * Supplies the scalar helpers, vectors, rectangles, colours, rotations, matrices and boxes used
 * for geometry. Small operations are defined inline and build on one another: clamped blends go
 * through Clamp01, and lengths feed normalising and distances. A rotation usually starts as angles
 * or an axis, is combined as a Quaternion, and enters a Matrix4x4 through TRS. Default values
 * differ by type: vectors and matrices start at zero, a Quaternion at no rotation, a Color at
 * opaque black.
 */
#pragma once
// Value types of the engine: plain structs, copied freely. Conventions are the
// ones script authors of such engines expect: y up, left-handed world space,
// rotations in degrees at the API, angles applied z, then x, then y; matrices
// are column-major (m[col][row]) and transform column vectors (M * v).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace mv {

// A declaration is enough, as Rect just takes a reference to it; this keeps the type system's
// headers out of here.
template <class T> class TypeBuilder;

namespace Mathf {
inline constexpr float PI = 3.14159265358979323846f;
inline constexpr float Deg2Rad = PI / 180.0f;
inline constexpr float Rad2Deg = 180.0f / PI;
// The length at or below which vectors and quaternions count as having no direction.
inline constexpr float Epsilon = 1e-6f;

// lo must not be above hi; std::clamp is undefined otherwise.
inline float Clamp(float v, float lo, float hi) { return std::clamp(v, lo, hi); }
inline float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
// Goes past the ends for t outside [0, 1]: from 0 to 10, t = 1.5 gives 15.
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
// Where v lies between a and b, in [0, 1]; 0 when a == b.
inline float InverseLerp(float a, float b, float v) { return a != b ? Clamp01((v - a) / (b - a)) : 0.0f; }
// Eases in and out with zero slope at both ends: from 0 to 1, t = 0.25 gives 0.0625 * 2.5 =
// 0.15625.
inline float SmoothStep(float a, float b, float t) {
    t = Clamp01(t);
    t = t * t * (3.0f - 2.0f * t);
    return a + (b - a) * t;
}
inline float MoveTowards(float cur, float target, float maxDelta) {
    // Returning the target itself stops overshoot and lets callers compare for arrival: from 9
    // towards 10 by 3 gives exactly 10.
    if (std::fabs(target - cur) <= maxDelta) return target;
    return cur + std::copysign(maxDelta, target - cur);
}
inline bool Approximately(float a, float b) {
    // The tolerance is 8e-6 for values up to 8 and grows with the larger one beyond that, to about
    // 0.001 at 1000.
    return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 1e-6f * 8);
}
// t wrapped into [0, length).
inline float Repeat(float t, float length) {
    // Avoids a division by zero; a negative length gives 0 too.
    if (length <= 0) return 0;
    // floor rather than truncation makes negatives wrap upwards: -30 with length 360 gives -30 +
    // 360 = 330. The clamp catches rounding outside the range.
    return Clamp(t - std::floor(t / length) * length, 0.0f, length);
}
// t bouncing between 0 and length.
inline float PingPong(float t, float length) {
    // One full cycle is there and back, twice the length: with length 3, t = 4 gives 3 - |4 - 3| =
    // 2.
    t = Repeat(t, length * 2.0f);
    return length - std::fabs(t - length);
}
// The shortest signed difference between two angles in degrees.
inline float DeltaAngle(float current, float target) {
    // From 350 to 10 the raw -340 wraps to 20; from 10 to 350 it is 340, which becomes -20.
    // Exactly half a turn stays 180.
    float d = Repeat(target - current, 360.0f);
    return d > 180.0f ? d - 360.0f : d;
}
// The result is not wrapped: halfway from 350 to 10 is 360, not 0.
inline float LerpAngle(float a, float b, float t) { return a + DeltaAngle(a, b) * Clamp01(t); }
}  // namespace Mathf

struct Vector2 {
    float x = 0, y = 0;
    friend Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
    friend Vector2 operator-(Vector2 a) { return {-a.x, -a.y}; }
    friend Vector2 operator*(Vector2 a, float s) { return {a.x * s, a.y * s}; }
    friend Vector2 operator*(float s, Vector2 a) { return {a.x * s, a.y * s}; }
    // Multiplies component by component; use Dot for the scalar product.
    friend Vector2 operator*(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
    friend Vector2 operator/(Vector2 a, float s) { return {a.x / s, a.y / s}; }
    Vector2& operator+=(Vector2 b) { return *this = *this + b; }
    Vector2& operator-=(Vector2 b) { return *this = *this - b; }
    Vector2& operator*=(float s) { return *this = *this * s; }
    // Compares exactly, so results that differ by rounding are unequal.
    friend bool operator==(Vector2 a, Vector2 b) = default;
    float Magnitude() const { return std::sqrt(x * x + y * y); }
    // Saves the square root when lengths are just compared; compare it with a squared limit.
    float SqrMagnitude() const { return x * x + y * y; }
    Vector2 Normalized() const {
        float m = Magnitude();
        // Too short a vector gives zero instead of dividing by almost nothing, so the result may
        // have length 0.
        return m > Mathf::Epsilon ? *this / m : Vector2{};
    }
    static float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
    static float Distance(Vector2 a, Vector2 b) { return (a - b).Magnitude(); }
    static Vector2 Lerp(Vector2 a, Vector2 b, float t) { return LerpUnclamped(a, b, Mathf::Clamp01(t)); }
    static Vector2 LerpUnclamped(Vector2 a, Vector2 b, float t) { return a + (b - a) * t; }
    static Vector2 Min(Vector2 a, Vector2 b) { return {std::min(a.x, b.x), std::min(a.y, b.y)}; }
    static Vector2 Max(Vector2 a, Vector2 b) { return {std::max(a.x, b.x), std::max(a.y, b.y)}; }
    static Vector2 Zero() { return {0, 0}; }
    static Vector2 One() { return {1, 1}; }
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
    constexpr Vector3() = default;
    // z may be left out, so {x, y} makes a point in the z = 0 plane.
    constexpr Vector3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
    // Implicit, since nothing is lost; the way back is explicit because it drops z.
    constexpr Vector3(Vector2 v) : x(v.x), y(v.y), z(0) {}
    explicit operator Vector2() const { return {x, y}; }
    friend Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vector3 operator-(Vector3 a) { return {-a.x, -a.y, -a.z}; }
    friend Vector3 operator*(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend Vector3 operator*(float s, Vector3 a) { return {a.x * s, a.y * s, a.z * s}; }
    friend Vector3 operator*(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    friend Vector3 operator/(Vector3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
    Vector3& operator+=(Vector3 b) { return *this = *this + b; }
    Vector3& operator-=(Vector3 b) { return *this = *this - b; }
    Vector3& operator*=(float s) { return *this = *this * s; }
    friend bool operator==(Vector3 a, Vector3 b) = default;
    float Magnitude() const { return std::sqrt(x * x + y * y + z * z); }
    float SqrMagnitude() const { return x * x + y * y + z * z; }
    Vector3 Normalized() const {
        float m = Magnitude();
        return m > Mathf::Epsilon ? *this / m : Vector3{};
    }
    static float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // The order matters, as swapping a and b flips the sign. Right cross Up gives Forward.
    static Vector3 Cross(Vector3 a, Vector3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static float Distance(Vector3 a, Vector3 b) { return (a - b).Magnitude(); }
    static Vector3 Lerp(Vector3 a, Vector3 b, float t) { return LerpUnclamped(a, b, Mathf::Clamp01(t)); }
    static Vector3 LerpUnclamped(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }
    static Vector3 MoveTowards(Vector3 cur, Vector3 target, float maxDelta) {
        Vector3 d = target - cur;
        float m = d.Magnitude();
        // The second test covers a distance near zero, which would be a poor divisor even when
        // maxDelta is 0 or less.
        return m <= maxDelta || m < Mathf::Epsilon ? target : cur + d / m * maxDelta;
    }
    static Vector3 Min(Vector3 a, Vector3 b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
    static Vector3 Max(Vector3 a, Vector3 b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }
    static Vector3 Zero() { return {0, 0, 0}; }
    static Vector3 One() { return {1, 1, 1}; }
    static Vector3 Up() { return {0, 1, 0}; }
    static Vector3 Right() { return {1, 0, 0}; }
    static Vector3 Forward() { return {0, 0, 1}; }
};

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
    friend Vector4 operator+(Vector4 a, Vector4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
    friend Vector4 operator-(Vector4 a, Vector4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
    friend Vector4 operator*(Vector4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
    friend bool operator==(Vector4 a, Vector4 b) = default;
    // w is blended like the other three, with no divide.
    static Vector4 Lerp(Vector4 a, Vector4 b, float t) { return a + (b - a) * Mathf::Clamp01(t); }
};

// x, y is the minimum corner (bottom-left in y-up spaces).
struct Rect {
    // A value record for scripts and data files (declared in engine/core).
    using Super = void;
    // These constants and Declare describe the type to TypeBuilder; they are static and add
    // nothing to the size of a Rect.
    static constexpr std::string_view kClassName = "Rect";
    static constexpr bool kValueRecord = true;
    static void Declare(TypeBuilder<Rect>& t);

    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(Rect a, Rect b) = default;
    // Expects each minimum not above its maximum; swapped corners give a negative width or height.
    static Rect MinMax(float xMin, float yMin, float xMax, float yMax) { return {xMin, yMin, xMax - xMin, yMax - yMin}; }
    float xMin() const { return x; }
    float yMin() const { return y; }
    float xMax() const { return x + width; }
    float yMax() const { return y + height; }
    Vector2 min() const { return {x, y}; }
    Vector2 max() const { return {x + width, y + height}; }
    Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    Vector2 size() const { return {width, height}; }
    // Half-open on the max edges, so neighbours never both hold a point.
    bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    bool Overlaps(const Rect& o) const {
        // Strict comparisons: rectangles that just share an edge, such as x 0 to 10 and 10 to 20,
        // do not overlap.
        return o.xMax() > x && o.x < xMax() && o.yMax() > y && o.y < yMax();
    }
    // The overlap of both (zero-sized at the nearest edge when they do not meet).
    static Rect Intersect(const Rect& a, const Rect& b) {
        float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
        // For x 0 to 10 and 20 to 30, x0 is 20 and x1 is 10; the width of -10 becomes 0 below,
        // leaving an empty rectangle at x = 20.
        float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
        return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
    }
};

struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    friend bool operator==(Color a, Color b) = default;
    friend Color operator*(Color c, Color d) { return {c.r * d.r, c.g * d.g, c.b * d.b, c.a * d.a}; }
    // Scales alpha along with the colour, which Lerp relies on to blend all four channels.
    friend Color operator*(Color c, float s) { return {c.r * s, c.g * s, c.b * s, c.a * s}; }
    friend Color operator+(Color c, Color d) { return {c.r + d.r, c.g + d.g, c.b + d.b, c.a + d.a}; }
    friend Color operator-(Color c, Color d) { return {c.r - d.r, c.g - d.g, c.b - d.b, c.a - d.a}; }
    static Color Lerp(Color a, Color b, float t) { return a + (b - a) * Mathf::Clamp01(t); }
    static Color White() { return {1, 1, 1, 1}; }
    static Color Black() { return {0, 0, 0, 1}; }
    static Color Clear() { return {0, 0, 0, 0}; }
    Vector4 ToVector4() const { return {r, g, b, a}; }
    // 8-bit channels, rounded and clamped.
    uint32_t ToRGBA8() const {
        // lround takes halves away from zero, so 0.5 becomes 127.5 and then 128. Clamping first
        // keeps each channel within its 8 bits.
        auto q = [](float v) { return static_cast<uint32_t>(std::lround(Mathf::Clamp01(v) * 255.0f)); };
        // Red sits in the lowest byte: opaque red is 0xFF0000FF, and on a little-endian machine
        // the bytes in memory run r, g, b, a.
        return q(r) | (q(g) << 8) | (q(b) << 16) | (q(a) << 24);
    }
};

struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
    // Compares components, so q and -q are unequal although they rotate alike.
    friend bool operator==(Quaternion a, Quaternion b) = default;
    static Quaternion Identity() { return {0, 0, 0, 1}; }
    // Combines two rotations so that b applies first, then a; swapping them generally gives
    // another result.
    friend Quaternion operator*(Quaternion a, Quaternion b) {
        return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    }
    Vector3 Rotate(Vector3 v) const {
        // v' = q v q^-1, expanded
        Vector3 u{x, y, z};
        float s = w;
        // Cheaper than two quaternion products. It leaves out the division by the squared length,
        // so a quaternion that is not of unit length also scales v.
        return u * (2.0f * Vector3::Dot(u, v)) + v * (s * s - Vector3::Dot(u, u)) + Vector3::Cross(u, v) * (2.0f * s);
    }
    friend Vector3 operator*(Quaternion q, Vector3 v) { return q.Rotate(v); }
    Quaternion Inverse() const { return {-x, -y, -z, w}; }  // unit quaternions only
    Quaternion Normalized() const {
        float m = std::sqrt(x * x + y * y + z * z + w * w);
        // Falls back to no rotation, as a zero quaternion would turn each vector into zero.
        return m > Mathf::Epsilon ? Quaternion{x / m, y / m, z / m, w / m} : Identity();
    }
    // For unit quaternions this is the cosine of half the angle between them; near 1 or -1 they
    // are almost the same rotation.
    static float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    // Degrees, applied z, then x, then y, as engines of this kind do.
    static Quaternion Euler(float xDeg, float yDeg, float zDeg);
    static Quaternion Euler(Vector3 e) { return Euler(e.x, e.y, e.z); }
    static Quaternion AngleAxis(float deg, Vector3 axis);
    // Spherical interpolation along the shorter arc; t clamped to [0, 1].
    static Quaternion Slerp(Quaternion a, Quaternion b, float t);
    // Each angle is in [0, 360), so Euler(-10, 0, 0) reads back as 350 for x.
    Vector3 EulerAngles() const;
};

struct Matrix4x4 {
    // Starts as all zeros, not the identity; Perspective and TRS count on the entries they do not
    // set being 0.
    float m[4][4] = {};  // m[column][row]

    static Matrix4x4 Identity() {
        Matrix4x4 r;
        for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
        return r;
    }
    // Takes the row first, the reverse of indexing m directly.
    float& at(int row, int col) { return m[col][row]; }
    float at(int row, int col) const { return m[col][row]; }
    friend bool operator==(const Matrix4x4& a, const Matrix4x4& b);
    friend Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b);
    // Translation, then rotation, then scale applied to the point (T * R * S).
    static Matrix4x4 TRS(Vector3 t, Quaternion r, Vector3 s);
    static Matrix4x4 Translate(Vector3 t) { return TRS(t, Quaternion::Identity(), Vector3::One()); }
    static Matrix4x4 Scale(Vector3 s) { return TRS({}, Quaternion::Identity(), s); }
    // Camera projections to clip space (x, y, z in [-1, 1] after the divide).
    static Matrix4x4 Ortho(float left, float right, float bottom, float top, float zNear, float zFar);
    static Matrix4x4 Perspective(float fovYDeg, float aspect, float zNear, float zFar);
    Vector3 MultiplyPoint(Vector3 p) const;   // with the projective divide
    // Skips the bottom row and the divide, so a projection matrix needs MultiplyPoint instead.
    Vector3 MultiplyPoint3x4(Vector3 p) const;  // affine only
    Vector3 MultiplyVector(Vector3 v) const;
    Vector4 operator*(Vector4 v) const;
    // The inverse; the identity when the matrix cannot be inverted.
    Matrix4x4 Inverse() const;
    Matrix4x4 Transposed() const;
    // Column 3 is where the origin lands, which is the t given to TRS.
    Vector3 GetPosition() const { return {m[3][0], m[3][1], m[3][2]}; }
};

// An axis-aligned box.
struct Bounds {
    Vector3 center;
    // Should not be negative, or min() would lie above max() and Contains would fail for each
    // point.
    Vector3 extents;  // half the size
    friend bool operator==(Bounds a, Bounds b) = default;
    Vector3 min() const { return center - extents; }
    Vector3 max() const { return center + extents; }
    Vector3 size() const { return extents * 2.0f; }
    static Bounds MinMax(Vector3 lo, Vector3 hi) { return {(lo + hi) * 0.5f, (hi - lo) * 0.5f}; }
    // Grows the box just enough, moving the center too: on one axis, 0 to 2 with a point at 5
    // becomes center 2.5, extent 2.5. A default Bounds is a point at the origin, so start from the
    // first point instead if the origin should stay out.
    void Encapsulate(Vector3 p) { *this = MinMax(Vector3::Min(min(), p), Vector3::Max(max(), p)); }
    bool Contains(Vector3 p) const {
        Vector3 lo = min(), hi = max();
        // Both faces count as inside, unlike the half-open Rect.
        return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
    }
    bool Intersects(const Bounds& o) const {
        Vector3 a0 = min(), a1 = max(), b0 = o.min(), b1 = o.max();
        // Boxes are apart as soon as one axis separates them, so all three must meet. Touching
        // faces count as meeting, unlike Rect::Overlaps.
        return a0.x <= b1.x && a1.x >= b0.x && a0.y <= b1.y && a1.y >= b0.y && a0.z <= b1.z && a1.z >= b0.z;
    }
};

}  // namespace mv
