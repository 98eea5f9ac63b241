/*
 * Keeps one list of animated objects and steps them from an engine module that runs in the Tasks
 * phase. An object stores its own index in the list, so joining and leaving need no search.
 * Leaving during a pass only empties the slot, and StepAll closes the gaps afterwards, so the
 * running loop neither skips nor repeats anyone. The list holds plain pointers and owns nothing;
 * the destructor takes an object out.
 */
#include "engine/anim/AnimationModule.h"

#include <vector>

#include "engine/core/EngineModule.h"
#include "engine/core/Time.h"

namespace mv {

namespace {
// Marks an object that is not in the list; it must equal the initial value of animIndex_ in the
// header.
constexpr size_t kNone = static_cast<size_t>(-1);

struct List {
    std::vector<Animated*> items;
    bool stepping = false;
    bool holes = false;
};
List& L() {
    static List l;
    return l;
}

class Module final : public EngineModule {
public:
    Module() : EngineModule("Animation", {FramePhase::Tasks}) {}
    void Step(FramePhase) override { AnimationModule::StepAll(Time::deltaTime(), Time::unscaledDeltaTime()); }
    void Reset() override { AnimationModule::ResetAll(); }
};
}  // namespace

Animated::~Animated() { LeaveAnimation(); }

void Animated::JoinAnimation() {
    if (animIndex_ != kNone) return;
    AnimationModule::EnsureInstalled();
    animIndex_ = L().items.size();
    L().items.push_back(this);
}

void Animated::LeaveAnimation() {
    if (animIndex_ == kNone) return;
    List& l = L();
    if (animIndex_ < l.items.size() && l.items[animIndex_] == this) {
        if (l.stepping) {
            l.items[animIndex_] = nullptr;
            l.holes = true;
        } else {
            // Outside a pass the last item fills the gap, so removal does not keep the stepping
            // order. If this object is itself the last, its index is simply cleared below.
            Animated* last = l.items.back();
            l.items[animIndex_] = last;
            last->animIndex_ = animIndex_;
            l.items.pop_back();
        }
    }
    animIndex_ = kNone;
}

void AnimationModule::EnsureInstalled() {
    static EngineModule* installed = nullptr;
    // A remembered pointer alone is not enough: the module is installed again when the registry no
    // longer finds this same one.
    if (installed && EngineModules::Find("Animation") == installed) return;
    installed = &EngineModules::Install(std::make_unique<Module>());
}

size_t AnimationModule::Count() {
    size_t n = 0;
    for (Animated* a : L().items) n += a != nullptr;
    return n;
}

}  // namespace mv

namespace mv {

void AnimationModule::StepAll(float dt, float udt) {
    List& l = L();
    l.stepping = true;
    // Components may join (appended, stepped from next frame) or leave (a hole).
    const size_t n = l.items.size();
    // Indexing rather than iterating matters, because an object joining from a step may reallocate
    // the vector.
    for (size_t i = 0; i < n; ++i)
        if (Animated* a = l.items[i]) a->StepAnimation(dt, udt);
    l.stepping = false;
    if (l.holes) {
        // Moves the remaining items down in order and updates their indices: [A, null, C] becomes
        // [A, C], with C at 1.
        size_t w = 0;
        for (size_t i = 0; i < l.items.size(); ++i)
            if (Animated* a = l.items[i]) {
                a->animIndex_ = w;
                l.items[w++] = a;
            }
        l.items.resize(w);
        l.holes = false;
    }
}

void AnimationModule::ResetAll() {
    // Indices are cleared before the list is, otherwise these objects would count as joined and
    // could not join again.
    for (Animated* a : L().items)
        if (a) a->animIndex_ = kNone;
    L().items.clear();
    L().holes = false;
}

}  // namespace mv
