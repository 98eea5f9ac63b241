#pragma once
// Binds clip curves to the members they animate under one root object and
// writes weighted samples of one or more clips (a cross-fade, layers) in one
// pass: Begin, Add each clip at its time and weight, End writes every touched
// member once. Channels with less than full weight keep the rest of their
// current value. Bindings are resolved once per clip and kept until Rebind.
// Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/anim/MemberAccess.h"
#include "engine/core/Object.h"
#include "engine/math/Math.h"

namespace mv {

class AnimationClip;
struct ClipCurve;
class GameObject;
class Transform;
struct MethodInfo;

class PoseBlend {
public:
    explicit PoseBlend(GameObject* root = nullptr) : root_(root) {}
    void SetRoot(GameObject* root);
    void Rebind();

    void Begin();
    // `time` is the clip's local time (already wrapped or clamped).
    void Add(const AnimationClip* clip, float time, float weight);
    void End();

    // The clip's local time for a state time in seconds.
    static float LocalTime(const AnimationClip* clip, float seconds, bool loop);

private:
    enum class Kind : uint8_t { LocalPosition, LocalScale, LocalEuler, Active, Member, Shader };
    struct Slot {
        Kind kind = Kind::Member;
        Handle<Object> target;
        MemberAccess member;
        const MethodInfo* method = nullptr;      // the component's SetFloat, or
        const MethodInfo* getBlock = nullptr;    // its Get/SetPropertyBlock with a block
        const MethodInfo* setBlock = nullptr;
        const MethodInfo* blockSetFloat = nullptr;
        Variant block;
        std::string shaderName;
        VType vkind = VType::Float;
        Vector4 acc{};
        float weight[4] = {0, 0, 0, 0};
        bool touched = false;
    };
    const std::vector<int>& BindingsOf(const AnimationClip* clip);
    int SlotFor(const ClipCurve& c);
    Vector4 Read(Slot& s) const;
    void Write(Slot& s, Vector4 v);

    GameObject* root_ = nullptr;
    std::vector<Slot> slots_;
    std::map<std::tuple<std::string, std::string, std::string, bool>, int> slotIndex_;
    std::unordered_map<int64_t, std::vector<int>> byClip_;  // by the clip's instance id
    std::vector<int> touched_;
};

}  // namespace mv
