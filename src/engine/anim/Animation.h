#pragma once
// Legacy animation: named clips on an object, each with a state (time, speed,
// weight, wrap mode) scripts can read and set; play, stop, cross-fade, and
// sampling the pose at a state's time without advancing it. A state's time is
// kept while it is disabled and rewound by Stop or by reaching the end of a
// one-shot, so "set the time, Sample, disable, Play" plays from that time.
// Advanced by the animation module. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/AnimationClip.h"
#include "engine/anim/AnimationModule.h"
#include "engine/anim/PoseBlend.h"
#include "engine/core/Component.h"

namespace mv {

enum class WrapMode { Default, Once, Loop, PingPong, ClampForever };

class AnimationState {
public:
    MV_CLASS(AnimationState, void)
    std::string name;
    Handle<AnimationClip> clip;
    float time = 0;
    float speed = 1;
    float weight = 1;
    bool enabled = false;
    WrapMode wrapMode = WrapMode::Default;

    float length() const { return clip ? clip->length : 0; }
    float normalizedTime() const { return length() > 0 ? time / length() : 0; }
    void set_normalizedTime(float n) { SetTime(n * length()); }
    void SetTime(float t) {
        time = t;
        sampleOnce = true;
    }
    WrapMode EffectiveWrap() const;

    // Cross-fade bookkeeping.
    float fadeTarget = -1;  // < 0: no fade
    float fadeSpeed = 0;
    bool sampleOnce = false;  // the time was set: the next Sample shows it even when disabled
};

class Animation : public Component, public Animated {
public:
    MV_CLASS(Animation, Component)

    AnimationClip* clip = nullptr;        // the default clip
    std::vector<AnimationClip*> clips;
    bool playAutomatically = true;
    WrapMode wrapMode = WrapMode::Default;

    bool Play();                          // the default clip
    bool Play(const std::string& name);   // stops the others
    void CrossFade(const std::string& name, float fadeLength = 0.3f);
    void Stop();
    void Stop(const std::string& name);
    void Rewind();
    void Rewind(const std::string& name);
    bool IsPlaying(const std::string& name);
    bool isPlaying();
    // Writes the pose of the enabled states (and of states whose time was just
    // set) at their current times, advancing nothing.
    void Sample();
    std::shared_ptr<AnimationState> GetState(const std::string& name);
    void AddClip(AnimationClip* c, const std::string& name);
    void RemoveClip(const std::string& name);
    int GetClipCount();

    void OnEnable() override;
    void OnDisable() override;
    void StepAnimation(float dt, float unscaledDt) override;

private:
    void EnsureStates();
    void Write(bool includeMarked);
    std::vector<std::shared_ptr<AnimationState>> states_;
    PoseBlend blend_;
    bool statesBuilt_ = false;
    bool autoPlayed_ = false;
};

}  // namespace mv
