#include "app/Runner.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/BootConfig.h"
#include "core/Deployment.h"
#include "core/GameEntry.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/media/audio/AudioModule.h"
#include "engine/media/audio/openal/OpenAlOutput.h"
#include "engine/media/audio/record/RecordOutput.h"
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


// The sound backend: a sound card through OpenAL when asked for (with no
// device the run goes on headless, saying so once), else the recording one,
// writing a WAV file when asked to.
void InstallAudio(const RunOptions& o) {
    std::string err;
    if (o.audioDriver == "openal" && o.audioOut.empty()) {
        if (!AudioModule::UseOutput(std::make_unique<OpenAlOutput>(), err))
            LogInfo("Audio: no sound device (" + err + "); sound is mixed headless");
        return;
    }
    if (!AudioModule::UseOutput(std::make_unique<RecordOutput>(o.audioOut), err)) throw BootError(err);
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

    InstallAudio(o);
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);

    try {
        SceneManager::LoadScene(cfg.scenes.front());
    } catch (const SceneLoadError& e) {
        throw BootError(e.what());
    }
    Application::Run(o.frames.value_or(0), o.seconds.value_or(0), o.fixedStep);
    int code = Application::exitCode();
    // Objects go down in order (OnDisable, OnDestroy): the Lua machine closes, files are released.
    Application::Shutdown();
    // Cached assets (sounds, clips, meshes, text) go too, not just the scene objects.
    Resources::Reset();
    AudioModule::StopOutput();  // completes the WAV file
    Log::Flush();
    Log::RemoveSink(console);
    if (file) Log::RemoveSink(file);
    return code;
}

}  // namespace mv
