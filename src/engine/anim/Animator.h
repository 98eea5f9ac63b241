#pragma once
// Plays an AnimatorController on its object: per layer a current state, maybe a
// cross-fade into a next one, parameters that transitions test, and clip events
// that call a method of the same name on the object's components. Advanced by
// the animation module each frame (Update(dt) samples in place by hand); a
// layer above the base one blends over it by its weight. Re-enabling starts
// the controller afresh (default states and parameter values). Main thread only.
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/anim/AnimationModule.h"
#include "engine/anim/AnimatorController.h"
#include "engine/anim/PoseBlend.h"
#include "engine/core/Component.h"

namespace mv {

// What one layer is playing, as scripts read it.
class AnimatorStateInfo {
public:
    MV_CLASS(AnimatorStateInfo, void)
    std::string name;       // the state's name ("" when there is none)
    std::string layerName;
    float normalizedTime = 0;  // whole loops plus the fraction of the current one
    float length = 0;          // seconds of one loop at speed 1
    float speed = 1;
    bool loop = false;
    // "Idle" or "Base Layer.Idle".
    bool IsName(const std::string& n) const { return !name.empty() && (n == name || n == layerName + "." + name); }
};

enum class AnimatorUpdateMode { Normal, UnscaledTime };

class Animator : public Component, public Animated {
public:
    MV_CLASS(Animator, Component)
    static constexpr float kKeepTime = -std::numeric_limits<float>::infinity();

    AnimatorController* controller = nullptr;
    float speed = 1;
    AnimatorUpdateMode updateMode = AnimatorUpdateMode::Normal;

    void Play(const std::string& state, int layer = -1, float normalizedTime = kKeepTime);
    void PlayInFixedTime(const std::string& state, int layer, float seconds);
    // A cross-fade lasting `normalizedDuration` of the current state's length.
    void CrossFade(const std::string& state, float normalizedDuration, int layer = -1, float normalizedTime = 0);
    void CrossFadeInFixedTime(const std::string& state, float seconds, int layer = -1, float normalizedTime = 0);

    void SetFloat(const std::string& name, float v);
    void SetInteger(const std::string& name, int v);
    void SetBool(const std::string& name, bool v);
    void SetTrigger(const std::string& name);
    void ResetTrigger(const std::string& name);
    float GetFloat(const std::string& name);
    int GetInteger(const std::string& name);
    bool GetBool(const std::string& name);

    std::shared_ptr<AnimatorStateInfo> GetCurrentAnimatorStateInfo(int layer);
    std::shared_ptr<AnimatorStateInfo> GetNextAnimatorStateInfo(int layer);
    bool IsInTransition(int layer);
    bool HasState(int layer, const std::string& name);
    int layerCount();
    std::string GetLayerName(int layer);
    int GetLayerIndex(const std::string& name);
    float GetLayerWeight(int layer);
    void SetLayerWeight(int layer, float w);

    // Advances by `dt` seconds (times `speed`) and writes the pose.
    void Advance(float dt);  // scripts: animator:Update(dt)
    void Rebind();

    void OnEnable() override;
    void OnDisable() override;
    void StepAnimation(float dt, float unscaledDt) override;

private:
    struct LayerRun {
        int state = -1;
        float time = 0;  // seconds into the state's clip (speed applied)
        int next = -1;
        float nextTime = 0;
        float fadeElapsed = 0;
        float fadeDuration = 0;
        float weight = 1;
        bool fresh = true;      // entered since the last step: events at time 0 fire
        bool nextFresh = true;
    };
    bool EnsureBound();
    void ResetRun();
    int ParamIndex(const std::string& name, const char* what);
    bool FindState(const std::string& name, int layer, int& outLayer, int& outState);
    float StateSpeed(const AnimatorState& s) const;
    float Normalized(const AnimatorLayer& l, int state, float time) const;
    bool ExitReached(const AnimatorLayer& l, const LayerRun& r, const AnimatorTransition& t) const;
    bool ConditionsHold(const AnimatorTransition& t) const;
    void StartTransition(size_t layer, int to, float duration, float nextTime);
    void StepLayer(size_t layer, float dt);
    void FireEvents(const AnimatorState& s, float from, float to, bool fresh);
    void CallEvent(const AnimationEvent& e);
    std::shared_ptr<AnimatorStateInfo> Info(size_t layer, int state, float time) const;

    Handle<AnimatorController> bound_;
    std::vector<float> params_;
    std::vector<LayerRun> runs_;
    PoseBlend blend_;
    std::set<std::string> warned_;
};

}  // namespace mv
