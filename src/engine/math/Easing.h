#pragma once
// The usual easing curves: each maps progress t in [0, 1] to an eased progress
// that starts at 0 and ends at 1 (Back and Elastic overshoot on the way). Pure
// functions, safe on any thread.
#include <cstdint>
#include <string_view>

namespace mv {

enum class Ease : uint8_t {
    Linear,
    InSine, OutSine, InOutSine,
    InQuad, OutQuad, InOutQuad,
    InCubic, OutCubic, InOutCubic,
    InQuart, OutQuart, InOutQuart,
    InQuint, OutQuint, InOutQuint,
    InExpo, OutExpo, InOutExpo,
    InCirc, OutCirc, InOutCirc,
    InBack, OutBack, InOutBack,
    InElastic, OutElastic, InOutElastic,
    InBounce, OutBounce, InOutBounce,
    Count
};

namespace Easing {
// The eased progress; t outside [0, 1] is clamped.
float Evaluate(Ease ease, float t);
// "OutQuad" and so on; null for an out-of-range value.
const char* Name(Ease ease);
// By name (exact); false when unknown.
bool Parse(std::string_view name, Ease& out);
}  // namespace Easing

}  // namespace mv
