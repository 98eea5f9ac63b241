/*
 * Animates transform channels, registered members and plain values over time, alone or on a
 * sequence's timeline. A maker such as Move builds a concrete tween and launches it into
 * TweenRunner, which advances it once per frame. Advance handles the delay and the first capture,
 * and SetPosition turns elapsed time into a loop, an eased amount and callbacks, with Apply
 * writing the value. A sequence takes its tweens away from the runner and calls SetPosition on
 * them itself. Killing a tween only flags it; the runner removes it when it sweeps its list.
 */
#include "engine/anim/Tween.h"

#include <algorithm>
#include <cmath>

#include "engine/core/EngineModule.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace mv {

namespace {

constexpr float kForever = std::numeric_limits<float>::infinity();

// Widens a value to four floats so that one tween class can interpolate numbers, vectors and
// colours with the same arithmetic; unused components stay 0. FromVec4 is the way back.
Vector4 ToVec4(const Variant& v) {
    if (v.IsNumber()) return {static_cast<float>(v.AsFloat()), 0, 0, 0};
    if (auto* a = v.Get<Vector2>()) return {a->x, a->y, 0, 0};
    if (auto* a = v.Get<Vector3>()) return {a->x, a->y, a->z, 0};
    if (auto* a = v.Get<Color>()) return {a->r, a->g, a->b, a->a};
    return {};
}

Variant FromVec4(Vector4 v, VType kind) {
    switch (kind) {
        case VType::Float: return static_cast<double>(v.x);
        case VType::Vector2: return Vector2{v.x, v.y};
        case VType::Vector3: return Vector3{v.x, v.y, v.z};
        case VType::Color: return Color{v.x, v.y, v.z, v.w};
        default: return {};
    }
}

Component* AsComponent(Object* o) {
    if (auto* c = dynamic_cast<Component*>(o)) return c;
    if (auto* g = dynamic_cast<GameObject*>(o)) return g->transform();
    return nullptr;
}

Transform* AsTransform(Object* o) {
    if (auto* t = dynamic_cast<Transform*>(o)) return t;
    if (auto* c = dynamic_cast<Component*>(o)) return c->transform();
    if (auto* g = dynamic_cast<GameObject*>(o)) return g->transform();
    return nullptr;
}

// The component that holds a member among `names` of `kind`: the target itself
// when it is a component (other than its transform); else the first component of
// its object that has one.
Component* FindMemberHolder(Object* target, std::initializer_list<std::string_view> names, VType kind,
                            MemberAccess& out) {
    auto tryOne = [&](Component* c) {
        if (!c || !c->Type()) return false;
        auto m = MemberAccess::FindOfKind(c->Type(), names, kind);
        if (!m) return false;
        out = *m;
        return true;
    };
    auto* c = dynamic_cast<Component*>(target);
    // A component given as the target is the only candidate: if it lacks the member, the search
    // fails rather than picking a sibling.
    if (c && !dynamic_cast<Transform*>(c)) return tryOne(c) ? c : nullptr;
    GameObject* go = target ? target->OwnerObject() : nullptr;
    if (!go) return nullptr;
    for (const auto& comp : go->components())
        if (!comp->IsDestroying() && tryOne(comp.get())) return comp.get();
    return nullptr;
}

enum class Channel : uint8_t { Position, LocalPosition, Rotation, LocalRotation, Scale };

// Interpolates one Vector3 channel of a transform. end_ keeps the requested value untouched;
// Capture derives start_ and change_ from it, and Apply writes start_ + change_ * amount, where
// amount can leave the range 0 to 1 with a curve or incremental loops.
class TransformTween final : public Tween {
public:
    TransformTween(Transform* t, Channel ch, Vector3 to, float duration) : Tween(duration, t), channel_(ch), end_(to) {}

protected:
    Vector3 Read(Transform* t) const {
        switch (channel_) {
            case Channel::Position: return t->position();
            case Channel::LocalPosition: return t->localPosition();
            case Channel::Rotation: return t->rotation().EulerAngles();
            case Channel::LocalRotation: return t->localEulerAngles();
            case Channel::Scale: return t->localScale();
        }
        return {};
    }
    void Capture() override {
        auto* t = static_cast<Transform*>(owner_.Get());
        start_ = Read(t);
        // A move to 5 from a position of 2 gives start 2 and change 3; relative gives change 5.
        // With from_ the ends swap, so the plain move starts at 5 and runs back to 2.
        Vector3 end = relative_ ? start_ + end_ : end_;
        if (from_) std::swap(start_, end);
        change_ = end - start_;
        // Takes the short way round: from 350 to 90 degrees the change is 100, not -260. Relative
        // turns keep the raw difference, so 720 makes two full turns.
        if (!relative_ && (channel_ == Channel::Rotation || channel_ == Channel::LocalRotation))
            change_ = {Mathf::DeltaAngle(start_.x, end.x), Mathf::DeltaAngle(start_.y, end.y),
                       Mathf::DeltaAngle(start_.z, end.z)};
    }
    void Apply(float amount) override {
        auto* t = static_cast<Transform*>(owner_.Get());
        Vector3 v{start_.x + change_.x * amount, start_.y + change_.y * amount, start_.z + change_.z * amount};
        switch (channel_) {
            case Channel::Position: t->set_position(v); break;
            case Channel::LocalPosition: t->set_localPosition(v); break;
            case Channel::Rotation: t->set_rotation(Quaternion::Euler(v)); break;
            case Channel::LocalRotation: t->set_localEulerAngles(v); break;
            case Channel::Scale: t->set_localScale(v); break;
        }
    }

private:
    Channel channel_;
    Vector3 end_, start_{}, change_{};
};

// Interpolates a registered member through its getter and setter. With alphaOnly_ the tween works
// on one number held in x, the colour's alpha, and leaves red, green and blue to whoever else sets
// them.
class MemberTween final : public Tween {
public:
    MemberTween(Component* c, MemberAccess m, Vector4 to, float duration, bool alphaOnly)
        : Tween(duration, c), member_(std::move(m)), end_(to), alphaOnly_(alphaOnly) {}

protected:
    void Capture() override {
        Vector4 cur = ToVec4(member_.Get(owner_.Get()));
        start_ = cur;
        Vector4 end = end_;
        if (alphaOnly_) {
            // The alpha sits in w of the colour but in x of end_, so both ends are brought to x
            // before the shared relative and from steps.
            start_ = {cur.w, 0, 0, 0};
            end = {end_.x, 0, 0, 0};
        }
        if (relative_) end = start_ + end;
        if (from_) std::swap(start_, end);
        change_ = end - start_;
    }
    void Apply(float amount) override {
        Object* o = owner_.Get();
        Vector4 v = start_ + change_ * amount;
        if (alphaOnly_) {
            // The colour is read again on each step, so a change of red, green or blue made during
            // the fade survives.
            Vector4 cur = ToVec4(member_.Get(o));
            member_.Set(o, Color{cur.x, cur.y, cur.z, v.x});
        } else {
            member_.Set(o, FromVec4(v, member_.kind));
        }
    }

private:
    MemberAccess member_;
    Vector4 end_, start_{}, change_{};
    bool alphaOnly_;
};

// Feeds an interpolated number to a callback instead of writing to a member. from_v_ and to_v_ are
// the given ends; from_ is the base class's direction flag, a different thing.
class ValueTween final : public Tween {
public:
    ValueTween(float from, float to, float duration, Delegate<float> fn, Component* owner)
        : Tween(duration, owner), from_v_(from), to_v_(to), fn_(std::move(fn)) {}

protected:
    void Capture() override {
        float a = from_v_, b = relative_ ? from_v_ + to_v_ : to_v_;
        if (from_) std::swap(a, b);
        start_ = a;
        change_ = b - a;
    }
    void Apply(float amount) override {
        if (fn_) fn_(start_ + change_ * amount);
    }

private:
    float from_v_, to_v_, start_ = 0, change_ = 0;
    Delegate<float> fn_;
};

}  // namespace

// ---------------------------------------------------------------------------
// The module: every running tween, stepped once per frame after Update.

class TweenRunner final : public EngineModule {
public:
    TweenRunner() : EngineModule("Tweens", {FramePhase::Update}) {}

    // New tweens wait in incoming_, so a callback that makes one during Step cannot reallocate
    // active_ under the loop.
    void Add(Tween::Ptr t) { incoming_.push_back(std::move(t)); }

    void Step(FramePhase) override {
        if (!incoming_.empty()) {
            active_.insert(active_.end(), std::make_move_iterator(incoming_.begin()),
                           std::make_move_iterator(incoming_.end()));
            incoming_.clear();
        }
        const float dt = Time::deltaTime(), udt = Time::unscaledDeltaTime();
        const int64_t frame = Time::frameCount();
        bool sweep = false;
        // Callbacks may make tweens (they join next frame) or kill any tween.
        const size_t n = active_.size();
        for (size_t i = 0; i < n; ++i) {
            Prefetch(i, n);
            Tween* t = active_[i].get();
            // Flagged tweens stay in the list until the loop is over, because erasing here would
            // shift the indices still to be visited.
            if (t->killed_ || t->inSequence_) {
                sweep = true;
                continue;
            }
            Component* owner = t->owner_.Get();
            // hasOwner_ tells a tween made without an owner, which runs freely, from one whose
            // owner has since vanished; both give a null pointer here.
            if (t->hasOwner_ && (!owner || owner->IsDestroying())) {
                t->killed_ = true;  // the target is gone: nothing more is touched or called
                sweep = true;
                continue;
            }
            // An inactive owner holds its tween in place, delay included, and it goes on from
            // there once the owner is enabled again. bornFrame_ keeps a tween from advancing in
            // the frame that made it.
            if (!t->playing_ || t->complete_ || t->bornFrame_ == frame || (owner && !owner->isActiveAndEnabled())) continue;
            const float step = t->unscaled_ ? udt : dt;
            // Fast path for the stretch before the end. It skips delay, capture, curves, loops and
            // callbacks, so a setting that needs any of those must make Plain() false and go
            // through Advance.
            if (t->Plain() && t->elapsed_ + step < t->duration_) {
                t->elapsed_ += step;
                t->Apply(Easing::Evaluate(t->ease_, t->elapsed_ / t->duration_));
                continue;
            }
            t->Advance(step);
            sweep |= t->killed_;
        }
        if (sweep)
            active_.erase(std::remove_if(active_.begin(), active_.end(),
                                         [](const Tween::Ptr& t) { return t->killed_ || t->inSequence_; }),
                          active_.end());
    }

    // Each step reads a tween, its target's handle, the target and the target's
    // object: four scattered lines. Fetching them a few tweens ahead keeps the
    // loop from waiting on memory.
    void Prefetch(size_t i, size_t n) const {
        // The distances shrink along the chain because each fetch needs the one before it: the
        // tween should have arrived before its handle is read, and the handle's data before the
        // target.
        if (i + 12 < n) __builtin_prefetch(active_[i + 12].get());
        if (i + 8 < n) __builtin_prefetch(active_[i + 8]->owner_.Ctl().get());
        if (i + 5 < n)
            if (Component* c = active_[i + 5]->owner_.Get()) __builtin_prefetch(c);
        if (i + 2 < n)
            if (Component* c = active_[i + 2]->owner_.Get()) __builtin_prefetch(c->gameObject());
    }

    void Reset() override {
        // The lists are moved out first, so the members are already empty when the tweens and
        // their delegates are released at the end of the scope.
        auto a = std::move(active_);
        auto b = std::move(incoming_);
        active_.clear();
        incoming_.clear();
    }

    template <class F>
    void ForEach(F&& f) {
        for (auto* list : {&active_, &incoming_}) {
            // f may kill tweens or run callbacks that make new ones; the copy keeps the loop valid
            // and the tweens alive. incoming_ is copied only after active_ is done, so tweens made
            // meanwhile are visited too. Those inside a sequence are skipped.
            auto copy = *list;
            for (auto& t : copy)
                if (!t->killed_ && !t->inSequence_) f(*t);
        }
    }

    static TweenRunner& Get() {
        Tween::EnsureModule();
        return *instance_;
    }
    static inline TweenRunner* instance_ = nullptr;

private:
    std::vector<Tween::Ptr> active_;
    std::vector<Tween::Ptr> incoming_;
};

void Tween::EnsureModule() {
    // instance_ is compared with the registered module and not dereferenced, so a runner that the
    // registry has dropped or replaced leads to a new one being installed.
    if (TweenRunner::instance_ && EngineModules::Find("Tweens") == TweenRunner::instance_) return;
    TweenRunner::instance_ = &EngineModules::Install(std::make_unique<TweenRunner>());
}

// ---------------------------------------------------------------------------

Tween::Tween(float duration, Component* owner)
    : owner_(owner), hasOwner_(owner != nullptr), duration_(std::max(0.0f, duration)) {}

// Needs the tween to be owned by a shared_ptr already, which is why the makers call it after
// make_shared instead of the constructor doing it.
void Tween::Launch() {
    bornFrame_ = Time::frameCount();
    // A tween made outside a frame counts from the next one.
    TweenRunner::Get().Add(shared_from_this());
}

bool Tween::TargetAlive() const {
    if (!hasOwner_) return true;
    Component* c = owner_.Get();
    return c && !c->IsDestroying();
}

bool Tween::TargetActive() const { return !hasOwner_ || owner_->isActiveAndEnabled(); }

Object* Tween::target() const { return owner_.Get(); }

Tween& Tween::SetEase(Ease e) {
    ease_ = e;
    // SetPosition prefers a curve over the ease, so an old curve would hide the new ease.
    curve_.reset();
    return *this;
}
Tween& Tween::SetCurve(std::shared_ptr<AnimationCurve> c) {
    curve_ = std::move(c);
    return *this;
}
Tween& Tween::SetDelay(float s) {
    // delay_ keeps the full value for Restart and for sequence layout, while delayLeft_ counts
    // down.
    delay_ = delayLeft_ = std::max(0.0f, s);
    return *this;
}
Tween& Tween::SetLoops(int loops, LoopType type) {
    loops_ = loops < 0 ? -1 : std::max(1, loops);
    loopType_ = type;
    return *this;
}
Tween& Tween::SetRelative(bool on) {
    // Read by Capture, so it has no effect once the tween has started or From() has captured.
    relative_ = on;
    return *this;
}
Tween& Tween::SetUnscaled(bool on) {
    unscaled_ = on;
    return *this;
}
Tween& Tween::SetId(std::string id) {
    id_ = std::move(id);
    return *this;
}
Tween& Tween::From() {
    from_ = true;
    // The "from" value shows at once, as the tween is made.
    if (!started_ && TargetAlive()) {
        // The current value becomes the end and the given one the start: Move to 5 on an object at
        // 0, then From(), jumps to 5 and runs back to 0. started_ keeps Advance from capturing
        // again, which would read the already moved value.
        Capture();
        started_ = true;
        Apply(0);
    }
    return *this;
}
Tween& Tween::OnStart(Delegate<> fn) {
    onStart_ = std::move(fn);
    return *this;
}
Tween& Tween::OnUpdate(Delegate<> fn) {
    onUpdate_ = std::move(fn);
    return *this;
}
Tween& Tween::OnStepComplete(Delegate<> fn) {
    onStepComplete_ = std::move(fn);
    return *this;
}
Tween& Tween::OnComplete(Delegate<> fn) {
    onComplete_ = std::move(fn);
    return *this;
}
Tween& Tween::OnKill(Delegate<> fn) {
    onKill_ = std::move(fn);
    return *this;
}

float Tween::FullDuration() const {
    // An endless tween would stretch a sequence to infinity, so inside one it counts as a single
    // pass.
    if (loops_ < 0) return inSequence_ ? duration_ : kForever;
    return duration_ * static_cast<float>(loops_);
}

float Tween::Duration(bool includeLoops) const { return includeLoops ? FullDuration() : duration_; }

void Tween::Advance(float dt) {
    if (delayLeft_ > 0) {
        delayLeft_ -= dt;
        if (delayLeft_ > 0) return;
        // The part of the step beyond the delay is kept: 0.1 s left and a step of 0.25 s start the
        // tween 0.15 s in.
        dt = -delayLeft_;
        delayLeft_ = 0;
    }
    if (!started_) {
        // Captured after the delay, so unless From() has captured already the tween starts from
        // the value the target has now, not the one at creation.
        Capture();
        started_ = true;
        if (onStart_) onStart_();
        if (killed_ || !TargetAlive()) return;
    }
    SetPosition(elapsed_ + dt, true);
}

// Puts the tween at an absolute time and works out the rest from it, so the same path serves
// stepping, jumping and sequences. autoKill is false where the tween has to stay usable after its
// end, as on a sequence's timeline.
void Tween::SetPosition(float elapsed, bool autoKill) {
    const float full = FullDuration();
    const bool done = elapsed >= full;
    elapsed_ = done ? full : std::max(0.0f, elapsed);
    int loop = 0;
    float p = 1;
    if (duration_ > 0) {
        // With duration 2 and 3 loops, 5 s gives loop 2 and p 0.5. At 6 s the division gives loop
        // 3 and p 0, which would show the start of a fourth pass, so it is turned back into loop 2
        // at p 1.
        loop = static_cast<int>(std::floor(elapsed_ / duration_));
        p = (elapsed_ - static_cast<float>(loop) * duration_) / duration_;
        if (done && loops_ > 0 && loop >= loops_) {
            loop = loops_ - 1;
            p = 1;
        }
    } else if (done && loops_ > 0) {
        loop = loops_ - 1;
    }
    // Odd passes run backwards: p 0.25 in loop 1 is eased as 0.75. With 2 loops the end therefore
    // lands on p 0, the start value.
    if (loopType_ == LoopType::Yoyo && (loop & 1)) p = 1 - p;
    float eased = curve_ ? curve_->Evaluate(p) : Easing::Evaluate(ease_, p);
    // Incremental adds a whole change for each finished pass: halfway through loop 2 with a linear
    // ease gives 2.5, so the target keeps moving on instead of jumping back.
    float amount = eased + (loopType_ == LoopType::Incremental ? static_cast<float>(loop) : 0.0f);
    Apply(amount);
    if (onUpdate_) onUpdate_();
    // Compared with the last count, so a step over several loops calls onStepComplete_ once, and
    // going back lowers the count and lets it fire again.
    const int finished = done ? std::max(loops_, 1) : loop;
    const bool stepped = finished > completedLoops_;
    completedLoops_ = finished;
    if (stepped && onStepComplete_) onStepComplete_();
    if (done && !complete_) {
        // Set before the callback, so a Kill(true) or Complete made inside it does not complete
        // the tween twice.
        complete_ = true;
        if (onComplete_) onComplete_();
        if (autoKill && !killed_) Kill(false);
    } else if (!done) {
        complete_ = false;
    }
}

void Tween::Kill(bool complete) {
    if (killed_) return;
    if (complete && !complete_) Complete();
    // Complete can end in Kill(false) itself through SetPosition; without this second check
    // onKill_ would then run twice.
    if (killed_) return;
    killed_ = true;
    if (onKill_ && TargetAlive()) onKill_();
}

void Tween::Complete() {
    // Endless loops have no end to jump to, so the call does nothing for them, and Kill(true) just
    // kills.
    if (killed_ || complete_ || loops_ < 0 || !TargetAlive()) return;
    delayLeft_ = 0;
    if (!started_) {
        Capture();
        started_ = true;
    }
    // Inside a sequence the tween must live on for replays, so it is killed here only when it runs
    // alone.
    SetPosition(FullDuration(), !inSequence_);
}

// Replays the delay and the values captured the first time. Capture does not run again on a
// started tween, so a target moved in between goes back to the original start.
void Tween::Restart() {
    if (killed_ || !TargetAlive()) return;
    delayLeft_ = delay_;
    completedLoops_ = 0;
    complete_ = false;
    playing_ = true;
    if (started_) SetPosition(0, false);
    completedLoops_ = 0;
}

void Tween::Goto(float seconds, bool andPlay) {
    if (killed_ || !TargetAlive()) return;
    // Jumps past any remaining delay. A time at or past the end completes the tween, and outside a
    // sequence also kills it.
    delayLeft_ = 0;
    if (!started_) {
        Capture();
        started_ = true;
    }
    SetPosition(seconds, !inSequence_);
    playing_ = andPlay;
}

// ---------------------------------------------------------------------------

// A tween of the target's transform (null, with a warning naming `maker`, when it has none).
Tween::Ptr Tween::OfTransform(const char* maker, Object* target, int channel, Vector3 to, float duration) {
    Transform* t = AsTransform(target);
    if (!t) {
        LogWarning(std::string("Tween.") + maker + ": the target has no transform");
        return nullptr;
    }
    auto tw = std::make_shared<TransformTween>(t, static_cast<Channel>(channel), to, duration);
    tw->Launch();
    return tw;
}

Tween::Ptr Tween::Move(Object* target, Vector3 to, float d) {
    return OfTransform("Move", target, static_cast<int>(Channel::Position), to, d);
}
Tween::Ptr Tween::LocalMove(Object* target, Vector3 to, float d) {
    return OfTransform("LocalMove", target, static_cast<int>(Channel::LocalPosition), to, d);
}
Tween::Ptr Tween::Rotate(Object* target, Vector3 to, float d) {
    return OfTransform("Rotate", target, static_cast<int>(Channel::Rotation), to, d);
}
Tween::Ptr Tween::LocalRotate(Object* target, Vector3 to, float d) {
    return OfTransform("LocalRotate", target, static_cast<int>(Channel::LocalRotation), to, d);
}
Tween::Ptr Tween::Scale(Object* target, Vector3 to, float d) {
    return OfTransform("Scale", target, static_cast<int>(Channel::Scale), to, d);
}

Tween::Ptr Tween::Fade(Object* target, float alpha, float duration) {
    MemberAccess m;
    // A float alpha member found this way wins over a colour, which is looked for only when there
    // is none.
    if (Component* c = FindMemberHolder(target, {"alpha"}, VType::Float, m)) {
        auto tw = std::make_shared<MemberTween>(c, m, Vector4{alpha, 0, 0, 0}, duration, false);
        tw->Launch();
        return tw;
    }
    if (Component* c = FindMemberHolder(target, {"color"}, VType::Color, m)) {
        auto tw = std::make_shared<MemberTween>(c, m, Vector4{alpha, 0, 0, 0}, duration, true);
        tw->Launch();
        return tw;
    }
    LogWarning("Tween.Fade: the target has no alpha or color to fade");
    return nullptr;
}

Tween::Ptr Tween::ColorTo(Object* target, Color to, float duration) {
    MemberAccess m;
    Component* c = FindMemberHolder(target, {"color"}, VType::Color, m);
    if (!c) {
        LogWarning("Tween.Color: the target has no color");
        return nullptr;
    }
    auto tw = std::make_shared<MemberTween>(c, m, Vector4{to.r, to.g, to.b, to.a}, duration, false);
    tw->Launch();
    return tw;
}

Tween::Ptr Tween::Member(Object* target, const std::string& member, const Variant& to, float duration) {
    Component* c = AsComponent(target);
    auto m = c ? MemberAccess::Find(c->Type(), member) : std::nullopt;
    // Both accessors are needed, since Capture reads the start and Apply writes. Int and Bool are
    // refused because FromVec4 has no case for them.
    if (!m || !m->get || !m->set ||
        (m->kind != VType::Float && m->kind != VType::Vector2 && m->kind != VType::Vector3 && m->kind != VType::Color)) {
        LogWarning("Tween.Member: no float, vector or colour member \"" + member + "\" to animate");
        return nullptr;
    }
    auto tw = std::make_shared<MemberTween>(c, *m, ToVec4(to), duration, false);
    tw->Launch();
    return tw;
}

Tween::Ptr Tween::Value(float from, float to, float duration, Delegate<float> onValue, Component* owner) {
    auto tw = std::make_shared<ValueTween>(from, to, duration, std::move(onValue), owner);
    tw->Launch();
    return tw;
}

std::shared_ptr<Sequence> Tween::NewSequence() {
    auto s = std::make_shared<Sequence>();
    s->Launch();
    return s;
}

namespace {
// Two components match when they belong to the same game object, so killing by an image also stops
// tweens of its transform. Null matches nothing, which leaves out tweens without an owner,
// sequences among them.
bool SameObject(Object* a, Object* b) {
    if (!a || !b) return false;
    if (a == b) return true;
    GameObject* ga = a->OwnerObject();
    return ga && ga == b->OwnerObject();
}
}  // namespace

int Tween::KillTarget(Object* target, bool complete) {
    int n = 0;
    TweenRunner::Get().ForEach([&](Tween& t) {
        if (SameObject(t.target(), target)) {
            t.Kill(complete);
            ++n;
        }
    });
    return n;
}

int Tween::KillById(const std::string& id, bool complete) {
    int n = 0;
    TweenRunner::Get().ForEach([&](Tween& t) {
        if (t.id_ == id) {
            t.Kill(complete);
            ++n;
        }
    });
    return n;
}

int Tween::KillAll(bool complete) {
    int n = 0;
    TweenRunner::Get().ForEach([&](Tween& t) {
        t.Kill(complete);
        ++n;
    });
    return n;
}

bool Tween::IsTweening(Object* target) {
    bool any = false;
    TweenRunner::Get().ForEach([&](Tween& t) { any |= !t.complete_ && SameObject(t.target(), target); });
    return any;
}

int Tween::PlayingCount() {
    int n = 0;
    TweenRunner::Get().ForEach([&](Tween& t) { n += t.IsPlaying(); });
    return n;
}

// ---------------------------------------------------------------------------

Sequence::Sequence() : Tween(0, nullptr) { ease_ = Ease::Linear; }

// Marks the tween as driven by this sequence. It has to succeed before FullDuration is asked for,
// since an endless tween reports a finite length only once inSequence_ is set.
bool Sequence::Adopt(const Tween::Ptr& t) {
    if (!t || t.get() == this || t->inSequence_ || t->killed_) {
        LogWarning("Sequence: a tween that is null, killed or already in a sequence is not added");
        return false;
    }
    t->inSequence_ = true;  // the module drops it; the sequence drives it
    return true;
}

void Sequence::Grow(float end) { duration_ = std::max(duration_, end); }

Sequence& Sequence::Append(const Tween::Ptr& t) {
    if (!Adopt(t)) return *this;
    // After A of 1 s, appending B with delay 0.5 and length 2 puts B at 1 and makes the sequence
    // 3.5 s long; lastStart_ is then 1, where Join places the next tween beside B.
    lastStart_ = duration_;
    items_.push_back({duration_, t, {}});
    Grow(lastStart_ + t->delay_ + t->FullDuration());
    return *this;
}

Sequence& Sequence::Join(const Tween::Ptr& t) {
    if (!Adopt(t)) return *this;
    items_.push_back({lastStart_, t, {}});
    Grow(lastStart_ + t->delay_ + t->FullDuration());
    return *this;
}

Sequence& Sequence::Insert(float at, const Tween::Ptr& t) {
    if (!Adopt(t)) return *this;
    at = std::max(0.0f, at);
    items_.push_back({at, t, {}});
    Grow(at + t->delay_ + t->FullDuration());
    return *this;
}

Sequence& Sequence::Prepend(const Tween::Ptr& t) {
    if (!Adopt(t)) return *this;
    float len = t->delay_ + t->FullDuration();
    // Everything already placed shifts by the new length, lastStart_ included, so Join keeps its
    // partner.
    for (auto& i : items_) i.start += len;
    lastStart_ += len;
    duration_ += len;
    items_.insert(items_.begin(), {0, t, {}});
    return *this;
}

Sequence& Sequence::AppendInterval(float s) {
    // Only the end moves. The next Append starts after the gap, while Join still lines up with the
    // last appended tween.
    duration_ += std::max(0.0f, s);
    return *this;
}

Sequence& Sequence::PrependInterval(float s) {
    s = std::max(0.0f, s);
    for (auto& i : items_) i.start += s;
    lastStart_ += s;
    duration_ += s;
    return *this;
}

Sequence& Sequence::AppendCallback(Delegate<> fn) {
    items_.push_back({duration_, nullptr, std::move(fn)});
    return *this;
}

Sequence& Sequence::InsertCallback(float at, Delegate<> fn) {
    at = std::max(0.0f, at);
    items_.push_back({at, nullptr, std::move(fn)});
    Grow(at);
    return *this;
}

// Lies before any time on the line, so a callback at 0 passes the prev < start test in Apply.
void Sequence::Capture() { prevTime_ = -1; }

void Sequence::Apply(float amount) {
    // The constructor sets a linear ease, so time equals the elapsed seconds of the current pass;
    // another ease or a curve warps the whole timeline.
    const float time = amount * duration_;
    // A restart (or yoyo going back) rewinds: callbacks fire again on the way forward.
    if (time < prevTime_) prevTime_ = -1;
    const float prev = prevTime_;
    prevTime_ = time;
    for (size_t i = 0; i < items_.size(); ++i) {
        Item& it = items_[i];
        if (!it.tween) {
            // Fires for starts after prev and up to time: stepping from 0.9 to 1.1 fires a
            // callback at 1.0, and the next step begins after 1.1, so it does not repeat.
            if (prev < it.start && it.start <= time && it.callback) it.callback();
            continue;
        }
        Tween& t = *it.tween;
        if (t.killed_ || !t.TargetAlive()) continue;
        float local = time - it.start - t.delay_;
        // A tween not yet reached is left alone, but one that has started and is then rewound past
        // goes on to be clamped to 0 and so returns to its start.
        if (local < 0 && !t.started_) continue;
        if (!t.started_) {
            // Captured when the timeline first reaches it, so a second move appended for the same
            // object starts where the first one ended.
            t.Capture();
            t.started_ = true;
            if (t.onStart_) t.onStart_();
            if (t.killed_ || !t.TargetAlive()) continue;
        }
        float full = t.FullDuration();
        float want = std::clamp(local, 0.0f, full);
        // Writing a finished tween again on every step would fight with a later one that animates
        // the same member.
        if (want == t.elapsed_ && t.complete_ == (want >= full) && local > full) continue;  // settled
        // No auto-kill, so the tween can play again when the sequence loops or restarts.
        t.SetPosition(want, false);
    }
}

// ---------------------------------------------------------------------------

namespace {
// Accepts a name or a number; a number outside the enum falls back to the default ease.
Ease EaseFrom(const Variant& v) {
    Ease e = Tween::kDefaultEase;
    if (v.type() == VType::String) {
        if (!Easing::Parse(v.AsString(), e)) LogWarning("Tween: unknown ease \"" + v.AsString() + "\"");
        return e;
    }
    int64_t i = v.AsInt(static_cast<int64_t>(e));
    return i >= 0 && i < static_cast<int64_t>(Ease::Count) ? static_cast<Ease>(i) : e;
}

// Returns a shared_ptr of the receiver's own type, so a chain on a Sequence still has Append after
// SetEase. The object must already be owned by a shared_ptr.
template <class T>
std::shared_ptr<T> Self(T& t) {
    return std::static_pointer_cast<T>(t.shared_from_this());
}

// The settings every tween and sequence share, returning the receiver for chaining.
template <class T>
void DeclareSettings(TypeBuilder<T>& t) {
    t.Method("SetEase", [](T& x, Variant e) { x.SetEase(EaseFrom(e)); return Self(x); })
        .Method("SetCurve", [](T& x, std::shared_ptr<AnimationCurve> c) { x.SetCurve(std::move(c)); return Self(x); })
        .Method("SetDelay", [](T& x, float s) { x.SetDelay(s); return Self(x); })
        .Method("SetLoops", [](T& x, int n) { x.SetLoops(n); return Self(x); })
        .Method("SetLoops", [](T& x, int n, LoopType type) { x.SetLoops(n, type); return Self(x); })
        .Method("SetRelative", [](T& x) { x.SetRelative(true); return Self(x); })
        .Method("SetRelative", [](T& x, bool on) { x.SetRelative(on); return Self(x); })
        .Method("SetUpdate", [](T& x, bool unscaled) { x.SetUnscaled(unscaled); return Self(x); })
        .Method("SetId", [](T& x, std::string id) { x.SetId(std::move(id)); return Self(x); })
        .Method("From", [](T& x) { x.From(); return Self(x); })
        .Method("OnStart", [](T& x, Delegate<> fn) { x.OnStart(std::move(fn)); return Self(x); })
        .Method("OnUpdate", [](T& x, Delegate<> fn) { x.OnUpdate(std::move(fn)); return Self(x); })
        .Method("OnStepComplete", [](T& x, Delegate<> fn) { x.OnStepComplete(std::move(fn)); return Self(x); })
        .Method("OnComplete", [](T& x, Delegate<> fn) { x.OnComplete(std::move(fn)); return Self(x); })
        .Method("OnKill", [](T& x, Delegate<> fn) { x.OnKill(std::move(fn)); return Self(x); });
}
}  // namespace

void Tween::Declare(TypeBuilder<Tween>& t) {
    std::vector<std::pair<std::string, Ease>> eases;
    // Built from Ease itself, in order, so a new value below Count is declared without a change
    // here.
    for (int i = 0; i < static_cast<int>(Ease::Count); ++i)
        eases.emplace_back(Easing::Name(static_cast<Ease>(i)), static_cast<Ease>(i));
    t.Module("Engine")
        .Enum<Ease>("Ease", eases)
        .Enum<LoopType>("LoopType",
                        {{"Restart", LoopType::Restart}, {"Yoyo", LoopType::Yoyo}, {"Incremental", LoopType::Incremental}})
        .Static("Move", [](Object* o, Vector3 to, float d) { return Move(o, to, d); })
        .Static("LocalMove", [](Object* o, Vector3 to, float d) { return LocalMove(o, to, d); })
        .Static("Rotate", [](Object* o, Vector3 to, float d) { return Rotate(o, to, d); })
        .Static("LocalRotate", [](Object* o, Vector3 to, float d) { return LocalRotate(o, to, d); })
        .Static("Scale", [](Object* o, Vector3 to, float d) { return Scale(o, to, d); })
        .Static("Fade", [](Object* o, float a, float d) { return Fade(o, a, d); })
        .Static("Color", [](Object* o, Color c, float d) { return ColorTo(o, c, d); })
        .Static("Member", [](Object* o, std::string m, Variant to, float d) { return Member(o, m, to, d); })
        .Static("Value", [](float a, float b, float d, Delegate<float> fn) { return Value(a, b, d, std::move(fn)); })
        .Static("Value", [](float a, float b, float d, Delegate<float> fn, Component* owner) {
            return Value(a, b, d, std::move(fn), owner);
        })
        .Static("Sequence", []() { return NewSequence(); })
        .Static("Kill", [](Object* o) { return KillTarget(o); })
        .Static("Kill", [](Object* o, bool complete) { return KillTarget(o, complete); })
        .Static("KillById", [](std::string id) { return KillById(id); })
        .Static("KillById", [](std::string id, bool complete) { return KillById(id, complete); })
        .Static("KillAll", []() { return KillAll(); })
        .Static("KillAll", [](bool complete) { return KillAll(complete); })
        .Static("IsTweening", [](Object* o) { return IsTweening(o); })
        .StaticProperty("playingCount", []() { return PlayingCount(); });
    DeclareSettings(t);
    // Without an argument Duration includes the loops, so an endless tween outside a sequence
    // reports infinity.
    t.Method("Kill", [](Tween& x) { x.Kill(); })
        .Method("Kill", [](Tween& x, bool complete) { x.Kill(complete); })
        .Method("Pause", &Tween::Pause)
        .Method("Play", &Tween::Play)
        .Method("TogglePause", &Tween::TogglePause)
        .Method("Restart", &Tween::Restart)
        .Method("Complete", &Tween::Complete)
        .Method("Goto", [](Tween& x, float s) { x.Goto(s); })
        .Method("Goto", [](Tween& x, float s, bool play) { x.Goto(s, play); })
        .Method("IsActive", &Tween::IsActive)
        .Method("IsPlaying", &Tween::IsPlaying)
        .Method("IsComplete", &Tween::IsComplete)
        .Method("Duration", [](Tween& x) { return x.Duration(true); })
        .Method("Duration", [](Tween& x, bool loops) { return x.Duration(loops); })
        .Property("elapsed", &Tween::Elapsed)
        .Property("delay", &Tween::Delay)
        .Property("loops", &Tween::Loops)
        .Property("completedLoops", &Tween::CompletedLoops)
        .Property("id", [](Tween& x) { return x.id(); })
        .Property("target", &Tween::target);
}

void Sequence::Declare(TypeBuilder<Sequence>& t) {
    t.Module("Engine")
        .Method("Append", [](Sequence& s, Tween::Ptr x) { s.Append(x); return Self(s); })
        .Method("Join", [](Sequence& s, Tween::Ptr x) { s.Join(x); return Self(s); })
        .Method("Insert", [](Sequence& s, float at, Tween::Ptr x) { s.Insert(at, x); return Self(s); })
        .Method("Prepend", [](Sequence& s, Tween::Ptr x) { s.Prepend(x); return Self(s); })
        .Method("AppendInterval", [](Sequence& s, float d) { s.AppendInterval(d); return Self(s); })
        .Method("PrependInterval", [](Sequence& s, float d) { s.PrependInterval(d); return Self(s); })
        .Method("AppendCallback", [](Sequence& s, Delegate<> fn) { s.AppendCallback(std::move(fn)); return Self(s); })
        .Method("InsertCallback", [](Sequence& s, float at, Delegate<> fn) {
            s.InsertCallback(at, std::move(fn));
            return Self(s);
        });
    // The shared settings are declared again for Sequence so that they return a Sequence and not a
    // Tween.
    DeclareSettings(t);
}

}  // namespace mv
