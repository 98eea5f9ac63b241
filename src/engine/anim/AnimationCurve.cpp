/*
 * Keeps keys in time order and turns a time into a value. The constructor and AddKey maintain that
 * order, which Evaluate needs for its binary search. Evaluate also remembers the segment it last
 * found, and edits to the key list reset that hint; because even this const call writes to the
 * curve, one curve must not be evaluated on two threads at once. The static makers build two-key
 * curves whose tangents decide the shape.
 */
#include "engine/anim/AnimationCurve.h"

#include <algorithm>
#include <cmath>

#include "engine/math/Math.h"

namespace mv {

void AnimationCurve::Declare(TypeBuilder<AnimationCurve>& t) {
    t.Module("Engine")
        .Constructor<>()
        .Enum<CurveWrap>("WrapMode", {{"Clamp", CurveWrap::Clamp}, {"Loop", CurveWrap::Loop}, {"PingPong", CurveWrap::PingPong}})
        .Method("AddKey", [](AnimationCurve& c, float time, float value) { return c.AddKey(time, value); })
        .Method("AddKey", [](AnimationCurve& c, float time, float value, float inTangent, float outTangent) {
            return c.AddKey({time, value, inTangent, outTangent});
        })
        .Method("RemoveKey", &AnimationCurve::RemoveKey)
        .Method("SmoothTangents", &AnimationCurve::SmoothTangents)
        .Method("Evaluate", &AnimationCurve::Evaluate)
        .Property("length", &AnimationCurve::length)
        .Property("preWrapMode", [](AnimationCurve& c) { return c.preWrapMode; },
                  [](AnimationCurve& c, CurveWrap w) { c.preWrapMode = w; })
        .Property("postWrapMode", [](AnimationCurve& c) { return c.postWrapMode; },
                  [](AnimationCurve& c, CurveWrap w) { c.postWrapMode = w; })
        .Static("Linear", &AnimationCurve::Linear)
        .Static("EaseInOut", &AnimationCurve::EaseInOut)
        .Static("Constant", &AnimationCurve::Constant);
}

// Unlike AddKey, this keeps keys with equal times. The stable sort preserves their given order, so
// the earlier one ends the left segment, the later one starts the right, and the value jumps
// between them.
AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) : keys_(std::move(keys)) {
    std::stable_sort(keys_.begin(), keys_.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

int AnimationCurve::AddKey(Keyframe k) {
    // Finds the first key not earlier than the new one, which is either the key to replace or the
    // place to insert before.
    auto it = std::lower_bound(keys_.begin(), keys_.end(), k.time,
                               [](const Keyframe& a, float t) { return a.time < t; });
    if (it != keys_.end() && it->time == k.time) {
        *it = k;
    } else {
        it = keys_.insert(it, k);
    }
    lastSegment_ = 0;
    return static_cast<int>(it - keys_.begin());
}

void AnimationCurve::RemoveKey(int index) {
    // An index out of range is ignored.
    if (index < 0 || index >= length()) return;
    keys_.erase(keys_.begin() + index);
    lastSegment_ = 0;
}

// Keys (0, 0), (1, 2), (3, 3) get slopes 2, 1 and 0.5; the middle one is (3 - 0) / (3 - 0). A lone
// key is its own neighbour on both sides, so dt is 0 and the slope is 0.
void AnimationCurve::SmoothTangents() {
    const size_t n = keys_.size();
    for (size_t i = 0; i < n; ++i) {
        const Keyframe& a = keys_[i == 0 ? 0 : i - 1];
        const Keyframe& b = keys_[i + 1 < n ? i + 1 : n - 1];
        float dt = b.time - a.time;
        float slope = dt > 0 ? (b.value - a.value) / dt : 0;
        keys_[i].inTangent = keys_[i].outTangent = slope;
    }
}

namespace {
float Wrap(float t, float lo, float hi, CurveWrap mode) {
    float len = hi - lo;
    if (len <= 0) return lo;
    switch (mode) {
        // The time is made relative to lo and shifted back, so the key range need not start at 0:
        // for keys from 1 to 3 and t = 3.5, Repeat gets 2.5 and a length of 2.
        case CurveWrap::Loop: return lo + Mathf::Repeat(t - lo, len);
        case CurveWrap::PingPong: return lo + Mathf::PingPong(t - lo, len);
        case CurveWrap::Clamp: break;
    }
    return std::clamp(t, lo, hi);
}
}  // namespace

float AnimationCurve::Evaluate(float t) const {
    const size_t n = keys_.size();
    if (n == 0) return 0;
    if (n == 1) return keys_[0].value;
    const float lo = keys_.front().time, hi = keys_.back().time;
    if (t < lo) t = Wrap(t, lo, hi, preWrapMode);
    else if (t > hi) t = Wrap(t, lo, hi, postWrapMode);
    // Past these two returns t lies strictly between the first and last key, so a segment with a
    // key on each side exists.
    if (t <= lo) return keys_.front().value;
    if (t >= hi) return keys_.back().value;

    // Playback mostly stays in one segment, so the last one is tried before searching.
    size_t i = lastSegment_ < n - 1 ? lastSegment_ : 0;
    if (!(keys_[i].time <= t && t < keys_[i + 1].time)) {
        auto it = std::upper_bound(keys_.begin(), keys_.end(), t, [](float v, const Keyframe& k) { return v < k.time; });
        // The search gives the first key later than t, and the segment starts one before it: with
        // keys at 0, 1, 2 and t = 1.5 it finds index 2, so i is 1.
        i = static_cast<size_t>(it - keys_.begin()) - 1;
        lastSegment_ = i;
    }
    const Keyframe& a = keys_[i];
    const Keyframe& b = keys_[i + 1];
    // Must come before the polynomial, where an infinite tangent would produce infinity or NaN.
    if (std::isinf(a.outTangent) || std::isinf(b.inTangent)) return a.value;
    const float dt = b.time - a.time;
    const float s = (t - a.time) / dt;
    const float s2 = s * s, s3 = s2 * s;
    const float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    // Tangents are value per unit of time, while s runs from 0 to 1, so they are scaled by dt.
    return h00 * a.value + h10 * dt * a.outTangent + h01 * b.value + h11 * dt * b.inTangent;
}

std::shared_ptr<AnimationCurve> AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
    // Equal times would divide by zero, so the slope is then 0.
    float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0;
    return std::make_shared<AnimationCurve>(std::vector<Keyframe>{{t0, v0, 0, slope}, {t1, v1, slope, 0}});
}

// Zero tangents make the curve start and end flat: from 0 to 1, a quarter of the way through time
// gives 0.15625, and half gives 0.5.
std::shared_ptr<AnimationCurve> AnimationCurve::EaseInOut(float t0, float v0, float t1, float v1) {
    return std::make_shared<AnimationCurve>(std::vector<Keyframe>{{t0, v0, 0, 0}, {t1, v1, 0, 0}});
}

std::shared_ptr<AnimationCurve> AnimationCurve::Constant(float t0, float t1, float v) {
    return std::make_shared<AnimationCurve>(std::vector<Keyframe>{{t0, v, 0, 0}, {t1, v, 0, 0}});
}

}  // namespace mv
