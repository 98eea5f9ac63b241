/*
 * Plays animations on numbered tracks and writes the resulting pose into a Skeleton. SetAnimation
 * and AddAnimation put entries on a track or chain them through next; Update advances the times,
 * hands a track over to its queued entries and has Collect look for event keys and completions in
 * the span just covered. What happens is first appended to notes_, and Dispatch calls the
 * listeners only once the tracks are consistent again. Apply works separately from the times
 * Update left behind: it samples the timelines through Segment and KeyAt and blends an entry with
 * its mixingFrom, so repeating it does not move time.
 */
#include "engine/anim/skeleton/SkeletonState.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"

namespace mv {

void SkeletonEvent::Declare(TypeBuilder<SkeletonEvent>& t) {
    t.Module("Engine")
        .Property("name", [](SkeletonEvent& e) { return e.name; })
        .Property("intValue", [](SkeletonEvent& e) { return e.intValue; })
        .Property("floatValue", [](SkeletonEvent& e) { return e.floatValue; })
        .Property("stringValue", [](SkeletonEvent& e) { return e.stringValue; })
        .Property("time", [](SkeletonEvent& e) { return e.time; });
}

// The four callbacks are registered with a null getter and a setter that moves the new delegate
// in, so assigning one replaces the former listener. duration, animationTime and isComplete are
// computed from the entry on each read.
void TrackEntry::Declare(TypeBuilder<TrackEntry>& t) {
    using P = TrackEntry::Ptr;
    using EP = std::shared_ptr<SkeletonEvent>;
    t.Module("Engine")
        .Property("animationName", [](TrackEntry& e) { return e.animationName; })
        .Property("trackIndex", [](TrackEntry& e) { return e.trackIndex; })
        .Property("duration", &TrackEntry::duration)
        .Property("animationTime", &TrackEntry::animationTime)
        .Property("isComplete", &TrackEntry::isComplete)
        .Property("loop", [](TrackEntry& e) { return e.loop; }, [](TrackEntry& e, bool v) { e.loop = v; })
        .Property("delay", [](TrackEntry& e) { return e.delay; }, [](TrackEntry& e, float v) { e.delay = v; })
        .Property("trackTime", [](TrackEntry& e) { return e.trackTime; }, [](TrackEntry& e, float v) { e.trackTime = v; })
        .Property("timeScale", [](TrackEntry& e) { return e.timeScale; }, [](TrackEntry& e, float v) { e.timeScale = v; })
        .Property("mixDuration", [](TrackEntry& e) { return e.mixDuration; },
                  [](TrackEntry& e, float v) { e.mixDuration = v; })
        .Property("mixTime", [](TrackEntry& e) { return e.mixTime; })
        .Property("onStart", nullptr, [](TrackEntry& e, Delegate<P> f) { e.onStart = std::move(f); })
        .Property("onComplete", nullptr, [](TrackEntry& e, Delegate<P> f) { e.onComplete = std::move(f); })
        .Property("onEnd", nullptr, [](TrackEntry& e, Delegate<P> f) { e.onEnd = std::move(f); })
        .Property("onEvent", nullptr, [](TrackEntry& e, Delegate<P, EP> f) { e.onEvent = std::move(f); });
}

// Update is registered here but Apply is not. As on TrackEntry, the callbacks have no getter, and
// assigning one replaces the state-wide listener without touching those of the entries.
void SkeletonState::Declare(TypeBuilder<SkeletonState>& t) {
    using P = TrackEntry::Ptr;
    using EP = std::shared_ptr<SkeletonEvent>;
    t.Module("Engine")
        .Method("SetAnimation", &SkeletonState::SetAnimation)
        .Method("AddAnimation", &SkeletonState::AddAnimation)
        .Method("GetCurrent", &SkeletonState::GetCurrent)
        .Method("ClearTrack", &SkeletonState::ClearTrack)
        .Method("ClearTracks", &SkeletonState::ClearTracks)
        .Method("SetMix", &SkeletonState::SetMix)
        .Method("GetMix", &SkeletonState::GetMix)
        .Method("Update", &SkeletonState::Update)
        .Property("trackCount", &SkeletonState::trackCount)
        .Property("timeScale", [](SkeletonState& s) { return s.timeScale; }, [](SkeletonState& s, float v) { s.timeScale = v; })
        .Property("defaultMix", [](SkeletonState& s) { return s.defaultMix; },
                  [](SkeletonState& s, float v) { s.defaultMix = v; })
        .Property("onStart", nullptr, [](SkeletonState& s, Delegate<P> f) { s.onStart = std::move(f); })
        .Property("onComplete", nullptr, [](SkeletonState& s, Delegate<P> f) { s.onComplete = std::move(f); })
        .Property("onEnd", nullptr, [](SkeletonState& s, Delegate<P> f) { s.onEnd = std::move(f); })
        .Property("onEvent", nullptr, [](SkeletonState& s, Delegate<P, EP> f) { s.onEvent = std::move(f); });
}

// Maps the unbounded trackTime into the animation. With a duration of 1, a trackTime of 2.5 gives
// 0.5 when looping and 1 otherwise.
float TrackEntry::animationTime() const {
    float d = duration();
    if (d <= 0) return 0;
    if (loop) {
        float t = std::fmod(trackTime, d);
        // fmod keeps the sign of trackTime, which can be set from outside: -0.25 with a duration
        // of 1 stays -0.25 and is moved up to 0.75.
        return t < 0 ? t + d : t;
    }
    return std::clamp(trackTime, 0.0f, d);
}

SkeletonState::SkeletonState(const SkeletonData* data, std::string owner)
    : data_(const_cast<SkeletonData*>(data)), owner_(std::move(owner)) {}

// Looks a name up and warns on a miss. warned_ is keyed by name alone, so a name missed in
// SetAnimation is not logged again for AddAnimation. When the data handle yields null, every name
// is a miss.
const SkeletonAnimationData* SkeletonState::Find(const std::string& name, const char* call) {
    const SkeletonData* d = data_.Get();
    const SkeletonAnimationData* a = d ? d->FindAnimation(name) : nullptr;
    if (!a && warned_.insert(name).second)
        LogWarning(std::string("Skeleton") + (owner_.empty() ? "" : " \"" + owner_ + "\"") + ": " + call +
                   ": no animation \"" + name + "\"");
    return a;
}

// Pairs are directional: a mix set from one animation to another says nothing about the way back,
// which gets defaultMix unless it is set too.
float SkeletonState::GetMix(const std::string& from, const std::string& to) const {
    for (const Mix& m : mixes_)
        if (m.from == from && m.to == to) return m.duration;
    return defaultMix;
}

void SkeletonState::SetMix(const std::string& from, const std::string& to, float duration) {
    for (Mix& m : mixes_)
        if (m.from == from && m.to == to) {
            m.duration = duration;
            return;
        }
    mixes_.push_back({from, to, duration});
}

TrackEntry::Ptr SkeletonState::NewEntry(int track, const SkeletonAnimationData* anim, bool loop, const TrackEntry* last) {
    auto e = std::make_shared<TrackEntry>();
    e->animation = anim;
    e->animationName = anim->name;
    e->trackIndex = track;
    e->loop = loop;
    // The mix is looked up when the entry is made, so a later SetMix or defaultMix change does not
    // reach entries already queued. With no predecessor there is nothing to mix from and the
    // duration is 0.
    e->mixDuration = last ? GetMix(last->animationName, anim->name) : 0;
    return e;
}

// Marks an entry as finished and queues its End note. The ended flag ensures at most one End per
// entry, even when several paths reach it. An entry it was still mixing from ends first, so the
// older End is reported first. Queued entries that never started get an End too.
void SkeletonState::EndEntry(const TrackEntry::Ptr& e) {
    if (!e || e->ended) return;
    e->ended = true;
    if (e->mixingFrom) {
        EndEntry(e->mixingFrom);
        e->mixingFrom = nullptr;
    }
    notes_.push_back({Note::End, e, nullptr});
}

// Replaces whatever the track holds at once. Returns null for a negative track or an unknown name
// and then leaves the track as it was.
TrackEntry::Ptr SkeletonState::SetAnimation(int track, const std::string& name, bool loop) {
    if (track < 0) return nullptr;
    const SkeletonAnimationData* anim = Find(name, "SetAnimation");
    if (!anim) return nullptr;
    if (tracks_.size() <= static_cast<size_t>(track)) tracks_.resize(static_cast<size_t>(track) + 1);
    TrackEntry::Ptr cur = tracks_[static_cast<size_t>(track)];
    // Only an entry that has started can be mixed from. One still waiting out its delay has shown
    // no pose, so replacing it gives a mix duration of 0.
    TrackEntry::Ptr e = NewEntry(track, anim, loop, cur && cur->started ? cur.get() : nullptr);
    if (cur) {
        // Queued followers of the replaced entry are dropped.
        for (auto q = cur->next; q; q = q->next) EndEntry(q);
        cur->next = nullptr;
        if (cur->started && e->mixDuration > 0) {
            // Only one level of mixing is kept: the entry being replaced drops its own mixingFrom
            // before it becomes the one faded out. ApplyEntry poses a single entry and does not
            // follow mixingFrom further.
            if (cur->mixingFrom) EndEntry(cur->mixingFrom);
            cur->mixingFrom = nullptr;
            e->mixingFrom = cur;
        } else {
            EndEntry(cur);
        }
    }
    e->started = true;
    tracks_[static_cast<size_t>(track)] = e;
    notes_.push_back({Note::Start, e, nullptr});
    // The Start note goes out before the caller receives the entry, so a listener set on the
    // returned entry is too late for it; the state-wide onStart does get it.
    Dispatch();
    return e;
}

TrackEntry::Ptr SkeletonState::AddAnimation(int track, const std::string& name, bool loop, float delay) {
    if (track < 0) return nullptr;
    const SkeletonAnimationData* anim = Find(name, "AddAnimation");
    if (!anim) return nullptr;
    if (tracks_.size() <= static_cast<size_t>(track)) tracks_.resize(static_cast<size_t>(track) + 1);
    TrackEntry::Ptr last = tracks_[static_cast<size_t>(track)];
    while (last && last->next) last = last->next;
    // The mix is taken from the last entry in the queue, which need not be the one playing now.
    TrackEntry::Ptr e = NewEntry(track, anim, loop, last.get());
    if (!last) {
        // An empty track: the entry waits `delay` seconds of track time, then starts.
        e->delay = std::max(0.0f, delay);
        tracks_[static_cast<size_t>(track)] = e;
        if (e->delay <= 0) {
            e->started = true;
            notes_.push_back({Note::Start, e, nullptr});
            Dispatch();
        }
        return e;
    }
    if (delay <= 0) {
        float d = last->duration();
        // Example: a loop of 1 second at trackTime 2.3 gives an end of 1 * (1 + 2) = 3. With a
        // delay of 0 and a mix of 0.2 the new entry starts at 2.8, so at normal speed the mix is
        // over as the loop ends.
        float end = d;
        // A looping entry that is already playing ends with its current loop.
        if (last->loop && last->started && d > 0) end = d * (1 + std::floor(last->trackTime / d));
        delay = std::max(0.0f, end + delay - e->mixDuration);
    }
    // For a queued entry the delay is a point on the predecessor's trackTime, which Update
    // compares it with. It is not a countdown as it is for the first entry of a track.
    e->delay = delay;
    last->next = e;
    return e;
}

// An entry still waiting out its delay is not current: it yields null, as an empty or unknown
// track does.
TrackEntry::Ptr SkeletonState::GetCurrent(int track) const {
    if (track < 0 || static_cast<size_t>(track) >= tracks_.size()) return nullptr;
    const auto& e = tracks_[static_cast<size_t>(track)];
    return e && e->started ? e : nullptr;
}

void SkeletonState::ClearTrack(int track) {
    if (track < 0 || static_cast<size_t>(track) >= tracks_.size()) return;
    // Moving the pointer out empties the track before the End callbacks run, so a callback can
    // start a new animation on it. The slot itself stays, and trackCount is unchanged.
    TrackEntry::Ptr e = std::move(tracks_[static_cast<size_t>(track)]);
    for (auto q = e; q; q = q->next) EndEntry(q);
    Dispatch();
}

void SkeletonState::ClearTracks() {
    for (size_t i = 0; i < tracks_.size(); ++i) ClearTrack(static_cast<int>(i));
    tracks_.clear();
}

// Queues notes for the event keys and completions between two track times of an entry. The span
// excludes its start and includes its end, so a key on the border of two updates is reported once.
void SkeletonState::Collect(const TrackEntry::Ptr& e, float from, float to) {
    // The first span of an entry includes its start as well; otherwise a key at time 0 would never
    // be reported.
    const bool fresh = e->fresh;
    e->fresh = false;
    const float d = e->duration();
    const SkeletonData* data = data_.Get();
    auto fire = [&](const EventKey& k, float at) {
        auto ev = std::make_shared<SkeletonEvent>();
        ev->name = data ? data->events[static_cast<size_t>(k.event)].name : std::string();
        ev->intValue = k.intValue;
        ev->floatValue = k.floatValue;
        ev->stringValue = k.stringValue;
        ev->time = at;
        notes_.push_back({Note::Event, e, std::move(ev)});
    };
    auto inRange = [&](float t) { return (fresh ? t >= from : t > from) && t <= to; };
    // Without a duration there is no span to search: all events and one Complete are queued on the
    // first call and nothing after that, whether or not the entry loops.
    if (d <= 0) {
        if (!e->completeFired) {
            for (const EventKey& k : e->animation->events) fire(k, k.time);
            e->completeFired = true;
            notes_.push_back({Note::Complete, e, nullptr});
        }
        return;
    }
    if (!e->loop) {
        for (const EventKey& k : e->animation->events)
            if (inRange(k.time)) fire(k, k.time);
        // completeFired stays set for the life of the entry, so setting trackTime back can report
        // events again but not a second Complete.
        if (from < d && to >= d && !e->completeFired) {
            e->completeFired = true;
            notes_.push_back({Note::Complete, e, nullptr});
        }
        return;
    }
    // Visits each pass of the loop the span touches. With a duration of 1 and a span from 0.9 to
    // 1.2, passes 0 and 1 are visited: pass 0 ends at 1 and queues Complete, then pass 1 finds a
    // key of time 0.1 at 1.1. The event still carries 0.1, the animation's own time.
    const float k0 = std::floor(from / d), k1 = std::floor(to / d);
    int n = 0;
    // The limit of 64 passes bounds the notes from a long step over a very short loop; passes
    // beyond it are not reported.
    for (float k = k0; k <= k1 && n < 64; ++k, ++n) {
        for (const EventKey& ev : e->animation->events) {
            float at = k * d + ev.time;
            if ((ev.time < d || k == k0) && inRange(at)) fire(ev, ev.time);
        }
        float end = (k + 1) * d;
        if (end > from && end <= to) notes_.push_back({Note::Complete, e, nullptr});
    }
}

void SkeletonState::Dispatch() {
    if (notes_.empty()) return;
    std::vector<Note> notes;
    // Taking the batch out first leaves notes_ free for what the callbacks add. A callback that
    // calls SetAnimation runs a nested Dispatch, so its notes are delivered before the rest of
    // this batch. The notes hold shared pointers, which keep replaced entries alive until they are
    // reported.
    notes.swap(notes_);
    for (Note& n : notes) {
        switch (n.kind) {
            case Note::Start:
                if (n.entry->onStart) n.entry->onStart(n.entry);
                if (onStart) onStart(n.entry);
                break;
            case Note::Complete:
                if (n.entry->onComplete) n.entry->onComplete(n.entry);
                if (onComplete) onComplete(n.entry);
                break;
            case Note::End:
                if (n.entry->onEnd) n.entry->onEnd(n.entry);
                if (onEnd) onEnd(n.entry);
                break;
            case Note::Event:
                if (n.entry->onEvent) n.entry->onEvent(n.entry, n.event);
                if (onEvent) onEvent(n.entry, n.event);
                break;
        }
    }
    // Callbacks may have caused more (ends of entries they replaced, starts).
    Dispatch();
}

void SkeletonState::Update(float dt) {
    dt *= timeScale;
    // Time does not run backwards here: a negative time scale on the state holds everything still.
    if (dt < 0) dt = 0;
    for (size_t i = 0; i < tracks_.size(); ++i) {
        TrackEntry::Ptr cur = tracks_[i];
        if (!cur) continue;
        float step = dt * cur->timeScale;
        if (!cur->started) {
            // The wait counts down in the state's time, without the entry's own time scale. What
            // is left over is played in the same update: a delay of 0.1 and a dt of 0.25 leave
            // 0.15 seconds, times the entry's time scale.
            cur->delay -= dt;
            if (cur->delay > 0) continue;
            step = -cur->delay * cur->timeScale;
            cur->delay = 0;
            cur->started = true;
            notes_.push_back({Note::Start, cur, nullptr});
        }
        // The span starts at the trackTime found now, so keys skipped by setting trackTime from
        // outside are not reported.
        float prev = cur->trackTime;
        cur->trackTime += step;
        Collect(cur, prev, cur->trackTime);
        if (TrackEntry::Ptr from = cur->mixingFrom) {
            // The entry fading out keeps moving so that its pose does not freeze, but it is not
            // passed to Collect and reports no more events or completions. mixTime runs in the
            // state's time, untouched by either entry's time scale.
            from->trackTime += dt * from->timeScale;
            cur->mixTime += dt;
            if (cur->mixTime >= cur->mixDuration) {
                EndEntry(from);
                cur->mixingFrom = nullptr;
            }
        }
        // The next queued entry starts once this one has played its delay.
        while (TrackEntry::Ptr n = cur->next) {
            if (cur->trackTime < n->delay) break;
            // Converts the overshoot back to unscaled seconds. With cur at 1.3, a time scale of 2
            // and a delay of 1, over is 0.15; a successor with time scale 0.5 then begins at
            // 0.075. The lower bound avoids dividing by zero.
            float over = (cur->trackTime - n->delay) / std::max(cur->timeScale, 1e-6f);
            cur->next = nullptr;
            if (n->mixDuration > 0) {
                if (cur->mixingFrom) {
                    EndEntry(cur->mixingFrom);
                    cur->mixingFrom = nullptr;
                }
                n->mixingFrom = cur;
                n->mixTime = over;
            } else {
                EndEntry(cur);
            }
            n->started = true;
            n->trackTime = 0;
            notes_.push_back({Note::Start, n, nullptr});
            tracks_[i] = n;
            n->trackTime = over * n->timeScale;
            Collect(n, 0, n->trackTime);
            // Going on with the new entry lets one long step pass through several short queued
            // entries, each with its Start note and events.
            cur = n;
        }
    }
    // Listeners run only after the loop, because they may resize tracks_ or replace entries in it.
    Dispatch();
}

namespace {

// The key at or before t (0 before the first), searched from the key found last
// time: time mostly moves forward by less than a key a frame.
template <class Key>
size_t KeyAt(const std::vector<Key>& keys, float t, uint32_t& hint) {
    // keys must not be empty and must be sorted by time. A remembered index beyond the end falls
    // back to 0.
    size_t i = hint < keys.size() ? hint : 0;
    if (keys[i].time > t) {
        // Back in time (a loop began again): search the keys before.
        auto it = std::upper_bound(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(i), t,
                                   [](float v, const Key& k) { return v < k.time; });
        i = it == keys.begin() ? 0 : static_cast<size_t>(it - keys.begin()) - 1;
    } else if (i + 1 < keys.size() && keys[i + 1].time <= t) {
        auto it = std::upper_bound(keys.begin() + static_cast<std::ptrdiff_t>(i) + 1, keys.end(), t,
                                   [](float v, const Key& k) { return v < k.time; });
        i = static_cast<size_t>(it - keys.begin()) - 1;
    }
    hint = static_cast<uint32_t>(i);
    return i;
}

// The key before t and the eased share of the way to the next (0 when holding).
template <class Key>
size_t Segment(const std::vector<Key>& keys, float t, uint32_t& hint, float& p) {
    // keys must not be empty. The two early returns hold the first or last key; past them t lies
    // strictly between the ends, so keys[i + 1] exists. Keys at 1 and 3 with t at 1.5 give a
    // linear share of 0.25.
    p = 0;
    if (t <= keys.front().time) return 0;
    if (t >= keys.back().time) return keys.size() - 1;
    const size_t i = KeyAt(keys, t, hint);
    const float span = keys[i + 1].time - keys[i].time;
    p = keys[i].curve.Apply(span > 0 ? (t - keys[i].time) / span : 0);
    return i;
}

}  // namespace

// Writes only what the animation keys and leaves the rest of out as it was, which is how lower
// tracks show through. The bone and slot indexes are used directly, so sk must be built on the
// same skeleton data as the animation.
void SkeletonState::ApplyEntry(TrackEntry& e, const Skeleton& sk, Locals& out) const {
    const SkeletonData* d = sk.data();
    const SkeletonAnimationData* anim = e.animation;
    if (!d || !anim) return;
    const float t = e.animationTime();
    // One remembered key per timeline: three per bone, two per slot.
    e.keyHints.resize(anim->bones.size() * 3 + anim->slots.size() * 2);
    // The pointer moves by 3 per bone and 2 per slot even where a timeline is empty, so each
    // timeline finds its own remembered key again next time.
    uint32_t* hint = e.keyHints.data();
    auto value = [&](const std::vector<ValueKey>& keys, uint32_t& h, float& a, float& b) {
        float p;
        const size_t i = Segment(keys, t, h, p);
        a = keys[i].a;
        b = keys[i].b;
        // A share of 0 may mean the last key is held, where there is no next key to read.
        if (p != 0) {
            a += (keys[i + 1].a - a) * p;
            b += (keys[i + 1].b - b) * p;
        }
    };
    for (const BoneTimelines& tl : anim->bones) {
        const BoneData& bd = d->bones[static_cast<size_t>(tl.bone)];
        Bone& b = out.bones[static_cast<size_t>(tl.bone)];
        float x, y;
        if (!tl.rotate.empty()) {
            value(tl.rotate, hint[0], x, y);
            // Keys are relative to the setup pose, not to what out holds: rotation and translation
            // are added, scale is multiplied, so a setup scale of 2 and a key of 1.5 give 3. A
            // higher track therefore replaces a lower one instead of adding to it.
            b.rotation = bd.rotation + x;
        }
        if (!tl.translate.empty()) {
            value(tl.translate, hint[1], x, y);
            b.x = bd.x + x;
            b.y = bd.y + y;
        }
        if (!tl.scale.empty()) {
            value(tl.scale, hint[2], x, y);
            b.scaleX = bd.scaleX * x;
            b.scaleY = bd.scaleY * y;
        }
        hint += 3;
    }
    for (const SlotTimelines& tl : anim->slots) {
        SlotPose& s = out.slots[static_cast<size_t>(tl.slot)];
        if (!tl.color.empty()) {
            float p;
            const size_t i = Segment(tl.color, t, hint[0], p);
            Color c = tl.color[i].color;
            if (p != 0) c = c + (tl.color[i + 1].color - c) * p;
            s.color = c;
        }
        // Before the first key the slot keeps the attachment it already has. Names cannot be
        // blended, so KeyAt is used without Segment.
        if (!tl.attachment.empty() && t >= tl.attachment.front().time) {
            const std::string& n = tl.attachment[KeyAt(tl.attachment, t, hint[1])].name;
            s.attachment = n.empty() ? nullptr : sk.GetAttachment(tl.slot, n);
        }
        hint += 2;
    }
}

void SkeletonState::Apply(Skeleton& sk) {
    const SkeletonData* d = sk.data();
    if (!d) return;
    // Every frame starts from the setup pose, so bones no entry keys go back to
    // it; slots keep the attachments a script chose.
    sk.SetBonesToSetupPose();
    sk.ResetSlots();
    for (const TrackEntry::Ptr& e : tracks_) {
        if (!e || !e->started) continue;
        if (e->mixingFrom && e->mixDuration > 0) {
            // Both entries are applied to copies of the pose the lower tracks left. A bone keyed
            // by only one of them therefore fades to or from that pose.
            a_.bones = sk.bones;
            a_.slots = sk.slots;
            ApplyEntry(*e->mixingFrom, sk, a_);
            b_.bones = sk.bones;
            b_.slots = sk.slots;
            ApplyEntry(*e, sk, b_);
            // A mixTime of 0.05 over a mix of 0.2 gives a weight of 0.25 for the new entry. The
            // clamp matters when an overshoot in Update made mixTime longer than the mix.
            const float w = std::clamp(e->mixTime / e->mixDuration, 0.0f, 1.0f);
            for (size_t i = 0; i < sk.bones.size(); ++i) {
                const Bone &A = a_.bones[i], &B = b_.bones[i];
                Bone& o = sk.bones[i];
                o.x = A.x + (B.x - A.x) * w;
                o.y = A.y + (B.y - A.y) * w;
                o.rotation = A.rotation + Mathf::DeltaAngle(A.rotation, B.rotation) * w;
                o.scaleX = A.scaleX + (B.scaleX - A.scaleX) * w;
                o.scaleY = A.scaleY + (B.scaleY - A.scaleY) * w;
            }
            for (size_t i = 0; i < sk.slots.size(); ++i) {
                sk.slots[i].color = a_.slots[i].color + (b_.slots[i].color - a_.slots[i].color) * w;
                // Attachments switch to the new entry's side as soon as the mix begins; only
                // colours fade.
                sk.slots[i].attachment = b_.slots[i].attachment;
            }
        } else {
            // Writes straight into the skeleton's pose.
            a_.bones.swap(sk.bones);
            a_.slots.swap(sk.slots);
            ApplyEntry(*e, sk, a_);
            a_.bones.swap(sk.bones);
            a_.slots.swap(sk.slots);
        }
    }
}

}  // namespace mv
