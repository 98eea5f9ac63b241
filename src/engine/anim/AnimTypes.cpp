#include "engine/anim/AnimTypes.h"

#include "engine/anim/AnimationCurve.h"
#include "engine/anim/Tween.h"

namespace mv {

void RegisterAnimTypes() {
    TypeRegistry::Register<AnimationCurve>();
    TypeRegistry::Register<Tween>();
    TypeRegistry::Register<Sequence>();
}

}  // namespace mv
