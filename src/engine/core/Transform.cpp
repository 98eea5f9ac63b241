/*
 * Stores position, rotation and scale relative to the parent and derives the world values by
 * walking up the parent chain. Setters for world values convert to local ones first, so the local
 * fields remain the single source. The world matrix alone is cached: changes mark the subtree
 * dirty, and localToWorldMatrix rebuilds what it needs when read. SetParent moves a whole subtree
 * and keeps the root list, the scene link and the scene pointers of the objects in step with the
 * hierarchy.
 */
#include "engine/core/Transform.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/ObjectLifetime.h"
#include "engine/core/SceneLink.h"

namespace mv {

namespace {
Quaternion Normalized(Quaternion q) {
    float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written as a negated comparison so that NaN fails it too. Zero, NaN and infinite lengths
    // give the identity, which keeps later products finite.
    if (!(n > 1e-12f) || !std::isfinite(n)) return Quaternion::Identity();
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}
// Division that leaves a zero-scaled axis at zero instead of infinity.
float SafeDiv(float a, float b) { return b == 0 ? 0.0f : a / b; }
Vector3 SafeDiv(Vector3 a, Vector3 b) { return {SafeDiv(a.x, b.x), SafeDiv(a.y, b.y), SafeDiv(a.z, b.z)}; }
}  // namespace

// Assigning `parent` takes the same path as SetParent with worldPositionStays true, so the object
// keeps its place in the world.
void Transform::Declare(TypeBuilder<Transform>& t) {
    t.Module("Engine")
        .Property("position", &Transform::position, &Transform::set_position)
        .Property("localPosition", &Transform::localPosition, &Transform::set_localPosition)
        .Property("rotation", &Transform::rotation, &Transform::set_rotation)
        .Property("localRotation", &Transform::localRotation, &Transform::set_localRotation)
        .Property("localScale", &Transform::localScale, &Transform::set_localScale)
        .Property("lossyScale", &Transform::lossyScale)
        .Property("eulerAngles", [](Transform& x) { return x.rotation().EulerAngles(); },
                  [](Transform& x, Vector3 e) { x.set_rotation(Quaternion::Euler(e.x, e.y, e.z)); })
        .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::set_localEulerAngles)
        .Property("parent", &Transform::parent, [](Transform& x, Transform* p) { x.SetParent(p, true); })
        .Property("root", &Transform::root)
        .Property("childCount", &Transform::childCount)
        .Method("SetParent", [](Transform& x, Transform* p) { x.SetParent(p, true); })
        .Method("SetParent", [](Transform& x, Transform* p, bool stays) { x.SetParent(p, stays); })
        .Method("GetChild", &Transform::GetChild)
        .Method("Find", [](Transform& x, std::string path) { return x.Find(path); })
        .Method("SetSiblingIndex", &Transform::SetSiblingIndex)
        .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
        .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
        .Method("SetAsLastSibling", &Transform::SetAsLastSibling)
        .Method("IsChildOf", [](Transform& x, Transform* other) { return x.IsChildOf(other); })
        .Method("TransformPoint", &Transform::TransformPoint)
        .Method("InverseTransformPoint", &Transform::InverseTransformPoint);
}

void Transform::set_localPosition(Vector3 v) {
    localPosition_ = v;
    MarkWorldDirty();
}
void Transform::set_localRotation(Quaternion q) {
    localRotation_ = Normalized(q);
    MarkWorldDirty();
}
void Transform::set_localScale(Vector3 v) {
    localScale_ = v;
    MarkWorldDirty();
}
void Transform::set_localEulerAngles(Vector3 e) {
    localRotation_ = Quaternion::Euler(e.x, e.y, e.z);
    MarkWorldDirty();
}

void Transform::MarkWorldDirty() {
    // Stopping here is sound because a matrix is made clean only after its parent's, so below a
    // dirty transform there is no clean one. Code that clears the flag elsewhere would have to
    // keep that order, or children would hold stale matrices.
    if (worldDirty_) return;
    worldDirty_ = true;
    for (Transform* c : children_) c->MarkWorldDirty();
}

const Matrix4x4& Transform::localToWorldMatrix() const {
    if (worldDirty_) {
        Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
        // The recursion cleans the parents first, and the parent's matrix stands on the left so
        // that the local transform applies first.
        world_ = parent_ ? parent_->localToWorldMatrix() * local : local;
        worldDirty_ = false;
    }
    return world_;
}

Vector3 Transform::TransformPoint(Vector3 p) const {
    // Scale, then rotation, then offset, the order the matrix uses. With offset (1,0,0), no
    // rotation and scale 2, the point (1,0,0) becomes (3,0,0).
    Vector3 v = localPosition_ + localRotation_.Rotate(localScale_ * p);
    return parent_ ? parent_->TransformPoint(v) : v;
}

Vector3 Transform::InverseTransformPoint(Vector3 world) const {
    // Undoes the outermost parent first, then each level in reverse order: offset, rotation,
    // scale. The point (3,0,0) from the case above gives (3-1)/2 = 1 on x. An axis scaled to zero
    // has lost its value and comes back as 0.
    Vector3 v = parent_ ? parent_->InverseTransformPoint(world) : world;
    return SafeDiv(localRotation_.Inverse().Rotate(v - localPosition_), localScale_);
}

Vector3 Transform::position() const { return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_; }

void Transform::set_position(Vector3 v) { set_localPosition(parent_ ? parent_->InverseTransformPoint(v) : v); }

Quaternion Transform::rotation() const { return parent_ ? parent_->rotation() * localRotation_ : localRotation_; }

void Transform::set_rotation(Quaternion q) {
    q = Normalized(q);
    // Solves parent * local = q for local. Normalizing again keeps rounding errors from building
    // up in the stored value.
    localRotation_ = parent_ ? Normalized(parent_->rotation().Inverse() * q) : q;
    MarkWorldDirty();
}

// Multiplies the scales axis by axis and leaves rotation out, so it is an approximation when a
// rotated child sits under an unevenly scaled parent.
Vector3 Transform::lossyScale() const { return parent_ ? parent_->lossyScale() * localScale_ : localScale_; }

Transform* Transform::root() const {
    const Transform* t = this;
    while (t->parent_) t = t->parent_;
    return const_cast<Transform*>(t);
}

// Starts at this transform itself, so it is true for `other == this`. SetParent relies on that to
// refuse an object as its own parent.
bool Transform::IsChildOf(const Transform* other) const {
    if (!other) return false;
    for (const Transform* t = this; t; t = t->parent_)
        if (t == other) return true;
    return false;
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    GameObject* go = gameObject();
    if (!go || parent == parent_) return;
    if (parent && parent->IsChildOf(this)) {
        // Would make a loop in the hierarchy.
        LogError("SetParent: cannot make " + go->name() + " a child of itself or of one of its children");
        return;
    }
    // Read before the links change, since all three are computed through the old parent.
    Vector3 wp = position();
    Quaternion wr = rotation();
    Vector3 ws = lossyScale();

    SceneLink* link = SceneLink::Get();
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    } else {
        ObjectLifetime::RemoveRoot(go);
        // Passes the scene it is leaving; SetSceneTree below may overwrite that field.
        if (link) link->RootRemoved(go, go->scene_);
    }
    parent_ = parent;
    // Needs no new parent matrix yet: it marks this subtree, and the next read goes through the
    // new chain.
    MarkWorldDirty();
    if (parent) {
        // A new child goes to the end of the siblings.
        parent->children_.push_back(this);
        SetSceneTree(go, parent->gameObject()->scene_);
    } else {
        ObjectLifetime::AddRoot(go);  // keeps the scene it was in
        if (link) link->RootAdded(go);
    }
    if (worldPositionStays) {
        // These setters work against the new parent, so parent_ must already be set. When they are
        // skipped, the local values stay and the object moves in the world.
        set_position(wp);
        set_rotation(wr);
        // A world scale of 2 under a parent of scale 4 gives a local scale of 0.5.
        set_localScale(parent ? SafeDiv(ws, parent->lossyScale()) : ws);
    }
    ObjectLifetime::Refresh(go);  // the new parent may be active when the old was not, or the reverse
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    return children_[static_cast<size_t>(index)];
}

int Transform::GetSiblingIndex() const {
    if (parent_) {
        auto& sib = parent_->children_;
        return static_cast<int>(std::find(sib.begin(), sib.end(), this) - sib.begin());
    }
    auto& roots = ObjectLifetime::Roots();
    GameObject* go = gameObject();
    int i = 0;
    // The root list mixes scenes, so only roots of the same scene are counted. With A and C in one
    // scene and B in another, the list A, B, C gives C the index 1.
    for (GameObject* r : roots) {
        if (r == go) return i;
        if (r->scene() == go->scene()) ++i;
    }
    return 0;
}

// `to` is the index after the removal: moving 0 to 2 in A, B, C, D gives B, C, A, D. Needs a
// parent and both indices in range. Matrices do not depend on sibling order, so nothing is marked
// dirty.
void Transform::MoveInSiblings(size_t from, size_t to) {
    auto& sib = parent_->children_;
    Transform* t = sib[from];
    sib.erase(sib.begin() + static_cast<std::ptrdiff_t>(from));
    sib.insert(sib.begin() + static_cast<std::ptrdiff_t>(to), t);
}

void Transform::SetSiblingIndex(int index) {
    // Root order belongs to the scene; only children are reordered here.
    if (!parent_) return;
    int n = parent_->childCount();
    // This transform is a child itself, so n is at least 1 and the clamp range is valid. With 3
    // children an index of 99 becomes 2.
    int to = std::clamp(index, 0, n - 1);
    int from = GetSiblingIndex();
    if (from == to || from >= n) return;
    MoveInSiblings(static_cast<size_t>(from), static_cast<size_t>(to));
}

void Transform::SetAsLastSibling() {
    if (parent_) SetSiblingIndex(parent_->childCount() - 1);
}

// Goes down one level per path part, looking at direct children only, so a plain name does not
// find a grandchild. The first live child with the name is taken without going back: if two are
// called "a" and only the second has a "b", "a/b" gives null.
Transform* Transform::Find(std::string_view path) const {
    const Transform* cur = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        // Empty parts are skipped, so "/a//b" means the same as "a/b".
        if (part.empty()) continue;
        const Transform* next = nullptr;
        for (Transform* c : cur->children_) {
            GameObject* g = c->gameObject();
            if (g && !g->IsDestroying() && g->name() == part) {
                next = c;
                break;
            }
        }
        if (!next) return nullptr;
        cur = next;
    }
    // Still at the start means the path was empty or held nothing but slashes, which counts as not
    // found.
    return cur == this ? nullptr : const_cast<Transform*>(cur);
}

// Scene pointers are stored per object, so the whole subtree has to be rewritten when its top
// changes scene.
void Transform::SetSceneTree(GameObject* go, Scene* scene) {
    go->scene_ = scene;
    for (Transform* c : go->transform_->children_) SetSceneTree(c->gameObject(), scene);
}

}  // namespace mv
