/*
 * Steps through a sprite list by elapsed time and hands each new frame to a "sprite" member found
 * through the type registry. Play and PlayMode use Select to copy a clip's frames, rate and mode
 * into the component's own state, then restart the clock; StepAnimation turns the clock into a
 * frame index, and Show finds the target and writes the sprite. SpriteFrameClip is the loaded form
 * of a .frames file, whose importer reports a format mistake through its error string.
 */
#include "engine/anim/SpriteFrameAnimator.h"

#include <cmath>

#include "engine/anim/JsonRead.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/scene/AssetImport.h"
#include "engine/scene/Resources.h"

namespace mv {

namespace {
const std::vector<std::pair<std::string, FramePlayMode>> kModes = {
    {"Once", FramePlayMode::Once}, {"Loop", FramePlayMode::Loop}, {"PingPong", FramePlayMode::PingPong}};

// Frames shown in one cycle: ping-pong does not show the end frames twice.
int CycleFrames(int n, FramePlayMode mode) { return mode == FramePlayMode::PingPong && n > 1 ? 2 * n - 2 : n; }
}  // namespace

void SpriteFrameClip::Declare(TypeBuilder<SpriteFrameClip>& t) {
    t.Module("Engine")
        .Property("frameRate", [](SpriteFrameClip& c) { return c.frameRate; })
        .Property("frameCount", [](SpriteFrameClip& c) { return static_cast<int>(c.frames.size()); })
        .Property("duration", &SpriteFrameClip::Duration);
}

// Four frames at 12 per second last 4 / 12 s, or 6 / 12 s in ping-pong, where the cycle is 0 1 2 3
// 2 1.
float SpriteFrameClip::Duration() const {
    return frameRate > 0 ? static_cast<float>(CycleFrames(static_cast<int>(frames.size()), mode)) / frameRate : 0;
}

void SpriteFrameClip::RegisterImporter() {
    AssetImporters::Register(
        "spriteframes",
        [](const AssetSource& src, std::string& error) -> Object* {
            try {
                json::Json doc = json::Parse(src.bytes);
                json::Object(doc, "");
                // Held by a unique_ptr until the end, so a Fail part-way frees the half-built
                // clip.
                auto clip = std::make_unique<SpriteFrameClip>();
                clip->frameRate = static_cast<float>(json::Number(doc, "frameRate", 12, ""));
                // Number lets zero and negatives through; the rate is a divisor in Duration, so
                // they are refused here.
                if (clip->frameRate <= 0) json::Fail("", "\"frameRate\" must be positive");
                std::string mode = json::String(doc, "mode", "loop", "");
                if (mode == "once") clip->mode = FramePlayMode::Once;
                else if (mode == "loop") clip->mode = FramePlayMode::Loop;
                else if (mode == "pingpong") clip->mode = FramePlayMode::PingPong;
                else json::Fail("", "\"mode\" is \"once\", \"loop\" or \"pingpong\"");
                const json::Json* frames = json::Opt(doc, "frames");
                if (!frames) json::Fail("", "needs \"frames\"");
                json::Array(*frames, "frames");
                for (size_t i = 0; i < frames->size(); ++i) {
                    std::string at = "frames[" + std::to_string(i) + "]";
                    if (!(*frames)[i].is_string()) json::Fail(at, "a frame is a resource path");
                    std::string path = (*frames)[i].get<std::string>();
                    Object* sprite = Resources::Load(path);
                    if (!sprite) json::Fail(at, "no resource \"" + path + "\"");
                    clip->frames.emplace_back(sprite);
                }
                // Select finds clips by this name: "Sprites/walk.run.frames" becomes "walk", cut
                // at the first dot after the last slash.
                std::string name = src.fileName.substr(src.fileName.find_last_of('/') + 1);
                clip->set_name(name.substr(0, name.find('.')));
                return clip.release();
            } catch (const json::FormatError& e) {
                error = std::string("sprite frames: ") + e.what();
                return nullptr;
            }
        },
        {".frames"});
}

void SpriteFrameAnimator::Declare(TypeBuilder<SpriteFrameAnimator>& t) {
    t.Module("Engine")
        .Enum<FramePlayMode>("PlayMode", kModes)
        .Field("Frames", &SpriteFrameAnimator::Frames)
        .Field("FrameRate", &SpriteFrameAnimator::FrameRate)
        .Field("Mode", &SpriteFrameAnimator::Mode)
        .Field("PlayOnStart", &SpriteFrameAnimator::PlayOnStart)
        .Field("IgnoreTimeScale", &SpriteFrameAnimator::IgnoreTimeScale)
        .Field("Clips", &SpriteFrameAnimator::Clips)
        .Field("Target", &SpriteFrameAnimator::Target)
        .Field("onComplete", &SpriteFrameAnimator::onComplete)
        .Method("Play", [](SpriteFrameAnimator& a, std::string n, bool loop) { return a.Play(n, loop); })
        .Method("Play", [](SpriteFrameAnimator& a, std::string n, bool loop, bool fwd) { return a.Play(n, loop, fwd); })
        .Method("PlayMode", [](SpriteFrameAnimator& a, std::string n, FramePlayMode m) { return a.PlayMode(n, m); })
        .Method("PlayMode",
                [](SpriteFrameAnimator& a, std::string n, FramePlayMode m, bool fwd) { return a.PlayMode(n, m, fwd); })
        .Method("Stop", &SpriteFrameAnimator::Stop)
        .Method("Pause", &SpriteFrameAnimator::Pause)
        .Method("Resume", &SpriteFrameAnimator::Resume)
        .Method("GotoFrame", &SpriteFrameAnimator::GotoFrame)
        .Property("isPlaying", &SpriteFrameAnimator::isPlaying)
        .Property("currentFrame", &SpriteFrameAnimator::currentFrame)
        .Property("frameCount", &SpriteFrameAnimator::frameCount)
        .Property("duration", &SpriteFrameAnimator::duration)
        .Property("currentAnimation", [](SpriteFrameAnimator& a) { return a.currentAnimation(); });
}

bool SpriteFrameAnimator::Select(const std::string& name) {
    if (name.empty() || name == "default") {
        // The component's own list is copied afresh here, so changes to Frames or FrameRate take
        // effect when the default is selected again.
        frames_.clear();
        for (Object* f : Frames) frames_.emplace_back(f);
        fps_ = FrameRate;
        mode_ = Mode;
        current_ = "default";
        return true;
    }
    // Null entries in Clips are skipped, and with duplicate names the first one wins.
    for (SpriteFrameClip* c : Clips) {
        if (c && c->name() == name) {
            frames_ = c->frames;
            fps_ = c->frameRate;
            mode_ = c->mode;
            current_ = name;
            return true;
        }
    }
    // Nothing has been changed at this point, so a failed lookup leaves the running animation
    // going.
    LogWarning("SpriteFrameAnimator: no animation \"" + name + "\" on \"" + gameObject()->name() + "\"");
    return false;
}

float SpriteFrameAnimator::duration() const {
    return fps_ > 0 ? static_cast<float>(CycleFrames(frameCount(), mode_)) / fps_ : 0;
}

float SpriteFrameAnimator::Play(const std::string& name, bool loop, bool forward) {
    // Select runs first because the repeat mode depends on the clip's own mode_; PlayMode then
    // sees the name already current and does not select again.
    if (!Select(name)) return 0;
    // Ping-pong stays ping-pong when repeating.
    FramePlayMode m = !loop ? FramePlayMode::Once : (mode_ == FramePlayMode::PingPong ? mode_ : FramePlayMode::Loop);
    return PlayMode(current_, m, forward);
}

float SpriteFrameAnimator::PlayMode(const std::string& name, FramePlayMode mode, bool forward) {
    if (name != current_ && !Select(name)) return 0;
    mode_ = mode;
    forward_ = forward;
    // StepAnimation divides by a cycle length taken from the frame count, so an empty list must
    // not start playing.
    playing_ = !frames_.empty() && fps_ > 0;
    paused_ = false;
    time_ = 0;
    cycles_ = 0;
    // -1 matches no frame, so Show does not return early when the new animation begins on the
    // index where the old one stopped.
    frame_ = -1;
    if (playing_) Show(forward_ ? 0 : frameCount() - 1);
    return duration();
}

void SpriteFrameAnimator::Stop() {
    playing_ = false;
    time_ = 0;
}

void SpriteFrameAnimator::GotoFrame(int f) {
    // Before anything has played the list is empty; current_ is then empty as well, which selects
    // the default frames.
    if (frames_.empty()) Select(current_);
    // An index out of range is ignored. time_ does not move, so a playing animation returns to its
    // clock's frame on the next step.
    if (f >= 0 && f < frameCount()) Show(f);
}

void SpriteFrameAnimator::Show(int index) {
    if (index == frame_) return;
    frame_ = index;
    Component* target = target_.Get();
    // The component found is kept and searched for again only once it is gone. Target comes first;
    // if it is null or has no settable "sprite", the first other component that has one is used.
    if (!target) {
        target_ = Handle<Component>();
        auto tryOne = [&](Component* c) {
            if (!c || c == this || !c->Type()) return false;
            auto m = MemberAccess::Find(c->Type(), "sprite");
            if (!m || !m->set) return false;
            member_ = *m;
            target_ = Handle<Component>(c);
            return true;
        };
        if (!tryOne(Target))
            for (Component* c : gameObject()->GetComponents<Component>())
                if (tryOne(c)) break;
        target = target_.Get();
        if (!target) {
            LogWarning("SpriteFrameAnimator on \"" + gameObject()->name() + "\": no component with a \"sprite\" to show frames on");
            playing_ = false;
            return;
        }
    }
    try {
        member_.Set(target, Variant(frames_[static_cast<size_t>(index)].Get()));
    } catch (const std::exception& e) {
        // A frame that is not what the target shows (not a sprite): stop, once.
        LogWarning("SpriteFrameAnimator on \"" + gameObject()->name() + "\": " + e.what());
        playing_ = false;
    }
}

void SpriteFrameAnimator::Start() {
    if (PlayOnStart) PlayMode("default", Mode, true);
}

void SpriteFrameAnimator::StepAnimation(float dt, float unscaledDt) {
    if (!playing_ || paused_) return;
    time_ += IgnoreTimeScale ? unscaledDt : dt;
    const int n = frameCount();
    const int cycle = CycleFrames(n, mode_);
    // The small offset keeps a product that rounding left just under a whole number, such as
    // 2.99999, from showing the previous frame for one more step.
    int step = static_cast<int>(std::floor(time_ * fps_ + 1e-4f));
    // With 4 frames, step 3 shows the last one and step 4 ends the run, so the last frame is
    // visible for its full time.
    if (mode_ == FramePlayMode::Once && step >= n) {
        Show(forward_ ? n - 1 : 0);
        // Cleared before the callback, so onComplete can start another animation without it being
        // stopped here.
        playing_ = false;
        if (onComplete) onComplete();
        return;
    }
    int done = step / cycle;
    int k = step % cycle;
    // With 4 frames the cycle is 6: k = 4 becomes 2 and k = 5 becomes 1, the way back without the
    // end frames.
    if (mode_ == FramePlayMode::PingPong && k >= n) k = cycle - k;
    Show(forward_ ? k : n - 1 - k);
    // A long step that passes several cycles still calls onComplete once.
    if (done > cycles_) {
        cycles_ = done;
        if (onComplete) onComplete();
    }
}

}  // namespace mv
