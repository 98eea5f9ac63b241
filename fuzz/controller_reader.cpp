// Animator controllers and clips come from the game folder and downloaded
// bundles: any bytes give a controller or one FormatError, and an accepted one
// evaluates its clips without fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/anim/AnimatorController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<mv::AnimatorController> c;
    try {
        c = mv::AnimatorController::FromText(text);
    } catch (const mv::json::FormatError&) {
        return 0;
    }
    for (const auto& layer : c->layers) {
        if (layer.defaultState < 0 || static_cast<size_t>(layer.defaultState) >= layer.states.size()) __builtin_trap();
        for (const auto& t : layer.transitions) {
            if (t.to < 0 || static_cast<size_t>(t.to) >= layer.states.size()) __builtin_trap();
            for (const auto& cond : t.conditions)
                if (cond.parameter < 0 || static_cast<size_t>(cond.parameter) >= c->parameters.size()) __builtin_trap();
        }
        for (const auto& s : layer.states)
            if (s.clip)
                for (const auto& curve : s.clip->curves)
                    for (float t : {-1.0f, 0.0f, 0.5f, s.clip->length, 1e9f}) (void)curve.curve.Evaluate(t);
    }
    return 0;
}
