#include "engine/anim/skeleton/SkeletonAnimation.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/render/SpriteRenderer.h"

namespace mv {

void SkeletonAnimation::Declare(TypeBuilder<SkeletonAnimation>& t) {
    t.Module("Engine")
        .Field("skeletonData", &SkeletonAnimation::skeletonData)
        .Field("AnimationName", &SkeletonAnimation::AnimationName)
        .Field("loop", &SkeletonAnimation::loop)
        .Field("timeScale", &SkeletonAnimation::timeScale)
        .Field("initialSkin", &SkeletonAnimation::initialSkin)
        .Property("skeleton", &SkeletonAnimation::skeleton)
        .Property("Skeleton", &SkeletonAnimation::skeleton)
        .Property("state", &SkeletonAnimation::state)
        .Property("AnimationState", &SkeletonAnimation::state)
        .Property("valid", &SkeletonAnimation::valid)
        .Method("Initialize", [](SkeletonAnimation& s) { s.Initialize(false); })
        .Method("Initialize", [](SkeletonAnimation& s, bool overwrite) { s.Initialize(overwrite); })
        .Method("SetAnimation", &SkeletonAnimation::SetAnimation)
        .Method("Pose", &SkeletonAnimation::Pose)
        .Method("GetDuration", [](SkeletonAnimation& s, std::string n) { return s.skeletonData ? s.skeletonData->Duration(n) : 0.0f; });
}

void SkeletonAnimation::Initialize(bool overwrite) {
    if (!overwrite && skeleton_ && built_.Get() == skeletonData) return;
    built_ = Handle<SkeletonData>(skeletonData);
    drawItems_.clear();
    itemOfSlot_.clear();
    if (!skeletonData) {
        skeleton_.reset();
        state_.reset();
        return;
    }
    skeleton_ = std::make_shared<Skeleton>(skeletonData);
    if (!initialSkin.empty() && !skeleton_->SetSkin(initialSkin))
        LogWarning("SkeletonAnimation on \"" + gameObject()->name() + "\": no skin \"" + initialSkin + "\"");
    state_ = std::make_shared<SkeletonState>(skeletonData, gameObject() ? gameObject()->name() : std::string());
    started_ = false;
}

Skeleton* SkeletonAnimation::skeleton() {
    Initialize();
    return skeleton_.get();
}

SkeletonState* SkeletonAnimation::state() {
    Initialize();
    return state_.get();
}

bool SkeletonAnimation::SetAnimation(const std::string& name, bool lp) {
    SkeletonState* s = state();
    return s && s->SetAnimation(0, name, lp) != nullptr;
}

void SkeletonAnimation::Start() {
    Initialize();
    if (!started_ && state_ && !AnimationName.empty() && !state_->GetCurrent(0)) state_->SetAnimation(0, AnimationName, loop);
    started_ = true;
    Pose();
}

void SkeletonAnimation::Pose() {
    if (!skeleton_ || !state_) return;
    state_->Apply(*skeleton_);
    skeleton_->UpdateWorldTransform();
    skeleton_->CollectDrawItems(LocalToWorld(), drawItems_);
    itemOfSlot_.assign(skeleton_->slots.size(), -1);
    for (size_t i = 0; i < drawItems_.size(); ++i) itemOfSlot_[static_cast<size_t>(drawItems_[i].slot)] = static_cast<int>(i);
}

void SkeletonAnimation::OnEnable() {
    Renderer::OnEnable();
    JoinAnimation();
}

void SkeletonAnimation::OnDisable() {
    Renderer::OnDisable();
    LeaveAnimation();
}

namespace {
// The attachment quad: the unit square around the attachment's centre.
constexpr Rect kQuad{-0.5f, -0.5f, 1, 1};
}  // namespace

Bounds SkeletonAnimation::bounds() const {
    if (drawItems_.empty()) return Renderer::bounds();
    const Matrix4x4& m = LocalToWorld();
    bool first = true;
    Bounds out;
    for (const SkeletonDrawItem& d : drawItems_) {
        const Matrix4x4 w = m * d.local;
        for (Vector2 c : {Vector2{kQuad.x, kQuad.y}, Vector2{kQuad.x, kQuad.yMax()}, Vector2{kQuad.xMax(), kQuad.y},
                          Vector2{kQuad.xMax(), kQuad.yMax()}}) {
            Vector3 p = w.MultiplyPoint3x4({c.x, c.y, 0});
            if (first) out = Bounds{p, {}};
            else out.Encapsulate(p);
            first = false;
        }
    }
    return out;
}

void SkeletonAnimation::CollectDraws(DrawCollector& out) {
    if (drawItems_.empty()) return;
    const Matrix4x4& m = LocalToWorld();
    const Vector3 at = m.GetPosition();  // one depth for all: the draw order decides inside
    const Material* material = SlotMaterial(0);
    for (const SkeletonDrawItem& d : drawItems_) {
        if (!d.sprite || !d.sprite->texture()) continue;
        DrawItem& item = out.Add(*this, material, d.slot, at);
        item.mainTexture = d.sprite->texture();
        item.source = this;
        item.localToWorld = m;
    }
}

void SkeletonAnimation::FillGeometry(const DrawItem& item, GeometryBuffer& out) const {
    if (item.slot < 0 || static_cast<size_t>(item.slot) >= itemOfSlot_.size()) return;
    const int i = itemOfSlot_[static_cast<size_t>(item.slot)];
    if (i < 0) return;
    const SkeletonDrawItem& d = drawItems_[static_cast<size_t>(i)];
    if (!d.sprite) return;
    BuildSpriteQuads(*d.sprite, kQuad, false, d.color, false, false, item.localToWorld * d.local, out);
}

void SkeletonAnimation::StepAnimation(float dt, float) {
    Initialize();  // the data may have been swapped
    if (!state_) return;
    state_->Update(dt * timeScale);
    if (IsDestroying()) return;  // a callback destroyed us
    Pose();
}

void BoneFollower::Declare(TypeBuilder<BoneFollower>& t) {
    t.Module("Engine")
        .Field("skeletonAnimation", &BoneFollower::skeletonAnimation)
        .Field("boneName", &BoneFollower::boneName)
        .Field("followRotation", &BoneFollower::followRotation)
        .Field("followZ", &BoneFollower::followZ)
        .Method("Follow", &BoneFollower::Follow);
}

void BoneFollower::LateUpdate() { Follow(); }

void BoneFollower::Follow() {
    SkeletonAnimation* sa = skeletonAnimation;
    if (!sa) {
        // A follower placed under the skeleton's object follows that skeleton.
        Transform* p = transform()->parent();
        sa = p ? p->gameObject()->GetComponent<SkeletonAnimation>() : nullptr;
    }
    Skeleton* sk = sa ? sa->skeleton() : nullptr;
    Bone* b = sk ? sk->FindBone(boneName) : nullptr;
    if (!b) return;
    Transform* me = transform();
    Transform* skt = sa->transform();
    Vector3 local{b->worldX, b->worldY, followZ ? 0 : me->localPosition().z};
    if (me->parent() == skt) {
        me->set_localPosition(local);
        if (followRotation) me->set_localEulerAngles({0, 0, b->WorldRotation()});
    } else {
        Vector3 world = skt->TransformPoint({b->worldX, b->worldY, 0});
        if (!followZ) world.z = me->position().z;
        me->set_position(world);
        if (followRotation) me->set_rotation(skt->rotation() * Quaternion::Euler(0, 0, b->WorldRotation()));
    }
}

}  // namespace mv
