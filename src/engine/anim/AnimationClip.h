#pragma once
// An animation clip: curves over time for declared members of the components
// of an object and its children, and events that call a method on the object.
// The format (a ".anim" file, or inline in a controller) is in docs/animation.md.
// Main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/AnimationCurve.h"
#include "engine/anim/JsonRead.h"
#include "engine/core/Object.h"
#include "engine/core/TypeRegistry.h"

namespace mv {

// One animated channel: `member` of the `component` on the object at `path`
// (relative to the animated object, "" for itself). `channel` picks x/y/z/w (or
// r/g/b/a) of a vector or colour member, -1 for a whole float or bool. Special
// components: "GameObject" with member "active"; shader values ("shader": true)
// go through the component's declared SetFloat(name, value).
struct ClipCurve {
    std::string path;
    std::string component;
    std::string member;
    int channel = -1;
    bool shader = false;
    AnimationCurve curve;
};

struct AnimationEvent {
    float time = 0;
    std::string function;
    Variant parameter;  // nil: the method is called without arguments
};

class AnimationClip : public Object {
public:
    MV_CLASS(AnimationClip, Object)

    float length = 0;
    float frameRate = 60;
    bool loop = false;
    std::vector<ClipCurve> curves;
    std::vector<AnimationEvent> events;  // sorted by time

    // "localPosition.x" -> member "localPosition", channel 0; "alpha" -> channel -1.
    static void SplitProperty(std::string_view property, std::string& member, int& channel);
    void SetCurve(const std::string& path, const std::string& component, const std::string& property,
                  std::shared_ptr<AnimationCurve> curve);
    void AddEvent(float time, const std::string& function, const Variant& parameter);

    // Reads one clip document; throws json::FormatError.
    static std::unique_ptr<AnimationClip> Read(const json::Json& doc, const std::string& where);
    static std::unique_ptr<AnimationClip> FromText(std::string_view text);
    // Registers the "animclip" asset kind (".anim").
    static void RegisterImporter();
};

}  // namespace mv
