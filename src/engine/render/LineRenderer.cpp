/*
 * Builds the geometry of lines and trails as flat strips in the x-y plane. CollectDraws only adds
 * an item that points back to its renderer; FillGeometry makes the vertices from the points,
 * through BuildLineStrip, which both renderers share. A line's points are set by its user, while a
 * trail records its own in LateUpdate and drops them as they age. Bounds come from the same world
 * points as the strip, widened by half the larger width.
 */
#include "engine/render/LineRenderer.h"

#include <algorithm>

#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace mv {

void Gradient::Declare(TypeBuilder<Gradient>& t) {
    t.Module("Engine")
        .Constructor<>()
        .Method("AddKey", &Gradient::AddKey)
        .Method("SetKeys", &Gradient::SetKeys)
        .Method("Clear", &Gradient::Clear)
        .Method("Evaluate", &Gradient::Evaluate)
        .Property("keyCount", &Gradient::keyCount);
}

// Keeps the keys sorted by time, as Evaluate needs. A key at a time already present goes after the
// existing one, so two keys at 0.5 make a sharp step there.
void Gradient::AddKey(Color c, float time) {
    time = Mathf::Clamp01(time);
    auto it = std::upper_bound(keys_.begin(), keys_.end(), time, [](float t, const auto& k) { return t < k.first; });
    keys_.insert(it, {time, c});
}

void Gradient::SetKeys(const std::vector<Color>& colors, const std::vector<float>& times) {
    keys_.clear();
    // Pairs colours with times up to the shorter list and ignores the rest; the times may come in
    // any order.
    for (size_t i = 0; i < colors.size() && i < times.size(); ++i) AddKey(colors[i], times[i]);
}

// Outside the keys the nearest end colour holds; with no keys the result is white. Between them,
// the first key at or past t ends the search: with keys at 0.2 and 0.6, t = 0.5 gives (0.5 - 0.2)
// / 0.4 = 0.75 of the way to the second.
Color Gradient::Evaluate(float t) const {
    if (keys_.empty()) return Color::White();
    t = Mathf::Clamp01(t);
    if (t <= keys_.front().first) return keys_.front().second;
    for (size_t i = 1; i < keys_.size(); ++i)
        if (t <= keys_[i].first) {
            float span = keys_[i].first - keys_[i - 1].first;
            return Color::Lerp(keys_[i - 1].second, keys_[i].second, span > 0 ? (t - keys_[i - 1].first) / span : 1);
        }
    return keys_.back().second;
}

void BuildLineStrip(const std::vector<Vector3>& pts, bool loop, float w0, float w1, const Gradient* g, Color c0,
                    Color c1, GeometryBuffer& out) {
    const size_t n = pts.size();
    if (n < 2) return;
    std::vector<Vector3> p = pts;
    // Repeating the first point closes the loop with an ordinary segment, so three points give
    // four pairs of vertices.
    if (loop) p.push_back(pts.front());
    // Length along the line, for widths and colours.
    std::vector<float> along(p.size(), 0);
    for (size_t i = 1; i < p.size(); ++i) along[i] = along[i - 1] + Vector3::Distance(p[i - 1], p[i]);
    // If all points coincide the length is 0; dividing by 1 instead gives t = 0 everywhere.
    const float total = along.back() > 0 ? along.back() : 1;
    // Taken before anything is added: the buffer may already hold vertices, and the indices must
    // skip them.
    const uint32_t base = static_cast<uint32_t>(out.vertices.size());
    for (size_t i = 0; i < p.size(); ++i) {
        // Across the mean direction of the neighbouring segments, in the x-y plane.
        Vector3 d = p[std::min(i + 1, p.size() - 1)] - p[i > 0 ? i - 1 : 0];
        Vector3 across = Vector3{-d.y, d.x, 0}.Normalized();
        float t = along[i] / total;
        // Half the width, since the strip extends by w to both sides of the point.
        float w = Mathf::LerpUnclamped(w0, w1, t) * 0.5f;
        Color c = g && g->keyCount() > 0 ? g->Evaluate(t) : Color::Lerp(c0, c1, t);
        uint32_t rgba = c.ToRGBA8();
        out.vertices.push_back({p[i] + across * w, {t, 1}, {t, 1}, rgba});
        out.vertices.push_back({p[i] - across * w, {t, 0}, {t, 0}, rgba});
    }
    for (uint32_t i = 0; i + 1 < p.size(); ++i) {
        // Point i owns vertices 2i and 2i + 1, and each segment joins two pairs with two
        // triangles. With base 0 and i = 1, a is 2 and the indices are 2, 4, 5 and 2, 5, 3.
        uint32_t a = base + i * 2;
        out.indices.insert(out.indices.end(), {a, a + 2, a + 3, a, a + 3, a + 1});
    }
}

namespace {
Bounds BoundsOf(const std::vector<Vector3>& pts, float halfWidth) {
    if (pts.empty()) return {};
    // Starts from the first point rather than from an empty box at the origin, which would stretch
    // the bounds to the origin. Only x and y are widened, as the strip has no thickness in z.
    Bounds b{pts[0], {}};
    for (const Vector3& p : pts) b.Encapsulate(p);
    b.extents = b.extents + Vector3{halfWidth, halfWidth, 0};
    return b;
}
}  // namespace

// --- LineRenderer ---

void LineRenderer::Declare(TypeBuilder<LineRenderer>& t) {
    t.Module("Engine")
        .Field("positions", &LineRenderer::positions)
        .Field("useWorldSpace", &LineRenderer::useWorldSpace)
        .Field("loop", &LineRenderer::loop)
        .Field("startWidth", &LineRenderer::startWidth)
        .Field("endWidth", &LineRenderer::endWidth)
        .Field("widthMultiplier", &LineRenderer::widthMultiplier)
        .Field("startColor", &LineRenderer::startColor)
        .Field("endColor", &LineRenderer::endColor)
        .Property("positionCount", &LineRenderer::positionCount, &LineRenderer::set_positionCount)
        .Property("colorGradient", [](LineRenderer& l) { return l.colorGradient; },
                  [](LineRenderer& l, std::shared_ptr<Gradient> g) { l.colorGradient = std::move(g); })
        .Method("SetPosition", &LineRenderer::SetPosition)
        .Method("GetPosition", &LineRenderer::GetPosition)
        .Method("SetPositions", [](LineRenderer& l, std::vector<Vector3> p) { l.positions = std::move(p); });
}

// A negative count empties the line; growing it adds default points at the end.
void LineRenderer::set_positionCount(int n) { positions.resize(static_cast<size_t>(std::max(0, n))); }

void LineRenderer::SetPosition(int i, Vector3 p) {
    // An index out of range is ignored here, and GetPosition answers it with a default Vector3;
    // neither resizes the list.
    if (i >= 0 && static_cast<size_t>(i) < positions.size()) positions[static_cast<size_t>(i)] = p;
}

Vector3 LineRenderer::GetPosition(int i) const {
    return i >= 0 && static_cast<size_t>(i) < positions.size() ? positions[static_cast<size_t>(i)] : Vector3{};
}

// Points in local space are transformed on each call, so bounds and geometry follow the object as
// it moves.
std::vector<Vector3> LineRenderer::WorldPoints() const {
    if (useWorldSpace) return positions;
    Matrix4x4 m = LocalToWorld();
    std::vector<Vector3> out;
    out.reserve(positions.size());
    for (const Vector3& p : positions) out.push_back(m.MultiplyPoint3x4(p));
    return out;
}

Material* LineRenderer::DefaultMaterial() const { return Material::Builtin("Lines-Default"); }

Bounds LineRenderer::bounds() const {
    // The larger end width is used along the whole line, so the box covers the strip wherever it
    // is widest.
    return BoundsOf(WorldPoints(), std::max(startWidth, endWidth) * widthMultiplier * 0.5f);
}

void LineRenderer::CollectDraws(DrawCollector& out) {
    // The same limit as in BuildLineStrip: fewer than two points give no geometry, so no item is
    // added.
    if (positions.size() < 2) return;
    Bounds b = bounds();
    DrawItem& item = out.Add(*this, SlotMaterial(0), 0, b.center);
    item.source = this;
}

void LineRenderer::FillGeometry(const DrawItem&, GeometryBuffer& out) const {
    BuildLineStrip(WorldPoints(), loop, startWidth * widthMultiplier, endWidth * widthMultiplier, colorGradient.get(),
                   startColor, endColor, out);
}

// --- TrailRenderer ---

void TrailRenderer::Declare(TypeBuilder<TrailRenderer>& t) {
    t.Module("Engine")
        .Field("time", &TrailRenderer::time)
        .Field("minVertexDistance", &TrailRenderer::minVertexDistance)
        .Field("emitting", &TrailRenderer::emitting)
        .Field("startWidth", &TrailRenderer::startWidth)
        .Field("endWidth", &TrailRenderer::endWidth)
        .Field("widthMultiplier", &TrailRenderer::widthMultiplier)
        .Field("startColor", &TrailRenderer::startColor)
        .Field("endColor", &TrailRenderer::endColor)
        .Property("positionCount", &TrailRenderer::positionCount)
        .Property("colorGradient", [](TrailRenderer& l) { return l.colorGradient; },
                  [](TrailRenderer& l, std::shared_ptr<Gradient> g) { l.colorGradient = std::move(g); })
        .Method("GetPosition", &TrailRenderer::GetPosition)
        .Method("Clear", &TrailRenderer::Clear);
}

// Index 0 is the oldest point, the reverse of the order in which the strip is drawn.
Vector3 TrailRenderer::GetPosition(int i) const {
    return i >= 0 && static_cast<size_t>(i) < points_.size() ? points_[static_cast<size_t>(i)].position : Vector3{};
}

Material* TrailRenderer::DefaultMaterial() const { return Material::Builtin("Lines-Default"); }

void TrailRenderer::LateUpdate() {
    // Ageing comes before the `emitting` test, so a trail that has stopped emitting still shrinks
    // away. Points are stored oldest first, so the loop can stop at the first one young enough:
    // with `time` 5 at now = 12, those recorded before 7 go.
    const double now = Time::time();
    // Points older than `time` fade out of the tail.
    while (!points_.empty() && now - points_.front().time > time) points_.erase(points_.begin());
    if (!emitting) return;
    Vector3 here = transform()->position();
    // The distance is measured from the last stored point, not the last frame's position, so slow
    // movement adds up: at 0.04 a frame and a minimum of 0.1, every third frame adds a point.
    if (points_.empty() || Vector3::Distance(points_.back().position, here) >= minVertexDistance)
        points_.push_back({here, now});
}

Bounds TrailRenderer::bounds() const {
    std::vector<Vector3> pts;
    for (const Point& p : points_) pts.push_back(p.position);
    return BoundsOf(pts, std::max(startWidth, endWidth) * widthMultiplier * 0.5f);
}

void TrailRenderer::CollectDraws(DrawCollector& out) {
    // A trail needs two points to draw, so one whose object rests long enough for its older points
    // to expire disappears.
    if (points_.size() < 2) return;
    DrawItem& item = out.Add(*this, SlotMaterial(0), 0, bounds().center);
    item.source = this;
}

void TrailRenderer::FillGeometry(const DrawItem&, GeometryBuffer& out) const {
    // The head (newest point) is the start of the trail.
    std::vector<Vector3> pts;
    // Reversed so that t = 0 falls on the newest point: startWidth and startColor apply at the
    // object, endWidth and endColor at the tail.
    for (auto it = points_.rbegin(); it != points_.rend(); ++it) pts.push_back(it->position);
    BuildLineStrip(pts, false, startWidth * widthMultiplier, endWidth * widthMultiplier, colorGradient.get(), startColor,
                   endColor, out);
}

}  // namespace mv
