/*
 * Computes easing curves from closed formulas and converts between curve values and their names.
 * Evaluate settles the end points first, so the formulas see just progress strictly between 0 and
 * 1, then picks one by switch. In-out curves join two half-size pieces that meet at 0.5. The name
 * table is indexed by the enum's value, so both must keep the same order.
 */
#include "engine/math/Easing.h"

#include <cmath>

#include "engine/math/Math.h"

namespace mv {

namespace {

// Sets how far the Back curves overshoot: InBack dips to about -0.1 near t = 0.42.
constexpr float kBack = 1.70158f;
constexpr float kBackInOut = kBack * 1.525f;

// Four parabolas of the same steepness. As n = d * d, each meets the next at height 1: at t = 1 /
// d the first gives 1, and the second gives 0.25 + 0.75 = 1. The low points between are 0.75,
// 0.9375 and 0.984375.
float OutBounce(float t) {
    constexpr float n = 7.5625f, d = 2.75f;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

// In-curves of the power family; Out and InOut are built from them.
float Power(float t, int n) {
    float r = 1;
    for (int i = 0; i < n; ++i) r *= t;
    return r;
}

// Runs the in-curve at double speed and half height, then the same turned by half a circle. With n
// = 2, t = 0.25 gives 0.5 * 0.5 / 2 = 0.125 and t = 0.75 gives 0.875.
float InOut(float (*in)(float, int), float t, int n) {
    return t < 0.5f ? in(2 * t, n) / 2 : 1 - in(2 - 2 * t, n) / 2;
}

constexpr const char* kNames[] = {
    "Linear",
    "InSine", "OutSine", "InOutSine",
    "InQuad", "OutQuad", "InOutQuad",
    "InCubic", "OutCubic", "InOutCubic",
    "InQuart", "OutQuart", "InOutQuart",
    "InQuint", "OutQuint", "InOutQuint",
    "InExpo", "OutExpo", "InOutExpo",
    "InCirc", "OutCirc", "InOutCirc",
    "InBack", "OutBack", "InOutBack",
    "InElastic", "OutElastic", "InOutElastic",
    "InBounce", "OutBounce", "InOutBounce",
};
// Catches a missing or extra name, but not two that are swapped.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(Ease::Count));

}  // namespace

float Easing::Evaluate(Ease ease, float t) {
    using namespace Mathf;
    // Exact ends matter because some formulas miss them: InExpo at 0 would give 2^-10, about
    // 0.001.
    if (!(t > 0)) return 0;  // also NaN
    if (t >= 1) return 1;
    switch (ease) {
        case Ease::Linear: return t;
        case Ease::InSine: return 1 - std::cos(t * PI / 2);
        case Ease::OutSine: return std::sin(t * PI / 2);
        case Ease::InOutSine: return -(std::cos(PI * t) - 1) / 2;
        case Ease::InQuad: return Power(t, 2);
        // Out-curves are the in-curve mirrored in both axes, 1 - f(1 - t).
        case Ease::OutQuad: return 1 - Power(1 - t, 2);
        case Ease::InOutQuad: return InOut(Power, t, 2);
        case Ease::InCubic: return Power(t, 3);
        case Ease::OutCubic: return 1 - Power(1 - t, 3);
        case Ease::InOutCubic: return InOut(Power, t, 3);
        case Ease::InQuart: return Power(t, 4);
        case Ease::OutQuart: return 1 - Power(1 - t, 4);
        case Ease::InOutQuart: return InOut(Power, t, 4);
        case Ease::InQuint: return Power(t, 5);
        case Ease::OutQuint: return 1 - Power(1 - t, 5);
        case Ease::InOutQuint: return InOut(Power, t, 5);
        case Ease::InExpo: return std::pow(2.0f, 10 * t - 10);
        case Ease::OutExpo: return 1 - std::pow(2.0f, -10 * t);
        case Ease::InOutExpo:
            return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2 : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
        case Ease::InCirc: return 1 - std::sqrt(1 - t * t);
        case Ease::OutCirc: return std::sqrt(1 - (t - 1) * (t - 1));
        case Ease::InOutCirc:
            return t < 0.5f ? (1 - std::sqrt(1 - 4 * t * t)) / 2
                            : (std::sqrt(1 - (-2 * t + 2) * (-2 * t + 2)) + 1) / 2;
        case Ease::InBack: return (kBack + 1) * t * t * t - kBack * t * t;
        case Ease::OutBack: {
            float u = t - 1;
            return 1 + (kBack + 1) * u * u * u + kBack * u * u;
        }
        case Ease::InOutBack: {
            float u = 2 * t;
            // Both halves reach 0.5 in the middle: u = 1 here gives 1 / 2, and u = -1 below gives
            // (-1 + 2) / 2.
            if (t < 0.5f) return u * u * ((kBackInOut + 1) * u - kBackInOut) / 2;
            u -= 2;
            return (u * u * ((kBackInOut + 1) * u + kBackInOut) + 2) / 2;
        }
        case Ease::InElastic:
            return -std::pow(2.0f, 10 * t - 10) * std::sin((t * 10 - 10.75f) * (2 * PI / 3));
        case Ease::OutElastic:
            return std::pow(2.0f, -10 * t) * std::sin((t * 10 - 0.75f) * (2 * PI / 3)) + 1;
        case Ease::InOutElastic: {
            // With this period the sine is -1 at t = 0.5, since (10 - 11.125) * c = -PI / 2, so
            // both branches give 0.5 there.
            constexpr float c = 2 * PI / 4.5f;
            return t < 0.5f ? -(std::pow(2.0f, 20 * t - 10) * std::sin((20 * t - 11.125f) * c)) / 2
                            : (std::pow(2.0f, -20 * t + 10) * std::sin((20 * t - 11.125f) * c)) / 2 + 1;
        }
        case Ease::InBounce: return 1 - OutBounce(1 - t);
        case Ease::OutBounce: return OutBounce(t);
        case Ease::InOutBounce: return t < 0.5f ? (1 - OutBounce(1 - 2 * t)) / 2 : (1 + OutBounce(2 * t - 1)) / 2;
        case Ease::Count: break;
    }
    // Count and values outside the enum fall back to linear.
    return t;
}

const char* Easing::Name(Ease ease) {
    auto i = static_cast<size_t>(ease);
    return i < static_cast<size_t>(Ease::Count) ? kNames[i] : nullptr;
}

// Compares with case, by a linear scan; out is left untouched when no name matches.
bool Easing::Parse(std::string_view name, Ease& out) {
    for (size_t i = 0; i < static_cast<size_t>(Ease::Count); ++i)
        if (name == kNames[i]) {
            out = static_cast<Ease>(i);
            return true;
        }
    return false;
}

}  // namespace mv
