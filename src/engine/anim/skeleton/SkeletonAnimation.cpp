/*
 * Runs a Skeleton and its SkeletonState on a game object, and lets other objects follow the bones.
 * StepAnimation advances the state, then Pose applies it, updates the world transforms and
 * rebuilds the draw items. Both halves are built together by Initialize, which the accessors call
 * too, so they can be used before Awake and notice when skeletonData is swapped. BoneFollower
 * reads the world values that the last Pose left behind.
 */
#include "engine/anim/skeleton/SkeletonAnimation.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"

namespace mv {

// The skeleton and state properties go through the accessors, so reading one from a script may
// build or rebuild the skeleton.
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
    // Makes repeated calls cheap and keeps the running tracks. A different skeletonData gets past
    // this test even without overwrite.
    if (!overwrite && skeleton_ && built_.Get() == skeletonData) return;
    built_ = Handle<SkeletonData>(skeletonData);
    // The old items describe the previous skeleton; the next Pose fills the list again.
    drawItems_.clear();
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
    // An animation already on track 0, for instance from a script that called SetAnimation
    // earlier, is kept rather than replaced by AnimationName.
    if (!started_ && state_ && !AnimationName.empty() && !state_->GetCurrent(0)) state_->SetAnimation(0, AnimationName, loop);
    started_ = true;
    Pose();
}

void SkeletonAnimation::Pose() {
    if (!skeleton_ || !state_) return;
    // The order matters: the world transforms are computed from the pose just applied, and the
    // draw items from those world transforms.
    state_->Apply(*skeleton_);
    skeleton_->UpdateWorldTransform();
    Transform* t = transform();
    skeleton_->CollectDrawItems(Matrix4x4::TRS(t->position(), t->rotation(), t->lossyScale()), drawItems_);
}

void SkeletonAnimation::StepAnimation(float dt, float) {
    Initialize();  // the data may have been swapped
    if (!state_) return;
    // A timeScale of 0 holds the pose, and 2 turns a step of 0.02 into 0.04. The unscaled time is
    // ignored.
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
    // With no skeleton or no bone of that name the object stays where it is.
    if (!b) return;
    Transform* me = transform();
    Transform* skt = sa->transform();
    // followZ puts the object on the skeleton's plane, z = 0; otherwise it keeps its own depth.
    Vector3 local{b->worldX, b->worldY, followZ ? 0 : me->localPosition().z};
    // A direct child's local space is the skeleton's space, so the bone's values can be used
    // unconverted.
    if (me->parent() == skt) {
        me->set_localPosition(local);
        if (followRotation) me->set_localEulerAngles({0, 0, b->WorldRotation()});
    } else {
        Vector3 world = skt->TransformPoint({b->worldX, b->worldY, 0});
        // Replaced after the conversion, because the depth to keep is the one in the world.
        if (!followZ) world.z = me->position().z;
        me->set_position(world);
        // The bone's turn is applied inside the skeleton's: an object turned 30 about z with a
        // bone at 45 gives 75.
        if (followRotation) me->set_rotation(skt->rotation() * Quaternion::Euler(0, 0, b->WorldRotation()));
    }
}

}  // namespace mv
