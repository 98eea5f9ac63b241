/*
 * Plays the states of a controller on an object: scripts set parameters, parameters drive
 * transitions, and the resulting clip poses are blended and written. StepAnimation picks the
 * frame's time step and Advance does the work, first stepping the layers, which fires clip events
 * and starts transitions, then writing poses. params_ and runs_ run parallel to the controller's
 * parameters and layers, so public calls that use them go through EnsureBound, which rebuilds both
 * when the controller changes. Play and the cross-fades only change a layer's run data; the pose
 * follows at the next Advance.
 */
#include "engine/anim/Animator.h"

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"

namespace mv {

void AnimatorStateInfo::Declare(TypeBuilder<AnimatorStateInfo>& t) {
    t.Module("Engine")
        .Method("IsName", &AnimatorStateInfo::IsName)
        .Property("name", [](AnimatorStateInfo& i) { return i.name; })
        .Property("normalizedTime", [](AnimatorStateInfo& i) { return i.normalizedTime; })
        .Property("length", [](AnimatorStateInfo& i) { return i.length; })
        .Property("speed", [](AnimatorStateInfo& i) { return i.speed; })
        .Property("loop", [](AnimatorStateInfo& i) { return i.loop; });
}

// Optional arguments are spelled out as separate overloads, because a method pointer carries no
// default arguments. "Update" maps to Advance, so time passed by a script is scaled by the
// animator's speed too.
void Animator::Declare(TypeBuilder<Animator>& t) {
    t.Module("Engine")
        .Enum<AnimatorUpdateMode>("UpdateMode",
                                  {{"Normal", AnimatorUpdateMode::Normal}, {"UnscaledTime", AnimatorUpdateMode::UnscaledTime}})
        .Field("controller", &Animator::controller)
        .Field("speed", &Animator::speed)
        .Field("updateMode", &Animator::updateMode)
        .Method("Play", [](Animator& a, std::string s) { a.Play(s); })
        .Method("Play", [](Animator& a, std::string s, int layer) { a.Play(s, layer); })
        .Method("Play", [](Animator& a, std::string s, int layer, float n) { a.Play(s, layer, n); })
        .Method("PlayInFixedTime", &Animator::PlayInFixedTime)
        .Method("CrossFade", [](Animator& a, std::string s, float d) { a.CrossFade(s, d); })
        .Method("CrossFade", [](Animator& a, std::string s, float d, int layer) { a.CrossFade(s, d, layer); })
        .Method("CrossFade", [](Animator& a, std::string s, float d, int layer, float n) { a.CrossFade(s, d, layer, n); })
        .Method("CrossFadeInFixedTime", [](Animator& a, std::string s, float d) { a.CrossFadeInFixedTime(s, d); })
        .Method("CrossFadeInFixedTime",
                [](Animator& a, std::string s, float d, int layer) { a.CrossFadeInFixedTime(s, d, layer); })
        .Method("SetFloat", &Animator::SetFloat)
        .Method("SetInteger", &Animator::SetInteger)
        .Method("SetBool", &Animator::SetBool)
        .Method("SetTrigger", &Animator::SetTrigger)
        .Method("ResetTrigger", &Animator::ResetTrigger)
        .Method("GetFloat", &Animator::GetFloat)
        .Method("GetInteger", &Animator::GetInteger)
        .Method("GetBool", &Animator::GetBool)
        .Method("GetCurrentAnimatorStateInfo", &Animator::GetCurrentAnimatorStateInfo)
        .Method("GetNextAnimatorStateInfo", &Animator::GetNextAnimatorStateInfo)
        .Method("IsInTransition", &Animator::IsInTransition)
        .Method("HasState", &Animator::HasState)
        .Property("layerCount", &Animator::layerCount)
        .Method("GetLayerName", &Animator::GetLayerName)
        .Method("GetLayerIndex", &Animator::GetLayerIndex)
        .Method("GetLayerWeight", &Animator::GetLayerWeight)
        .Method("SetLayerWeight", &Animator::SetLayerWeight)
        .Method("Update", &Animator::Advance)
        .Method("Rebind", &Animator::Rebind);
}

// Returns whether there is a controller to work with. A different controller, or a changed number
// of layers in the same one, drops all parameter values and playing states and starts from the
// defaults.
bool Animator::EnsureBound() {
    if (controller != bound_.Get() || (controller && runs_.size() != controller->layers.size())) {
        bound_ = Handle<AnimatorController>(controller);
        ResetRun();
    }
    return controller != nullptr;
}

void Animator::ResetRun() {
    params_.clear();
    runs_.clear();
    blend_.SetRoot(gameObject());
    blend_.Rebind();
    if (!controller) return;
    // Every parameter type is stored as a float at its index in the controller, which is how
    // conditions and speed parameters refer to it.
    for (const auto& p : controller->parameters) params_.push_back(p.defaultValue);
    for (const auto& l : controller->layers) {
        LayerRun r;
        r.state = l.defaultState;
        // runs_ is empty only for the first layer, which gets full weight whatever the controller
        // says.
        r.weight = runs_.empty() ? 1.0f : l.weight;
        runs_.push_back(r);
    }
}

// Renews only the blend's binding to the object; states, times and parameters go on, unlike in
// ResetRun.
void Animator::Rebind() {
    blend_.SetRoot(gameObject());
    blend_.Rebind();
}

// Enabling starts over: parameters return to their defaults and layers to their default states.
// Recording the controller here keeps the next EnsureBound from resetting again and losing values
// set in between.
void Animator::OnEnable() {
    ResetRun();
    bound_ = Handle<AnimatorController>(controller);
    JoinAnimation();
}

void Animator::OnDisable() { LeaveAnimation(); }

void Animator::StepAnimation(float dt, float unscaledDt) {
    Advance(updateMode == AnimatorUpdateMode::UnscaledTime ? unscaledDt : dt);
}

// Returns -1 for an unknown name or when there is no controller, and callers then do nothing or
// return a zero value. An unknown name is logged once per animator; the "p:", "s:" and "e:"
// prefixes keep parameters, states and events apart in the one set.
int Animator::ParamIndex(const std::string& name, const char* what) {
    if (!EnsureBound()) return -1;
    int i = controller->FindParameter(name);
    if (i < 0 && warned_.insert(std::string("p:") + name).second)
        LogWarning(std::string("Animator.") + what + ": no parameter \"" + name + "\" in the controller of \"" +
                   gameObject()->name() + "\"");
    return i;
}

void Animator::SetFloat(const std::string& n, float v) {
    // The parameter's declared type is not checked here, so a float written to a boolean parameter
    // counts as true unless it is 0.
    if (int i = ParamIndex(n, "SetFloat"); i >= 0) params_[static_cast<size_t>(i)] = v;
}
void Animator::SetInteger(const std::string& n, int v) {
    if (int i = ParamIndex(n, "SetInteger"); i >= 0) params_[static_cast<size_t>(i)] = static_cast<float>(v);
}
void Animator::SetBool(const std::string& n, bool v) {
    if (int i = ParamIndex(n, "SetBool"); i >= 0) params_[static_cast<size_t>(i)] = v ? 1.f : 0.f;
}
void Animator::SetTrigger(const std::string& n) {
    // The trigger stays set until a transition that tests it is taken, or until ResetTrigger.
    if (int i = ParamIndex(n, "SetTrigger"); i >= 0) params_[static_cast<size_t>(i)] = 1;
}
void Animator::ResetTrigger(const std::string& n) {
    if (int i = ParamIndex(n, "ResetTrigger"); i >= 0) params_[static_cast<size_t>(i)] = 0;
}
float Animator::GetFloat(const std::string& n) {
    int i = ParamIndex(n, "GetFloat");
    return i >= 0 ? params_[static_cast<size_t>(i)] : 0;
}
int Animator::GetInteger(const std::string& n) {
    int i = ParamIndex(n, "GetInteger");
    // Rounds to the nearest integer, so a float parameter holding 2.6 reads as 3.
    return i >= 0 ? static_cast<int>(std::lround(params_[static_cast<size_t>(i)])) : 0;
}
bool Animator::GetBool(const std::string& n) {
    int i = ParamIndex(n, "GetBool");
    return i >= 0 && params_[static_cast<size_t>(i)] != 0;
}

// A negative layer searches all of them, and the first match in layer order wins. The outputs are
// written only on success, so callers must not use them after false.
bool Animator::FindState(const std::string& name, int layer, int& outLayer, int& outState) {
    if (!EnsureBound()) return false;
    const auto& layers = controller->layers;
    auto tryLayer = [&](size_t li, std::string_view n) {
        int s = layers[li].FindState(n);
        if (s < 0) return false;
        outLayer = static_cast<int>(li);
        outState = s;
        return true;
    };
    for (size_t li = 0; li < layers.size(); ++li) {
        if (layer >= 0 && static_cast<size_t>(layer) != li) continue;
        // The full name goes first: for "Base.Run", layer "Base" is asked for a state called
        // "Base.Run" and only then for "Run".
        if (tryLayer(li, name)) return true;
        // "Layer.State"
        const std::string& ln = layers[li].name;
        // The size test requires at least one character after the dot, which also keeps the index
        // of the dot in range.
        if (name.size() > ln.size() + 1 && name.compare(0, ln.size(), ln) == 0 && name[ln.size()] == '.' &&
            tryLayer(li, std::string_view(name).substr(ln.size() + 1)))
            return true;
    }
    if (warned_.insert("s:" + name).second)
        LogWarning("Animator: no state \"" + name + "\" in the controller of \"" + gameObject()->name() +
                   "\"; nothing is played");
    return false;
}

void Animator::Play(const std::string& state, int layer, float normalizedTime) {
    int li, si;
    if (!FindState(state, layer, li, si)) return;
    LayerRun& r = runs_[static_cast<size_t>(li)];
    const AnimatorState& st = controller->layers[static_cast<size_t>(li)].states[static_cast<size_t>(si)];
    // Drops a cross-fade in progress, even when the current state is then left running.
    r.next = -1;
    // Negative infinity means no particular start time: a state that is already current carries
    // on, any other starts at 0. A finite time restarts even the current state.
    if (std::isinf(normalizedTime) && normalizedTime < 0) {
        if (r.state == si) return;  // already playing: it goes on
        normalizedTime = 0;
    }
    r.state = si;
    // State times are kept in seconds: 0.5 in a state 2 seconds long starts at 1.
    r.time = normalizedTime * st.Length();
    r.fresh = true;
}

// Takes the time in seconds as it is and restarts the state even if it is already current.
void Animator::PlayInFixedTime(const std::string& state, int layer, float seconds) {
    int li, si;
    if (!FindState(state, layer, li, si)) return;
    LayerRun& r = runs_[static_cast<size_t>(li)];
    r.next = -1;
    r.state = si;
    r.time = seconds;
    // Marks the first step, so that an event exactly at the start time still fires.
    r.fresh = true;
}

// Takes both times in seconds. Called during a fade, it replaces the target and fades from zero
// again, with the current state still as the source.
void Animator::StartTransition(size_t layer, int to, float duration, float nextTime) {
    LayerRun& r = runs_[layer];
    // Without a duration the state switches at once. This also means a pending fade has a positive
    // duration, which Advance divides by.
    if (duration <= 0) {
        r.state = to;
        r.time = nextTime;
        r.next = -1;
        r.fresh = true;
        return;
    }
    r.next = to;
    r.nextTime = nextTime;
    r.fadeElapsed = 0;
    r.fadeDuration = duration;
    r.nextFresh = true;
}

void Animator::CrossFade(const std::string& state, float normalizedDuration, int layer, float normalizedTime) {
    int li, si;
    if (!FindState(state, layer, li, si)) return;
    const AnimatorLayer& l = controller->layers[static_cast<size_t>(li)];
    const LayerRun& r = runs_[static_cast<size_t>(li)];
    // The duration is a fraction of the current state's length: 0.25 of 2 seconds fades for 0.5.
    // With no current state the length is 0, so the switch is immediate.
    float curLen = r.state >= 0 ? l.states[static_cast<size_t>(r.state)].Length() : 0;
    StartTransition(static_cast<size_t>(li), si, normalizedDuration * curLen,
                    normalizedTime * l.states[static_cast<size_t>(si)].Length());
}

void Animator::CrossFadeInFixedTime(const std::string& state, float seconds, int layer, float normalizedTime) {
    int li, si;
    if (!FindState(state, layer, li, si)) return;
    const AnimatorLayer& l = controller->layers[static_cast<size_t>(li)];
    // Only the duration is in seconds; the start time is still a fraction of the target's length.
    StartTransition(static_cast<size_t>(li), si, seconds, normalizedTime * l.states[static_cast<size_t>(si)].Length());
}

float Animator::StateSpeed(const AnimatorState& s) const {
    float k = s.speed;
    // The parameter multiplies the state's own speed, so a parameter at 0 holds the state in
    // place.
    if (s.speedParameter >= 0) k *= params_[static_cast<size_t>(s.speedParameter)];
    return k;
}

float Animator::Normalized(const AnimatorLayer& l, int state, float time) const {
    if (state < 0) return 0;
    float len = l.states[static_cast<size_t>(state)].Length();
    // The result is not wrapped, so a loop in its third round gives a value between 2 and 3. A
    // state without length counts as finished, which lets an exit time of 1 pass.
    return len > 0 ? time / len : 1.0f;
}

// The layer must be valid and the controller bound. Without a state only the layer name is filled
// in.
std::shared_ptr<AnimatorStateInfo> Animator::Info(size_t layer, int state, float time) const {
    auto info = std::make_shared<AnimatorStateInfo>();
    const AnimatorLayer& l = controller->layers[layer];
    info->layerName = l.name;
    if (state < 0) return info;
    const AnimatorState& s = l.states[static_cast<size_t>(state)];
    info->name = s.name;
    info->length = s.Length();
    info->normalizedTime = Normalized(l, state, time);
    info->speed = StateSpeed(s);
    info->loop = s.loop;
    return info;
}

std::shared_ptr<AnimatorStateInfo> Animator::GetCurrentAnimatorStateInfo(int layer) {
    // A bad layer or a lack of controller gives a default info rather than null, so scripts can
    // read it without a check.
    if (!EnsureBound() || layer < 0 || static_cast<size_t>(layer) >= runs_.size())
        return std::make_shared<AnimatorStateInfo>();
    const LayerRun& r = runs_[static_cast<size_t>(layer)];
    return Info(static_cast<size_t>(layer), r.state, r.time);
}

std::shared_ptr<AnimatorStateInfo> Animator::GetNextAnimatorStateInfo(int layer) {
    if (!EnsureBound() || layer < 0 || static_cast<size_t>(layer) >= runs_.size())
        return std::make_shared<AnimatorStateInfo>();
    const LayerRun& r = runs_[static_cast<size_t>(layer)];
    return Info(static_cast<size_t>(layer), r.next, r.nextTime);
}

bool Animator::IsInTransition(int layer) {
    return EnsureBound() && layer >= 0 && static_cast<size_t>(layer) < runs_.size() &&
           runs_[static_cast<size_t>(layer)].next >= 0;
}

// Asks the controller directly instead of using FindState, so testing for a state logs no warning.
bool Animator::HasState(int layer, const std::string& name) {
    return EnsureBound() && layer >= 0 && static_cast<size_t>(layer) < controller->layers.size() &&
           controller->layers[static_cast<size_t>(layer)].FindState(name) >= 0;
}

int Animator::layerCount() { return EnsureBound() ? static_cast<int>(runs_.size()) : 0; }

std::string Animator::GetLayerName(int layer) {
    if (!EnsureBound() || layer < 0 || static_cast<size_t>(layer) >= runs_.size()) return {};
    return controller->layers[static_cast<size_t>(layer)].name;
}

int Animator::GetLayerIndex(const std::string& name) {
    if (!EnsureBound()) return -1;
    for (size_t i = 0; i < controller->layers.size(); ++i)
        if (controller->layers[i].name == name) return static_cast<int>(i);
    return -1;
}

float Animator::GetLayerWeight(int layer) {
    if (!EnsureBound() || layer < 0 || static_cast<size_t>(layer) >= runs_.size()) return 0;
    return runs_[static_cast<size_t>(layer)].weight;
}

void Animator::SetLayerWeight(int layer, float w) {
    // The base layer always has full weight.
    if (!EnsureBound() || layer <= 0 || static_cast<size_t>(layer) >= runs_.size()) return;
    runs_[static_cast<size_t>(layer)].weight = std::clamp(w, 0.0f, 1.0f);
}

bool Animator::ExitReached(const AnimatorLayer& l, const LayerRun& r, const AnimatorTransition& t) const {
    if (!t.hasExitTime) return true;
    float n = Normalized(l, r.state, r.time);
    const AnimatorState& s = l.states[static_cast<size_t>(r.state)];
    // For a loop with exit time 0.75, progress 0.8 passes and 1.1 does not, being only 0.1 into
    // its round. From 1.75 on it passes at any point, so a large step or a late condition cannot
    // make it wait for the window again.
    if (s.loop && t.exitTime < 1) return n - std::floor(n) >= t.exitTime || n >= 1 + t.exitTime;
    return n >= t.exitTime;
}

// All conditions must hold, and an empty list does. A transition with neither conditions nor exit
// time is therefore taken at the first test.
bool Animator::ConditionsHold(const AnimatorTransition& t) const {
    for (const AnimatorCondition& c : t.conditions) {
        float v = params_[static_cast<size_t>(c.parameter)];
        bool ok = false;
        switch (c.mode) {
            case ConditionMode::If: ok = v != 0; break;
            case ConditionMode::IfNot: ok = v == 0; break;
            case ConditionMode::Greater: ok = v > c.threshold; break;
            case ConditionMode::Less: ok = v < c.threshold; break;
            // Exact comparison suits integers and booleans, which are stored as small whole
            // floats.
            case ConditionMode::Equals: ok = v == c.threshold; break;
            case ConditionMode::NotEqual: ok = v != c.threshold; break;
        }
        if (!ok) return false;
    }
    return true;
}

void Animator::CallEvent(const AnimationEvent& e) {
    GameObject* go = gameObject();
    if (!go) return;
    int argc = e.parameter.IsNil() ? 0 : 1;
    bool found = false;
    auto comps = go->GetComponents<Component>();
    // Each component with a matching instance method is called, not just the first one.
    for (Component* c : comps) {
        const TypeInfo* type = c->Type();
        const MethodInfo* m = type ? type->FindMethod(e.function) : nullptr;
        if (!m || m->isStatic) continue;
        const Overload* o = m->Pick(argc);
        if (!o) continue;
        // Set before the call, so a method that throws still counts as a receiver.
        found = true;
        try {
            o->call(MemberAccess::Self(c), std::span<const Variant>(&e.parameter, static_cast<size_t>(argc)));
        } catch (const std::exception& ex) {
            // Logging here lets the remaining components get the event after one of them throws.
            LogError("Animation event \"" + e.function + "\" on \"" + go->name() + "\": " + ex.what());
        }
    }
    if (!found && warned_.insert("e:" + e.function).second)
        LogWarning("Animation event \"" + e.function + "\" on \"" + go->name() + "\" has no receiver");
}

// Fires the events between two state times in seconds, which go on growing over the rounds of a
// loop. A state moving backwards fires none.
void Animator::FireEvents(const AnimatorState& s, float from, float to, bool fresh) {
    const AnimationClip* clip = s.clip;
    if (!clip || clip->events.empty() || to < from) return;
    float len = clip->length;
    // The start is excluded because the previous step already covered it, so an event on a frame
    // boundary fires once. A fresh state has no previous step and includes it, which is how an
    // event at time 0 fires.
    auto inRange = [&](float t) { return (fresh ? t >= from : t > from) && t <= to; };
    if (!s.loop || len <= 0) {
        for (const AnimationEvent& e : clip->events)
            if (inRange(e.time)) CallEvent(e);
        return;
    }
    // Each round shifts the events by the clip's length. With length 2, going from 1.5 to 4.5
    // covers rounds 0 to 2, so an event at 0.5 is tested at 0.5, 2.5 and 4.5 and fires for the
    // last two. The count of 64 bounds the work of one huge step.
    float k0 = std::floor(from / len), k1 = std::floor(to / len);
    for (float k = k0, n = 0; k <= k1 && n < 64; ++k, ++n)
        for (const AnimationEvent& e : clip->events)
            if (e.time < len || k == k0)  // an event at the very end fires once per loop
                if (inRange(k * len + e.time)) CallEvent(e);
}

// Moves the current state, then the fade target, then the fade itself, and tests transitions last.
// A fade that ends here therefore lets the new state's transitions be tested in the same step,
// while a transition started here begins to move in the next one.
void Animator::StepLayer(size_t li, float dt) {
    const AnimatorLayer& l = controller->layers[li];
    LayerRun& r = runs_[li];
    if (r.state < 0) return;
    {
        const AnimatorState& s = l.states[static_cast<size_t>(r.state)];
        float prev = r.time;
        r.time += dt * StateSpeed(s);
        bool fresh = r.fresh;
        // Cleared before events are fired, so that a Play called from an event can set it again
        // for its new state.
        r.fresh = false;
        FireEvents(s, prev, r.time, fresh);
    }
    if (r.next >= 0) {
        const AnimatorState& n = l.states[static_cast<size_t>(r.next)];
        float prev = r.nextTime;
        r.nextTime += dt * StateSpeed(n);
        bool fresh = r.nextFresh;
        r.nextFresh = false;
        FireEvents(n, prev, r.nextTime, fresh);
        // The fade runs on the animator's scaled time and ignores the speeds of both states.
        r.fadeElapsed += dt;
        if (r.fadeElapsed >= r.fadeDuration) {
            // The target keeps the time it gathered during the fade. It is not marked fresh, so
            // events already fired are not repeated.
            r.state = r.next;
            r.time = r.nextTime;
            r.next = -1;
        }
    }
    // Transitions wait until a fade is over; only calls such as Play or CrossFade can cut into
    // one.
    if (r.next < 0) {
        // Order is priority: the first transition that passes is taken and the rest are not
        // tested.
        for (const AnimatorTransition& t : l.transitions) {
            // A negative source matches any state. Such a transition skips its own target unless
            // it allows that, otherwise a lasting condition would restart the state again and
            // again.
            if (t.from >= 0 && t.from != r.state) continue;
            if (t.from < 0 && t.to == r.state && !t.canTransitionToSelf) continue;
            if (!ExitReached(l, r, t) || !ConditionsHold(t)) continue;
            // Triggers are used up only once the transition is certain, so one that fails on exit
            // time or another condition leaves them set for later.
            for (const AnimatorCondition& c : t.conditions)
                if (controller->parameters[static_cast<size_t>(c.parameter)].type == AnimatorParameterType::Trigger)
                    params_[static_cast<size_t>(c.parameter)] = 0;
            float srcLen = l.states[static_cast<size_t>(r.state)].Length();
            // A duration that is not fixed is a fraction of the source state's length: 0.25 of 2
            // seconds gives 0.5.
            float dur = t.fixedDuration ? t.duration : t.duration * srcLen;
            StartTransition(li, t.to, dur, t.offset * l.states[static_cast<size_t>(t.to)].Length());
            break;
        }
    }
}

void Animator::Advance(float dt) {
    if (!EnsureBound() || !gameObject()) return;
    dt *= speed;
    // A negative animator speed holds the animation still instead of playing it backwards.
    if (dt < 0) dt = 0;
    for (size_t li = 0; li < runs_.size(); ++li) {
        if (IsDestroying() || !controller) return;  // an event may have destroyed us
        StepLayer(li, dt);
    }
    if (IsDestroying()) return;
    // Poses are written in a second pass, after all layers have stepped, so they reflect whatever
    // events and transitions changed in any layer.
    for (size_t li = 0; li < runs_.size(); ++li) {
        const AnimatorLayer& l = controller->layers[li];
        const LayerRun& r = runs_[li];
        if (r.state < 0 || r.weight <= 0) continue;
        // Each layer has its own Begin and End, so the two clips of a fade are blended together,
        // while layers are written one after another in controller order.
        blend_.Begin();
        const AnimatorState& s = l.states[static_cast<size_t>(r.state)];
        if (r.next < 0) {
            blend_.Add(s.clip, PoseBlend::LocalTime(s.clip, r.time, s.loop), r.weight);
        } else {
            const AnimatorState& n = l.states[static_cast<size_t>(r.next)];
            // The two weights add up to the layer's weight: a quarter into a fade at layer weight
            // 0.8, the old state gets 0.6 and the new one 0.2.
            float w = std::clamp(r.fadeElapsed / r.fadeDuration, 0.0f, 1.0f);
            blend_.Add(s.clip, PoseBlend::LocalTime(s.clip, r.time, s.loop), (1 - w) * r.weight);
            blend_.Add(n.clip, PoseBlend::LocalTime(n.clip, r.nextTime, n.loop), w * r.weight);
        }
        blend_.End();
    }
}

}  // namespace mv
