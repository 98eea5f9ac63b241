/*
 * Keeps the installed modules in one registry and steps them phase by phase. Install and Uninstall
 * edit the owning list, then Rebuild derives the flat order and one list per phase from it.
 * RunPhase and ResetAll raise a running count while they walk, and modules taken out wait in a
 * retired list, so the code of a module that removes itself does not lose its object in mid-call.
 */
#include "engine/core/EngineModule.h"

#include <algorithm>

#include "engine/core/Application.h"

namespace mv {

namespace {

constexpr size_t kPhases = static_cast<size_t>(FramePhase::Count);

using PhaseList = std::vector<EngineModule*>;

struct Registry {
    std::vector<std::unique_ptr<EngineModule>> owned;
    std::vector<EngineModule*> order;
    // Replaced, never changed, so a phase under way keeps walking the list it began.
    std::shared_ptr<const PhaseList> byPhase[kPhases];
    // Taken out while a phase may still be stepping them; freed after it.
    std::vector<std::unique_ptr<EngineModule>> retired;
    // Depth of RunPhase and ResetAll calls under way; above zero, retired modules must stay
    // allocated.
    int running = 0;
    bool coreInstalled = false;

    // Must follow each change to owned, since order and byPhase hold raw pointers derived from it.
    void Rebuild() {
        order.clear();
        PhaseList lists[kPhases];
        for (auto& m : owned) {
            order.push_back(m.get());
            for (size_t p = 0; p < kPhases; ++p)
                if (m->StepsIn(static_cast<FramePhase>(p))) lists[p].push_back(m.get());
        }
        for (size_t p = 0; p < kPhases; ++p) byPhase[p] = std::make_shared<const PhaseList>(std::move(lists[p]));
    }
};

Registry& R() {
    static Registry r;
    if (!r.coreInstalled) {
        // Set before the call, so that coming back into R() from InstallCoreModules does not start
        // the installation again.
        r.coreInstalled = true;
        Application::InstallCoreModules();
    }
    return r;
}

}  // namespace

const char* FramePhaseName(FramePhase p) {
    switch (p) {
        case FramePhase::Queue: return "Queue";
        case FramePhase::Time: return "Time";
        case FramePhase::Input: return "Input";
        case FramePhase::Fixed: return "Fixed";
        case FramePhase::Start: return "Start";
        case FramePhase::Update: return "Update";
        case FramePhase::Loading: return "Loading";
        case FramePhase::Tasks: return "Tasks";
        case FramePhase::LateUpdate: return "LateUpdate";
        case FramePhase::Layout: return "Layout";
        case FramePhase::GUI: return "GUI";
        case FramePhase::Render: return "Render";
        case FramePhase::EndOfFrame: return "EndOfFrame";
        case FramePhase::Destroy: return "Destroy";
        default: return "?";
    }
}

EngineModule::EngineModule(std::string name, std::initializer_list<FramePhase> phases) : name_(std::move(name)) {
    // One bit per phase, at the enum value: Input (2) and Update (5) give 4 | 32 = 36, which
    // StepsIn shifts and tests.
    for (FramePhase p : phases) phases_ |= 1u << static_cast<unsigned>(p);
}

EngineModule& EngineModules::Install(std::unique_ptr<EngineModule> module) {
    Registry& r = R();
    EngineModule* raw = module.get();
    // Names are the identity of a module. On a match the old one moves to retired and the new one
    // fills the same slot, so its place in the step order is kept.
    auto it = std::find_if(r.owned.begin(), r.owned.end(), [&](auto& m) { return m->name() == raw->name(); });
    if (it != r.owned.end()) {
        (*it)->retired_ = true;
        r.retired.push_back(std::move(*it));
        *it = std::move(module);
    } else {
        r.owned.push_back(std::move(module));
    }
    r.Rebuild();
    return *raw;
}

void EngineModules::Uninstall(std::string_view name) {
    Registry& r = R();
    auto it = std::find_if(r.owned.begin(), r.owned.end(), [&](auto& m) { return m->name() == name; });
    if (it == r.owned.end()) return;
    (*it)->retired_ = true;
    r.retired.push_back(std::move(*it));
    r.owned.erase(it);
    r.Rebuild();
    // Outside a run nothing can still be stepping the module, so it is freed now; otherwise the
    // outermost run frees it.
    if (!r.running) r.retired.clear();
}

EngineModule* EngineModules::Find(std::string_view name) {
    for (EngineModule* m : R().order)
        if (m->name() == name) return m;
    return nullptr;
}

// Refers to the live vector, which Rebuild clears: a loop over it must not install or uninstall
// modules.
const std::vector<EngineModule*>& EngineModules::List() { return R().order; }

void EngineModules::RunPhase(FramePhase phase) {
    Registry& r = R();
    // This copy of the shared_ptr keeps the list alive when a step causes Rebuild to put a new one
    // in its place.
    std::shared_ptr<const PhaseList> list = r.byPhase[static_cast<size_t>(phase)];
    if (!list || list->empty()) return;
    ++r.running;
    for (EngineModule* m : *list)
        if (!m->retired_) m->Step(phase);
    // A nested run only lowers the count; the outermost one brings it to zero and frees the
    // retired modules.
    if (--r.running == 0) r.retired.clear();
}

void EngineModules::ResetAll() {
    Registry& r = R();
    // Copied because a Reset that installs or removes a module would rebuild r.order under the
    // loop.
    std::vector<EngineModule*> order = r.order;
    ++r.running;
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (!(*it)->retired_) (*it)->Reset();
    if (--r.running == 0) r.retired.clear();
}

}  // namespace mv
