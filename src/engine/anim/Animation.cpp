/*
 * Plays clips by name, keeping a separate time, weight and fade for each in an AnimationState. The
 * states are built on first use from the clip fields; Play, CrossFade and Stop only change those
 * states. StepAnimation then advances times and fades, and Write blends the enabled states into
 * one pose. Stepping happens between OnEnable and OnDisable, and the states survive a disable.
 */
#include "engine/anim/Animation.h"

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"

namespace mv {

void AnimationState::Declare(TypeBuilder<AnimationState>& t) {
    t.Module("Engine")
        .Property("name", [](AnimationState& s) { return s.name; })
        .Property("clip", [](AnimationState& s) { return s.clip.Get(); })
        .Property("time", [](AnimationState& s) { return s.time; }, [](AnimationState& s, float v) { s.SetTime(v); })
        .Property("normalizedTime", &AnimationState::normalizedTime, &AnimationState::set_normalizedTime)
        .Property("speed", [](AnimationState& s) { return s.speed; }, [](AnimationState& s, float v) { s.speed = v; })
        .Property("weight", [](AnimationState& s) { return s.weight; }, [](AnimationState& s, float v) { s.weight = v; })
        .Property("enabled", [](AnimationState& s) { return s.enabled; },
                  [](AnimationState& s, bool v) { s.enabled = v; })
        .Property("wrapMode", [](AnimationState& s) { return s.wrapMode; },
                  [](AnimationState& s, WrapMode w) { s.wrapMode = w; })
        .Property("length", &AnimationState::length);
}

// An explicit mode on the state wins. Default follows the clip's loop flag, and a state without a
// clip counts as Once.
WrapMode AnimationState::EffectiveWrap() const {
    if (wrapMode != WrapMode::Default) return wrapMode;
    return clip && clip->loop ? WrapMode::Loop : WrapMode::Once;
}

void Animation::Declare(TypeBuilder<Animation>& t) {
    t.Module("Engine")
        .Enum<WrapMode>("WrapMode", {{"Default", WrapMode::Default},
                                     {"Once", WrapMode::Once},
                                     {"Loop", WrapMode::Loop},
                                     {"PingPong", WrapMode::PingPong},
                                     {"ClampForever", WrapMode::ClampForever}})
        .Field("clip", &Animation::clip)
        .Field("clips", &Animation::clips)
        .Field("playAutomatically", &Animation::playAutomatically)
        .Field("wrapMode", &Animation::wrapMode)
        .Method("Play", [](Animation& a) { return a.Play(); })
        .Method("Play", [](Animation& a, std::string n) { return a.Play(n); })
        .Method("CrossFade", [](Animation& a, std::string n) { a.CrossFade(n); })
        .Method("CrossFade", [](Animation& a, std::string n, float f) { a.CrossFade(n, f); })
        .Method("Stop", [](Animation& a) { a.Stop(); })
        .Method("Stop", [](Animation& a, std::string n) { a.Stop(n); })
        .Method("Rewind", [](Animation& a) { a.Rewind(); })
        .Method("Rewind", [](Animation& a, std::string n) { a.Rewind(n); })
        .Method("IsPlaying", &Animation::IsPlaying)
        .Property("isPlaying", &Animation::isPlaying)
        .Method("Sample", &Animation::Sample)
        .Method("GetState", &Animation::GetState)
        .Method("AddClip", &Animation::AddClip)
        .Method("RemoveClip", &Animation::RemoveClip)
        .Method("GetClipCount", &Animation::GetClipCount);
}

// Runs its body once per component. Clips put into the clip fields afterwards get no state, so
// later additions have to go through AddClip.
void Animation::EnsureStates() {
    if (statesBuilt_) return;
    statesBuilt_ = true;
    blend_.SetRoot(gameObject());
    auto add = [&](AnimationClip* c) {
        if (!c) return;
        // A clip that is both the default and in the list, or listed twice, gets a single state.
        for (auto& s : states_)
            if (s->clip.Get() == c) return;
        auto s = std::make_shared<AnimationState>();
        s->name = c->name();
        s->clip = Handle<AnimationClip>(c);
        // The mode is copied now; changing the component's wrapMode later does not reach existing
        // states.
        s->wrapMode = wrapMode;
        states_.push_back(std::move(s));
    };
    add(clip);
    for (AnimationClip* c : clips) add(c);
}

std::shared_ptr<AnimationState> Animation::GetState(const std::string& name) {
    EnsureStates();
    for (auto& s : states_)
        if (s->name == name) return s;
    return nullptr;
}

void Animation::AddClip(AnimationClip* c, const std::string& name) {
    if (!c) return;
    EnsureStates();
    // A known name keeps its state, with time, weight and enabled flag, and only the clip is
    // exchanged.
    if (auto s = GetState(name)) {
        s->clip = Handle<AnimationClip>(c);
        return;
    }
    auto s = std::make_shared<AnimationState>();
    s->name = name;
    s->clip = Handle<AnimationClip>(c);
    s->wrapMode = wrapMode;
    states_.push_back(std::move(s));
}

void Animation::RemoveClip(const std::string& name) {
    EnsureStates();
    // A script may still hold the removed state, but it is no longer stepped or blended.
    std::erase_if(states_, [&](const auto& s) { return s->name == name; });
}

int Animation::GetClipCount() {
    EnsureStates();
    return static_cast<int>(states_.size());
}

bool Animation::Play() {
    EnsureStates();
    if (!clip) return false;
    // The default clip is found by its own name, so its state must be registered under that name.
    return Play(clip->name());
}

bool Animation::Play(const std::string& name) {
    auto st = GetState(name);
    if (!st || !st->clip) {
        LogWarning("Animation.Play: no clip \"" + name + "\" on \"" + gameObject()->name() + "\"");
        return false;
    }
    // Play is a hard cut: the other running states are switched off and rewound. The chosen state
    // keeps its time, so playing a clip that already runs continues it; call Rewind first to
    // restart.
    for (auto& s : states_)
        if (s != st && s->enabled) {
            s->enabled = false;
            s->time = 0;
        }
    st->enabled = true;
    st->weight = 1;
    // A negative target means no fade. Without this, a fade-out in progress would go on and switch
    // the state off again.
    st->fadeTarget = -1;
    return true;
}

void Animation::CrossFade(const std::string& name, float fadeLength) {
    auto st = GetState(name);
    if (!st || !st->clip) {
        LogWarning("Animation.CrossFade: no clip \"" + name + "\" on \"" + gameObject()->name() + "\"");
        return;
    }
    // A zero length would divide by zero below, so it becomes an immediate cut.
    if (fadeLength <= 0) {
        Play(name);
        return;
    }
    for (auto& s : states_) {
        if (s == st) continue;
        if (s->enabled) {
            s->fadeTarget = 0;
            // Speed is weight per second: a length of 0.25 gives 4, so a step of 0.05 seconds
            // moves the weight by 0.2 and a full fade takes about five steps.
            s->fadeSpeed = 1 / fadeLength;
        }
    }
    // A state that is already running fades on from its present weight, which avoids a jump in the
    // pose.
    if (!st->enabled) {
        st->enabled = true;
        st->weight = 0;
    }
    st->fadeTarget = 1;
    st->fadeSpeed = 1 / fadeLength;
}

// Only the states change here; no pose is written, so the object stays as last posed.
void Animation::Stop() {
    EnsureStates();
    for (auto& s : states_) {
        s->enabled = false;
        s->time = 0;
        s->fadeTarget = -1;
    }
}

void Animation::Stop(const std::string& name) {
    if (auto s = GetState(name)) {
        s->enabled = false;
        s->time = 0;
        s->fadeTarget = -1;
    }
}

void Animation::Rewind() {
    EnsureStates();
    for (auto& s : states_) s->time = 0;
}

void Animation::Rewind(const std::string& name) {
    if (auto s = GetState(name)) s->time = 0;
}

bool Animation::IsPlaying(const std::string& name) {
    auto s = GetState(name);
    // A state that is fading out still counts as playing until its weight reaches 0.
    return s && s->enabled;
}

bool Animation::isPlaying() {
    EnsureStates();
    for (auto& s : states_)
        if (s->enabled) return true;
    return false;
}

namespace {
// Maps a state's running time, which may pass the clip's end, to a time inside the clip. With
// length 2 and time 3, PingPong gives 1 on the way back, while Once and ClampForever give 2.
float WrapTime(const AnimationState& s) {
    float len = s.length();
    switch (s.EffectiveWrap()) {
        case WrapMode::Loop: return PoseBlend::LocalTime(s.clip.Get(), s.time, true);
        case WrapMode::PingPong: return len > 0 ? Mathf::PingPong(s.time, len) : 0;
        default: return std::clamp(s.time, 0.0f, len);
    }
}
}  // namespace

void Animation::Write(bool includeMarked) {
    blend_.Begin();
    for (auto& s : states_) {
        // A marked state can join a Sample call even when disabled. It then counts with weight 1,
        // because its own weight may be 0 after a fade-out.
        bool use = s->enabled || (includeMarked && s->sampleOnce);
        // Sample clears every mark, whereas a normal step clears only those of enabled states, so
        // a disabled state's mark waits for the next Sample.
        if (includeMarked || s->enabled) s->sampleOnce = false;
        if (!use || !s->clip) continue;
        blend_.Add(s->clip.Get(), WrapTime(*s), s->enabled ? s->weight : 1.0f);
    }
    blend_.End();
}

void Animation::Sample() {
    EnsureStates();
    // Poses the object at once from the current times, without advancing them.
    Write(true);
}

void Animation::OnEnable() {
    EnsureStates();
    JoinAnimation();
    // The automatic start happens once; enabling the component again resumes whatever states are
    // still on. With no clip the flag stays unset, so a later enable can still start one.
    if (playAutomatically && !autoPlayed_ && clip) {
        autoPlayed_ = true;
        Play();
    }
}

void Animation::OnDisable() { LeaveAnimation(); }

void Animation::StepAnimation(float dt, float) {
    bool any = false;
    for (auto& s : states_) {
        if (!s->enabled) continue;
        any = true;
        s->time += dt * s->speed;
        if (s->fadeTarget >= 0) {
            float step = dt * s->fadeSpeed;
            // The weight stops exactly at the target, which makes the equality test below
            // reliable: 0.9 with a step of 0.2 towards 1 gives 1, not 1.1.
            s->weight = s->weight < s->fadeTarget ? std::min(s->fadeTarget, s->weight + step)
                                                  : std::max(s->fadeTarget, s->weight - step);
            if (s->weight == s->fadeTarget) {
                // A finished fade-out switches the state off before Write, so it adds nothing to
                // this frame's pose.
                if (s->fadeTarget == 0) {
                    s->enabled = false;
                    s->time = 0;
                }
                s->fadeTarget = -1;
            }
        }
    }
    // With nothing playing the pose is left untouched, so other code may set it.
    if (!any) return;
    Write(false);
    // One-shots end after showing their last frame, rewound.
    for (auto& s : states_)
        if (s->enabled && s->EffectiveWrap() == WrapMode::Once && s->time >= s->length()) {
            // With length 1 and time 1.03 the clamped last frame has just been written.
            // ClampForever states are not ended here and go on holding that frame.
            s->enabled = false;
            s->time = 0;
        }
}

}  // namespace mv
