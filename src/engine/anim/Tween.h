#pragma once
// Tweens: a value driven from where it is to where it should be over a duration,
// with a delay, an easing curve (or a custom curve), loops (restart, yoyo,
// incremental), relative or "from" values, on scaled or unscaled time, with
// start, update, loop, completion and kill callbacks (script functions too).
//
//   Tween::Move(go->transform(), {3, 0, 0}, 0.5f)->SetEase(Ease::OutBack).OnComplete([] { ... });
//
// A tween is a frame-stepped task of its target: the tween module steps every
// running tween once per frame, after Update, while its target is active; a
// tween whose target is destroyed ends at once, without callbacks, and never
// touches the object again. A tween starts counting in the frame after the one
// it was made in. Sequences place tweens and callbacks on one timeline.
// Main thread only.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/AnimationCurve.h"
#include "engine/anim/MemberAccess.h"
#include "engine/core/Component.h"
#include "engine/core/Delegate.h"
#include "engine/core/TypeRegistry.h"
#include "engine/math/Easing.h"
#include "engine/math/Math.h"

namespace mv {

class Transform;
class Sequence;

enum class LoopType { Restart, Yoyo, Incremental };

class Tween : public std::enable_shared_from_this<Tween> {
public:
    MV_CLASS(Tween, void)
    using Ptr = std::shared_ptr<Tween>;
    static constexpr Ease kDefaultEase = Ease::OutQuad;

    virtual ~Tween() = default;
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;

    // --- Makers. The target is any component or object; transforms are reached
    // through it. Each returns the running tween (null, with a warning, when the
    // target cannot be animated that way).
    static Ptr Move(Object* target, Vector3 to, float duration);
    static Ptr LocalMove(Object* target, Vector3 to, float duration);
    static Ptr Rotate(Object* target, Vector3 eulerTo, float duration);
    static Ptr LocalRotate(Object* target, Vector3 eulerTo, float duration);
    static Ptr Scale(Object* target, Vector3 to, float duration);
    // Alpha of a component with a float "alpha" (a canvas group) or the alpha of
    // its "color" (an image, a sprite renderer, text).
    static Ptr Fade(Object* target, float alpha, float duration);
    // The "color" of a component.
    static Ptr ColorTo(Object* target, Color to, float duration);
    // Any declared float, Vector2, Vector3 or Color member of a component.
    static Ptr Member(Object* target, const std::string& member, const Variant& to, float duration);
    // A plain value, handed to `onValue` every step; `owner` (may be null) ends it.
    static Ptr Value(float from, float to, float duration, Delegate<float> onValue, Component* owner = nullptr);
    static std::shared_ptr<Sequence> NewSequence();

    // --- Settings (each returns this tween, for chaining).
    Tween& SetEase(Ease e);
    Tween& SetCurve(std::shared_ptr<AnimationCurve> curve);  // progress 0..1 -> eased, overrides the ease
    Tween& SetDelay(float seconds);
    Tween& SetLoops(int loops, LoopType type = LoopType::Restart);  // -1: forever
    Tween& SetRelative(bool on = true);  // the end value is an offset from the start
    Tween& SetUnscaled(bool on = true);  // unscaled time instead of scaled
    Tween& SetId(std::string id);
    Tween& From();  // runs from the given value to the current one
    Tween& OnStart(Delegate<> fn);
    Tween& OnUpdate(Delegate<> fn);
    Tween& OnStepComplete(Delegate<> fn);
    Tween& OnComplete(Delegate<> fn);
    Tween& OnKill(Delegate<> fn);

    // --- Control.
    void Kill(bool complete = false);
    void Pause() { playing_ = false; }
    void Play() { playing_ = true; }
    void TogglePause() { playing_ = !playing_; }
    void Restart();
    void Complete();  // jumps to the end (finite loops only) and completes
    void Goto(float seconds, bool andPlay = false);

    bool IsActive() const { return !killed_; }
    bool IsPlaying() const { return !killed_ && playing_ && !complete_; }
    bool IsComplete() const { return complete_; }
    // One loop, or every loop (infinite for endless loops); the delay not included.
    float Duration(bool includeLoops = true) const;
    float Elapsed() const { return elapsed_; }
    float Delay() const { return delay_; }
    int Loops() const { return loops_; }
    int CompletedLoops() const { return completedLoops_; }
    const std::string& id() const { return id_; }
    // What the tween animates (the transform or component); null for plain values.
    Object* target() const;

    // --- Global control.
    // Kills every tween whose target sits on the same scene object as `target`.
    static int KillTarget(Object* target, bool complete = false);
    static int KillById(const std::string& id, bool complete = false);
    static int KillAll(bool complete = false);
    static bool IsTweening(Object* target);
    static int PlayingCount();

    // The tween module (installed on first use); Update phase.
    static void EnsureModule();

protected:
    Tween(float duration, Component* owner);
    virtual void Capture() {}                    // reads start values, first step after the delay
    virtual void Apply(float amount) = 0;        // eased progress (+ loops done, for incremental)
    virtual bool TargetAlive() const;
    virtual bool TargetActive() const;
    // Joins the module's running tweens.
    void Launch();
    static Ptr OfTransform(const char* maker, Object* target, int channel, Vector3 to, float duration);

    friend class TweenRunner;
    friend class Sequence;
    void Advance(float dt);
    // True when a step is only "advance, ease, apply": started, one loop, inside
    // it, no per-step callbacks (the common case the module takes fast).
    bool Plain() const {
        return started_ && delayLeft_ <= 0 && loops_ == 1 && !onUpdate_ && !onStepComplete_ && !curve_;
    }
    void SetPosition(float elapsed, bool autoKill);
    float FullDuration() const;

    Handle<Component> owner_;
    bool hasOwner_ = false;
    float duration_ = 0;
    float delay_ = 0;
    float delayLeft_ = 0;
    float elapsed_ = 0;
    int loops_ = 1;
    LoopType loopType_ = LoopType::Restart;
    Ease ease_ = kDefaultEase;
    std::shared_ptr<AnimationCurve> curve_;
    bool relative_ = false;
    bool from_ = false;
    bool unscaled_ = false;
    bool started_ = false;
    bool playing_ = true;
    bool complete_ = false;
    bool killed_ = false;
    bool inSequence_ = false;
    int completedLoops_ = 0;
    int64_t bornFrame_ = 0;
    std::string id_;
    Delegate<> onStart_, onUpdate_, onStepComplete_, onComplete_, onKill_;
};

// Tweens and callbacks on one timeline; the sequence is a tween itself (loops,
// ease, callbacks). A tween placed in a sequence is driven by it only.
class Sequence : public Tween {
public:
    MV_CLASS(Sequence, Tween)
    Sequence();
    Sequence& Append(const Tween::Ptr& t);
    Sequence& Join(const Tween::Ptr& t);      // at the start of the last appended one
    Sequence& Insert(float at, const Tween::Ptr& t);
    Sequence& Prepend(const Tween::Ptr& t);
    Sequence& AppendInterval(float seconds);
    Sequence& PrependInterval(float seconds);
    Sequence& AppendCallback(Delegate<> fn);
    Sequence& InsertCallback(float at, Delegate<> fn);

protected:
    void Capture() override;
    void Apply(float amount) override;
    bool TargetAlive() const override { return true; }
    bool TargetActive() const override { return true; }

private:
    struct Item {
        float start = 0;
        Tween::Ptr tween;
        Delegate<> callback;
    };
    bool Adopt(const Tween::Ptr& t);
    void Grow(float end);
    std::vector<Item> items_;
    float lastStart_ = 0;
    float prevTime_ = -1;
};

}  // namespace mv
