#pragma once
// A curve of keys with tangents, evaluated by cubic Hermite interpolation between
// neighbouring keys: custom easing for tweens and the curves of animation clips.
// An infinite tangent makes the segment stepped (it holds the left key's value).
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/TypeRegistry.h"

namespace mv {

struct Keyframe {
    float time = 0;
    float value = 0;
    float inTangent = 0;
    float outTangent = 0;
};

enum class CurveWrap { Clamp, Loop, PingPong };

class AnimationCurve {
public:
    MV_CLASS(AnimationCurve, void)

    static constexpr float kStepped = std::numeric_limits<float>::infinity();

    AnimationCurve() = default;
    explicit AnimationCurve(std::vector<Keyframe> keys);

    // Keeps keys sorted by time; a key at an existing time replaces it. Returns its index.
    int AddKey(Keyframe k);
    int AddKey(float time, float value) { return AddKey({time, value, 0, 0}); }
    void RemoveKey(int index);
    const std::vector<Keyframe>& keys() const { return keys_; }
    int length() const { return static_cast<int>(keys_.size()); }
    // Sets every key's tangents to the slope between its neighbours (the ends: to
    // the one neighbour), so a curve authored by points alone runs smoothly.
    void SmoothTangents();

    float Evaluate(float time) const;
    float FirstTime() const { return keys_.empty() ? 0 : keys_.front().time; }
    float LastTime() const { return keys_.empty() ? 0 : keys_.back().time; }

    CurveWrap preWrapMode = CurveWrap::Clamp;
    CurveWrap postWrapMode = CurveWrap::Clamp;

    static std::shared_ptr<AnimationCurve> Linear(float t0, float v0, float t1, float v1);
    static std::shared_ptr<AnimationCurve> EaseInOut(float t0, float v0, float t1, float v1);
    static std::shared_ptr<AnimationCurve> Constant(float t0, float t1, float v);

private:
    std::vector<Keyframe> keys_;
    mutable size_t lastSegment_ = 0;  // sequential evaluation finds its segment at once
};

}  // namespace mv
