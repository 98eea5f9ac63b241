/*
 * Answers geometric questions about a polygon given as a list of corners, with an implied edge
 * from the last corner back to the first. Triangulate uses the sign of SignedArea to walk the
 * corners counter-clockwise, then cuts off one outward corner at a time, with Cross testing the
 * turn and InTriangle testing for corners in the way. No state is kept between calls.
 */
#include "engine/math/Polygon.h"

#include <cmath>

namespace mv::Polygon {

namespace {
float Cross(Vector2 o, Vector2 a, Vector2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

bool InTriangle(Vector2 p, Vector2 a, Vector2 b, Vector2 c) {
    // Inside, all three cross products share a sign, whichever way the triangle winds. A zero
    // counts for neither side, so a point on an edge or corner is inside.
    float d1 = Cross(a, b, p), d2 = Cross(b, c, p), d3 = Cross(c, a, p);
    bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}
}  // namespace

float SignedArea(const std::vector<Vector2>& pts) {
    float a = 0;
    for (size_t i = 0, n = pts.size(); i < n; ++i) {
        const Vector2 &p = pts[i], &q = pts[(i + 1) % n];
        a += p.x * q.y - q.x * p.y;
    }
    return a * 0.5f;
}

bool IsConvex(const std::vector<Vector2>& pts) {
    const size_t n = pts.size();
    if (n < 3) return false;
    int sign = 0;
    for (size_t i = 0; i < n; ++i) {
        float c = Cross(pts[i], pts[(i + 1) % n], pts[(i + 2) % n]);
        // Straight corners must not set the turn direction; if all are straight, sign stays 0 and
        // the result is false.
        if (std::fabs(c) < 1e-9f) continue;
        int s = c > 0 ? 1 : -1;
        if (sign && s != sign) return false;
        sign = s;
    }
    return sign != 0;
}

bool Contains(const std::vector<Vector2>& pts, Vector2 p) {
    bool in = false;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        const Vector2 &a = pts[i], &b = pts[j];
        // Counts edges crossed by a ray going right. The two y tests must differ, which skips
        // horizontal edges and so keeps the division from having a zero divisor.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

std::vector<std::array<int, 3>> Triangulate(const std::vector<Vector2>& pts) {
    std::vector<std::array<int, 3>> out;
    const int n = static_cast<int>(pts.size());
    if (n < 3) return out;
    std::vector<int> idx(static_cast<size_t>(n));
    const bool ccw = SignedArea(pts) > 0;
    // Clockwise input is walked backwards: four points give 3, 2, 1, 0.
    for (int i = 0; i < n; ++i) idx[static_cast<size_t>(i)] = ccw ? i : n - 1 - i;
    int guard = 0;
    while (idx.size() > 3 && guard++ < n * n) {
        bool clipped = false;
        const size_t m = idx.size();
        for (size_t i = 0; i < m; ++i) {
            int a = idx[(i + m - 1) % m], b = idx[i], c = idx[(i + 1) % m];
            const Vector2 &pa = pts[static_cast<size_t>(a)], &pb = pts[static_cast<size_t>(b)],
                          &pc = pts[static_cast<size_t>(c)];
            if (Cross(pa, pb, pc) <= 1e-9f) continue;  // reflex or flat: not an ear
            bool empty = true;
            for (int k : idx) {
                if (k == a || k == b || k == c) continue;
                if (InTriangle(pts[static_cast<size_t>(k)], pa, pb, pc)) {
                    empty = false;
                    break;
                }
            }
            if (!empty) continue;
            out.push_back({a, b, c});
            idx.erase(idx.begin() + static_cast<long>(i));
            clipped = true;
            break;
        }
        // No ear was found, so the triangles gathered so far are dropped too.
        if (!clipped) return {};
    }
    if (idx.size() == 3) {
        const Vector2 &pa = pts[static_cast<size_t>(idx[0])], &pb = pts[static_cast<size_t>(idx[1])],
                      &pc = pts[static_cast<size_t>(idx[2])];
        // A flat last triangle is left out, but the earlier ones are still returned.
        if (Cross(pa, pb, pc) > 1e-9f) out.push_back({idx[0], idx[1], idx[2]});
    }
    return out;
}

}  // namespace mv::Polygon
