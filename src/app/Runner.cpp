#include "app/Runner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/BootConfig.h"
#include "core/Deployment.h"
#include "core/GameEntry.h"
#include "core/GameFacade.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/scene/SceneLoadError.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/Resources.h"
#include "launcher/ZipUtility.h"

namespace mv {

namespace fs = std::filesystem;

namespace {

extern "C" void OnStopSignal(int) { Application::QuitFromSignal(); }

// Held for the whole run: two runs on one data folder would interleave their writes
// to the files and the settings store kept there.
class DataFolderLock {
public:
    explicit DataFolderLock(const fs::path& folder) {
        std::string path = (folder / "mistvale.lock").string();
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
        int err = errno;
        if (fd_ >= 0) ::close(fd_);
        if (err == EWOULDBLOCK) throw BootError("the data folder " + folder.string() + " is in use by another mistvale run");
        throw BootError("cannot lock the data folder " + folder.string() + ": " + std::strerror(err));
    }
    ~DataFolderLock() { ::close(fd_); }
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

private:
    int fd_ = -1;
};

std::string DefaultDataRoot() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return x;
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share";
    return fs::temp_directory_path().string();
}


}  // namespace

int RunGame(const RunOptions& o) {
    std::error_code ec;
    if (!fs::is_directory(o.gameDir, ec)) throw BootError("game folder not found: " + o.gameDir);
    fs::path game = fs::weakly_canonical(fs::absolute(o.gameDir));

    BootConfig cfg = BootConfig::Load(game.string());
    for (const auto& s : o.sets) cfg.Override(s);
    if (cfg.scenes.empty()) throw BootError((game / "Scenes").string() + ": no scenes to load");

    // Absolute like the game folder: the Lua search path under it must be absolute.
    fs::path data = o.dataDir.empty() ? fs::path(DefaultDataRoot()) / "mistvale" / game.filename()
                                      : fs::weakly_canonical(fs::absolute(o.dataDir));
    fs::create_directories(data, ec);
    if (ec) throw BootError("cannot create the data folder " + data.string() + ": " + ec.message());
    DataFolderLock lock(data);

    auto console = std::make_shared<ConsoleSink>();
    Log::AddSink(console);
    std::shared_ptr<FileSink> file;
    if (!o.logFile.empty()) {
        try {
            file = std::make_shared<FileSink>(o.logFile);
        } catch (const std::exception& e) {
            throw BootError(e.what());
        }
        Log::AddSink(file);
    }

    Deployment::Get() = cfg.deployment;
    // A non-positive limit would read as unlimited once unsigned; keep the default then.
    if (cfg.deployment.InflateLimitBytes > 0)
        ZipUtility::SetInflateLimit(static_cast<size_t>(cfg.deployment.InflateLimitBytes));
    RuntimePlatform platform = RuntimePlatform::Desktop;
    if (!ParseRuntimePlatform(o.platform, platform)) throw BootError("unknown platform \"" + o.platform + "\"");
    Application::SetPlatform(platform);
    Application::SetForce32Bit(cfg.deployment.Force32Bit);
    Application::SetPersistentDataPath(data.string());
    Application::SetDataPath(game.string());
    GameEntry::SetBootFields(cfg.entryFields);

    SceneManager::SetSceneFolder((game / "Scenes").string());
    SceneManager::SetBuildList(cfg.scenes);
    Resources::SetRoot((game / "Resources").string());

    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);

    try {
        SceneManager::LoadScene(cfg.scenes.front());
    } catch (const SceneLoadError& e) {
        throw BootError(e.what());
    }
    // GameEntry makes the facade as it wakes; without it nothing boots and the run
    // would just tick an empty scene.
    if (!GameFacade::Instance())
        LogError("the first scene \"" + cfg.scenes.front() +
                 "\" has no GameEntry component: no manager is made and no script runs");
    // After the boot scene's creation-time work, which sets the game's own default
    // (GameLogicManager: 30); the scripts may still change it later.
    if (o.fps) Application::set_targetFrameRate(*o.fps);
    Application::Run(o.frames.value_or(0), o.seconds.value_or(0), o.fixedStep);
    int code = Application::exitCode();
    // Objects go down in order (OnDisable, OnDestroy): the Lua machine closes, files are released.
    Application::Shutdown();
    Log::Flush();
    Log::RemoveSink(console);
    if (file) Log::RemoveSink(file);
    return code;
}

}  // namespace mv
