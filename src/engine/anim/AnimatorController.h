#pragma once
// An animation state machine's description: parameters, layers of named states
// (each a clip with a speed), and transitions with conditions, exit times and
// cross-fade durations. Read from a ".controller" JSON file of the game folder
// or a bundle (the format is in docs/animation.md); the clips sit inline or in
// ".anim" files beside it. Shared by every Animator that uses it; read-only
// once loaded. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/AnimationClip.h"
#include "engine/anim/JsonRead.h"
#include "engine/core/Object.h"
#include "engine/core/TypeRegistry.h"

namespace mv {

enum class AnimatorParameterType { Float, Int, Bool, Trigger };
enum class ConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };

struct AnimatorParameter {
    std::string name;
    AnimatorParameterType type = AnimatorParameterType::Float;
    float defaultValue = 0;  // ints and bools (0/1) too
};

struct AnimatorCondition {
    int parameter = -1;
    ConditionMode mode = ConditionMode::If;
    float threshold = 0;
};

struct AnimatorTransition {
    int from = -1;  // -1: from any state
    int to = -1;
    std::vector<AnimatorCondition> conditions;
    bool hasExitTime = false;
    float exitTime = 1;      // normalized time of the source state
    float duration = 0;      // seconds, or normalized to the source state when !fixedDuration
    bool fixedDuration = true;
    float offset = 0;        // normalized start time in the destination
    bool canTransitionToSelf = false;  // any-state transitions only
};

struct AnimatorState {
    std::string name;
    const AnimationClip* clip = nullptr;
    float speed = 1;
    int speedParameter = -1;  // a float parameter multiplying the speed
    bool loop = false;        // the clip's loop flag unless the state says otherwise
    float Length() const { return clip ? clip->length : 0; }
};

struct AnimatorLayer {
    std::string name;
    float weight = 1;
    int defaultState = 0;
    std::vector<AnimatorState> states;
    std::vector<AnimatorTransition> transitions;  // any-state ones first, then in file order
    int FindState(std::string_view name) const;
};

class AnimatorController : public Object {
public:
    MV_CLASS(AnimatorController, Object)

    std::vector<AnimatorParameter> parameters;
    std::vector<AnimatorLayer> layers;

    int FindParameter(std::string_view name) const;
    // Reads a document; `readSibling` supplies ".anim" files named by states
    // (may be null). Throws json::FormatError.
    static std::unique_ptr<AnimatorController> Read(
        const json::Json& doc, const std::function<std::optional<std::string>(std::string_view)>& readSibling);
    static std::unique_ptr<AnimatorController> FromText(std::string_view text);
    // Registers the "controller" asset kind (".controller").
    static void RegisterImporter();

private:
    std::vector<std::unique_ptr<AnimationClip>> clips_;
};

}  // namespace mv
