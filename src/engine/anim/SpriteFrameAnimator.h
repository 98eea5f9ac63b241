#pragma once
// Sprite frame animation: a list of sprites shown one after another at a frame
// rate, once, looping or ping-pong, with a completion callback (a one-shot's end,
// or each cycle's end when repeating). The frames go to a declared "sprite"
// member of a component of the object (a sprite renderer's or an image's), so
// this needs no knowledge of the drawing's classes. Named animations come from
// ".frames" files; the frames listed on the component are the default one.
// Advanced by the animation module. Main thread only.
#include <string>
#include <vector>

#include "engine/anim/AnimationModule.h"
#include "engine/anim/MemberAccess.h"
#include "engine/core/Component.h"
#include "engine/core/Delegate.h"

namespace mv {

enum class FramePlayMode { Once, Loop, PingPong };

// A named frame list ({"frameRate": 12, "mode": "loop", "frames": ["Sprites/a_0", ...]},
// the frames being resource paths loaded with it).
class SpriteFrameClip : public Object {
public:
    MV_CLASS(SpriteFrameClip, Object)
    float frameRate = 12;
    FramePlayMode mode = FramePlayMode::Loop;
    std::vector<Handle<Object>> frames;
    float Duration() const;
    static void RegisterImporter();
};

class SpriteFrameAnimator : public Component, public Animated {
public:
    MV_CLASS(SpriteFrameAnimator, Component)

    std::vector<Object*> Frames;
    float FrameRate = 12;
    FramePlayMode Mode = FramePlayMode::Loop;
    bool PlayOnStart = false;
    bool IgnoreTimeScale = false;
    std::vector<SpriteFrameClip*> Clips;
    Component* Target = nullptr;  // null: the first component with a settable "sprite"
    Delegate<> onComplete;

    // Plays `name` ("" or "default": the component's own frames) once or
    // repeating, forwards or backwards; returns its duration in seconds (one
    // cycle), 0 when there is no such animation.
    float Play(const std::string& name, bool loop, bool forward = true);
    float PlayMode(const std::string& name, FramePlayMode mode, bool forward = true);
    void Stop();
    void Pause() { paused_ = true; }
    void Resume() { paused_ = false; }
    void GotoFrame(int frame);

    bool isPlaying() const { return playing_ && !paused_; }
    int currentFrame() const { return frame_; }
    int frameCount() const { return static_cast<int>(frames_.size()); }
    float duration() const;
    const std::string& currentAnimation() const { return current_; }

    void Start() override;
    void OnEnable() override { JoinAnimation(); }
    void OnDisable() override { LeaveAnimation(); }
    void StepAnimation(float dt, float unscaledDt) override;

private:
    bool Select(const std::string& name);
    void Show(int index);
    std::vector<Handle<Object>> frames_;
    float fps_ = 12;
    FramePlayMode mode_ = FramePlayMode::Loop;
    bool forward_ = true;
    bool playing_ = false;
    bool paused_ = false;
    float time_ = 0;
    int frame_ = -1;
    int cycles_ = 0;
    std::string current_;
    Handle<Component> target_;
    MemberAccess member_;
};

}  // namespace mv
