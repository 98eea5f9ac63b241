#pragma once
// The animation state of a skeleton: tracks, each playing one entry (an
// animation with loop, delay, time scale, mix) with a queue of entries to follow
// after a delay; mixing from the previous entry over a mix duration; events and
// completions reported per entry and state-wide. Tracks above 0 override the
// bones they key. Update advances time; Apply poses a Skeleton. Callbacks run
// after the update's bookkeeping, so they may set or queue animations.
// A missing animation name is a logged miss (the call returns nil), never a
// crash. Main thread only.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/anim/skeleton/Skeleton.h"
#include "engine/core/Delegate.h"

namespace mv {

class SkeletonEvent {
public:
    MV_CLASS(SkeletonEvent, void)
    std::string name;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
    float time = 0;
};

class TrackEntry : public std::enable_shared_from_this<TrackEntry> {
public:
    MV_CLASS(TrackEntry, void)
    using Ptr = std::shared_ptr<TrackEntry>;

    const SkeletonAnimationData* animation = nullptr;
    std::string animationName;
    int trackIndex = 0;
    bool loop = false;
    float delay = 0;       // seconds of the previous entry (or of the track, when first) before it starts
    float trackTime = 0;   // seconds since it started (its time scale applied)
    float timeScale = 1;
    float mixDuration = 0;
    float mixTime = 0;
    Ptr mixingFrom;
    Ptr next;
    bool started = false;
    bool ended = false;

    Delegate<Ptr> onStart, onComplete, onEnd;
    Delegate<Ptr, std::shared_ptr<SkeletonEvent>> onEvent;

    float duration() const { return animation ? animation->duration : 0; }
    // The animation's own time (wrapped for loops, held at the end otherwise).
    float animationTime() const;
    bool isComplete() const { return trackTime >= duration(); }

private:
    friend class SkeletonState;
    bool fresh = true;
    bool completeFired = false;
    std::vector<uint32_t> keyHints;  // per timeline: the key found the last time it was applied
};

class SkeletonState {
public:
    MV_CLASS(SkeletonState, void)
    explicit SkeletonState(const SkeletonData* data = nullptr, std::string owner = {});

    float timeScale = 1;
    float defaultMix = 0;
    Delegate<TrackEntry::Ptr> onStart, onComplete, onEnd;
    Delegate<TrackEntry::Ptr, std::shared_ptr<SkeletonEvent>> onEvent;

    TrackEntry::Ptr SetAnimation(int track, const std::string& name, bool loop);
    // After the last queued entry of the track: `delay` seconds into it, or, when
    // delay <= 0, at its end (less the mix, plus delay).
    TrackEntry::Ptr AddAnimation(int track, const std::string& name, bool loop, float delay);
    TrackEntry::Ptr GetCurrent(int track) const;
    int trackCount() const { return static_cast<int>(tracks_.size()); }
    void ClearTrack(int track);
    void ClearTracks();
    void SetMix(const std::string& from, const std::string& to, float duration);
    float GetMix(const std::string& from, const std::string& to) const;

    void Update(float dt);
    void Apply(Skeleton& skeleton);

private:
    struct Mix {
        std::string from, to;
        float duration;
    };
    struct Note {
        enum Kind { Start, Complete, End, Event } kind;
        TrackEntry::Ptr entry;
        std::shared_ptr<SkeletonEvent> event;
    };
    const SkeletonAnimationData* Find(const std::string& name, const char* call);
    TrackEntry::Ptr NewEntry(int track, const SkeletonAnimationData* anim, bool loop, const TrackEntry* last);
    void EndEntry(const TrackEntry::Ptr& e);
    void Collect(const TrackEntry::Ptr& e, float from, float to);
    void Dispatch();
    struct Locals {
        std::vector<Bone> bones;
        std::vector<SlotPose> slots;
    };
    void ApplyEntry(TrackEntry& e, const Skeleton& sk, Locals& out) const;

    Handle<SkeletonData> data_;
    std::string owner_;
    std::vector<TrackEntry::Ptr> tracks_;
    std::vector<Mix> mixes_;
    std::vector<Note> notes_;
    std::set<std::string> warned_;
    Locals a_, b_;
};

}  // namespace mv
