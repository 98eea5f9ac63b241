#pragma once
// The one module that advances every animated component (animators, legacy
// animations, sprite frames, skeletons) once per frame, in the Tasks phase:
// after Update and the frame's task resumes, before LateUpdate, so LateUpdate
// sees the posed frame. A component joins while it is enabled on an active
// object. Main thread only.
#include <cstddef>

namespace mv {

class Animated {
public:
    virtual ~Animated();
    // `dt` scaled and `unscaledDt` real seconds of this frame.
    virtual void StepAnimation(float dt, float unscaledDt) = 0;

protected:
    void JoinAnimation();
    void LeaveAnimation();

private:
    friend class AnimationModule;
    size_t animIndex_ = static_cast<size_t>(-1);
};

class AnimationModule {
public:
    static void EnsureInstalled();
    static size_t Count();
    static void StepAll(float dt, float unscaledDt);
    static void ResetAll();
};

}  // namespace mv
