/*
 * Mirrors the enabled colliders into one Box2D world and answers spatial queries from it.
 * MakeShape gives a collider's scaled geometry, and SyncOne turns it into fixtures on a static
 * body, each pointing back to its collider. Queries gather candidate fixtures, filter them with
 * Passes, test them exactly and hand back colliders. The world is used for lookups and never
 * stepped: StepTriggers finds overlapping pairs itself and compares them with those of the step
 * before. Queries sync at most once per frame, while the fixed step and a collider's own tests
 * sync every time.
 */
#include "engine/physics/Collider2D.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/core/EngineModule.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/math/Polygon.h"

namespace mv {

// What was last pushed to Box2D for one collider, so SyncOne can tell what has changed. The b2Body
// belongs to the world and must go back through DestroyBody; dropping this struct alone would
// leave it there with fixtures pointing at the collider.
struct Collider2D::Body {
    b2Body* body = nullptr;
    Vector3 pos{};
    float angle = 0;
    Shape shape;
    bool trigger = false;
    bool hasShape = false;
};

namespace {

// Exact comparison, vertex order included, so the smallest change counts as a new shape. For
// circles the pieces are ignored.
bool SameShape(const Collider2D::Shape& a, const Collider2D::Shape& b) {
    if (a.circle != b.circle) return false;
    if (a.circle) return a.centre == b.centre && a.radius == b.radius;
    if (a.pieces.size() != b.pieces.size()) return false;
    for (size_t i = 0; i < a.pieces.size(); ++i) {
        if (a.pieces[i].size() != b.pieces[i].size()) return false;
        for (size_t k = 0; k < a.pieces[i].size(); ++k)
            if (!(a.pieces[i][k] == b.pieces[i][k])) return false;
    }
    return true;
}

// The state shared by all colliders and queries here. The list holds enabled colliders only, and
// gravity is zero because nothing is simulated.
struct World {
    std::unique_ptr<b2World> world = std::make_unique<b2World>(b2Vec2(0, 0));
    std::vector<Collider2D*> colliders;
    // The frame of the last full sync; -1 stands for none yet, or for a reset.
    int64_t syncedFrame = -1;
    // Trigger pairs overlapping at the last step, by the colliders' instance ids.
    std::map<std::pair<int64_t, int64_t>, std::pair<Handle<Collider2D>, Handle<Collider2D>>> touching;
    bool installed = false;
};
World& W() {
    static World w;
    return w;
}

// Called from OnEnable and the queries, so the fixed-step module appears with first use. The flag
// alone is not enough: if the module is no longer registered, it is installed again.
void EnsureModule() {
    World& w = W();
    if (w.installed && EngineModules::Find("Physics2D")) return;
    w.installed = true;
    EngineModules::Install(std::make_unique<FunctionModule>(
        "Physics2D", std::initializer_list<FramePhase>{FramePhase::Fixed}, [](FramePhase) { Physics2D::StepTriggers(); },
        [] {
            // The pairs are dropped without calling anyone, so no exit reports follow for them,
            // and the next query syncs afresh.
            World& s = W();
            s.touching.clear();
            s.syncedFrame = -1;
        }));
}

// The inverse of the user data SyncOne stores in each fixture.
Collider2D* Of(b2Fixture* f) { return reinterpret_cast<Collider2D*>(f->GetUserData().pointer); }

// The filter shared by the world queries. The layer picks one bit of the mask: layer 3 gives 1 <<
// 3 = 8, so a mask of 8 or 12 lets it through and 4 does not; -1 has every bit set and admits all
// layers. The & 31 keeps the shift within the width of an int.
bool Passes(Collider2D* c, int layerMask, bool sensor) {
    if (!c || c->IsDestroying() || !c->isActiveAndEnabled()) return false;
    if (sensor && !Physics2D::queriesHitTriggers) return false;
    return (layerMask & (1 << (c->gameObject()->layer() & 31))) != 0;
}

// Box2D refuses (asserts on) pieces whose hull collapses: tiny areas and
// nearly coincident points are left out instead.
bool Usable(const std::vector<Vector2>& piece) {
    // The area test alone would miss slivers: a box 0.002 wide and 1 tall has area 0.002 and
    // passes it, yet its corners lie closer than b2_linearSlop. Every pair of points is compared,
    // not just neighbours.
    if (std::fabs(Polygon::SignedArea(piece)) < 1e-6f || !Polygon::IsConvex(piece)) return false;
    for (size_t i = 0; i < piece.size(); ++i)
        for (size_t k = i + 1; k < piece.size(); ++k)
            if (Vector2::Distance(piece[i], piece[k]) < b2_linearSlop) return false;
    return true;
}

// Pushes pose and shape to Box2D, touching only what differs from the values kept in Body, so
// repeated calls on an unchanged collider cost little. The collider must have a transform. Of its
// rotation only z is used, turned from degrees to the radians Box2D takes.
void SyncOne(Collider2D* c, Collider2D::Body& b) {
    World& w = W();
    Transform* t = c->transform();
    Vector3 pos = t->position();
    float angle = t->rotation().EulerAngles().z * Mathf::Deg2Rad;
    Vector3 ls = t->lossyScale();
    // Static bodies suit this use: they move only when SetTransform is called below, and their
    // fixtures move along with them.
    if (!b.body) {
        b2BodyDef def;
        def.type = b2_staticBody;
        def.position.Set(pos.x, pos.y);
        def.angle = angle;
        b.body = w.world->CreateBody(&def);
        b.pos = pos;
        b.angle = angle;
    } else if (!(pos == b.pos) || angle != b.angle) {
        b.body->SetTransform(b2Vec2(pos.x, pos.y), angle);
        b.pos = pos;
        b.angle = angle;
    }
    // A Box2D body has no scale, so the scale is worked into the shape's points. A scaled object
    // therefore shows up as a changed shape, not as a changed pose.
    Collider2D::Shape shape = c->MakeShape({ls.x, ls.y});
    // The trigger flag is compared as well, since it reaches Box2D only through the definition of
    // a new fixture. Past this line the old fixtures are all removed and built again.
    if (b.hasShape && b.trigger == c->isTrigger && SameShape(shape, b.shape)) return;
    while (b2Fixture* f = b.body->GetFixtureList()) b.body->DestroyFixture(f);
    b2FixtureDef fd;
    fd.isSensor = c->isTrigger;
    fd.userData.pointer = reinterpret_cast<uintptr_t>(c);
    if (shape.circle) {
        b2CircleShape cs;
        cs.m_p.Set(shape.centre.x, shape.centre.y);
        // A zero or negative radius, from the field or a zero scale, still ends as a small
        // positive one.
        cs.m_radius = std::max(std::fabs(shape.radius), 1e-4f);
        fd.shape = &cs;
        b.body->CreateFixture(&fd);
    } else {
        for (const auto& piece : shape.pieces) {
            // Must come before the copy below: v has room for b2_maxPolygonVertices points and no
            // more.
            if (piece.size() < 3 || piece.size() > b2_maxPolygonVertices) continue;
            b2Vec2 v[b2_maxPolygonVertices];
            for (size_t i = 0; i < piece.size(); ++i) v[i].Set(piece[i].x, piece[i].y);
            if (!Usable(piece)) continue;  // degenerate: nothing to hit
            b2PolygonShape ps;
            ps.Set(v, static_cast<int32>(piece.size()));
            fd.shape = &ps;
            // CreateFixture clones the shape, so the local ps may go out of scope.
            b.body->CreateFixture(&fd);
        }
    }
    // Stored even when pieces were left out, so a degenerate shape is not tried again on each
    // sync, only once it changes.
    b.shape = std::move(shape);
    b.trigger = c->isTrigger;
    b.hasShape = true;
}

// A transform moved after the frame's first query is not seen by later world queries in that
// frame, unless SyncTransforms is called or the collider syncs itself through bounds or
// OverlapPoint.
void SyncIfStale() {
    if (W().syncedFrame != Time::frameCount()) Physics2D::SyncTransforms();
}

// The box pieces of a rectangle of `size` centred at `centre`, scaled.
std::vector<Vector2> RectPoints(Vector2 centre, Vector2 size, Vector2 scale) {
    // The offset is scaled along with the corners: centre (1, 0), size (2, 2) and scale (2, 1)
    // span x from 0 to 4.
    Vector2 h{size.x * 0.5f, size.y * 0.5f};
    std::vector<Vector2> r = {{centre.x - h.x, centre.y - h.y}, {centre.x + h.x, centre.y - h.y},
                              {centre.x + h.x, centre.y + h.y}, {centre.x - h.x, centre.y + h.y}};
    for (auto& p : r) p = {p.x * scale.x, p.y * scale.y};
    // Mirroring on one axis turns the corners clockwise, so the order is reversed to keep them
    // counter-clockwise. Mirroring on both axes is only a half turn, and the product is then
    // positive.
    if (scale.x * scale.y < 0) std::reverse(r.begin(), r.end());
    return r;
}

class RayCollector : public b2RayCastCallback {
public:
    struct Hit {
        b2Fixture* f;
        b2Vec2 p, n;
        float fraction;
    };
    std::vector<Hit> hits;
    // Box2D reports fixtures in no order of distance. Returning 1 leaves the ray at full length;
    // returning the fraction would clip it there and lose hits farther away.
    float ReportFixture(b2Fixture* f, const b2Vec2& p, const b2Vec2& n, float fraction) override {
        hits.push_back({f, p, n, fraction});
        return 1;  // all hits; sorted afterwards
    }
};

class AabbCollector : public b2QueryCallback {
public:
    std::vector<b2Fixture*> found;
    // Returning true keeps the query going. The tree compares enlarged boxes, so what is found
    // here is only a candidate and needs an exact test.
    bool ReportFixture(b2Fixture* f) override {
        found.push_back(f);
        return true;
    }
};

// Lowest z first. The stable sort leaves colliders at equal z in the order the query found them.
void SortByZ(std::vector<Collider2D*>& v) {
    std::stable_sort(v.begin(), v.end(),
                     [](Collider2D* a, Collider2D* b) { return a->transform()->position().z < b->transform()->position().z; });
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

// ---------------------------------------------------------------------------

Collider2D::Collider2D() = default;

// Covers a collider destroyed while still enabled; after OnDisable body_ is null and there is
// nothing left to release.
Collider2D::~Collider2D() {
    if (body_ && body_->body) W().world->DestroyBody(body_->body);
    std::erase(W().colliders, this);
}

// Syncs at once instead of waiting for the frame's sync, which may already have run; a collider
// enabled in mid-frame can thus be found by queries in the same frame. A repeated call neither
// lists it twice nor makes a second body.
void Collider2D::OnEnable() {
    EnsureModule();
    if (!body_) body_ = std::make_unique<Body>();
    if (std::find(W().colliders.begin(), W().colliders.end(), this) == W().colliders.end()) W().colliders.push_back(this);
    SyncOne(this, *body_);
}

// Destroying the body takes its fixtures with it. Pairs this collider was part of stay in the
// touching map, so the next StepTriggers finds them missing and reports the exit.
void Collider2D::OnDisable() {
    std::erase(W().colliders, this);
    if (body_ && body_->body) W().world->DestroyBody(body_->body);
    body_.reset();
}

// Syncs first, so a move made this frame is included. A collider that is disabled, or whose pieces
// were all left out, gives default Bounds.
Bounds Collider2D::bounds() {
    if (!body_ || !body_->body) return {};
    SyncOne(this, *body_);
    b2AABB box;
    bool any = false;
    for (b2Fixture* f = body_->body->GetFixtureList(); f; f = f->GetNext()) {
        for (int32 i = 0; i < f->GetShape()->GetChildCount(); ++i) {
            b2AABB a;
            f->GetShape()->ComputeAABB(&a, body_->body->GetTransform(), i);
            // Polygons carry a skin; the bounds are the shape itself.
            if (f->GetShape()->GetType() == b2Shape::e_polygon) {
                a.lowerBound += b2Vec2(b2_polygonRadius, b2_polygonRadius);
                a.upperBound -= b2Vec2(b2_polygonRadius, b2_polygonRadius);
            }
            // A b2AABB has no empty value to start from, so the first box is taken as it is and
            // later ones are merged in.
            if (!any) box = a;
            else box.Combine(a);
            any = true;
        }
    }
    if (!any) return {};
    // The box is flat: its lowest and highest z are both the object's own.
    float z = transform()->position().z;
    return Bounds::MinMax({box.lowerBound.x, box.lowerBound.y, z}, {box.upperBound.x, box.upperBound.y, z});
}

// Unlike the Physics2D query of this name, this asks one collider only and heeds neither layers
// nor queriesHitTriggers.
bool Collider2D::OverlapPoint(Vector2 p) {
    if (!body_ || !body_->body) return false;
    SyncOne(this, *body_);
    for (b2Fixture* f = body_->body->GetFixtureList(); f; f = f->GetNext())
        if (f->TestPoint(b2Vec2(p.x, p.y))) return true;
    return false;
}

Collider2D::Shape BoxCollider2D::MakeShape(Vector2 scale) const {
    Shape s;
    s.pieces.push_back(RectPoints(offset, size, scale));
    return s;
}

// A Box2D circle cannot become an ellipse, so the larger scale decides: radius 0.5 under scale (2,
// -3) gives 1.5. The centre still follows each axis, sign included, so offset (1, 1) lands at (2,
// -3).
Collider2D::Shape CircleCollider2D::MakeShape(Vector2 scale) const {
    Shape s;
    s.circle = true;
    s.centre = {offset.x * scale.x, offset.y * scale.y};
    s.radius = radius * std::max(std::fabs(scale.x), std::fabs(scale.y));
    return s;
}

// A convex outline within Box2D's vertex limit stays one piece; anything else is cut into
// triangles, whose indices point into pts. Fewer than three points give no pieces, so the collider
// exists but nothing can hit it.
Collider2D::Shape PolygonCollider2D::MakeShape(Vector2 scale) const {
    Shape s;
    std::vector<Vector2> pts;
    for (Vector2 p : points) pts.push_back({(p.x + offset.x) * scale.x, (p.y + offset.y) * scale.y});
    if (pts.size() < 3) return s;
    if (Polygon::IsConvex(pts) && pts.size() <= b2_maxPolygonVertices) {
        s.pieces.push_back(pts);
        return s;
    }
    for (const auto& tri : Polygon::Triangulate(pts))
        s.pieces.push_back({pts[static_cast<size_t>(tri[0])], pts[static_cast<size_t>(tri[1])], pts[static_cast<size_t>(tri[2])]});
    return s;
}

// ---------------------------------------------------------------------------

void Physics2D::SyncTransforms() {
    World& w = W();
    // Marks the frame as synced, which lets the queries that follow skip this loop until the next
    // frame.
    w.syncedFrame = Time::frameCount();
    for (Collider2D* c : w.colliders)
        if (c->body_) SyncOne(c, *c->body_);
}

size_t Physics2D::ColliderCount() { return W().colliders.size(); }

// A tiny box around the point, 1e-4 to each side, picks candidates from the tree; TestPoint then
// decides on the real shape.
std::vector<Collider2D*> Physics2D::OverlapPointAll(Vector2 p, int layerMask) {
    EnsureModule();
    SyncIfStale();
    AabbCollector q;
    b2AABB box;
    box.lowerBound.Set(p.x - 1e-4f, p.y - 1e-4f);
    box.upperBound.Set(p.x + 1e-4f, p.y + 1e-4f);
    W().world->QueryAABB(&q, box);
    std::vector<Collider2D*> out;
    for (b2Fixture* f : q.found)
        if (Passes(Of(f), layerMask, f->IsSensor()) && f->TestPoint(b2Vec2(p.x, p.y))) out.push_back(Of(f));
    SortByZ(out);
    return out;
}

// The list comes sorted by z, so the front is the lowest.
Collider2D* Physics2D::OverlapPoint(Vector2 p, int layerMask) {
    auto all = OverlapPointAll(p, layerMask);
    return all.empty() ? nullptr : all.front();
}

// The square around the circle finds candidates, and b2TestOverlap then rejects those that touch
// only its corners.
std::vector<Collider2D*> Physics2D::OverlapCircleAll(Vector2 c, float r, int layerMask) {
    EnsureModule();
    SyncIfStale();
    AabbCollector q;
    b2AABB box;
    box.lowerBound.Set(c.x - r, c.y - r);
    box.upperBound.Set(c.x + r, c.y + r);
    W().world->QueryAABB(&q, box);
    b2CircleShape probe;
    probe.m_radius = r;
    // The probe's own centre stays at zero; this transform puts it at c.
    b2Transform at(b2Vec2(c.x, c.y), b2Rot(0));
    std::vector<Collider2D*> out;
    for (b2Fixture* f : q.found) {
        if (!Passes(Of(f), layerMask, f->IsSensor())) continue;
        for (int32 i = 0; i < f->GetShape()->GetChildCount(); ++i)
            if (b2TestOverlap(&probe, 0, f->GetShape(), i, at, f->GetBody()->GetTransform())) {
                out.push_back(Of(f));
                break;
            }
    }
    SortByZ(out);
    return out;
}

std::vector<std::shared_ptr<RaycastHit2D>> Physics2D::RaycastAll(Vector2 origin, Vector2 dir, float distance,
                                                                 int layerMask) {
    EnsureModule();
    SyncIfStale();
    std::vector<std::shared_ptr<RaycastHit2D>> out;
    float len = dir.Magnitude();
    // A zero direction cannot be normalised. Written as a negated comparison, the distance check
    // also turns away NaN.
    if (len <= 0 || !(distance > 0)) return out;
    // The default of 1e9 is cut to 1e6, and fractions then refer to the cut length: a hit 100
    // units away has fraction 0.0001.
    distance = std::min(distance, 1e6f);
    Vector2 d = dir * (1 / len);
    b2Vec2 p1(origin.x, origin.y), p2(origin.x + d.x * distance, origin.y + d.y * distance);
    RayCollector rc;
    W().world->RayCast(&rc, p1, p2);
    // Sorting must precede the loop below, which keeps the first hit of each collider and so needs
    // the nearest to come first.
    std::sort(rc.hits.begin(), rc.hits.end(), [](const auto& a, const auto& b) { return a.fraction < b.fraction; });
    std::vector<Collider2D*> seen;
    for (const auto& h : rc.hits) {
        Collider2D* c = Of(h.f);
        if (!Passes(c, layerMask, h.f->IsSensor())) continue;
        if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;  // a collider's first piece hit
        seen.push_back(c);
        auto hit = std::make_shared<RaycastHit2D>();
        hit->collider = c;
        hit->point = {h.p.x, h.p.y};
        hit->normal = {h.n.x, h.n.y};
        hit->fraction = h.fraction;
        hit->distance = h.fraction * distance;
        out.push_back(std::move(hit));
    }
    return out;
}

// A miss is an object with a null collider, never a null pointer, so callers test hit->collider.
std::shared_ptr<RaycastHit2D> Physics2D::Raycast(Vector2 origin, Vector2 dir, float distance, int layerMask) {
    auto all = RaycastAll(origin, dir, distance, layerMask);
    return all.empty() ? std::make_shared<RaycastHit2D>() : all.front();
}

// Meets the ray with the plane of each collider's z and tests the point found there. From z = -10
// along (0.6, 0, 0.8), a collider at z = 6 gives t = 16 / 0.8 = 20, and the point tested has moved
// 12 in x. The normal of these hits stays zero.
std::vector<std::shared_ptr<RaycastHit2D>> Physics2D::GetRayIntersectionAll(Vector3 o, Vector3 dir, float distance,
                                                                           int layerMask) {
    EnsureModule();
    SyncIfStale();
    std::vector<std::shared_ptr<RaycastHit2D>> hits;
    float len = dir.Magnitude();
    if (len <= 0) return hits;
    Vector3 d = dir * (1 / len);
    if (std::fabs(d.z) < 1e-9f) return hits;  // a ray along the plane meets no shape face on
    for (Collider2D* c : W().colliders) {
        if (!c->body_ || !c->body_->body) continue;
        b2Fixture* f0 = c->body_->body->GetFixtureList();
        // The first fixture can speak for all of them, as SyncOne gives every piece the same
        // sensor flag.
        if (!f0 || !Passes(c, layerMask, f0->IsSensor())) continue;
        float t = (c->transform()->position().z - o.z) / d.z;
        // Leaves out planes behind the origin as well as those beyond reach.
        if (t < 0 || t > distance) continue;
        Vector3 p = o + d * t;
        for (b2Fixture* f = f0; f; f = f->GetNext())
            if (f->TestPoint(b2Vec2(p.x, p.y))) {
                auto hit = std::make_shared<RaycastHit2D>();
                hit->collider = c;
                hit->point = {p.x, p.y};
                hit->distance = t;
                // With distance 0 a collider in the origin's own plane can still be hit at t = 0,
                // and the division must be avoided.
                hit->fraction = distance > 0 ? t / distance : 0;
                hits.push_back(std::move(hit));
                // One hit per collider is enough, since all its pieces share the plane and thus
                // the same t.
                break;
            }
    }
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a->distance < b->distance; });
    return hits;
}

std::shared_ptr<RaycastHit2D> Physics2D::GetRayIntersection(Vector3 o, Vector3 dir, float distance, int layerMask) {
    auto hits = GetRayIntersectionAll(o, dir, distance, layerMask);
    return hits.empty() ? std::make_shared<RaycastHit2D>() : hits.front();
}

// Builds the set of pairs overlapping now, then reports the difference from the last step. A pair
// needs at least one trigger; the other side may be solid or a trigger. Layer masks and
// queriesHitTriggers play no part.
void Physics2D::StepTriggers() {
    World& w = W();
    // Not SyncIfStale: several fixed steps can fall in one frame, with objects moved between them.
    SyncTransforms();
    std::map<std::pair<int64_t, int64_t>, std::pair<Handle<Collider2D>, Handle<Collider2D>>> now;
    for (Collider2D* t : w.colliders) {
        if (!t->isTrigger || !t->isActiveAndEnabled() || !t->body_ || !t->body_->body) continue;
        for (b2Fixture* tf = t->body_->body->GetFixtureList(); tf; tf = tf->GetNext()) {
            AabbCollector q;
            for (int32 i = 0; i < tf->GetShape()->GetChildCount(); ++i) {
                b2AABB box;
                tf->GetShape()->ComputeAABB(&box, t->body_->body->GetTransform(), i);
                w.world->QueryAABB(&q, box);
            }
            for (b2Fixture* of : q.found) {
                Collider2D* o = Of(of);
                if (o == t || !o->isActiveAndEnabled()) continue;
                // Child 0 is the whole shape here, as circles and polygons have a single child.
                if (!b2TestOverlap(tf->GetShape(), 0, of->GetShape(), 0, t->body_->body->GetTransform(),
                                   of->GetBody()->GetTransform()))
                    continue;
                Collider2D *a = t, *b = o;
                // Ordering by id gives a pair one key: ids 12 and 7 become {7, 12} whichever side
                // found the other. Two triggers, or several touching pieces, thus still make one
                // entry.
                if (a->GetInstanceID() > b->GetInstanceID()) std::swap(a, b);
                now[{a->GetInstanceID(), b->GetInstanceID()}] = {Handle<Collider2D>(a), Handle<Collider2D>(b)};
            }
        }
    }
    // Tells one side about the other, delegates first, then components. The receiver is checked
    // because an earlier callback, or the time since the last step, may have removed it.
    auto call = [](Collider2D* self, Collider2D* other, bool enter) {
        if (!self || self->IsDestroying()) return;
        if (enter && self->onTriggerEnter) self->onTriggerEnter(other);
        if (!enter && self->onTriggerExit) self->onTriggerExit(other);
        // And any component of the object declaring the matching method.
        const char* method = enter ? "OnTriggerEnter2D" : "OnTriggerExit2D";
        Variant arg(static_cast<Object*>(other));
        for (Component* c : self->gameObject()->GetComponents<Component>()) {
            // Looked up by name at run time, so a component takes part just by declaring an
            // instance method that accepts one argument.
            const MethodInfo* m = c->Type() ? c->Type()->FindMethod(method) : nullptr;
            if (!m || m->isStatic) continue;
            if (const Overload* ov = m->Pick(1)) {
                try {
                    ov->call(static_cast<void*>(static_cast<Object*>(c)), std::span<const Variant>(&arg, 1));
                } catch (const std::exception& e) {
                    LogError(std::string(method) + " on \"" + self->gameObject()->name() + "\": " + e.what());
                }
            }
        }
    };
    // The new set is stored before the first callback, and the loops walk local maps, so a
    // callback that enables or disables colliders does not disturb them. If the old set held A-B
    // and the new one holds A-B and A-C, only A and C hear of an enter. Enters go out before
    // exits.
    auto old = std::move(w.touching);
    w.touching = now;
    for (auto& [key, pair] : now)
        if (!old.count(key)) {
            call(pair.first.Get(), pair.second.Get(), true);
            call(pair.second.Get(), pair.first.Get(), true);
        }
    for (auto& [key, pair] : old)
        if (!now.count(key)) {
            call(pair.first.Get(), pair.second.Get(), false);
            call(pair.second.Get(), pair.first.Get(), false);
        }
}

// ---------------------------------------------------------------------------

void Collider2D::Declare(TypeBuilder<Collider2D>& t) {
    // Bounds go out as two values; extents are half sizes, hence the doubling.
    t.Module("Engine")
        .Abstract()
        .Field("offset", &Collider2D::offset)
        .Field("isTrigger", &Collider2D::isTrigger)
        .Field("onTriggerEnter", &Collider2D::onTriggerEnter)
        .Field("onTriggerExit", &Collider2D::onTriggerExit)
        .Property("boundsCenter", [](Collider2D& c) { return c.bounds().center; })
        .Property("boundsSize", [](Collider2D& c) { return c.bounds().extents * 2.0f; })
        .Method("OverlapPoint", &Collider2D::OverlapPoint);
}
// Plain fields are enough for size, radius and points: the next sync compares the resulting shape
// and rebuilds the fixtures if it differs.
void BoxCollider2D::Declare(TypeBuilder<BoxCollider2D>& t) { t.Module("Engine").Field("size", &BoxCollider2D::size); }
void CircleCollider2D::Declare(TypeBuilder<CircleCollider2D>& t) {
    t.Module("Engine").Field("radius", &CircleCollider2D::radius);
}
void PolygonCollider2D::Declare(TypeBuilder<PolygonCollider2D>& t) {
    t.Module("Engine").Field("points", &PolygonCollider2D::points);
}

void RaycastHit2D::Declare(TypeBuilder<RaycastHit2D>& t) {
    t.Module("Engine")
        .Property("collider", [](RaycastHit2D& h) { return h.collider; })
        .Property("point", [](RaycastHit2D& h) { return h.point; })
        .Property("normal", [](RaycastHit2D& h) { return h.normal; })
        .Property("distance", [](RaycastHit2D& h) { return h.distance; })
        .Property("fraction", [](RaycastHit2D& h) { return h.fraction; });
}

// Default arguments do not carry over to a registered function, so each argument count gets its
// own lambda. The ray intersection calls are offered without a mask and use all layers.
void Physics2D::Declare(TypeBuilder<Physics2D>& t) {
    t.Module("Engine")
        .StaticField("queriesHitTriggers", &Physics2D::queriesHitTriggers)
        .Constant("AllLayers", Variant(static_cast<int64_t>(kAllLayers)))
        .Static("OverlapPoint", [](Vector2 p) { return OverlapPoint(p); })
        .Static("OverlapPoint", [](Vector2 p, int mask) { return OverlapPoint(p, mask); })
        .Static("OverlapPointAll", [](Vector2 p) { return OverlapPointAll(p); })
        .Static("OverlapPointAll", [](Vector2 p, int mask) { return OverlapPointAll(p, mask); })
        .Static("OverlapCircleAll", [](Vector2 c, float r) { return OverlapCircleAll(c, r); })
        .Static("OverlapCircleAll", [](Vector2 c, float r, int mask) { return OverlapCircleAll(c, r, mask); })
        .Static("Raycast", [](Vector2 o, Vector2 d) { return Raycast(o, d); })
        .Static("Raycast", [](Vector2 o, Vector2 d, float dist) { return Raycast(o, d, dist); })
        .Static("Raycast", [](Vector2 o, Vector2 d, float dist, int mask) { return Raycast(o, d, dist, mask); })
        .Static("RaycastAll", [](Vector2 o, Vector2 d) { return RaycastAll(o, d); })
        .Static("RaycastAll", [](Vector2 o, Vector2 d, float dist) { return RaycastAll(o, d, dist); })
        .Static("RaycastAll", [](Vector2 o, Vector2 d, float dist, int mask) { return RaycastAll(o, d, dist, mask); })
        .Static("GetRayIntersection", [](Vector3 o, Vector3 d) { return GetRayIntersection(o, d); })
        .Static("GetRayIntersection", [](Vector3 o, Vector3 d, float dist) { return GetRayIntersection(o, d, dist); })
        .Static("GetRayIntersectionAll", [](Vector3 o, Vector3 d) { return GetRayIntersectionAll(o, d); })
        .Static("GetRayIntersectionAll", [](Vector3 o, Vector3 d, float dist) { return GetRayIntersectionAll(o, d, dist); })
        .Static("SyncTransforms", &Physics2D::SyncTransforms);
}

}  // namespace mv
