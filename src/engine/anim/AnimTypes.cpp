/*
 * Registers the motion classes first and then the importers for the asset kinds among them. Both
 * parts are needed for a new asset kind: the type entry makes it known to scripts, the importer
 * lets its files be loaded.
 */
#include "engine/anim/AnimTypes.h"

#include "engine/anim/Animation.h"
#include "engine/anim/AnimationClip.h"
#include "engine/anim/AnimationCurve.h"
#include "engine/anim/Animator.h"
#include "engine/anim/AnimatorController.h"
#include "engine/anim/SpriteFrameAnimator.h"
#include "engine/anim/Tween.h"
#include "engine/anim/skeleton/SkeletonAnimation.h"
#include "engine/core/GameObject.h"

namespace mv {

void RegisterAnimTypes() {
    // Order matters to readers of the registry. AnimationState, for instance, comes before
    // Animation, whose GetState returns it.
    TypeRegistry::Register<AnimationCurve>();
    TypeRegistry::Register<Tween>();
    TypeRegistry::Register<Sequence>();
    TypeRegistry::Register<AnimationClip>();
    TypeRegistry::Register<AnimatorController>();
    TypeRegistry::Register<AnimatorStateInfo>();
    TypeRegistry::Register<Animator>();
    TypeRegistry::Register<AnimationState>();
    TypeRegistry::Register<Animation>();
    TypeRegistry::Register<SpriteFrameClip>();
    TypeRegistry::Register<SpriteFrameAnimator>();
    TypeRegistry::Register<SkeletonData>();
    TypeRegistry::Register<Skeleton>();
    TypeRegistry::Register<SkeletonEvent>();
    TypeRegistry::Register<TrackEntry>();
    TypeRegistry::Register<SkeletonState>();
    TypeRegistry::Register<SkeletonAnimation>();
    TypeRegistry::Register<BoneFollower>();
    // The four classes with importers are all registered above, so their types are known by this
    // point.
    AnimationClip::RegisterImporter();
    SkeletonData::RegisterImporter();
    SpriteFrameClip::RegisterImporter();
    AnimatorController::RegisterImporter();
}

}  // namespace mv
