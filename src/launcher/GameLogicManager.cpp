#include "launcher/GameLogicManager.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/io/Files.h"
#include "engine/io/WebRequest.h"
#include "launcher/DeviceFolders.h"
#include "launcher/Util.h"
#include "launcher/ZipUtility.h"
#include "luabridge/LuaManager.h"

namespace mv {

namespace {

constexpr const char* kPack = "lua_pack.zip";
constexpr const char* kList = "files.txt";

// Clears the running mark however the extraction task ends; one that is stopped
// before its end (its owner went) is recorded as failed rather than left running.
class ExtractRun {
public:
    explicit ExtractRun(GameLogicManager* m, bool* running) : m_(m), running_(running) {}
    ExtractRun(const ExtractRun&) = delete;
    ExtractRun& operator=(const ExtractRun&) = delete;
    ~ExtractRun() {
        GameLogicManager* m = m_.Get();
        if (!m) return;
        *running_ = false;
        if (m->LastExtractResult == GameLogicManager::ExtractState::Running) {
            m->LastExtractResult = GameLogicManager::ExtractState::Failed;
            m->LastExtractError = "stopped before the end";
            LogError("OnRecoverLuaFile: stopped before the end");
        }
    }

private:
    Handle<GameLogicManager> m_;
    bool* running_;
};

bool CopyReplacing(const std::string& from, const std::string& to, std::string* why) {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) *why = "cannot copy " + from + " to " + to + ": " + ec.message();
    return !ec;
}

// Reads one entry of the install package through the engine's web request.
Task ReadPackaged(std::string url, std::string* bytes, std::string* why) {
    WebRequest request(url);
    request.Send();
    co_await WaitUntil([&request] { return request.IsDone(); });
    if (request.GetResult() == WebResult::Success) {
        *bytes = request.Text();
        why->clear();
    } else {
        *why = "cannot read " + url + ": " + request.Error();
    }
}

}  // namespace

void GameLogicManager::Declare(TypeBuilder<GameLogicManager>& t) {
    t.Base<Component>()
        .Module("Mistvale")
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

std::string GameLogicManager::ScriptFolder() { return Util::DataPath() + Util::LuaFolderName() + "/"; }

void GameLogicManager::Fail(const std::string& why) {
    LastExtractResult = ExtractState::Failed;
    LastExtractError = why;
    LogError("OnRecoverLuaFile: " + why);
}

Task GameLogicManager::OnRecoverLuaFile() {
    if (extracting_) {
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
    extracting_ = true;
    LastExtractResult = ExtractState::Running;
    LastExtractError.clear();
    ExtractRun run(this, &extracting_);

    const std::string folder = ScriptFolder();
    const std::string source = Util::AppContentPath();
    LogInfo("OnRecoverLuaFile: " + source + " -> " + folder);
    std::string why;
    if (!Files::RemoveAll(folder, &why)) {
        Fail("cannot delete " + folder + ": " + why);
        co_return;
    }
    if (!Files::CreateDirectories(folder, &why)) {
        Fail("cannot create " + folder + ": " + why);
        co_return;
    }

    if (DeviceFolders::Platform() == RuntimePlatform::Android) {
        // The source lies inside the install package: only the web request reads it.
        std::string bytes;
        co_await ReadPackaged(source + kPack, &bytes, &why);
        if (!why.empty()) {
            Fail(why);
            co_return;
        }
        if (!Files::CreateDirectories(folder, &why) || !Files::WriteAtomic(folder + kPack, bytes, &why)) {
            Fail("cannot write " + folder + kPack + ": " + why);
            co_return;
        }
        bytes = {};
        if (!ZipUtility::UnZipFile(folder + kPack, folder, folder, &why)) {
            Fail("cannot unpack " + folder + kPack + ": " + why);
            co_return;
        }
        co_await ReadPackaged(source + kList, &bytes, &why);
        if (!why.empty()) {
            Fail(why);
            co_return;
        }
        if (!Files::WriteAtomic(folder + kList, bytes, &why)) {
            Fail("cannot write " + folder + kList + ": " + why);
            co_return;
        }
        co_await NextFrame();
    } else {
        if (!CopyReplacing(source + kPack, folder + kPack, &why)) {
            Fail(why);
            co_return;
        }
        if (!ZipUtility::UnZipFile(folder + kPack, folder, folder, &why)) {
            Fail("cannot unpack " + folder + kPack + ": " + why);
            co_return;
        }
        if (!CopyReplacing(source + kList, folder + kList, &why)) {
            Fail(why);
            co_return;
        }
    }
    co_await WaitForSeconds(0.1f);
    LastExtractResult = ExtractState::Done;
    LogInfo("OnRecoverLuaFile: done");
}

Task GameLogicManager::OnInitialExtractLuaFile() {
    const std::string folder = ScriptFolder();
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
    auto* lua = facade ? facade->GetManager<LuaManager>(ManagerName::Lua) : nullptr;
    if (!lua) {
        LogError("CheckExtractResource: no LuaManager registered");
        return false;
    }
    return lua->InitStart();
}

}  // namespace mv
