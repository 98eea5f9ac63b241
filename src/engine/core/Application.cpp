/*
 * Drives the frame loop and keeps the application-wide settings in one lazily built AppState. Run
 * calls Step repeatedly, Step hands each phase to the installed modules, and a requested quit is
 * carried out only after the last phase, so a frame is never cut short. The quit flag for signals
 * lives outside AppState as an atomic, and Step merges it into the ordinary quit path.
 * InstallCoreModules must have run before the first Step, since the phases do their work only
 * through modules.
 */
#include "engine/core/Application.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/core/Clock.h"
#include "engine/core/Component.h"
#include "engine/core/EngineModule.h"
#include "engine/core/Gui.h"
#include "engine/core/Log.h"
#include "engine/core/ObjectLifetime.h"
#include "engine/core/TaskScheduler.h"
#include "engine/core/SystemServices.h"
#include "engine/core/Time.h"
#include "engine/core/MainThreadQueue.h"

namespace mv {

namespace {
// An environment variable that is set but empty counts as unset. With neither variable usable, the
// result is a path relative to the working directory.
std::string DefaultPersistentPath() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/mistvale";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/share/mistvale";
    return "mistvale-data";
}

// The error_code overload keeps a deleted or unreadable working directory from throwing while
// AppState is being built.
std::string DefaultDataPath() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string(".") : cwd.string();
}

struct AppState {
    RuntimePlatform platform = RuntimePlatform::Desktop;
    bool force32 = false;
    std::string persistentPath = DefaultPersistentPath();
    std::string dataPath = DefaultDataPath();
    int targetFrameRate = -1;
    bool runInBackground = false;
    bool focused = true;
    bool paused = false;
    bool playing = false;
    bool quitRequested = false;
    bool hasQuit = false;
    int exitCode = 0;
};
// Built on first use, so code that runs during static initialisation can already read the
// settings.
AppState& A() {
    static AppState a;
    return a;
}
// Lock-free, so a signal handler may set it.
std::atomic<bool> g_asyncQuit{false};
// A lock taken inside a signal handler could deadlock with the thread it interrupted, so a
// platform without a lock-free flag must not compile.
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

const char* RuntimePlatformName(RuntimePlatform p) {
    switch (p) {
        case RuntimePlatform::Android: return "Android";
        case RuntimePlatform::IPhone: return "IPhone";
        default: return "Desktop";
    }
}

bool ParseRuntimePlatform(std::string_view text, RuntimePlatform& out) {
    std::string t(text);
    // The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
    // char may hold.
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (t == "desktop") out = RuntimePlatform::Desktop;
    else if (t == "android") out = RuntimePlatform::Android;
    else if (t == "ios" || t == "iphone") out = RuntimePlatform::IPhone;
    else return false;
    return true;
}

// Quit is bound twice because its default argument is not part of the function's type, so scripts
// need a separate form without an argument.
void Application::Declare(TypeBuilder<Application>& t) {
    t.Module("Engine")
        .Enum<RuntimePlatform>("RuntimePlatform", {{"Desktop", RuntimePlatform::Desktop},
                                                   {"Android", RuntimePlatform::Android},
                                                   {"IPhone", RuntimePlatform::IPhone}})
        .StaticProperty("platform", &Application::platform)
        .StaticProperty("isMobilePlatform", &Application::isMobilePlatform)
        .StaticProperty("targetFrameRate", &Application::targetFrameRate, &Application::set_targetFrameRate)
        .StaticProperty("runInBackground", &Application::runInBackground, &Application::set_runInBackground)
        .StaticProperty("isFocused", &Application::isFocused)
        .StaticProperty("isPlaying", &Application::isPlaying)
        .StaticProperty("persistentDataPath", [] { return Application::persistentDataPath(); })
        .StaticProperty("dataPath", [] { return Application::dataPath(); })
        .StaticProperty("streamingAssetsPath", &Application::streamingAssetsPath)
        // The headless host's focus switch, so scripts and tests can play losing focus.
        .Static("SetFocus", &Application::SetFocus)
        .Static("Quit", [] { Application::Quit(0); })
        .Static("Quit", [](int code) { Application::Quit(code); });
}

RuntimePlatform Application::platform() { return A().platform; }
void Application::SetPlatform(RuntimePlatform p) { A().platform = p; }
// Forcing can only narrow the answer: a build with 4-byte pointers reports false either way.
bool Application::Is64Bit() { return sizeof(void*) == 8 && !A().force32; }
void Application::SetForce32Bit(bool on) { A().force32 = on; }
bool Application::force32Bit() { return A().force32; }

const std::string& Application::persistentDataPath() { return A().persistentPath; }
// Trailing slashes go so that callers can append "/name": "/data//" becomes "/data", while the
// root "/" stays as it is.
void Application::SetPersistentDataPath(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    A().persistentPath = std::move(path);
}
const std::string& Application::dataPath() { return A().dataPath; }
void Application::SetDataPath(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    A().dataPath = std::move(path);
}

std::string Application::streamingAssetsPath() {
    switch (platform()) {
        case RuntimePlatform::Android: return "jar:file://" + dataPath() + "!/assets";
        case RuntimePlatform::IPhone: return dataPath() + "/Raw";
        default: return dataPath() + "/StreamingAssets";
    }
}

int Application::targetFrameRate() { return A().targetFrameRate; }
// Zero and negative rates all become -1, so readers need only test for a value above 0.
void Application::set_targetFrameRate(int fps) { A().targetFrameRate = fps > 0 ? fps : -1; }
bool Application::runInBackground() { return A().runInBackground; }
void Application::set_runInBackground(bool on) { A().runInBackground = on; }
bool Application::isFocused() { return A().focused; }
bool Application::isPaused() { return A().paused; }
bool Application::isPlaying() { return A().playing && !A().hasQuit; }

// The first request decides the exit code: Quit(3) followed by Quit(0) still exits with 3. Once
// the quit has been carried out, further calls change nothing.
void Application::Quit(int exitCode) {
    auto& a = A();
    if (a.hasQuit) return;
    if (!a.quitRequested) a.exitCode = exitCode;
    a.quitRequested = true;
}
// Does nothing but store the flag, since a signal handler may not touch AppState or allocate.
// Relaxed order is enough because no other data is published with it.
void Application::QuitFromSignal() noexcept { g_asyncQuit.store(true, std::memory_order_relaxed); }

bool Application::quitRequested() { return A().quitRequested || g_asyncQuit.load(std::memory_order_relaxed); }
bool Application::hasQuit() { return A().hasQuit; }
int Application::exitCode() { return A().exitCode; }

void Application::SetFocus(bool focused) {
    if (A().focused == focused) return;
    // Stored before the callbacks run, so they read the new state from isFocused, and a nested
    // call with the same value returns at once.
    A().focused = focused;
    ObjectLifetime::ForEachActiveComponent([focused](Component* c) { c->OnApplicationFocus(focused); });
}

void Application::SetPause(bool paused) {
    if (A().paused == paused) return;
    A().paused = paused;
    ObjectLifetime::ForEachActiveComponent([paused](Component* c) { c->OnApplicationPause(paused); });
}

// Setting quitRequested first keeps a Quit(code) made inside OnApplicationQuit from changing the
// exit code. hasQuit follows only after the callbacks, so isPlaying is still true while they run.
void Application::CarryOutQuit() {
    auto& a = A();
    if (a.hasQuit) return;
    a.quitRequested = true;
    ObjectLifetime::ForEachActiveComponent([](Component* c) { c->OnApplicationQuit(); });
    a.hasQuit = true;
}

bool Application::Step() {
    auto& a = A();
    if (a.hasQuit) return false;
    a.playing = true;

    EngineModules::RunPhase(FramePhase::Queue);
    EngineModules::RunPhase(FramePhase::Time);
    EngineModules::RunPhase(FramePhase::Input);
    // The fixed phase stands apart from the loop below because it may run several times in a
    // frame, or not at all.
    while (Time::FixedStepDue()) {
        Time::BeginFixedStep();
        EngineModules::RunPhase(FramePhase::Fixed);
        Time::EndFixedStep();
    }
    // Walks the enum by value, so the order of its members is the order of execution. A phase
    // added between Start and Count is picked up here without further change.
    for (auto p = static_cast<int>(FramePhase::Start); p < static_cast<int>(FramePhase::Count); ++p)
        EngineModules::RunPhase(static_cast<FramePhase>(p));

    // exchange reads and clears the flag in one step, so a signal arriving just after it is kept
    // for the next frame. Quit(0) leaves the code of an earlier request in place.
    if (g_asyncQuit.exchange(false, std::memory_order_relaxed)) Quit(0);
    if (a.quitRequested) CarryOutQuit();
    return !a.hasQuit;
}

int Application::RunFrames(int n) {
    int ran = 0;
    while (ran < n && !A().hasQuit) {
        Step();
        ++ran;
    }
    return ran;
}

int64_t Application::Run(int64_t maxFrames, double maxSeconds, bool fixedStep) {
    double savedStep = Time::fixedFrameStep();
    if (fixedStep) {
        int fps = targetFrameRate() > 0 ? targetFrameRate() : 30;
        Time::SetFixedFrameStep(1.0 / fps);
    }
    auto clock = Clock::Get();
    // The time bound is measured from here, not from zero, so a second Run gets its full
    // maxSeconds.
    double startTime = Time::unscaledTime();
    int64_t frames = 0;
    while (!A().hasQuit) {
        int64_t frameStart = clock->NowNanos();
        Step();
        ++frames;
        // Sinks buffer; pushing each frame's lines out means a crash or a kill loses
        // at most the frame under way, and a reader of the pipe sees lines as they come.
        Log::Flush();
        if (A().hasQuit) break;
        // The small tolerance absorbs rounding: thirty steps of 1/30 may add up to slightly less
        // than 1.0, and a one-second run would then take a 31st frame.
        bool bound = (maxFrames > 0 && frames >= maxFrames) ||
                     (maxSeconds > 0 && Time::unscaledTime() - startTime >= maxSeconds - 1e-9);
        if (bound) {
            // A bounded run ends the way a quit does.
            CarryOutQuit();
            break;
        }
        if (!fixedStep) {
            int fps = targetFrameRate() > 0 ? targetFrameRate() : kDefaultFrameRate;
            // At 60 frames per second the budget is 16,666,666 ns, so a frame that took 5,000,000
            // ns sleeps for 11,666,666. A frame over budget does not sleep, and the excess is not
            // taken from later frames.
            int64_t budget = 1'000'000'000LL / fps;
            int64_t spent = clock->NowNanos() - frameStart;
            if (spent < budget) clock->SleepFor(std::chrono::nanoseconds(budget - spent));
        }
    }
    // The stepping mode outlives this call, so the caller's value is put back.
    Time::SetFixedFrameStep(savedStep);
    return frames;
}

void Application::Shutdown() {
    // Objects go before tasks, so tasks started from an OnDestroy are dropped as well.
    ObjectLifetime::DestroyAll();
    TaskScheduler::Reset();
}

void Application::ResetForTests() {
    // Objects first: their OnDestroy may still talk to the modules.
    Shutdown();
    EngineModules::ResetAll();
}

// The order of these calls matters twice: modules sharing a phase run in it, and resets run in
// reverse.
void Application::InstallCoreModules() {
    using P = FramePhase;
    auto add = [](const char* name, std::initializer_list<P> phases, std::function<void(P)> step,
                  std::function<void()> reset) {
        EngineModules::Install(std::make_unique<FunctionModule>(name, phases, std::move(step), std::move(reset)));
    };
    // Installed first and therefore reset last, so the other modules' resets still see the current
    // settings. Assigning a new AppState also reads the environment and the working directory
    // again.
    add("Application", {}, nullptr, [] {
        A() = AppState{};
        g_asyncQuit.store(false, std::memory_order_relaxed);
    });
    add("Log", {}, nullptr, [] { Log::Flush(); });
    add("SystemServices", {}, nullptr, [] { SystemServices::Reset(); });
    add("MainThreadQueue", {P::Queue}, [](P) { MainThreadQueue::Drain(); }, [] { MainThreadQueue::Clear(); });
    add("Time", {P::Time}, [](P) { Time::BeginFrame(); }, [] {
        Clock::Set(nullptr);
        Time::Reset();
    });
    add("Lifetime", {P::Fixed, P::Start, P::Update, P::LateUpdate, P::Destroy},
        [](P p) {
            // Destroy is served by the default branch, so a phase added to the list above needs
            // its own case or it would process destroys.
            switch (p) {
                case P::Fixed: ObjectLifetime::Call(Hook::FixedUpdate); break;
                case P::Start: ObjectLifetime::RunStarts(); break;
                case P::Update: ObjectLifetime::Call(Hook::Update); break;
                case P::LateUpdate: ObjectLifetime::Call(Hook::LateUpdate); break;
                default: ObjectLifetime::ProcessDestroys(); break;
            }
        },
        [] { ObjectLifetime::DestroyAll(); });
    // Installed after "Lifetime", which is what makes FixedUpdate run before the tasks waiting on
    // the same fixed step.
    add("Tasks", {P::Fixed, P::Tasks, P::EndOfFrame},
        [](P p) {
            if (p == P::Fixed) TaskScheduler::StepFixed();
            else if (p == P::Tasks) TaskScheduler::StepFrame();
            else TaskScheduler::StepEndOfFrame();
        },
        [] { TaskScheduler::Reset(); });
    add("GUI", {P::GUI},
        [](P) {
            Gui::BeginFrame();
            ObjectLifetime::Call(Hook::OnGUI);
            Gui::EndFrame();
        },
        [] { Gui::Reset(); });
}

}  // namespace mv
