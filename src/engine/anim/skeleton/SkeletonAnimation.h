#pragma once
// Plays a skeleton on its object: the skeleton data asset, the animation state
// with its tracks, a whole-skeleton time scale, and the posed skeleton's draw
// items (each visible slot's sprite with its world placement) for the drawing
// layer to take each frame. Advanced by the animation module. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/AnimationModule.h"
#include "engine/anim/skeleton/Skeleton.h"
#include "engine/anim/skeleton/SkeletonState.h"
#include "engine/core/Component.h"

namespace mv {

class SkeletonAnimation : public Component, public Animated {
public:
    MV_CLASS(SkeletonAnimation, Component)

    SkeletonData* skeletonData = nullptr;
    std::string AnimationName;   // played on track 0 when the component starts
    bool loop = false;
    float timeScale = 1;
    std::string initialSkin;     // "" for the default skin

    // Builds the skeleton and state from skeletonData (again when `overwrite`).
    void Initialize(bool overwrite = false);
    Skeleton* skeleton();
    SkeletonState* state();
    const std::vector<SkeletonDrawItem>& drawItems() const { return drawItems_; }
    bool valid() const { return skeleton_ != nullptr; }
    // Plays `name` on track 0; false (logged) when there is no such animation.
    bool SetAnimation(const std::string& name, bool loop);

    void Awake() override { Initialize(); }
    void Start() override;
    void OnEnable() override { JoinAnimation(); }
    void OnDisable() override { LeaveAnimation(); }
    void StepAnimation(float dt, float unscaledDt) override;
    // Poses the skeleton for the current time without advancing it.
    void Pose();

private:
    Handle<SkeletonData> built_;
    std::shared_ptr<Skeleton> skeleton_;
    std::shared_ptr<SkeletonState> state_;
    std::vector<SkeletonDrawItem> drawItems_;
    bool started_ = false;
};

// Places its object on a bone of a skeleton every frame (after the pose): a
// child of the skeleton's object takes the bone's position (and rotation) in
// the skeleton's space; any other object takes it in the world.
class BoneFollower : public Component {
public:
    MV_CLASS(BoneFollower, Component)
    SkeletonAnimation* skeletonAnimation = nullptr;
    std::string boneName;
    bool followRotation = true;
    bool followZ = false;

    void LateUpdate() override;
    // Places the object now.
    void Follow();
};

}  // namespace mv
