#pragma once
// The engine is an ordered list of installed modules. Each says which frame
// phases it steps in and how it goes back to a fresh start. The frame loop runs
// the phases in their fixed order (Application.h documents it) and, within a
// phase, the modules in install order; tests reset them all in reverse order.
// The core modules (application state, log, main-thread queue, time, object
// lifetime, tasks, GUI) are always there; the scene layer and the presentation
// modules are installed by whoever uses them (the composition root picks the
// backends). Main thread only.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

enum class FramePhase : uint8_t {
    Queue,       // work posted by other threads
    Time,        // advance Time
    Input,       // poll the input source, deliver pointer and key events
    Fixed,       // once per due fixed step: FixedUpdate, then fixed-step waits
    Start,       // Start of components enabled since the last pass
    Update,
    Loading,     // scene loads, resource requests
    Tasks,       // next-frame, seconds, predicate and async-operation waits
    LateUpdate,
    Layout,      // dirty rect transforms and layout groups settle once
    GUI,         // OnGUI
    Render,      // cameras and canvases collect, sort and submit; present
    EndOfFrame,  // WaitForEndOfFrame: the finished frame is there to read
    Destroy,     // deferred destroys
    Count
};

const char* FramePhaseName(FramePhase p);

class EngineModule {
public:
    EngineModule(std::string name, std::initializer_list<FramePhase> phases);
    virtual ~EngineModule() = default;
    EngineModule(const EngineModule&) = delete;
    EngineModule& operator=(const EngineModule&) = delete;

    const std::string& name() const { return name_; }
    bool StepsIn(FramePhase p) const { return (phases_ >> static_cast<unsigned>(p)) & 1u; }

    // One of the module's phases of this frame.
    virtual void Step(FramePhase phase) {}
    // Back to the state of a fresh start (tests); objects are gone by then.
    virtual void Reset() {}

private:
    friend class EngineModules;
    std::string name_;
    uint32_t phases_ = 0;
    bool retired_ = false;  // taken out; may still be referred to by a phase under way
};

// A module made of two functions, for areas whose state already lives behind
// static calls.
class FunctionModule : public EngineModule {
public:
    FunctionModule(std::string name, std::initializer_list<FramePhase> phases, std::function<void(FramePhase)> step,
                   std::function<void()> reset)
        : EngineModule(std::move(name), phases), step_(std::move(step)), reset_(std::move(reset)) {}
    void Step(FramePhase phase) override {
        if (step_) step_(phase);
    }
    void Reset() override {
        if (reset_) reset_();
    }

private:
    std::function<void(FramePhase)> step_;
    std::function<void()> reset_;
};

class EngineModules {
public:
    // Adds a module at the end of the list; one of the same name is replaced in
    // place (keeping its position). Returns the installed module.
    static EngineModule& Install(std::unique_ptr<EngineModule> module);
    template <class M>
    static M& Install(std::unique_ptr<M> module) {
        return static_cast<M&>(Install(std::unique_ptr<EngineModule>(std::move(module))));
    }
    // Takes a module out (it is kept alive to the end of the current phase run).
    static void Uninstall(std::string_view name);
    static EngineModule* Find(std::string_view name);
    template <class M>
    static M* Get() {
        for (EngineModule* m : List())
            if (auto* t = dynamic_cast<M*>(m)) return t;
        return nullptr;
    }
    // The installed modules, in order.
    static const std::vector<EngineModule*>& List();

    // Steps every module of the phase, in install order. Modules installed during
    // the phase step from its next run on; modules taken out are skipped at once.
    static void RunPhase(FramePhase phase);
    // Every module's Reset, last installed first.
    static void ResetAll();
};

}  // namespace mv
