#pragma once
// Position, rotation and scale in a parent/child hierarchy. Every GameObject has
// exactly one, added first and never removed.
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Math.h"

namespace mv {

class Scene;

class Transform : public Component {
public:
    MV_CLASS(Transform, Component)

    Vector3 localPosition() const { return localPosition_; }
    void set_localPosition(Vector3 v);
    Quaternion localRotation() const { return localRotation_; }
    void set_localRotation(Quaternion q);
    Vector3 localScale() const { return localScale_; }
    void set_localScale(Vector3 v);
    Vector3 localEulerAngles() const { return localRotation_.EulerAngles(); }
    void set_localEulerAngles(Vector3 e);

    // World space, composed through the parents.
    Vector3 position() const;
    void set_position(Vector3 v);
    Quaternion rotation() const;
    void set_rotation(Quaternion q);
    Vector3 lossyScale() const;
    Vector3 TransformPoint(Vector3 local) const;
    Vector3 InverseTransformPoint(Vector3 world) const;
    // Local-to-world matrix through the parents; kept until this transform or
    // a parent changes (the render phase reads it for every renderer each frame).
    const Matrix4x4& localToWorldMatrix() const;

    Transform* parent() const { return parent_; }
    // Keeps the world position, rotation and scale unless worldPositionStays is false.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    int childCount() const { return static_cast<int>(children_.size()); }
    Transform* GetChild(int index) const;  // null when out of range
    const std::vector<Transform*>& children() const { return children_; }
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    // Descendant by name or "a/b/c" path; null when absent.
    Transform* Find(std::string_view path) const;
    Transform* root() const;
    bool IsChildOf(const Transform* other) const;

protected:
    // A transform goes with its object, never alone.
    bool RefusesDestroy() const override { return true; }

private:
    friend class GameObject;
    friend class ObjectLifetime;
    void MoveInSiblings(size_t from, size_t to);
    static void SetSceneTree(GameObject* go, Scene* scene);
    // Dirty implies every descendant is dirty, so marking stops at a dirty one.
    void MarkWorldDirty();
    Vector3 localPosition_{};
    Quaternion localRotation_{};
    Vector3 localScale_{1, 1, 1};
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    mutable Matrix4x4 world_;
    mutable bool worldDirty_ = true;
};

}  // namespace mv
