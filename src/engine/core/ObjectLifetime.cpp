/*
 * Drives components through their lifecycle from one shared state. Refreshing compares what a
 * component should be with what it has been told, and calls Awake, OnEnable or OnDisable to close
 * the gap; new components then wait in a queue for Start before they enter the per-frame call
 * lists. Destruction has two stages: marking takes an object out of the lists at once, and
 * ProcessDestroys later runs the callbacks and frees it. Callbacks can destroy what is being
 * worked on, so handles are checked again after them.
 */
#include "engine/core/ObjectLifetime.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/SceneLink.h"
#include "engine/core/TaskScheduler.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace mv {

namespace {
// An object to destroy once Time::time() reaches `due`. The handle lets it disappear earlier by
// other means.
struct Delayed {
    Handle<Object> obj;
    double due;
};

// A component's slot for a hook is its index in that hook's list, or negative when it is not
// listed. The lists hold raw pointers, so a component must leave them before it is freed.
struct State {
    std::vector<GameObject*> roots;
    std::vector<Component*> lists[static_cast<int>(Hook::Count)];
    // Number of null entries per list; zero lets ProcessDestroys skip compacting that list.
    size_t holes[static_cast<int>(Hook::Count)] = {};
    std::vector<Handle<Component>> starts;
    std::vector<Handle<Object>> destroys;
    std::vector<Delayed> delayed;
};
State& S() {
    static State s;
    return s;
}

const char* HookName(Hook h) {
    switch (h) {
        case Hook::Update: return "Update";
        case Hook::LateUpdate: return "LateUpdate";
        case Hook::FixedUpdate: return "FixedUpdate";
        default: return "OnGUI";
    }
}

void LogHookError(const char* hook, const Component* c, const char* what) {
    // `c` may be null, when a component left its list and then threw; the message then names "?".
    std::string who = c && c->gameObject() ? c->gameObject()->name() : std::string("?");
    LogError(std::string("Exception in ") + hook + " of " + who + ": " + what);
}

// Lifecycle calls never let an exception out into the frame loop.
template <class F>
void Guarded(const char* hook, Component* c, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        LogHookError(hook, c, e.what());
    } catch (...) {
        LogHookError(hook, c, "unknown exception");
    }
}

void StopTasksOf(Component* c) { c->StopAllTasks(); }
}  // namespace

const std::vector<GameObject*>& ObjectLifetime::Roots() { return S().roots; }

// Adding a root twice keeps its first position, and removing one that is not listed does nothing.
void ObjectLifetime::AddRoot(GameObject* go) {
    auto& r = S().roots;
    if (std::find(r.begin(), r.end(), go) == r.end()) r.push_back(go);
}

void ObjectLifetime::RemoveRoot(GameObject* go) {
    auto& r = S().roots;
    auto it = std::find(r.begin(), r.end(), go);
    if (it != r.end()) r.erase(it);
}

// Update has a slot field of its own and the other hooks share an array shifted by one. With
// hooks_ = 5, bits 0 and 2 are set, so updateSlot_ and slots_[1] are filled. A slot that is
// already set is skipped, which makes repeated calls harmless.
void ObjectLifetime::Join(Component* c) {
    auto& s = S();
    for (int i = 0; i < static_cast<int>(Hook::Count); ++i) {
        if (!(c->hooks_ & (1u << i))) continue;
        int& slot = i == 0 ? c->updateSlot_ : c->slots_[i - 1];
        if (slot >= 0) continue;
        slot = static_cast<int>(s.lists[i].size());
        s.lists[i].push_back(c);
    }
}

// Entries are nulled instead of erased, so a pass running in Call keeps its index and the other
// components keep their slots. ProcessDestroys removes the gaps.
void ObjectLifetime::Leave(Component* c) {
    auto& s = S();
    for (int i = 0; i < static_cast<int>(Hook::Count); ++i) {
        int& slot = i == 0 ? c->updateSlot_ : c->slots_[i - 1];
        if (slot < 0) continue;
        s.lists[i][static_cast<size_t>(slot)] = nullptr;
        s.holes[i]++;
        slot = -1;
    }
}

void ObjectLifetime::RefreshComponent(Component* c) {
    Handle<Component> h(c);
    GameObject* go = c->gameObject_;
    if (!go) return;
    bool active = !go->destroying_ && go->activeInHierarchy();
    if (active && !c->awoken_ && !c->destroying_) {
        // Set before the callback, so a refresh triggered from inside Awake does not call it
        // again.
        c->awoken_ = true;
        Guarded("Awake", c, [&] { c->Awake(); });
        // Awake may have destroyed the component or deactivated its object, so the handle is
        // tested before `c` is touched and `active` is computed afresh.
        if (!h) return;
        active = !go->destroying_ && go->activeInHierarchy();
    }
    bool want = active && c->enabled_ && !c->destroying_ && c->awoken_;
    if (want && !c->enabledCalled_) {
        c->enabledCalled_ = true;
        SyncLive(c);
        Guarded("OnEnable", c, [&] { c->OnEnable(); });
        // If OnEnable disabled the component, a nested refresh has already run OnDisable, and
        // queueing it now would leave a disabled component waiting.
        if (!h || !c->enabledCalled_) return;
        // Start runs once in a component's life, so one that has had it returns straight to the
        // call lists.
        if (c->started_) {
            Join(c);
        } else if (!c->startQueued_) {
            // Prevents a second queue entry when the component is switched off and on again before
            // its Start.
            c->startQueued_ = true;
            S().starts.push_back(h);
        }
    } else if (!want && c->enabledCalled_) {
        c->enabledCalled_ = false;
        SyncLive(c);
        Leave(c);
        Guarded("OnDisable", c, [&] { c->OnDisable(); });
    }
}

void ObjectLifetime::Refresh(GameObject* go) {
    Handle<GameObject> h(go);
    // Indexing with a fresh size each time tolerates callbacks that add components, and the handle
    // stops the loop if one destroys the object.
    for (size_t i = 0; h && i < go->components_.size(); ++i) {
        Component* c = go->components_[i].get();
        if (c) RefreshComponent(c);
    }
    if (!h) return;
    // Children are taken as handles first, because callbacks may change the child list. A child
    // that has moved to another parent meanwhile is skipped.
    std::vector<Handle<GameObject>> kids;
    kids.reserve(go->transform_->children_.size());
    for (Transform* t : go->transform_->children_) kids.emplace_back(t->gameObject());
    for (auto& k : kids)
        if (GameObject* child = k.Get(); child && child->transform_->parent_ == go->transform_) Refresh(child);
}

void ObjectLifetime::RunStarts() {
    auto& q = S().starts;
    // Components enabled by a Start run get theirs in this same pass.
    for (size_t i = 0; i < q.size(); ++i) {
        Component* c = q[i].Get();
        if (!c) continue;
        // Cleared even when Start is skipped below, so a component that was disabled while waiting
        // can queue again when it is next enabled.
        c->startQueued_ = false;
        if (c->started_ || c->destroying_ || !c->enabledCalled_) continue;
        c->started_ = true;
        Handle<Component> h(c);
        Guarded("Start", c, [&] { c->Start(); });
        // A Start that threw still counts as run and the component joins. If Start switched it off
        // and on, the refresh has joined it already and this call adds nothing.
        if (h && c->enabledCalled_ && !c->destroying_) Join(c);
    }
    q.clear();
}

// The try block surrounds the whole loop, not each call, so it is entered again only after an
// exception. With five entries and a throw at index 2, the error is logged, `i` becomes 3, and the
// outer loop carries on with entries 3 and 4. Entries are read by index because joining components
// may reallocate the list.
void ObjectLifetime::Call(Hook hook) {
    auto& list = S().lists[static_cast<int>(hook)];
    // Components joining during the pass wait for the next frame.
    const size_t n = list.size();
    size_t i = 0;
    while (i < n) {
        try {
            switch (hook) {
                case Hook::Update:
                    // Components live apart in memory; fetching a few ahead hides the misses.
                    for (; i < n; ++i) {
                        if (i + 8 < n) __builtin_prefetch(list[i + 8]);
                        if (Component* c = list[i]) c->Update();
                    }
                    break;
                case Hook::LateUpdate:
                    for (; i < n; ++i)
                        if (Component* c = list[i]) c->LateUpdate();
                    break;
                case Hook::FixedUpdate:
                    for (; i < n; ++i)
                        if (Component* c = list[i]) c->FixedUpdate();
                    break;
                default:
                    for (; i < n; ++i)
                        if (Component* c = list[i]) c->OnGUI();
                    break;
            }
        } catch (const std::exception& e) {
            LogHookError(HookName(hook), list[i], e.what());
            ++i;
        } catch (...) {
            LogHookError(HookName(hook), list[i], "unknown exception");
            ++i;
        }
    }
}

// Flags the whole subtree, takes its components out of the call lists and stops their tasks, so
// none of them is updated while the tree waits to be freed.
void ObjectLifetime::MarkTree(GameObject* go) {
    go->destroying_ = true;
    for (auto& c : go->components_) {
        c->destroying_ = true;
        SyncLive(c.get());
        Leave(c.get());
        StopTasksOf(c.get());
    }
    for (Transform* t : go->transform_->children_) MarkTree(t->gameObject());
}

bool ObjectLifetime::Refused(const Object* obj) {
    if (!obj->RefusesDestroy()) return false;
    LogError("Destroying the transform component is not permitted. Destroy the GameObject instead.");
    return true;
}

void ObjectLifetime::MarkDestroy(Object* obj, double delaySeconds) {
    if (!obj || obj->destroying_ || Refused(obj)) return;
    // A delayed object is not marked yet and goes on running. Asked at time 10 with a delay of 2,
    // it is due at 12 and is marked by the first ProcessDestroys at or after that time.
    if (delaySeconds > 0) {
        S().delayed.push_back({Handle<Object>(obj), Time::time() + delaySeconds});
        return;
    }
    obj->MarkDestroying();
    S().destroys.emplace_back(obj);
}

// Must follow every change to enabledCalled_ or a component's destroying_, since the flag seen
// through handles is derived from both.
void ObjectLifetime::SyncLive(Component* c) { c->ctl_->live = c->enabledCalled_ && !c->destroying_; }

void ObjectLifetime::MarkComponent(Component* c) {
    c->destroying_ = true;
    SyncLive(c);
    Leave(c);
    StopTasksOf(c);
}

// Callbacks are paired: OnDisable runs only if OnEnable was called, and OnDestroy only if Awake
// was. A component that never woke is freed without either.
void ObjectLifetime::TeardownComponent(Component* c) {
    Handle<Component> h(c);
    if (c->enabledCalled_) {
        c->enabledCalled_ = false;
        SyncLive(c);
        Guarded("OnDisable", c, [&] { c->OnDisable(); });
    }
    if (h && c->awoken_ && !c->destroyCalled_) {
        c->destroyCalled_ = true;
        Guarded("OnDestroy", c, [&] { c->OnDestroy(); });
    }
    if (!h) return;
    Leave(c);
    c->StopAllTasks();
    GameObject* go = c->gameObject_;
    auto& comps = go->components_;
    auto it = std::find_if(comps.begin(), comps.end(), [&](auto& p) { return p.get() == c; });
    if (it != comps.end()) {
        // Moved out before the erase, so the destructor runs at the end of this block, when the
        // object's component list no longer contains it.
        std::unique_ptr<Component> dead = std::move(*it);
        comps.erase(it);
    }
}

namespace {
// Children are added before their parent, which puts the root last; Teardown relies on that.
void CollectPostOrder(GameObject* go, std::vector<Handle<GameObject>>& out) {
    for (Transform* t : go->transform()->children()) CollectPostOrder(t->gameObject(), out);
    out.emplace_back(go);
}
}  // namespace

void ObjectLifetime::Teardown(GameObject* root) {
    std::vector<Handle<GameObject>> order;
    CollectPostOrder(root, order);
    // Every OnDisable of the subtree, then every OnDestroy, children first.
    for (auto& h : order) {
        // The handle is tested on each step because any callback may free this object, and the
        // size is read again because components may be added or removed.
        for (size_t i = 0; h && i < h->components_.size(); ++i) {
            Component* c = h->components_[i].get();
            // Clearing the flag first means a nested teardown or refresh does not repeat
            // OnDisable.
            if (!c->enabledCalled_) continue;
            c->enabledCalled_ = false;
            SyncLive(c);
            Leave(c);
            Guarded("OnDisable", c, [&] { c->OnDisable(); });
        }
    }
    for (auto& h : order) {
        for (size_t i = 0; h && i < h->components_.size(); ++i) {
            Component* c = h->components_[i].get();
            c->StopAllTasks();
            if (c->awoken_ && !c->destroyCalled_) {
                c->destroyCalled_ = true;
                Guarded("OnDestroy", c, [&] { c->OnDestroy(); });
            }
        }
    }
    GameObject* go = Handle<GameObject>(order.back()).Get();
    if (!go) return;  // released by a callback already
    Transform* t = go->transform_;
    // The object is unlinked from its parent, or from the root lists, before it is deleted, so no
    // list is left pointing at freed memory.
    if (Transform* p = t->parent_) {
        auto& sib = p->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), t), sib.end());
        t->parent_ = nullptr;
    } else {
        RemoveRoot(go);
        if (SceneLink* link = SceneLink::Get()) link->RootRemoved(go, go->scene_);
    }
    delete go;
}

// Does not test destroying_, since objects arriving from the queue are already marked.
void ObjectLifetime::DestroyNow(Object* obj) {
    if (!obj || Refused(obj)) return;
    obj->MarkDestroying();
    obj->DestroyNow();
}

void ObjectLifetime::ProcessDestroys() {
    auto& s = S();
    if (!s.delayed.empty()) {
        double now = Time::time();
        std::vector<Delayed> keep;
        std::vector<Handle<Object>> due;
        for (auto& d : s.delayed) {
            if (!d.obj) continue;
            (d.due <= now ? due.push_back(d.obj) : keep.push_back(d));
        }
        // The kept entries go back before marking starts, so a delayed request made while marking
        // is not lost.
        s.delayed.swap(keep);
        for (auto& h : due) MarkDestroy(h.Get(), 0);
    }
    // Callbacks may destroy more; a few rounds settle it, the rest waits a frame.
    for (int round = 0; round < 8 && !s.destroys.empty(); ++round) {
        // The queue is emptied into `batch` first; requests made by callbacks land in the fresh
        // queue and are handled in the next round.
        std::vector<Handle<Object>> batch;
        batch.swap(s.destroys);
        for (auto& h : batch)
            if (Object* o = h.Get()) DestroyNow(o);
    }
    // Close the gaps that leaving components left in the call lists.
    for (int i = 0; i < static_cast<int>(Hook::Count); ++i) {
        if (!s.holes[i]) continue;
        auto& list = s.lists[i];
        // Live entries slide down in order and their slots follow. From A, null, C, the component
        // C moves to index 1, its slot becomes 1 and the list shrinks to two.
        size_t w = 0;
        for (Component* c : list) {
            if (!c) continue;
            (i == 0 ? c->updateSlot_ : c->slots_[i - 1]) = static_cast<int>(w);
            list[w++] = c;
        }
        list.resize(w);
        s.holes[i] = 0;
    }
}

// Each round works on a snapshot of handles, because destroying a root changes the root list and
// may take other roots with it. Eight rounds bound the case where callbacks keep creating objects.
void ObjectLifetime::DestroyAll() {
    auto& s = S();
    for (int round = 0; round < 8 && !s.roots.empty(); ++round) {
        std::vector<Handle<GameObject>> roots(s.roots.begin(), s.roots.end());
        for (auto& h : roots)
            if (GameObject* go = h.Get()) DestroyNow(go);
    }
    // Whatever OnDestroy kept creating goes without callbacks.
    while (!s.roots.empty()) {
        GameObject* go = s.roots.back();
        s.roots.pop_back();
        for (auto& c : go->components_) c->destroying_ = true;
        delete go;
    }
    s.starts.clear();
    s.destroys.clear();
    s.delayed.clear();
    for (int i = 0; i < static_cast<int>(Hook::Count); ++i) {
        s.lists[i].clear();
        s.holes[i] = 0;
    }
}

// Components are gathered before any is notified, so callbacks can change the tree freely. An
// inactive or dying object cuts off everything below it, but a disabled component on an active
// object is still included.
void ObjectLifetime::ForEachActiveComponent(const std::function<void(Component*)>& fn) {
    std::vector<Handle<Component>> all;
    std::function<void(GameObject*)> walk = [&](GameObject* go) {
        if (go->destroying_ || !go->activeSelf_) return;
        for (auto& c : go->components_)
            if (!c->destroying_) all.emplace_back(c.get());
        for (Transform* t : go->transform_->children_) walk(t->gameObject());
    };
    for (GameObject* r : S().roots) walk(r);
    for (auto& h : all)
        if (Component* c = h.Get()) Guarded("application notification", c, [&] { fn(c); });
}

size_t ObjectLifetime::ListSize(Hook hook) {
    auto& list = S().lists[static_cast<int>(hook)];
    return static_cast<size_t>(std::count_if(list.begin(), list.end(), [](Component* c) { return c != nullptr; }));
}

}  // namespace mv
