/*
 * Holds the longer parts of the math types: conversions between Euler angles, quaternions and
 * matrices, plus matrix products, projections and inversion. Angles enter in degrees and are
 * halved in radians to build quaternions, which TRS turns into the rotation part of a matrix. The
 * rotation formulas assume unit quaternions. Matrix results are built column by column, with the
 * translation in column 3.
 */
#include "engine/math/Math.h"

#include <algorithm>
#include <numbers>

namespace mv {

namespace {
constexpr float kDeg2Rad = std::numbers::pi_v<float> / 180.0f;
constexpr float kRad2Deg = 180.0f / std::numbers::pi_v<float>;

// Angles come back in [0, 360) as engines of this kind report them.
float Wrap360(float deg) {
    // fmod keeps the sign of its input, so -90 stays -90 and becomes 270 below.
    float r = std::fmod(deg, 360.0f);
    if (r < 0) r += 360.0f;
    // Adding 360 to a tiny negative angle can round to 360 itself; values this close to a full
    // turn are reported as 0.
    if (r >= 360.0f - 1e-4f) r = 0;
    return r;
}
}  // namespace

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
    float hx = xDeg * kDeg2Rad * 0.5f, hy = yDeg * kDeg2Rad * 0.5f, hz = zDeg * kDeg2Rad * 0.5f;
    Quaternion qx{std::sin(hx), 0, 0, std::cos(hx)};
    Quaternion qy{0, std::sin(hy), 0, std::cos(hy)};
    Quaternion qz{0, 0, std::sin(hz), std::cos(hz)};
    // z first, then x, then y: the rightmost factor applies first.
    return qy * qx * qz;
}

Vector3 Quaternion::EulerAngles() const {
    // Inverse of Euler() for the y*x*z order: the rotation matrix element m12 = -sin(x).
    float sinX = 2.0f * (w * x - y * z);
    // Rounding can push the value just past 1, where asin would return NaN.
    sinX = std::clamp(sinX, -1.0f, 1.0f);
    float ex, ey, ez;
    // True within about 0.26 degrees of straight up or down, where y and z turn about the same
    // axis and only their combination can be recovered. Euler(90, 30, 10) comes back as (90, 20,
    // 0).
    if (std::fabs(sinX) > 0.99999f) {
        // Gimbal lock: fold z into y.
        ex = std::copysign(90.0f, sinX);
        ey = std::atan2(-2.0f * (x * z - w * y), 1.0f - 2.0f * (y * y + z * z)) * kRad2Deg;
        ez = 0;
    } else {
        // asin stays within -90 to 90, so the angles may differ from those put in while meaning
        // the same rotation: Euler(100, 0, 0) comes back as (80, 180, 180).
        ex = std::asin(sinX) * kRad2Deg;
        ey = std::atan2(2.0f * (x * z + w * y), 1.0f - 2.0f * (x * x + y * y)) * kRad2Deg;
        ez = std::atan2(2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z)) * kRad2Deg;
    }
    return {Wrap360(ex), Wrap360(ey), Wrap360(ez)};
}

Quaternion Quaternion::AngleAxis(float deg, Vector3 axis) {
    // The axis may have a length other than 1; just its direction counts.
    Vector3 n = axis.Normalized();
    float h = deg * kDeg2Rad * 0.5f;
    float s = std::sin(h);
    return {n.x * s, n.y * s, n.z * s, std::cos(h)};
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
    t = Mathf::Clamp01(t);
    float d = Dot(a, b);
    // q and -q are the same rotation, so flipping b changes the path but not the end.
    if (d < 0) {  // the shorter way round
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    // For nearly equal rotations sin(th) nears 0 and the division below loses accuracy; rounding
    // may even put d above 1, where acos gives NaN. A straight blend, brought back to unit length,
    // is close enough here.
    if (d > 0.9995f) {
        Quaternion q{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
        return q.Normalized();
    }
    float th = std::acos(d);
    float sa = std::sin((1 - t) * th) / std::sin(th), sb = std::sin(t * th) / std::sin(th);
    return {a.x * sa + b.x * sb, a.y * sa + b.y * sb, a.z * sa + b.z * sb, a.w * sa + b.w * sb};
}

bool operator==(const Matrix4x4& a, const Matrix4x4& b) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (a.m[c][r] != b.m[c][r]) return false;
    return true;
}

// The product applies b first, then a, to a column vector.
Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b) {
    Matrix4x4 o;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[k][r] * b.m[c][k];
            o.m[c][r] = s;
        }
    return o;
}

Matrix4x4 Matrix4x4::TRS(Vector3 t, Quaternion q, Vector3 s) {
    Matrix4x4 o;
    float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    // Each of the first three columns is a rotated axis times its own scale, so a point is scaled
    // first, then rotated, then moved.
    o.m[0][0] = (1 - 2 * (yy + zz)) * s.x;
    o.m[0][1] = (2 * (xy + wz)) * s.x;
    o.m[0][2] = (2 * (xz - wy)) * s.x;
    o.m[1][0] = (2 * (xy - wz)) * s.y;
    o.m[1][1] = (1 - 2 * (xx + zz)) * s.y;
    o.m[1][2] = (2 * (yz + wx)) * s.y;
    o.m[2][0] = (2 * (xz + wy)) * s.z;
    o.m[2][1] = (2 * (yz - wx)) * s.z;
    o.m[2][2] = (1 - 2 * (xx + yy)) * s.z;
    o.m[3][0] = t.x;
    o.m[3][1] = t.y;
    o.m[3][2] = t.z;
    o.m[3][3] = 1;
    return o;
}

// Looks down negative z: z = -n lands on -1 and z = -f on 1. Opposite planes must differ, as their
// distances are divisors.
Matrix4x4 Matrix4x4::Ortho(float l, float r, float b, float t, float n, float f) {
    Matrix4x4 o = Identity();
    o.m[0][0] = 2 / (r - l);
    o.m[1][1] = 2 / (t - b);
    o.m[2][2] = -2 / (f - n);
    o.m[3][0] = -(r + l) / (r - l);
    o.m[3][1] = -(t + b) / (t - b);
    o.m[3][2] = -(f + n) / (f - n);
    return o;
}

Matrix4x4 Matrix4x4::Perspective(float fovYDeg, float aspect, float n, float f) {
    Matrix4x4 o;
    // The cotangent of half the vertical angle: 90 degrees gives 1.
    float k = 1.0f / std::tan(fovYDeg * kDeg2Rad * 0.5f);
    o.m[0][0] = k / aspect;
    o.m[1][1] = k;
    o.m[2][2] = -(f + n) / (f - n);
    // Makes clip w equal -z, so the later divide shrinks what is farther away. The zero left in
    // m[3][3] is part of this.
    o.m[2][3] = -1;
    o.m[3][2] = -2 * f * n / (f - n);
    return o;
}

Vector4 Matrix4x4::operator*(Vector4 v) const {
    float in[4] = {v.x, v.y, v.z, v.w}, out[4] = {};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r] += m[c][r] * in[c];
    return {out[0], out[1], out[2], out[3]};
}

Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const {
    Vector4 o = *this * Vector4{p.x, p.y, p.z, 1};
    // A w of 0 has no finite point; dividing by 1 keeps the raw x, y and z.
    float w = o.w != 0 ? o.w : 1;
    return {o.x / w, o.y / w, o.z / w};
}

Vector3 Matrix4x4::MultiplyPoint3x4(Vector3 p) const {
    return {m[0][0] * p.x + m[1][0] * p.y + m[2][0] * p.z + m[3][0],
            m[0][1] * p.x + m[1][1] * p.y + m[2][1] * p.z + m[3][1],
            m[0][2] * p.x + m[1][2] * p.y + m[2][2] * p.z + m[3][2]};
}

// Leaves out column 3, so directions are turned and scaled but not moved.
Vector3 Matrix4x4::MultiplyVector(Vector3 v) const {
    return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
            m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
}

Matrix4x4 Matrix4x4::Transposed() const {
    Matrix4x4 o;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) o.m[r][c] = m[c][r];
    return o;
}

Matrix4x4 Matrix4x4::Inverse() const {
    // Gauss-Jordan with partial pivoting on a row-major copy.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[c][r];
            a[r][c + 4] = r == c ? 1 : 0;
        }
    for (int col = 0; col < 4; ++col) {
        int piv = col;
        // The largest entry left in the column becomes the pivot, which avoids dividing by a small
        // one when a better row exists.
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[piv][col])) piv = r;
        if (std::fabs(a[piv][col]) < 1e-12) return Identity();
        if (piv != col)
            for (int c = 0; c < 8; ++c) std::swap(a[piv][c], a[col][c]);
        // Kept in a variable because the loop overwrites the pivot itself.
        double d = a[col][col];
        for (int c = 0; c < 8; ++c) a[col][c] /= d;
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            double f = a[r][col];
            if (f == 0) continue;
            for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
        }
    }
    Matrix4x4 o;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) o.m[c][r] = static_cast<float>(a[r][c + 4]);
    return o;
}

}  // namespace mv
