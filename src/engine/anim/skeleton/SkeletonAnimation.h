#pragma once
// Plays a skeleton on its object and draws it: the skeleton data asset, the
// animation state with its tracks, a whole-skeleton time scale, and the posed
// skeleton's draw items (each visible slot's sprite with its placement). It is
// the object's renderer: every visible slot is one draw item of the frame, in
// the skeleton's draw order, all at the renderer's sorting layer and order and
// its object's depth (so the draw order holds inside the skeleton), with the
// attachment's sprite texture, the slot colour (times the skeleton's) as vertex
// colour, the slot-0 material ("Sprites-Default" when empty) and the property
// block. Advanced by the animation module. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/AnimationModule.h"
#include "engine/anim/skeleton/Skeleton.h"
#include "engine/anim/skeleton/SkeletonState.h"
#include "engine/render/Renderer.h"

namespace mv {

class SkeletonAnimation : public Renderer, public Animated {
public:
    MV_CLASS(SkeletonAnimation, Renderer)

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
    void OnEnable() override;
    void OnDisable() override;
    void StepAnimation(float dt, float unscaledDt) override;
    // Poses the skeleton for the current time without advancing it.
    void Pose();

    // The drawing: one item per visible slot (DrawItem::slot is the skeleton's
    // slot index), its quad made on demand.
    Bounds bounds() const override;
    void CollectDraws(DrawCollector& out) override;
    void FillGeometry(const DrawItem& item, GeometryBuffer& out) const override;

private:
    Handle<SkeletonData> built_;
    std::shared_ptr<Skeleton> skeleton_;
    std::shared_ptr<SkeletonState> state_;
    std::vector<SkeletonDrawItem> drawItems_;
    std::vector<int> itemOfSlot_;  // slot index -> draw item (-1: not drawn)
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
