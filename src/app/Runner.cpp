#include "app/Runner.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/BootConfig.h"
#include "assets/BundleManager.h"
#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "core/Deployment.h"
#include "core/GameEntry.h"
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

    fs::path data = o.dataDir.empty() ? fs::path(DefaultDataRoot()) / "mistvale" / game.filename() : fs::path(o.dataDir);
    fs::create_directories(data, ec);
    if (ec) throw BootError("cannot create the data folder " + data.string() + ": " + ec.message());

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
    if (o.fps) Application::set_targetFrameRate(*o.fps);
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
    Application::Run(o.frames.value_or(0), o.seconds.value_or(0), o.fixedStep);
    int code = Application::exitCode();
    if (o.reportAssets) {
        // After the quit notifications: the asset manager has cleaned by now, so
        // what is listed is what the game still holds.
        GameFacade* facade = GameFacade::Instance();
        auto* bundles = facade ? dynamic_cast<BundleManager*>(facade->FindManager(ManagerName::Bundle)) : nullptr;
        std::vector<std::string> lines = bundles ? bundles->Report() : std::vector<std::string>{};
        Log::Flush();
        std::printf("assets: %zu bundle(s) loaded at quit\n", lines.size());
        for (const std::string& l : lines) std::printf("assets: %s\n", l.c_str());
        std::fflush(stdout);
    }
    // Objects go down in order (OnDisable, OnDestroy): the Lua machine closes, files are released.
    Application::Shutdown();
    Log::Flush();
    Log::RemoveSink(console);
    if (file) Log::RemoveSink(file);
    return code;
}

}  // namespace mv
