/*
 * Replaces the script folder with the built-in archive and file list in a frame-stepped task, and
 * separately starts the Lua host. A run first refuses to overlap another or to touch scripts that
 * are read in place; then it clears the folder, brings and unpacks the archive, and brings the
 * list last. LastExtractResult and LastExtractError carry the outcome to whoever awaits the task
 * or polls the manager. OnInitialExtractLuaFile takes the list's presence as the sign of a
 * finished extraction, which is why that order matters.
 */
#include "launcher/GameLogicManager.h"

#include <filesystem>
#include <system_error>

#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/io/Files.h"
#include "engine/io/WebRequest.h"
#include "core/DeviceFolders.h"
#include "core/Util.h"
#include "launcher/ZipUtility.h"
#include "core/ManagerRoles.h"

namespace mv {

namespace {

constexpr const char* kPack = "lua_pack.zip";
constexpr const char* kList = "files.txt";

// Records an extraction stopped before its end (its owner went) as failed
// rather than leaving it running.
class ExtractRun {
public:
    explicit ExtractRun(GameLogicManager* m) : m_(m) {}
    ExtractRun(const ExtractRun&) = delete;
    ExtractRun& operator=(const ExtractRun&) = delete;
    // Runs on each way out of the task, including the destruction of its suspended coroutine.
    // After Fail or a normal end the state is no longer Running and nothing happens here. A state
    // left at Running would make every later OnRecoverLuaFile refuse to start.
    ~ExtractRun() {
        // The manager may be gone before the task is, so it is reached through a handle that can
        // come back null.
        GameLogicManager* m = m_.Get();
        if (!m || m->LastExtractResult != GameLogicManager::ExtractState::Running) return;
        m->LastExtractResult = GameLogicManager::ExtractState::Failed;
        m->LastExtractError = "stopped before the end";
        LogError("OnRecoverLuaFile: stopped before the end");
    }

private:
    Handle<GameLogicManager> m_;
};

// Puts the built-in file `from` at `to`, replacing it; `why` says what failed,
// empty on success. Android's built-in folder lies inside the install package,
// which only the engine's web request reads; elsewhere it is a plain copy.
Task Bring(std::string from, std::string to, std::string* why) {
    // The caller learns of failure only by testing this text, so an old message must not survive.
    // It points at a local of the awaiting task, which stays suspended until this one ends.
    why->clear();
    if (DeviceFolders::Platform() != RuntimePlatform::Android) {
        std::error_code ec;
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) *why = "cannot copy " + from + " to " + to + ": " + ec.message();
        co_return;
    }
    WebRequest request(from);
    request.Send();
    // The lambda refers to `request`, which lives in this coroutine's frame and so lasts as long
    // as the wait.
    co_await WaitUntil([&request] { return request.IsDone(); });
    if (request.GetResult() != WebResult::Success) {
        *why = "cannot read " + from + ": " + request.Error();
    } else if (!Files::WriteAtomic(to, request.Text(), why)) {
        *why = "cannot write " + to + ": " + *why;
    }
}

}  // namespace

void GameLogicManager::Declare(TypeBuilder<GameLogicManager>& t) {
    t.Module("Mistvale")
        .Enum<ExtractState>("ExtractState", {{"None", ExtractState::None},
                                             {"Running", ExtractState::Running},
                                             {"Done", ExtractState::Done},
                                             {"Failed", ExtractState::Failed}})
        // Scripts start the extraction tasks on the manager and watch the
        // progress and LastExtractResult.
        .Method("OnRecoverLuaFile", [](GameLogicManager& m) { m.StartTask(m.OnRecoverLuaFile()); })
        .Method("OnInitialExtractLuaFile", [](GameLogicManager& m) { m.StartTask(m.OnInitialExtractLuaFile()); })
        .Method("CheckExtractResource", &GameLogicManager::CheckExtractResource)
        .Method("Run", &GameLogicManager::Run)
        .Property("InitialExtractProgress", &GameLogicManager::InitialExtractProgress)
        .Property("LastExtractResult", [](GameLogicManager& m) { return m.LastExtractResult; })
        .Property("LastExtractError", [](GameLogicManager& m) { return m.LastExtractError; });
}

void GameLogicManager::Awake() {
    Application::set_targetFrameRate(30);
    Screen::sleepTimeout = SleepTimeout::NeverSleep;
    LogInfo("GameLogicManager Start");
}

// Ends in a slash, so callers append file names without a separator.
std::string GameLogicManager::ScriptFolder() { return Util::DataPath() + Util::LuaFolderName() + "/"; }

// Moves the state away from Running, so ExtractRun does not overwrite the cause given here. It
// does not end the task: callers must co_return after it.
void GameLogicManager::Fail(const std::string& why) {
    LastExtractResult = ExtractState::Failed;
    LastExtractError = why;
    LogError("OnRecoverLuaFile: " + why);
}

Task GameLogicManager::OnRecoverLuaFile() {
    // A refused second run leaves the result untouched, so its awaiter can still read Running,
    // which belongs to the first run.
    if (LastExtractResult == ExtractState::Running) {
        // Two runs over one folder would delete each other's files.
        LogWarning("OnRecoverLuaFile: an extraction is already running; this one does nothing");
        co_return;
    }
    // On the desktop without bundle loading the script data root is the game's own
    // folder, whose scripts run in place: never delete or extract there.
    if (DeviceFolders::Platform() == RuntimePlatform::Desktop && !DeviceFolders::LoadFromBundle()) {
        Fail("the scripts are read in place from " + Util::DataPath() + " (LoadFromBundle is off); nothing extracted");
        co_return;
    }
    LastExtractResult = ExtractState::Running;
    LastExtractError.clear();
    // Must come after the state becomes Running and before the first co_await, so that a task
    // destroyed at any suspension point is recorded as failed.
    ExtractRun run(this);

    const std::string folder = ScriptFolder();
    const std::string source = Util::AppContentPath();
    LogInfo("OnRecoverLuaFile: " + source + " -> " + folder);
    std::string why;
    // Clearing first keeps scripts that the new archive no longer holds from surviving. From here
    // on the folder is incomplete until the list has arrived.
    if (!Files::RemoveAll(folder, &why)) {
        Fail("cannot delete " + folder + ": " + why);
        co_return;
    }
    if (!Files::CreateDirectories(folder, &why)) {
        Fail("cannot create " + folder + ": " + why);
        co_return;
    }
    co_await Bring(source + kPack, folder + kPack, &why);
    if (!why.empty()) {
        Fail(why);
        co_return;
    }
    // A plain call, not an awaited task: the frame it runs in lasts until the whole archive is
    // unpacked.
    if (!ZipUtility::UnZipFile(folder + kPack, folder, folder, &why)) {
        Fail("cannot unpack " + folder + kPack + ": " + why);
        co_return;
    }
    // Bringing the list before the unpacking would let a broken run pass for a complete one,
    // because OnInitialExtractLuaFile skips the extraction when the list exists.
    co_await Bring(source + kList, folder + kList, &why);
    if (!why.empty()) {
        Fail(why);
        co_return;
    }
    if (DeviceFolders::Platform() == RuntimePlatform::Android) co_await NextFrame();
    // The state is still Running during this wait, so pollers see Done only after it.
    co_await WaitForSeconds(0.1f);
    LastExtractResult = ExtractState::Done;
    LogInfo("OnRecoverLuaFile: done");
}

Task GameLogicManager::OnInitialExtractLuaFile() {
    const std::string folder = ScriptFolder();
    // On this early end the progress keeps its value, 0 on a new manager, and LastExtractResult
    // stays as it was.
    if (Files::IsDirectory(folder) && Files::IsFile(folder + kList)) co_return;
    _initialExtractProgress = 0.5f;
    co_await OnRecoverLuaFile();
    // 1 means the extraction has ended; LastExtractResult says how.
    _initialExtractProgress = 1.0f;
}

bool GameLogicManager::CheckExtractResource() {
    const std::string root = Util::DataPath();
    if (!Files::IsDirectory(root) || !Files::IsDirectory(root + "lua/") || !Files::IsFile(root + kList)) return false;
    GameFacade* facade = GameFacade::Instance();
    auto* lua = facade ? facade->GetManager<IScriptHost>(ManagerName::Lua) : nullptr;
    // Missing files give a quiet false above, while a missing host is logged.
    if (!lua) {
        LogError("CheckExtractResource: no LuaManager registered");
        return false;
    }
    return lua->InitStart();
}

}  // namespace mv
