#pragma once
// The frame loop and the application-wide settings.
//
// One frame (Step) runs these phases, always in this order; each is served by the
// engine modules installed for it (EngineModule.h), in install order:
//   1. Queue: drain the MainThreadQueue (work posted by other threads)
//   2. Time: advance Time (from the Clock, or by exactly one frame in fixed stepping)
//   3. Input: poll the input source; the event system raycasts UI graphics, then
//      2D colliders, and delivers pointer, key and text events
//   4. Fixed: 0..n fixed steps until fixedTime catches up with time; in each,
//      FixedUpdate, then the tasks waiting for WaitForFixedUpdate resume
//   5. Start, for every enabled component that has not started yet
//   6. Update
//   7. Loading: scene loads, resource requests
//   8. Tasks: next-frame waits, then seconds (scaled, then unscaled) that are due,
//      then predicates (WaitUntil/WaitWhile), then async operations
//   9. LateUpdate
//  10. Layout: dirty rect transforms and layout groups settle once
//  11. GUI: OnGUI (Gui::Label records; the labels of the last frame stay readable)
//  12. Render: cameras by depth collect, sort and submit; canvases interleave; present
//  13. EndOfFrame: WaitForEndOfFrame waits, which see the finished frame
//  14. Destroy: deferred destroys: OnDisable of the whole subtree, then OnDestroy,
//      children first; then the objects are released and their Handles read null
//  then quit, if requested: OnApplicationQuit on every component of every active
//  object; no frame runs after that
//
// Lifecycle of a component: Awake when it is added to an active object, or when
// its object first becomes active (also when the component itself is disabled);
// OnEnable when it is enabled on an active object; Start in phase 4 of the next
// frame that begins with it enabled, before its first Update. Components created
// during Update therefore start in the next frame (components created during
// FixedUpdate or during another Start start in the same frame). OnDisable when it
// or its object is switched off. A component or object passed to Destroy gets no
// further frame calls (not even in the rest of that frame) and its tasks stop at
// once; OnDisable/OnDestroy follow in phase 11. Components that never woke (their
// object was never active) get no OnDestroy. An exception escaping a lifecycle
// call is logged with LogError and the frame goes on.
//
// Tasks are stepped only while their owner is active and enabled (they pause
// with it and go on when it is back) and end when it is destroyed.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/TypeRegistry.h"

namespace mv {

enum class RuntimePlatform { Desktop, Android, IPhone };

// "Desktop", "Android", "IPhone".
const char* RuntimePlatformName(RuntimePlatform p);
// Accepts "desktop", "android", "ios" and the names above (any case).
bool ParseRuntimePlatform(std::string_view text, RuntimePlatform& out);

class Application {
public:
    MV_CLASS(Application, void)

    static RuntimePlatform platform();
    static void SetPlatform(RuntimePlatform p);
    static std::string platformName() { return RuntimePlatformName(platform()); }
    static bool isMobilePlatform() { return platform() != RuntimePlatform::Desktop; }

    // The processor width the shell behaves as: pointer size, unless forced to 32.
    static bool Is64Bit();
    static void SetForce32Bit(bool on);
    static bool force32Bit();

    // The app's writable folder (default: the user's data folder + "/mistvale").
    static const std::string& persistentDataPath();
    static void SetPersistentDataPath(std::string path);
    // The game folder (default: the working directory).
    static const std::string& dataPath();
    static void SetDataPath(std::string path);
    // Android: "jar:file://" + dataPath + "!/assets"; iOS: dataPath + "/Raw";
    // desktop: dataPath + "/StreamingAssets".
    static std::string streamingAssetsPath();

    // Frames per second Run sleeps to; -1 = not set: Run then paces itself at
    // kDefaultFrameRate, as a headless loop that never sleeps would spin a core.
    static constexpr int kDefaultFrameRate = 60;
    static int targetFrameRate();
    static void set_targetFrameRate(int fps);
    static bool runInBackground();
    static void set_runInBackground(bool on);
    static bool isFocused();
    static bool isPaused();
    // True from the first frame until the quit has been carried out.
    static bool isPlaying();

    // Asks to quit at the end of the current (or next) frame.
    static void Quit(int exitCode = 0);
    // The same, safe from any thread and from a signal handler (SIGINT, SIGTERM);
    // taken up at the end of the current frame.
    static void QuitFromSignal() noexcept;
    static bool quitRequested();
    static bool hasQuit();
    static int exitCode();

    // Deliver OnApplicationFocus / OnApplicationPause to every component of every
    // active object, when the state changes.
    static void SetFocus(bool focused);
    static void SetPause(bool paused);

    // One frame; false once the application has quit (nothing runs then).
    static bool Step();
    // Up to n frames without sleeping; stops early on quit. Returns frames run.
    static int RunFrames(int n);
    // Runs until quit, or until maxFrames frames (0: no bound) or maxSeconds of
    // unscaled time (0: no bound) have passed; reaching a bound ends as a quit
    // (the quit notifications run). Sleeps through the Clock to targetFrameRate
    // (kDefaultFrameRate when not set), unless fixedStep: then every frame advances
    // time by exactly 1/targetFrameRate (1/30 when not set) and nothing sleeps.
    static int64_t Run(int64_t maxFrames, double maxSeconds, bool fixedStep);

    // Destroys every object (OnDisable, OnDestroy) and stops every task.
    static void Shutdown();
    // Tears everything down and resets every engine module, last installed first,
    // so a test starts clean (the Clock becomes a SystemClock again).
    static void ResetForTests();

    // The modules every engine has, in their order; the module list installs them
    // once, before anything else.
    static void InstallCoreModules();

private:
    static void CarryOutQuit();
};

}  // namespace mv
